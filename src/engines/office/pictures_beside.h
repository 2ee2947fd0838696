#pragma once
// The pictures a text document names that lie beside it: a Markdown file's
// ![](figure.png), an HTML page's <img src="img/chart.svg">. pandoc reads
// these and nothing else of the document's folder.
#include <filesystem>
#include <string_view>
#include <vector>

namespace velk {

// What `reader` ("markdown", "html") may take from beside `input`: every
// relative name in its text (percent escapes read too) that stays inside the
// input's folder, really lies there (no link leads out), and is a picture by
// its first bytes or an SVG drawing. The paths are relative to the folder,
// at most a few hundred, in the order first named. Other readers take their
// pictures from inside their package: nothing.
std::vector<std::filesystem::path> pictures_beside(const std::filesystem::path& input, std::string_view reader);

}  // namespace velk
