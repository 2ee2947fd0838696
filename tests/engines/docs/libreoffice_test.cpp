// Finding soffice, its command line, and conversions with the real
// LibreOffice (two at once too) and with stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zip.h>

#include <atomic>
#include <optional>
#include <thread>

#include "core/work_dir.h"
#include "engines/docs/office_fixtures.h"
#include "engines/docs/soffice_stand_in.h"
#include "engines/office/libreoffice.h"
#include "engines/office/sheet_writers.h"
#include "engines/office/soffice_checks.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;

// Creates the parent folders and sets mode 0755 so the file counts as an executable program.
void make_program(const fs::path& p) {
  fs::create_directories(p.parent_path());
  test::write_file(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), 0755);
}

// Only the stem counts, compared without case; std::filesystem gives ".soffice" the stem
// ".soffice", so it fails, and "", ".." and "/usr/bin/" have no matching stem.
TEST(IsSoffice, LooksAtTheStemOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"soffice", true},          {"/usr/bin/soffice", true},   
      {"/opt/lo/SOFFICE.EXE", true}, {"soffice.bin", true},     {"/a/SOffice", true},
      {".soffice", false},        {"soffice2.exe", false},      {"writer.exe", false},
      {"/usr/bin/libreoffice", false}, {"", false},             {"..", false},
      {"/usr/bin/", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_soffice(path), expected) << path;
}

TEST(SofficeArgs, CarryTheProfileAsAnEscapedFileUrl) {
  EXPECT_EQ(profile_url("/tmp/a b/#x/%y/\u00fc/:~-._"), "file:///tmp/a%20b/%23x/%25y/%C3%BC/:~-._");
  EXPECT_EQ(profile_url("C:\\Data Files\\zurozovad\\libreoffice-profile"),
            "file:///C:/Data%20Files/zurozovad/libreoffice-profile");
  // The argument order is profile, the fixed flags, --infilter only when a filter is given,
  // --convert-to, --outdir, and the inputs last.
  EXPECT_EQ(soffice_args({"/in/a b.pdf"}, "/w/out", "/w/pro file", "docx:MS Word 2007 XML", "writer_pdf_import"),
            (std::vector<std::string>{"-env:UserInstallation=file:///w/pro%20file", "--headless", "--norestore",
                                      "--nolockcheck", "--nodefault", "--infilter=writer_pdf_import", "--convert-to",
                                      "docx:MS Word 2007 XML", "--outdir", "/w/out", "/in/a b.pdf"}));
  EXPECT_EQ(soffice_args({"/in/a.odt"}, "/w/out", "/w/profile", "pdf", std::nullopt),
            (std::vector<std::string>{"-env:UserInstallation=file:///w/profile", "--headless", "--norestore",
                                      "--nolockcheck", "--nodefault", "--convert-to", "pdf", "--outdir", "/w/out",
                                      "/in/a.odt"}));
  EXPECT_EQ(libreoffice_profile_dir("/w"), fs::path("/w/profile"));
}

// Private copies come first, newest version first by number (24.2 before 7.4), then PATH entries,
// then the standard folders.
TEST(FindSoffice, TriesOurCopyThenPathThenTheStandardFolders) {
  test::TempDir dir;
  const fs::path data = dir / "data";
  make_program(data / "libreoffice/opt/libreoffice7.4/program/soffice");
  make_program(data / "libreoffice/opt/libreoffice24.2/program/soffice");
  make_program(dir / "bin/soffice");
  // A sandboxed build seen through its exports folder is passed over.
  make_program(dir / "flatpak/exports/bin/real/soffice");
  fs::create_directories(dir / "fbin");
  fs::create_symlink(dir / "flatpak/exports/bin/real/soffice", dir / "fbin/soffice");
  // Empty and relative PATH entries are skipped, and fbin is passed over because its soffice links
  // into the exports folder, so dir/bin comes third.
  const std::string path_env = (dir / "fbin").string() + "::relative:" + (dir / "bin").string();
  const auto c = soffice_candidates(data, path_env);
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[0], data / "libreoffice/opt/libreoffice24.2/program/soffice");
  EXPECT_EQ(c[1], data / "libreoffice/opt/libreoffice7.4/program/soffice");
  EXPECT_EQ(c[2], dir / "bin/soffice");
  // The standard folder appears as a candidate whether or not it exists on this machine.
  EXPECT_EQ(c[3], fs::path("/usr/lib/libreoffice/program/soffice"));
}

