#pragma once
// The length a media file's own header records for it, where ffprobe gives
// what it found instead: a WAV file's "data" chunk, an AVI file's main
// header and an ASF file's properties keep their full sizes when the rest
// of the file is cut off, while ffprobe reports the length of the part that
// is there.
#include <filesystem>
#include <optional>
#include <string_view>

namespace velk {

// Seconds by the RIFF headers of a WAV or AVI file, or the header object of
// an ASF file (WMV, WMA), found by content, not name; nothing for other
// files, a header that records no length (a WAV written to a pipe, an ASF
// broadcast), or one that cannot be read.
std::optional<double> header_declared_seconds(const std::filesystem::path& file);

// The same from the file's first bytes.
std::optional<double> riff_declared_seconds(std::string_view head);
std::optional<double> asf_declared_seconds(std::string_view head);

}  // namespace velk
