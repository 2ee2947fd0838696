// Capture settings on disk, the save's checks, accelerators, launch at login
// and the picture editor's files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_setup.h"
#include "app/autostart.h"
#include "app/capture_settings.h"
#include "app/capture_shortcuts.h"
#include "app/picture_editor.h"
#include "commands/dispatcher.h"
#include "core/base64.h"
#include "core/json.h"
#include "core/json_text.h"
#include "engines/picture/image_encode.h"
#include "platform/accelerator.h"
#include "support/test_support.h"

namespace velk {
namespace {
using json = velk::Json;
namespace fs = std::filesystem;

// Records each emitted event as its name, a space and the payload's JSON text, so a test can read
// back what was sent.
class NoEvents : public EventSink {
 public:
  void emit(std::string_view e, const json& p) override { seen.push_back(std::string(e) + " " + p.dump()); }
  std::vector<std::string> seen;
};

class CaptureSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_shared_states(app_);
  }
  // The settings file sits under the XDG_CONFIG_HOME that env_ points into dir_, so every test
  // starts with no file at all.
  fs::path file() const { return dir_ / "cfg" / "com.zurozovad.pdf" / "capture.json"; }
  void store(const std::string& text) {
    // A fresh TempDir has no config tree, so the folders are made before the first write.
    fs::create_directories(file().parent_path());
    test::write_file(file(), text);
  }
  // Runs a command the way the page does, from the request's JSON text.
  std::pair<bool, json> call(const std::string& cmd, const std::string& args_text) {
    // The text is parsed here rather than by the JSON library so that repeated keys reach
    // dispatch; that is how a request such as {"delay": 3, "delay": 5} is refused.
    auto parsed = parse_json_text(args_text);
    std::pair<bool, json> out;
    // The callback must run before dispatch returns; otherwise out stays {false, null}.
    Dispatcher(app_).dispatch(cmd, parsed->value, [&](bool ok, json v) { out = {ok, v}; }, parsed->repeated_keys);
    return out;
  }

  test::TempDir dir_;
  // env_ is declared after dir_ so its initializer can use dir_. DISPLAY is unset, which is why no
  // shortcut gets registered later.
  test::EnvScope env_{{{"HOME", (dir_ / "home").string()}, {"XDG_CONFIG_HOME", (dir_ / "cfg").string()},
                       {"DISPLAY", std::nullopt}}};
  std::shared_ptr<NoEvents> events_ = std::make_shared<NoEvents>();
  // Members are destroyed in reverse order, so app_ goes before the environment is restored and
  // dir_ is removed.
  AppContext app_{events_};
};

