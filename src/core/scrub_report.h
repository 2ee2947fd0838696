#pragma once
// Report texts leave the machine only after this pass: file paths, mail
// addresses and the user's name are replaced, and the text is cut to 4000
// characters.
#include <optional>
#include <string>
#include <string_view>

namespace velk {

// `home` (the user's home folder) also counts as the start of a path.
std::string scrub_report(std::string_view text, const std::optional<std::string>& user_name,
                         std::string_view home = {});

// "USERNAME", else "USER"; none when neither holds valid text.
std::optional<std::string> take_user_name();
// "HOME", or empty.
std::string take_home_folder();

}  // namespace velk