// A custom path is taken only if it is an executable file with the stem soffice; otherwise the
// result equals the plain search.
TEST(FindSoffice, TakesACustomProgramCalledSofficeElseSearches) {
  test::TempDir dir;
  const auto searched = find_soffice(std::nullopt);
  make_program(dir / "tools/SOFFICE.EXE");
  make_program(dir / "tools/writer.exe");
  test::write_file(dir / "tools/soffice", "not executable");
  EXPECT_EQ(find_soffice(dir / "tools/SOFFICE.EXE"), dir / "tools/SOFFICE.EXE");
  // A missing file, a wrong stem, a non-executable soffice and a folder all fall back to the
  // search.
  for (const fs::path& other : {dir / "missing/soffice", dir / "tools/writer.exe", dir / "tools/soffice", dir / "tools"})
    EXPECT_EQ(find_soffice(other), searched) << other;
}

// Runs the command in a private environment; null, a missing path, a wrong stem and no argument
// all give the searched /usr/bin/soffice.
TEST(DetectLibreoffice, AnswersThePathOrFallsBack) {
  test::TempDir dir;
  const std::string env = test::private_env(dir.path());
  for (const char* args : {R"({"custom":null})", R"({"custom":"/nowhere/soffice"})", R"({"custom":"/usr/bin/libreoffice"})", "{}"}) {
    auto r = test::run_invoke({"detect_libreoffice", args}, env);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "\"/usr/bin/soffice\"\n") << args;
  }
  // A custom value that is not a string exits with code 1.
  auto bad = test::run_invoke({"detect_libreoffice", R"({"custom":3})"}, env);
  EXPECT_EQ(bad.exit_code, 1);
  // With nothing installed anywhere the answer is null.
  auto none = test::run_invoke({"detect_libreoffice", R"({"custom":null})"}, env + "PATH=" + (dir / "empty").string() + " ");
  // null is checked only where the standard folder has no soffice.
  if (!fs::exists("/usr/lib/libreoffice/program/soffice")) EXPECT_EQ(none.out, "null\n");
}

// Two conversions with the real LibreOffice at once, each with its own work
// folder: a wrapper holds each soffice back until the other has started, so
// they run side by side (one at a time, the first would wait for ever), and
// both must give their own document.
TEST(LibreofficeConvert, TwoRealConversionsRunSideBySide) {
  const auto real = find_soffice(std::nullopt);
  ASSERT_TRUE(real) << "LibreOffice is not installed (./dev installs it)";
  test::TempDir dir;
  const fs::path met = dir / "met";
  fs::create_directories(met);
  test::allow_stand_in_writes(met);
  const fs::path wrapper = dir / "lo" / "soffice";
  fs::create_directories(wrapper.parent_path());
  const std::string m = test::shell_quote(met.string());
  // Each wrapper makes one file in met, polls every 0.05 s until met holds two, then execs the
  // real soffice with its arguments unchanged.
  test::write_file(wrapper, "#!/bin/sh\n"
                            "mktemp -p " + m + " >/dev/null\n"
                            "while [ \"$(ls " + m + " | wc -l)\" -lt 2 ]; do sleep 0.05; done\n"
                            "exec " + test::shell_quote(real->string()) + " \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  const std::vector<std::string> names = {"first", "second"};
  // Each thread writes only its own element and gets its own work folder; i is captured by value
  // so each thread keeps its index.
  std::vector<std::optional<Status>> results(names.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < names.size(); ++i) {
    test::write_file(dir / (names[i] + ".txt"), "This is the " + names[i] + " letter.\n");
    runs.emplace_back([&, i] {
      auto work = make_work_dir();
      results[i] = work ? libreoffice_convert(wrapper, dir / (names[i] + ".txt"), dir / (names[i] + ".pdf"), work->path())
                        : Status(work.error());
    });
  }
  for (auto& t : runs) t.join();
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(results[i]->ok()) << names[i] << ": " << results[i]->error().text();
    // pdftotext writes to stdout ("-"), and each PDF must hold its own letter, so outputs were not
    // swapped.
    const auto text = test::run_shell("pdftotext " + test::shell_quote((dir / (names[i] + ".pdf")).string()) + " -").out;
    EXPECT_NE(text.find("the " + names[i] + " letter"), std::string::npos) << text;
  }
}