TEST_F(CaptureSettingsTest, LoadingFallsBackToTheDefaultsWhole) {
  auto [ok, answer] = call("capture_settings", "{}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(answer[0], capture_settings_json(CaptureSettings{}));
  EXPECT_EQ(answer[0]["ocrLanguages"], json::parse(R"(["eng","amh"])"));
  EXPECT_EQ(answer[1], path_display(dir_ / "home" / "Pictures" / "Velk Screenshots"));

  struct Case {
    std::string text;
    uint32_t delay;
  } cases[] = {
      {R"({"delay": 5})", 5},
      {R"({"delay": 5, "ocrLanguages": ["eng", "fra"]})", 0},
      {R"({"delay": 5} x)", 0},
      {R"({"delay": 5, "delay": 3})", 0},
      {R"({"delay": -1})", 0},
      {R"({"delay": 7, "unknown": {"a": 1, "a": 2}})", 7},
  };
  for (const auto& c : cases) {
    store(c.text);
    EXPECT_EQ(load_capture_settings().delay, c.delay) << c.text;
  }
  // A partial shortcuts object keeps the given key and fills the missing ones from the defaults.
  store(R"({"shortcuts": {"image": "Alt+F9"}})");
  const Shortcuts s = load_capture_settings().shortcuts;
  EXPECT_EQ(s.image, "Alt+F9");
  EXPECT_EQ(s.text, Shortcuts{}.text);
}

TEST_F(CaptureSettingsTest, SaveChecksInOrderAndKeepsTheFileOnRefusal) {
  store(R"({"autostartInitialized": false, "delay": 3})");
  // Every refused save below must leave these bytes untouched.
  const std::string before = test::read_file(file());
  const fs::path missing = dir_ / "new" / "shots";
  struct Case {
    std::string settings, error;
  } cases[] = {
      {R"({"delay": 4})", "Invalid options: delay must be 0, 3, 5 or 10 seconds"},
      {R"({"shortcuts": {"text": "commandorcontrol+shift+x"}})",
       "Invalid options: \"CommandOrControl+Shift+X\" is used twice"},
      {R"({"shortcuts": {"image": "Ctrl+Shift", "text": "CommandOrControl+Shift+Alt+C"}})",
       "Invalid options: \"Ctrl+Shift\" is not a valid shortcut"},
      {R"({"screenshotDir": ")" + missing.string() + R"(", "delay": 4})",
       "Invalid options: delay must be 0, 3, 5 or 10 seconds"},
      {R"({"delay": 3, "delay": 5})", "invalid args `settings` for command `set_capture_settings`: duplicate field `delay`"},
      {R"({"ocrLanguages": ["deu"]})", ""},
  };
  for (const auto& c : cases) {
    auto [ok, answer] = call("set_capture_settings", R"({"settings": )" + c.settings + "}");
    EXPECT_FALSE(ok) << c.settings;
    // An empty expected error means only the refusal is checked.
    if (!c.error.empty()) EXPECT_EQ(answer, json(c.error)) << c.settings;
    EXPECT_EQ(test::read_file(file()), before);
  }
  EXPECT_TRUE(fs::is_directory(missing));  // made before the delay was refused

  // Another order of the same keys is another text.
  auto [ok, answer] = call("set_capture_settings",
                           R"({"settings": {"shortcuts": {"text": "CommandOrControl+Alt+Shift+T",
                               "record": "CommandOrControl+Shift+Alt+T"}, "autostartInitialized": true,
                               "delay": 10}})");
  ASSERT_TRUE(ok) << answer;
  // No shortcut service in this process: nothing is registered.
  EXPECT_EQ(answer, json::parse(R"([["CommandOrControl+Shift+X",false],["CommandOrControl+Alt+Shift+T",false],
      ["CommandOrControl+Shift+Alt+T",false],["CommandOrControl+Shift+Alt+C",false]])"));
  const std::string saved = test::read_file(file());
  EXPECT_EQ(saved.back(), '}');  // no newline at the end
  auto back = json::parse(saved);
  EXPECT_EQ(back["autostartInitialized"], false);
  EXPECT_EQ(back["delay"], 10);
  std::vector<std::string> keys;
  // Keys come back in a fixed order, whatever order the request used.
  for (auto& [k, v] : back.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"shortcuts", "delay", "screenshotDir", "ocrLanguages",
                                            "autostartInitialized", "trayNoticeShown"}));
  // The file is indented with two spaces.
  EXPECT_EQ(saved.substr(0, 18), "{\n  \"shortcuts\": {");
  // No temporary file is left beside the saved one.
  EXPECT_EQ(test::list_dir(file().parent_path()), std::vector<std::string>{"capture.json"});
}

TEST(Accelerators, ParserTable) {
  using platform::KeyCombo;
  struct Case {
    std::string text;
    std::optional<KeyCombo> want;
  } cases[] = {
      {"CommandOrControl+Shift+X", KeyCombo{4 | 1, 'x'}},
      {" ctrl + ALT + keyq ", KeyCombo{4 | 8, 'q'}},
      {"Super+Digit5", KeyCombo{64, '5'}},
      {"Option+Num7", KeyCombo{8, 0xffb7}},
      {"Shift+F24", KeyCombo{1, 0xffd5}},
      {"PrintScreen", KeyCombo{0, 0xff61}},
      {"Cmd+PageDown", KeyCombo{64, 0xff56}},
      {"", std::nullopt},
      {"Ctrl++X", std::nullopt},
      {"Ctrl+X+", std::nullopt},
      {"X+Ctrl", std::nullopt},
      {"Ctrl+X+Y", std::nullopt},
      {"Ctrl+Shift", std::nullopt},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+Banana", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::parse_accelerator(c.text), c.want) << c.text;
}

TEST_F(CaptureSettingsTest, AutostartEntryIsWrittenReadAndRemoved) {
  EXPECT_FALSE(autostart_entry_enabled());
  EXPECT_EQ(call("set_autostart", R"({"enabled": true})"), std::make_pair(true, json(true)));
  const fs::path entry = dir_ / "cfg" / "autostart" / "com.zurozovad.pdf.desktop";
  const std::string text = test::read_file(entry);
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  EXPECT_NE(text.find("Name=Velk PDF Toolkit\n"), std::string::npos);
  // Launch at login starts the program with --minimized.
  EXPECT_NE(text.find(" --minimized\n"), std::string::npos);
  EXPECT_EQ(call("autostart_enabled", "{}").second, true);
  // Hidden=true makes an existing entry read as disabled.
  test::write_file(entry, text + "Hidden=true\n");
  EXPECT_EQ(call("autostart_enabled", "{}").second, false);
  EXPECT_EQ(call("set_autostart", R"({"enabled": false})"), std::make_pair(true, json(false)));
  EXPECT_FALSE(fs::exists(entry));
  // Inside the quoted Exec value, a double quote becomes \\", a dollar becomes \\$ and % is
  // doubled.
  EXPECT_EQ(autostart_entry_text("/opt/a \"b\" $c%/velk-pdf-toolkit"),
            "[Desktop Entry]\nType=Application\nName=Velk PDF Toolkit\n"
            "Exec=\"/opt/a \\\\\"b\\\\\" \\\\$c%%/velk-pdf-toolkit\" --minimized\n");
}

TEST(Base64, StrictDecoding) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},          {"TWFu", "Man"},  {"TWE=", "Ma"},         {"TQ==", "M"},
      {"TWE", {}},       {"TQ=", {}},      {"TR==", {}},           {"TW F", {}},
      {"TWFu\n", {}},    {"T=Fu", {}},     {"data:image/png;base64,TWFu", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode_strict(c.text), c.bytes) << c.text;
  EXPECT_EQ(base64_encode("Ma"), "TWE=");
}

