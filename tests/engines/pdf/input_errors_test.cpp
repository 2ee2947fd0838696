// Failures a person has to act on: the file of several that could not be
// read is named, and a locked file reads as locked unless a password was
// given for it (Unlock), where the password is what is wrong.
#include <gtest/gtest.h>

#include "core/json.h"
#include "engines/pdf/pdf_driver.h"
#include "engines/picture/image_encode.h"
#include "pdfium_fixtures.h"

namespace velk::test {
namespace fs = std::filesystem;

namespace {

// Option parsing runs first, so a bad option comes back as text in the same way as a run failure.
// A successful run returns "(succeeded)". Every case can then be checked as one string compare.
std::string failure(const velk::Json& options, const std::vector<fs::path>& inputs, const fs::path& out) {
  auto parsed = parse_pdf_options(options);
  if (!parsed) return parsed.error().text();
  auto r = run_pdf_operation(inputs, out, *parsed, {}, {});
  return r ? "(succeeded)" : r.error().text();
}

// Writes an 8×8 three-channel picture with every byte set to 200, encoded as PNG. It returns
// dir/name so the caller can copy part of it.
fs::path small_png(const TempDir& dir, const std::string& name) {
  Picture pic{8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 200)};
  auto png = encode_png(pic);
  EXPECT_TRUE(png);
  write_file(dir / name, *png);
  return dir / name;
}

}  // namespace

TEST(PdfInputErrors, TheInputOfSeveralThatFailsIsNamed) {
  TempDir dir, out;
  const fs::path plain = ps_pdf(dir, "alpha", 2, 300, 300);
  const fs::path locked = locked_pdf(dir, ps_pdf(dir, "secret", 1, 300, 300), 256);
  const fs::path junk = dir / "junk.pdf";
  write_file(junk, "this is not a PDF at all");
  const fs::path picture = small_png(dir, "a.png");
  const fs::path cut = dir / "cut.png";
  // Only the first 40 bytes of the valid PNG are kept, which makes the reader report the file as
  // cut off.
  write_file(cut, read_file(picture).substr(0, 40));
  const std::string protected_text = "this PDF is password-protected; unlock it first";
  // Each case has options, inputs in order, and the exact expected text. The file name of the
  // failing input appears in the message only when there are several inputs. The last two cases
  // show a single input named nowhere.
  struct Case {
    velk::Json options;
    std::vector<fs::path> inputs;
    std::string text;
  } cases[] = {
      {{{"op", "merge"}}, {plain, locked}, "Unsupported or damaged file: secret locked 256.pdf: " + protected_text},
      {{{"op", "merge"}}, {junk, plain}, "Unsupported or damaged file: junk.pdf: this file is not a valid PDF"},
      {{{"op", "compare"}}, {plain, locked}, "Unsupported or damaged file: secret locked 256.pdf: " + protected_text},
      {{{"op", "compare"}}, {junk, plain}, "Unsupported or damaged file: junk.pdf: could not open the PDF: "
                                           "the file is not a PDF or is damaged"},
      {{{"op", "fromImages"}}, {picture, cut}, "Unsupported or damaged file: cut.png: could not read the PNG picture: "
                                               "the file is cut off"},
      // One input needs no name.
      {{{"op", "merge"}}, {locked}, "Unsupported or damaged file: " + protected_text},
      {{{"op", "fromImages"}}, {cut}, "Unsupported or damaged file: could not read the PNG picture: the file is cut off"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(c.options, c.inputs, out.path()), c.text) << c.options.dump();
  // After every case has failed, the output folder is still empty, so no failed run leaves a file
  // behind.
  EXPECT_TRUE(list_dir(out.path()).empty());
}

TEST(PdfInputErrors, ALockedFileIsLockedUnlessUnlockWasGivenTheWrongPassword) {
  TempDir dir, out;
  const fs::path locked = locked_pdf(dir, ps_pdf(dir, "secret", 2, 300, 300), 256);
  const std::string locked_text = "Unsupported or damaged file: this PDF is password-protected; unlock it first";
  for (const velk::Json& options :
       {velk::Json{{"op", "split"}, {"mode", {{"kind", "every"}}}}, velk::Json{{"op", "compress"}, {"level", "medium"}},
        velk::Json{{"op", "pages"}, {"pages", {{{"page", 1}}}}}, velk::Json{{"op", "repair"}},
        velk::Json{{"op", "protect"}, {"password", "pw"}}, velk::Json{{"op", "crop"}, {"margins", {5, 5, 5, 5}}}})
    EXPECT_EQ(failure(options, {locked}, out.path()), locked_text) << options.dump();
  // Only unlock blames the password. Every other operation above reports the same file as locked.
  EXPECT_EQ(failure({{"op", "unlock"}, {"password", "master?"}}, {locked}, out.path()),
            "Unsupported or damaged file: wrong password");
  // This is checked before the successful unlock so that the failed attempt is shown to have
  // written nothing.
  EXPECT_TRUE(list_dir(out.path()).empty());
  EXPECT_EQ(failure({{"op", "unlock"}, {"password", "view"}}, {locked}, out.path()), "(succeeded)");
  // The single output is named after the input with " (unlocked)" added before the extension.
  EXPECT_EQ(list_dir(out.path()), std::vector<std::string>{"secret locked 256 (unlocked).pdf"});
}

}  // namespace velk::test