TEST(LibreofficeConvert, MapsWhatSofficeLeavesBehind) {
  test::TempDir dir;
  test::write_file(dir / "in.odt", "x");
  // soffice's own temporary files must land in the work folder, not here.
  fs::create_directories(dir / "tmp");
  test::EnvScope tmpdir({{"TMPDIR", (dir / "tmp").string()}});
  struct Case {
    test::StandIn mode;
    std::string error;
  };
  // Limits the stand-in's 96 MB and its wait pass.
  test::EnvScope limits({{"VELK_ENGINE_MEMORY_MB", std::string("64")}, {"VELK_ENGINE_STALL_SECONDS", std::string("1")}});
  // The 64 MB and 1 second in the messages come from the limits set at 539.
  const std::vector<Case> cases = {
      {test::StandIn::Converts, ""},
      {test::StandIn::WritesNothing, "Unsupported or damaged file: LibreOffice could not read in.odt"},
      {test::StandIn::Fails, "LibreOffice failed: soffice: cannot open display"},
      {test::StandIn::Killed,
       "LibreOffice was stopped before it finished (killed by signal 9): the computer may have run out of memory, "
       "or another program ended it"},
      {test::StandIn::Grows, "the file needs more memory than 64 MB allows"},
      {test::StandIn::Hangs, "LibreOffice showed no progress for 1 second and was stopped"},
  };
  for (const auto& c : cases) {
    // Each mode gets its own bin folder, named by the enum's integer value.
    const auto soffice = test::soffice_stand_in(dir / ("bin" + std::to_string(int(c.mode))), c.mode);
    auto work = make_work_dir();
    ASSERT_TRUE(work.ok());
    const fs::path dest = dir / "dest.pdf";
    // The output is removed first, so a file left by an earlier case cannot pass the check at 567.
    fs::remove(dest);
    auto r = libreoffice_convert(soffice, dir / "in.odt", dest, work->path());
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_NE(test::read_file(dest).find("converted in.odt\n"), std::string::npos);
      const std::string log = test::read_file(soffice.string() + ".log");
      EXPECT_NE(log.find("-env:UserInstallation=file://" + work->path().string() + "/run0/profile\n--headless\n"),
                std::string::npos)
          << log;
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
      EXPECT_FALSE(fs::exists(dest));
    }
    EXPECT_FALSE(fs::exists(work->path() / "run0" / "profile"));
    EXPECT_FALSE(fs::exists(work->path() / "run0" / "tmp"));
  }
  // The outer TMPDIR stays empty for every mode.
  EXPECT_EQ(test::list_dir(dir / "tmp"), std::vector<std::string>{});
}

// What LibreOffice made nothing of is named: a document saved with a
// password is protected, a compound file without that stream damaged.
TEST(LibreofficeConvert, ADocumentSavedWithAPasswordIsCalledProtected) {
  test::TempDir dir;
  test::write_file(dir / "letter.docx", test::compound_file(u"EncryptionInfo"));
  test::write_file(dir / "old.doc", test::compound_file(u"WordDocument"));
  const auto soffice = test::soffice_stand_in(dir / "bin", test::StandIn::WritesNothing);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"letter.docx", "Unsupported or damaged file: letter.docx is password-protected; remove its password first"},
      {"old.doc", "Unsupported or damaged file: LibreOffice could not read old.doc"},
  };
  for (const auto& [name, error] : cases) {
    auto work = make_work_dir();
    ASSERT_TRUE(work.ok());
    auto r = libreoffice_convert(soffice, dir / name, dir / "out.pdf", work->path());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().text(), error);
  }
}

// Writes a one-sheet .ods with write_tables_task, converts it, and checks that both cell texts
// reach the PDF.
TEST(LibreofficeConvert, TurnsASpreadsheetIntoAPdfWithTheRealLibreoffice) {
  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  test::TempDir dir;
  auto written = write_tables_task({{"Page 1", {{text_cell("Total"), number_cell(1234.5)}}}}, dir.path(), "table",
                                   DocFormat::Ods);
  ASSERT_TRUE(written.ok()) << written.error().text();
  auto work = make_work_dir();
  ASSERT_TRUE(work.ok());
  auto r = libreoffice_convert(*soffice, dir / "table.ods", dir / "table.pdf", work->path());
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto text = test::run_shell("pdftotext " + test::shell_quote((dir / "table.pdf").string()) + " -").out;
  EXPECT_NE(text.find("Total"), std::string::npos) << text;
  EXPECT_NE(text.find("1234.5"), std::string::npos) << text;
  // Only the run's output folder stays, for the caller's work folder to take.
  EXPECT_EQ(test::list_dir(work->path()), std::vector<std::string>{"run0"});
  EXPECT_EQ(test::list_dir(work->path() / "run0"), std::vector<std::string>{"out"});
}