TEST_F(CaptureSettingsTest, PictureEditorFiles) {
  // Gives an empty string on success, otherwise the error text.
  const auto err = [](const auto& r) { return r ? std::string() : r.error().text(); };
  const std::string png = *encode_png(Picture{2, 2, 4, std::vector<uint8_t>(16, 200)});
  test::write_file(dir_ / "a.JPG", "not really");
  test::write_file(dir_ / "b.tiff", "x");
  test::write_file(dir_ / "noext", "x");
  test::write_file(dir_ / ".png", "x");
  test::write_file(dir_ / "text.png", "hello");
  // The type comes from the extension, compared without case, not from the content: "not really"
  // under .JPG is still served as JPEG.
  EXPECT_EQ(*image_data_url(dir_ / "a.JPG"), "data:image/jpeg;base64,bm90IHJlYWxseQ==");
  EXPECT_EQ(*image_data_url(dir_ / "text.png"), "data:image/png;base64,aGVsbG8=");
  // ".png" is a name with no extension, so it is refused like "noext".
  for (const char* name : {"b.tiff", "noext", ".png"})
    EXPECT_EQ(err(image_data_url(dir_ / name)),
              "Unsupported or damaged file: the editor opens PNG, JPG, WebP, GIF and BMP pictures")
        << name;
  EXPECT_EQ(err(image_data_url(dir_.path())), "Not a file: " + path_display(dir_.path()));
  EXPECT_EQ(err(image_data_url(dir_ / "gone.png")), "File not found: " + path_display(dir_ / "gone.png"));
  {
    // The size bound is inclusive: exactly kEditorMaxBytes opens, one byte more does not.
    std::string big(kEditorMaxBytes, '\0');
    test::write_file(dir_ / "big.png", big);
    EXPECT_TRUE(image_data_url(dir_ / "big.png"));
    test::write_file(dir_ / "big.png", big + "x");
    EXPECT_EQ(err(image_data_url(dir_ / "big.png")), "Unsupported or damaged file: this picture is too large to edit");
  }

  const fs::path original = dir_ / "shot.jpg";
  test::write_file(original, "source");
  const std::string damaged = "Invalid options: the edited picture is damaged";
  // A prefix, bytes that are no picture, and another format under ".png".
  const std::string jpeg = *encode_jpeg(Picture{2, 2, 3, std::vector<uint8_t>(12, 9)}, 80);
  // A save must be bare base64 of a whole PNG. A data URL prefix, bytes that are not an image,
  // JPEG data and a PNG with its last 20 bytes cut all give the same message.
  for (const std::string& b64 : {"data:image/png;base64," + base64_encode(png), base64_encode("nope"),
                                 base64_encode(jpeg), base64_encode(png.substr(0, png.size() - 20))})
    EXPECT_EQ(err(save_annotated(app_, original, b64)), damaged);
  // The name comes from the original's stem. A second save takes " (1)" instead of overwriting the
  // first.
  auto first = save_annotated(app_, original, base64_encode(png));
  auto second = save_annotated(app_, original, base64_encode(png));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->filename(), "shot (edited).png");
  EXPECT_EQ(second->filename(), "shot (edited) (1).png");
  // The written file holds exactly the decoded bytes.
  EXPECT_EQ(test::read_file(*first), png);
  // After both saves, no name containing ".part" is left in the folder.
  for (const auto& n : test::list_dir(dir_.path())) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
}

}  // namespace
}  // namespace velk
