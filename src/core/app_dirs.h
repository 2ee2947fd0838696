#pragma once
// Process-wide folders written once by the set-up hook (or velk-invoke's
// headless set-up) and read by the sidecar lookup, the model store and the
// crash reports. An empty path means "not known".
#include <filesystem>

namespace velk {

struct AppDirs {
  std::filesystem::path resource_dir;  // folder of the running program
  std::filesystem::path models_dir;    // <local data>/models
  std::filesystem::path crash_dir;     // <local data>/crashes
};

// Records the folders; only the first call has an effect.
void set_app_dirs(AppDirs dirs);
const AppDirs& app_dirs();

// The application identifier and the XDG folders derived from it.
inline constexpr const char* kAppIdentifier = "com.zurozovad.pdf";
inline constexpr const char* kProductName = "Velk PDF Toolkit";
// $XDG_CONFIG_HOME/<id> (settings); empty when no home is known.
std::filesystem::path roaming_data_dir();
// $XDG_DATA_HOME/<id> (models, crashes); empty when no home is known.
std::filesystem::path local_data_dir();
// $HOME; empty when unset.
std::filesystem::path home_dir();
// $XDG_CONFIG_HOME, else ~/.config; empty when no home is known.
std::filesystem::path config_home();
// A folder of the XDG user dirs ("XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR")
// from user-dirs.dirs, else ~/<fallback>; empty when no home is known.
std::filesystem::path user_special_dir(const char* key, const char* fallback);
// The folder of /proc/self/exe.
std::filesystem::path executable_dir();

}  // namespace velk