// A package of the given parts.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, data] : parts)
    ASSERT_GE(zip_file_add(zip, name.c_str(), zip_source_buffer(zip, data.data(), data.size(), 0), 0), 0) << name;
  ASSERT_EQ(zip_close(zip), 0);
}

// Whole pieces are appended until the size reaches bytes, so the result can overshoot by less than
// a piece: a 10-byte piece and 25 bytes give 30; the reserve covers that.
std::string repeated(std::string_view piece, size_t bytes) {
  std::string s;
  s.reserve(bytes + piece.size());
  while (s.size() < bytes) s.append(piece);
  return s;
}

// Small files that need more than the limits the test sets, as large ones need
// more than the program's: LibreOffice is stopped by a limit, and the job says
// which, not that the file is damaged; a file it cannot read is still called
// damaged.
TEST(LibreofficeConvert, FilesTooLargeForTheLimitsSaySoWithTheRealLibreoffice) {
  const auto soffice = find_soffice(std::nullopt);
  ASSERT_TRUE(soffice) << "LibreOffice is not installed (./dev installs it)";
  test::TempDir dir;
  // LibreOffice itself holds about 150 MB and writes a few hundred kB.
  test::EnvScope limits({{"VELK_ENGINE_MEMORY_MB", std::string("300")}, {"VELK_ENGINE_OUTPUT_MB", std::string("32")}});
  // Only what a minimal OOXML package needs: content types, root relationships and the main part.
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  const std::string types = "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  // Builds a .docx from one given document.xml.
  const auto word = [&](const fs::path& path, const std::string& document) {
    write_zip(path, {{"[Content_Types].xml", types + "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                                                     "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                     {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" +
                                         rel + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
                     {"word/document.xml", document}});
  };
  // A workbook whose one text of 4 MB takes LibreOffice about 400 MB.
  const std::string sheet = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string spreadsheetml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  // A single shared string of 4 << 20 bytes, referenced by cell A1.
  write_zip(dir / "one-text.xlsx",
            {{"[Content_Types].xml",
              types + "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" + spreadsheetml + "sheet.main+xml\"/>" +
                  "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + spreadsheetml + "worksheet+xml\"/>" +
                  "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"" + spreadsheetml + "sharedStrings+xml\"/></Types>"},
             {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                                 "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
             {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + sheet + "\" xmlns:r=\"" + rel +
                                     "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<?xml version=\"1.0\"?><Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                  "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
                  "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
             {"xl/sharedStrings.xml",
              "<?xml version=\"1.0\"?><sst xmlns=\"" + sheet + "\"><si><t>" + std::string(4 << 20, 'x') + "</t></si></sst>"},
             {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + sheet +
                                              "\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>"}});
  // A document of 64 MB of paragraphs, which LibreOffice unpacks to a
  // temporary file before reading it.
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  // 64 << 20 bytes, 67108864, of repeated paragraphs.
  word(dir / "paragraphs.docx", "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + w + "\"><w:body>" +
                                    repeated("<w:p><w:r><w:t>All work and no play makes a dull document.</w:t></w:r></w:p>", 64 << 20) +
                                    "</w:body></w:document>");
  // A document whose text is not XML at all.
  std::string noise;
  // 16384 bytes of i*7 cut to char, a pattern that is not XML.
  for (int i = 0; i < 64 * 256; ++i) noise.push_back(char(i * 7));
  word(dir / "noise.docx", noise);
  // A letter cut off half-way, as by a copy that broke off.
  word(dir / "letter.docx", "<?xml version=\"1.0\"?><w:document xmlns:w=\"" + w + "\"><w:body>" +
                                repeated("<w:p><w:r><w:t>A letter of some length.</w:t></w:r></w:p>", 64 << 10) +
                                "</w:body></w:document>");
  const std::string letter = test::read_file(dir / "letter.docx");
  test::write_file(dir / "cut.docx", letter.substr(0, letter.size() / 2));

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one-text.xlsx", "the file needs more memory than 300 MB allows"},
      {"paragraphs.docx", "the output of this file grew past 32 MB and was stopped"},
      {"noise.docx", "Unsupported or damaged file: LibreOffice could not read noise.docx"},
      {"cut.docx", "Unsupported or damaged file: LibreOffice could not read cut.docx"},
  };
  // Each file must fail with its own message, leave no output, and leave no profile or tmp folder
  // in the work folder.
  for (const auto& [name, error] : cases) {
    auto work = make_work_dir();
    ASSERT_TRUE(work.ok());
    const fs::path dest = dir / "out.pdf";
    auto r = libreoffice_convert(*soffice, dir / name, dest, work->path());
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().text(), error) << name;
    EXPECT_FALSE(fs::exists(dest)) << name;
    // Its profile and temporary files are gone (what it left in its output
    // folder goes with the work folder).
    EXPECT_FALSE(fs::exists(work->path() / "profile")) << name;
    EXPECT_FALSE(fs::exists(work->path() / "tmp")) << name;
  }
}

// On a nearly full disk LibreOffice exits 0 with pages of no text and no
// font: a PDF of a document with text must name a font.
TEST(SofficeChecks, APdfOfADocumentWithTextMustNameAFont) {
  test::TempDir dir;
  const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
  struct Document {
    std::string name, part, xml;
    bool text;
  };
  const Document documents[] = {
      {"letter.docx", "word/document.xml", "<w:document " + w + "><w:body><w:tbl/><w:p><w:r><w:t xml:space=\"preserve\"> Dear</w:t></w:r></w:p></w:body></w:document>", true},
      {"blank.docx", "word/document.xml", "<w:document " + w + "><w:body><w:p><w:r><w:t> </w:t><w:t/></w:r></w:p><w:tbl><w:tr/></w:tbl></w:body></w:document>", false},
      {"deck.pptx", "ppt/slides/slide1.xml", "<p:sld><a:tbl/><a:t>Title</a:t></p:sld>", true},
      {"book.xlsx", "xl/sharedStrings.xml", "<sst><si><t>Total</t></si></sst>", true},
      // Numbers and texts kept in the sheet's own cells print as well.
      {"numbers.xlsx", "xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1234.5</v></c></row></sheetData></worksheet>", true},
      {"inline.xlsx", "xl/worksheets/sheet2.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>North</t></is></c></row></sheetData></worksheet>", true},
      {"empty.xlsx", "xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"/></row></sheetData></worksheet>", false},
      {"notes.odt", "content.xml", "<office:document-content><office:body><text:p text:style-name=\"P1\"><text:span>Hi</text:span></text:p></office:body></office:document-content>", true},
      {"empty.ods", "content.xml", "<office:document-content><office:body><text:p/></office:body></office:document-content>", false},
  };
  // blank.pdf has a page with no Font resource, text.pdf one naming /F1.
  test::write_file(dir / "blank.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Page >>\nendobj\n%%EOF\n");
  test::write_file(dir / "text.pdf", "%PDF-1.4\n1 0 obj\n<< /Type /Page /Resources << /Font << /F1 2 0 R >> >> >>\nendobj\n%%EOF\n");
  for (const auto& d : documents) {
    SCOPED_TRACE(d.name);
    write_zip(dir / d.name, {{d.part, d.xml}});
    EXPECT_EQ(document_has_text(dir / d.name), d.text);
    EXPECT_TRUE(check_soffice_pdf(dir / "text.pdf", dir / d.name));
    // Fails, with the message, only when the document has text and the PDF names no font.
    const Status blank = check_soffice_pdf(dir / "blank.pdf", dir / d.name);
    EXPECT_EQ(blank ? "" : blank.error().text(),
              d.text ? "LibreOffice could not write the text of " + d.name + " into its PDF" : "");
  }
  // A document of a kind whose text is not looked for, and another output.
  test::write_file(dir / "old.doc", "text");
  // A .doc is not looked into, so even the blank PDF passes.
  EXPECT_TRUE(check_soffice_pdf(dir / "blank.pdf", dir / "old.doc"));
  test::write_file(dir / "letter.odt", "");
  // An empty output named letter.odt passes though letter.docx has text.
  EXPECT_TRUE(check_soffice_pdf(dir / "letter.odt", dir / "letter.docx"));
}

}  // namespace
}  // namespace velk
