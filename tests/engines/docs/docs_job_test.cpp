// The "docs" job: the route choice, the options check, pandoc's command
// lines, the Typst source for sheets, and whole jobs through velk-invoke
// with the real pandoc, typst and LibreOffice (and stand-ins where only the
// job's own behaviour is under test).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "app/submission.h"
#include "app/tool_engines.h"
#include "core/text_rules.h"
#include "engines/docs/docs_job.h"
#include "engines/docs/office_fixtures.h"
#include "engines/docs/soffice_stand_in.h"
#include "engines/office/libreoffice.h"
#include "engines/office/libreoffice_installer.h"
#include "engines/office/pandoc.h"
#include "engines/office/sheet_typst.h"
#include "engines/office/sheet_writers.h"
#include "engines/office/spreadsheet_reader.h"
#include "engines/office/typst.h"
#include "engines/office/zip_writer.h"
#include "engines/pdf/pdfium_fixtures.h"
#include "jobs/job_events.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;
using test::shell_quote;

// "route N" for a route, else the refusal's text.
std::string route_text(std::string_view ext, DocFormat target, bool found) {
  auto r = choose_doc_route(ext, target, found);
  if (r) return "route " + std::to_string(static_cast<int>(*r));
  return r.error().text();
}

DocFormat format_named(std::string_view name) {
  for (size_t i = 0; i < kDocFormatNames.size(); ++i)
    if (kDocFormatNames[i] == name) return static_cast<DocFormat>(i);
  ADD_FAILURE() << name;
  return DocFormat::Pdf;
}

TEST(DocRoute, EveryCellOfTheTable) {
  const std::string U = "Unsupported or damaged file: ";
  const std::string sheet_targets = U + "a spreadsheet can become Excel, ODS, CSV or PDF";
  const std::string pdf_targets = U + "a PDF can become Word, ODT, RTF, Markdown or plain text";
  const std::string pdf_needs_lo = U + libreoffice_missing_text(LoInstallerSettings::build().available());
  const std::string office_needs_lo = U +
      "PowerPoint and .doc files need LibreOffice to become PDFs. Install it with one click on the Document "
      "Converter page, or set its location in Settings.";
  const std::string only_pdf = U + "Excel, PowerPoint and .doc files can only be converted to PDF";
  const std::string to_sheet = U + "only spreadsheets and PDFs can become Excel, ODS or CSV";
  const std::vector<std::string> text_targets = {"docx", "odt", "md", "html", "epub", "rtf", "txt"};
  const std::vector<std::string> sheet_list = {"xlsx", "ods", "csv"};

  struct Row {
    std::string ext;
    std::string text;       // any text target (unless the input is already it)
    std::string pdf_found;  // pdf, LibreOffice found
    std::string pdf_none;   // pdf, not found
    std::string sheet;      // xlsx, ods, csv
  };
  const Row rows[] = {
      {"csv", sheet_targets, "route 1", "route 5", "route 4"},
      {"xls", sheet_targets, "route 1", "route 5", "route 4"},
      {"xlsx", sheet_targets, "route 1", "route 5", "route 4"},
      {"xlsm", sheet_targets, "route 1", "route 5", "route 4"},
      {"ods", sheet_targets, "route 1", "route 5", "route 4"},
      {"tsv", sheet_targets, "route 1", "route 5", "route 4"},
      {"md", "route 0", "route 3", "route 7", to_sheet},
      {"markdown", "route 0", "route 3", "route 7", to_sheet},
      {"epub", "route 0", "route 3", "route 7", to_sheet},
      {"txt", "route 0", "route 1", "route 7", to_sheet},
      {"docx", "route 0", "route 1", "route 7", to_sheet},
      {"html", "route 0", "route 3", "route 7", to_sheet},
      {"htm", "route 0", "route 3", "route 7", to_sheet},
      {"odt", "route 0", "route 1", "route 7", to_sheet},
      {"rtf", "route 0", "route 1", "route 7", to_sheet},
      {"doc", only_pdf, "route 1", office_needs_lo, to_sheet},
      {"ppt", only_pdf, "route 1", office_needs_lo, to_sheet},
      {"pptx", only_pdf, "route 1", office_needs_lo, to_sheet},
      {"odp", only_pdf, "route 1", office_needs_lo, to_sheet},
      {"png", U + ".png files are not supported", U + ".png files are not supported", office_needs_lo, to_sheet},
      {"", U + ". files are not supported", U + ". files are not supported", office_needs_lo, to_sheet},
  };
  auto already = [&](const std::string& ext, const std::string& target) -> std::optional<std::string> {
    if (ext == target || (ext == "htm" && target == "html") || (ext == "markdown" && target == "md")) {
      std::string up = target;
      for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
      return U + "this file is already " + up;
    }
    return std::nullopt;
  };
  // Word-processor documents among themselves keep their pages through
  // LibreOffice when it is found.
  auto word_processor = [](const std::string& ext) { return ext == "docx" || ext == "odt" || ext == "rtf"; };
  for (const auto& row : rows) {
    for (bool found : {true, false}) {
      for (const auto& t : text_targets) {
        std::string want = already(row.ext, t).value_or(row.text);
        if (found && row.ext != t && word_processor(row.ext) && word_processor(t)) want = "route 8";
        EXPECT_EQ(route_text(row.ext, format_named(t), found), want) << row.ext << " -> " << t << " found " << found;
      }
      EXPECT_EQ(route_text(row.ext, DocFormat::Pdf, found), found ? row.pdf_found : row.pdf_none)
          << row.ext << " -> pdf found " << found;
      for (const auto& t : sheet_list)
        EXPECT_EQ(route_text(row.ext, format_named(t), found), already(row.ext, t).value_or(row.sheet))
            << row.ext << " -> " << t << " found " << found;
    }
  }
  // A PDF input: its own row, since its cells depend on the target and on LibreOffice.
  for (bool found : {true, false}) {
    for (const auto& t : {"docx", "odt", "md", "rtf", "txt"})
      EXPECT_EQ(route_text("pdf", format_named(t), found), found ? "route 2" : pdf_needs_lo) << t;
    for (const auto& t : {"html", "epub"}) EXPECT_EQ(route_text("pdf", format_named(t), found), pdf_targets) << t;
    EXPECT_EQ(route_text("pdf", DocFormat::Pdf, found), U + "this file is already PDF");
    for (const auto& t : sheet_list) EXPECT_EQ(route_text("pdf", format_named(t), found), "route 6") << t;
  }
}

TEST(DocOptions, TheLibreOfficePathMustNameSoffice) {
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"format", "pdf"}}, ""},
      {{{"format", "pdf"}, {"libreofficePath", nullptr}}, ""},
      {{{"format", "docx"}, {"extra", true}}, ""},
      {{{"format", "pdf"}, {"libreofficePath", "/missing/SOFFICE.EXE"}}, ""},
      {{{"format", "pdf"}, {"libreofficePath", ""}}, "Invalid options: the LibreOffice path must point to soffice"},
      {{{"format", "pdf"}, {"libreofficePath", "C:\\LO\\writer.exe"}},
       "Invalid options: the LibreOffice path must point to soffice"},
      {{{"format", "markdown"}},
       "Invalid options: unknown variant `markdown`, expected one of `docx`, `odt`, `md`, `html`, `epub`, `rtf`, "
       "`txt`, `pdf`, `xlsx`, `ods`, `csv`"},
      {{{"libreofficePath", "/x/soffice"}}, "Invalid options: missing field `format`"},
      {{{"format", "pdf"}, {"libreofficePath", 3}}, "Invalid options: invalid type: integer `3`, expected a string"},
  };
  for (const auto& [options, error] : cases) {
    auto r = parse_doc_options(options);
    EXPECT_EQ(r ? std::string() : r.error().text(), error) << options.dump();
    auto plan = find_tool_engine("docs")->plan(options);
    EXPECT_EQ(plan ? std::string() : plan.error().text(), error) << options.dump();
  }
}

TEST(PandocArgs, FollowTheFixedOrder) {
  EXPECT_EQ(pandoc_convert_args(pandoc_source_as_is("/in/a b.md", "markdown"), "/out/.a.part", DocFormat::Html),
            (std::vector<std::string>{"-f", "markdown", "-t", "html", "--standalone", "--sandbox", "--embed-resources",
                                      "--resource-path=/in", "-o", "/out/.a.part", "/in/a b.md"}));
  for (auto [target, writer] : {std::pair{DocFormat::Docx, "docx"}, {DocFormat::Odt, "odt"}, {DocFormat::Md, "markdown"},
                                {DocFormat::Epub, "epub"}, {DocFormat::Rtf, "rtf"}, {DocFormat::Txt, "plain"}})
    EXPECT_EQ(pandoc_convert_args(pandoc_source_as_is("/in/a.docx", "docx"), "/o", target),
              (std::vector<std::string>{"-f", "docx", "-t", writer, "--standalone", "--sandbox", "--resource-path=/in",
                                        "-o", "/o", "/in/a.docx"}));
  EXPECT_EQ(pandoc_typst_args(pandoc_source_as_is("/in/r.odt", "odt"), "/w/doc.typ", "media"),
            (std::vector<std::string>{"-f", "odt", "-t", "typst", "--standalone", "--sandbox", "--extract-media=media",
                                      "-V", "papersize=a4", "--resource-path=/in", "-o", "/w/doc.typ", "/in/r.odt"}));
  // A decoded copy in the work folder: its pictures still come from beside the original.
  EXPECT_EQ(pandoc_convert_args(PandocSource{"/w/text.md", "markdown", "/in/notes.md"}, "/o", DocFormat::Docx),
            (std::vector<std::string>{"-f", "markdown", "-t", "docx", "--standalone", "--sandbox",
                                      "--resource-path=/in", "-o", "/o", "/w/text.md"}));
  EXPECT_EQ(pandoc_input_format("txt"), "markdown");
  EXPECT_EQ(pandoc_input_format("htm"), "html");
  EXPECT_EQ(pandoc_input_format("DOCX"), std::nullopt);
}

TEST(SheetToTypst, PrintsEverySheetAsATable) {
  const std::string prelude =
      "#set page(paper: \"a4\", flipped: true, margin: 1.2cm)\n"
      "#set text(size: 8pt, font: (\"Arial\", \"DejaVu Sans\", \"Noto Sans Ethiopic\", \"Abyssinica SIL\", \"Nyala\", "
      "\"Ebrima\"))\n";
  Sheet totals{"Totals", {{bool_cell(true), number_cell(3)}, {bool_cell(false), number_cell(2.5)}}};
  EXPECT_EQ(sheet_to_typst({totals}), prelude +
                                          "#table(columns: 2, inset: 4pt, stroke: 0.4pt + gray,\n"
                                          "\"TRUE\", \"3\", \n"
                                          "\"FALSE\", \"2.5\", \n"
                                          ")\n");
  Sheet ragged{"Q\"1", {{text_cell("a")}, {number_cell(-2.5), number_cell(1e15), number_cell(0.1), number_cell(-0.0)},
                        {text_cell("a\\b\"c\r\nd"), Cell{}}}};
  Sheet empty{"Empty", {}};
  EXPECT_EQ(sheet_to_typst({totals, ragged, empty}),
            prelude +
                "#heading(level: 2, \"Totals\")\n"
                "#table(columns: 2, inset: 4pt, stroke: 0.4pt + gray,\n\"TRUE\", \"3\", \n\"FALSE\", \"2.5\", \n)\n"
                "#pagebreak()\n"
                "#heading(level: 2, \"Q\\\"1\")\n"
                "#table(columns: 4, inset: 4pt, stroke: 0.4pt + gray,\n"
                "\"a\", \"\", \"\", \"\", \n"
                "\"-2.5\", \"1000000000000000\", \"0.1\", \"0\", \n"
                "\"a\\\\b\\\"c\\nd\", \"\", \"\", \"\", \n"
                ")\n"
                "#pagebreak()\n"
                "#heading(level: 2, \"Empty\")\n"
                "#table(columns: 1, inset: 4pt, stroke: 0.4pt + gray,\n)\n");
  EXPECT_EQ(typst_escape(""), "\"\"");
}

// A stand-in for pandoc or typst in VELK_BIN_DIR: it copies a line into its
// output (after -o for pandoc, the last argument for typst) and logs its
// working folder, or, when `hangs`, writes its process id and sleeps.
void engine_stand_in(const fs::path& dir, const std::string& name, bool hangs) {
  fs::create_directories(dir);
  test::allow_stand_in_writes(dir);
  const fs::path script = dir / name;
  std::string body = "#!/bin/sh\npwd > \"$0.cwd\"\n";
  if (hangs) {
    body += "echo \"" + std::string(test::kNamespaceWord) + " $$\" > \"$0.pid\"\nexec sleep 120\n";
  } else {
    body +=
        "out=; prev=; last=\n"
        "for a in \"$@\"; do [ \"$prev\" = -o ] && out=$a; prev=$a; last=$a; done\n"
        "[ -n \"$out\" ] || out=$last\n"
        "echo stand-in > \"$out\"\n";
  }
  test::write_file(script, body);
  ::chmod(script.c_str(), 0755);
}

class DocsInvoke : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out_);
    fs::create_directories(tmp_);
  }
  struct Run {
    json job;
    std::vector<double> progress;
  };
  json args_for(const fs::path& input, const json& options) const {
    return {{"tool", "docs"}, {"options", options}, {"outputDir", out_.string()}, {"inputs", {input.string()}}};
  }
  std::string env(const std::string& extra = "") const {
    return test::private_env(dir_.path()) + "TMPDIR=" + shell_quote(tmp_.string()) + " " + extra;
  }
  static Run parse_run(const test::ShellResult& r) {
    Run run;
    std::istringstream lines(r.out);
    std::string answer, jobs;
    std::getline(lines, answer);
    std::getline(lines, jobs);
    const json all = json::parse(jobs.empty() ? "[{}]" : jobs, nullptr, false);
    EXPECT_TRUE(all.is_array() && all.size() == 1) << r.out << r.err;
    run.job = all.is_array() && !all.empty() ? all[0] : json::object();
    std::istringstream events(r.err);
    for (std::string line; std::getline(events, line);) {
      const json e = json::parse(line, nullptr, false);
      if (e.is_object() && e.value("event", "") == "job://progress") run.progress.push_back(e["payload"]["progress"]);
    }
    return run;
  }
  Run run_job(const fs::path& input, const json& options, const std::string& prefix = "") {
    return parse_run(test::run_shell(env() + prefix + shell_quote((test::build_dir() / "velk-invoke").string()) +
                                     " --wait --events enqueue_jobs " + shell_quote(args_for(input, options).dump())));
  }
  static fs::path output_of(const json& job) {
    EXPECT_EQ(job["status"]["state"], "done") << job.dump();
    const auto outs = job["status"].value("outputs", json::array());
    EXPECT_EQ(outs.size(), 1u) << job.dump();
    return outs.empty() ? fs::path() : fs::path(outs[0].get<std::string>());
  }
  static std::string error_of(const json& job) {
    EXPECT_EQ(job["status"]["state"], "failed") << job.dump();
    return job["status"].value("error", "");
  }
  // What a document says, whatever its container.
  static std::string text_of(const fs::path& p) {
    const std::string ext = p.extension().string();
    if (ext == ".docx" || ext == ".odt" || ext == ".epub")
      return test::run_shell("unzip -p " + shell_quote(p.string())).out;
    return test::read_file(p);
  }
  std::string notes() {
    const fs::path p = dir_ / "notes.md";
    test::write_file(p, "# Quarterly Notes\n\nSales rose in *spring*.\n");
    return p.string();
  }

  test::TempDir dir_;
  fs::path out_ = dir_ / "out";
  fs::path tmp_ = dir_ / "tmp";
};

TEST_F(DocsInvoke, MarkdownBecomesEveryTextFormatThroughPandoc) {
  const fs::path input = notes();
  // The six runs of the real pandoc at once, each its own velk-invoke.
  const std::vector<std::string> targets = {"docx", "odt", "epub", "rtf", "txt", "html"};
  std::string line;
  for (const auto& t : targets)
    line += env() + shell_quote((test::build_dir() / "velk-invoke").string()) + " --wait enqueue_jobs " +
            shell_quote(args_for(input, {{"format", t}}).dump()) + " > " + shell_quote((dir_ / (t + ".log")).string()) +
            " 2>&1 &\n";
  test::run_shell(line + "wait");
  for (const auto& t : targets) {
    const json job = parse_run({0, test::read_file(dir_ / (t + ".log")), ""}).job;
    const fs::path out = output_of(job);
    EXPECT_EQ(out, out_ / ("notes." + t));
    EXPECT_NE(text_of(out).find("Quarterly Notes"), std::string::npos) << t;
  }
  const Run again = run_job(input, {{"format", "docx"}});
  EXPECT_EQ(output_of(again.job), out_ / "notes (1).docx");
  EXPECT_EQ(again.progress, (std::vector<double>{0.1, 1.0}));
  // Nothing else: no hidden part file, no work folder.
  EXPECT_EQ(test::list_dir(out_).size(), targets.size() + 1);
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

TEST_F(DocsInvoke, NamesLikeAddressesOrAtTheLengthLimitAreReadAsFiles) {
  // pandoc reads "x:y" as an address unless told it is a path; a name near
  // 255 bytes leaves no room for the part file's longer hidden name.
  const std::string long_stem(251, 'n');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"file:z.md", "file:z.html"}, {"http:x.md", "http:x.html"}, {long_stem + ".md", long_stem.substr(0, 250) + ".html"}};
  for (const auto& [name, want] : cases) {
    const fs::path input = dir_ / name;
    test::write_file(input, "# Heading of " + name.substr(0, 6) + "\n");
    const Run run = run_job(input, {{"format", "html"}});
    EXPECT_EQ(output_of(run.job), out_ / want) << name;
    EXPECT_NE(text_of(out_ / want).find("Heading of " + name.substr(0, 6)), std::string::npos) << name;
  }
  EXPECT_EQ(test::list_dir(out_).size(), cases.size());
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// A package cut short reaches pandoc, which cannot unpack it; text under a
// package's name is refused before any engine, LibreOffice included (it
// would print the raw bytes as a page).
TEST_F(DocsInvoke, ADamagedOrFakePackageFailsAsDamagedAndLeavesNothing) {
  const fs::path made = output_of(run_job(notes(), {{"format", "docx"}}).job);
  const std::string whole = test::read_file(made);
  fs::remove(made);
  test::write_file(dir_ / "cut.docx", whole.substr(0, whole.size() / 2));
  test::write_file(dir_ / "contract.docx", "hello world\n");
  test::write_file(dir_ / "figures.xlsx", "hello world\n");
  // Text that starts as a zip does, and the start of a zip whose directory
  // (at its end) was never written.
  test::write_file(dir_ / "pk.docx", "PK is the team's short name.\nMinutes of the meeting.\n");
  test::write_file(dir_ / "head.pptx", whole.substr(0, 200));
  const fs::path soffice = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  const std::pair<const char*, const char*> cases[] = {
      {"cut.docx", "md"},     {"contract.docx", "md"}, {"contract.docx", "pdf"}, {"figures.xlsx", "pdf"},
      {"figures.xlsx", "csv"}, {"pk.docx", "pdf"},      {"pk.docx", "md"},        {"head.pptx", "pdf"}};
  for (const auto& [name, target] : cases) {
    SCOPED_TRACE(std::string(name) + " to " + target);
    const Run run = run_job(dir_ / name, {{"format", target}, {"libreofficePath", soffice.string()}});
    EXPECT_EQ(error_of(run.job), "Unsupported or damaged file: " + std::string(name) + " is damaged");
  }
  EXPECT_FALSE(fs::exists(dir_ / "lo" / "soffice.log"));
  EXPECT_TRUE(test::list_dir(out_).empty());
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// A book and a letter as the program writes them, beside the output folder.
std::pair<fs::path, fs::path> made_book_and_letter(const fs::path& dir, const fs::path& notes,
                                                   const std::function<json(const fs::path&, const json&)>& run) {
  test::write_file(dir / "table.csv", "Region,Units\nNorth,120\nSouth,95\n");
  const auto made = [&](const fs::path& input, const char* format, const fs::path& to) {
    const json job = run(input, {{"format", format}});
    const auto outs = job["status"].value("outputs", json::array());
    EXPECT_EQ(outs.size(), 1u) << job.dump();
    if (!outs.empty()) fs::rename(outs[0].get<std::string>(), to);
    return to;
  };
  return {made(dir / "table.csv", "xlsx", dir / "book.xlsx"), made(notes, "docx", dir / "letter.docx")};
}

// LibreOffice prints what it can read of a package with a member damaged,
// missing or cut (a blank page, half a sheet) and pandoc or the sheet
// reader fail in words of their own: every route refuses such a package
// alike before any engine runs, and one saved with a password in one
// sentence. The same packages whole convert.
TEST_F(DocsInvoke, APackageWithAMemberDamagedMissingOrCutIsRefusedOnEveryRoute) {
  const auto [book, letter] =
      made_book_and_letter(dir_.path(), notes(), [&](const fs::path& in, const json& o) { return run_job(in, o).job; });
  const fs::path soffice = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  struct Package {
    fs::path whole;
    const char* part;
    std::vector<std::string> targets;
  };
  const Package packages[] = {{book, "xl/worksheets/sheet1.xml", {"pdf", "csv"}},
                              {letter, "word/document.xml", {"pdf", "md"}}};
  const auto run = [&](const fs::path& input, const std::string& target) {
    return run_job(input, {{"format", target}, {"libreofficePath", soffice.string()}}).job;
  };
  for (const auto& p : packages) {
    const std::string ext = p.whole.extension().string();
    const fs::path damaged = dir_ / ("damaged" + ext), missing = dir_ / ("missing" + ext), cut = dir_ / ("cut" + ext);
    fs::copy_file(p.whole, damaged);
    test::damage_member(damaged, p.part);
    test::rewrite_package(p.whole, missing, p.part);
    test::rewrite_package(p.whole, cut, p.part, [](std::string xml) { return xml.substr(0, xml.size() / 2); });
    for (const auto& input : {damaged, missing, cut})
      for (const auto& target : p.targets) {
        SCOPED_TRACE(input.filename().string() + " to " + target);
        EXPECT_EQ(error_of(run(input, target)),
                  "Unsupported or damaged file: " + input.filename().string() + " is damaged");
      }
  }
  for (const char* name : {"locked.xlsx", "locked.docx"}) {
    test::write_file(dir_ / name, test::compound_file(u"EncryptionInfo"));
    for (const char* target : {"pdf", std::string_view(name).ends_with("xlsx") ? "csv" : "md"}) {
      SCOPED_TRACE(std::string(name) + " to " + target);
      EXPECT_EQ(error_of(run(dir_ / name, target)),
                "Unsupported or damaged file: " + std::string(name) + " is password-protected; remove its password first");
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "lo" / "soffice.log"));
  EXPECT_TRUE(test::list_dir(out_).empty());
  for (const auto& p : packages)
    for (const auto& target : p.targets) {
      SCOPED_TRACE(p.whole.filename().string() + " to " + target);
      fs::remove(output_of(run(p.whole, target)));
    }
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// A workbook saved under a text name is read as the workbook it is, never
// printed as the bytes of its zip; other packages under that name are
// refused.
TEST_F(DocsInvoke, AWorkbookNamedCsvIsReadAsTheWorkbook) {
  const auto [book, letter] =
      made_book_and_letter(dir_.path(), notes(), [&](const fs::path& in, const json& o) { return run_job(in, o).job; });
  fs::copy_file(book, dir_ / "figures.csv");
  fs::copy_file(letter, dir_ / "letter.csv");
  const fs::path xlsx = output_of(run_job(dir_ / "figures.csv", {{"format", "xlsx"}}).job);
  auto want = read_spreadsheet(book), got = read_spreadsheet(xlsx);
  ASSERT_TRUE(want && got) << (want ? got.error().text() : want.error().text());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].rows, (*want)[0].rows);
  // A document is no workbook, whatever the reader tried it as.
  EXPECT_TRUE(error_of(run_job(dir_ / "letter.csv", {{"format", "xlsx"}}).job).starts_with("Unsupported or damaged file: "));
  EXPECT_EQ(test::list_dir(out_), std::vector<std::string>{xlsx.filename().string()});
  const auto hidden = test::without_libreoffice(dir_ / "empty");
  if (!hidden) GTEST_SKIP() << "no private mount namespace here: cannot hide LibreOffice";
  const fs::path pdf = output_of(run_job(dir_ / "figures.csv", {{"format", "pdf"}}, *hidden).job);
  const auto text = test::run_shell("pdftotext -layout " + shell_quote(pdf.string()) + " -").out;
  EXPECT_TRUE(std::regex_search(text, std::regex(R"(North +120)"))) << text;
  EXPECT_EQ(text.find("Content_Types"), std::string::npos) << text;
}

// Office 97-2003 files saved with a password, as LibreOffice saves them
// (Excel, Word and PowerPoint each mark it in a place of their own): one
// sentence on every route, under their own names or a text name, before any
// engine is asked. The same files without a password still convert, and so
// does a workbook encrypted under Excel's default password.
TEST_F(DocsInvoke, AnOldOfficeFileSavedWithAPasswordGetsOneSentenceOnEveryRoute) {
  const std::optional<fs::path> real = find_soffice(std::nullopt);
  if (!real) GTEST_SKIP() << "LibreOffice is not installed: it makes the files";
  test::write_file(dir_ / "book.csv", "Region,Units\nNorth,120\nSouth,95\n");
  test::write_file(dir_ / "letter.txt", "A letter of a few words.\n");
  test::write_file(dir_ / "deck.fodp",
                   R"(<?xml version="1.0" encoding="UTF-8"?>)"
                   R"(<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
                   R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
                   R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
                   R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" )"
                   R"(office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body>)"
                   R"(<office:presentation><draw:page draw:name="p1"><draw:frame svg:x="2cm" svg:y="2cm" )"
                   R"(svg:width="10cm" svg:height="3cm"><draw:text-box><text:p>Slide one</text:p></draw:text-box>)"
                   R"(</draw:frame></draw:page></office:presentation></office:body></office:document>)");
  // soffice's command line cannot give a password: macros of its own
  // profile save the three files with one, or none.
  const std::string soffice_line = "cd " + shell_quote(dir_.path().string()) + " && HOME=" +
                                   shell_quote(dir_.path().string()) + " " + shell_quote(real->string()) +
                                   " -env:UserInstallation=file://" + (dir_ / "profile").string() + " --headless ";
  auto made = test::run_shell(soffice_line + "--terminate_after_init");
  ASSERT_EQ(made.exit_code, 0) << made.err;
  fs::copy_file(test::source_dir() / "tests" / "engines" / "docs" / "save_old_formats.xba",
                dir_ / "profile" / "user" / "basic" / "Standard" / "Module1.xba", fs::copy_options::overwrite_existing);
  for (const bool locked : {true, false}) {
    const fs::path folder = dir_ / (locked ? "locked" : "open");
    fs::create_directories(folder);
    made = test::run_shell(soffice_line + shell_quote("macro:///Standard.Module1.SaveAll(\"" + dir_.path().string() +
                                                      "\",\"" + folder.string() + "\",\"" +
                                                      (locked ? "secret" : "") +
                                                      "\",\"book.csv\",\"letter.txt\",\"deck.fodp\")"));
    ASSERT_TRUE(fs::exists(folder / "deck.ppt")) << made.out << made.err;
  }
  // A workbook whose structure is protected is encrypted under Excel's
  // default password, which every reader opens without asking.
  made = test::run_shell(soffice_line +
                         shell_quote("macro:///Standard.Module1.SaveShielded(\"" + (dir_ / "book.csv").string() +
                                     "\",\"" + (dir_ / "open" / "shielded.xls").string() + "\")"));
  ASSERT_TRUE(fs::exists(dir_ / "open" / "shielded.xls")) << made.out << made.err;
  // LibreOffice saves a presentation without encrypting it: PowerPoint's
  // own mark for one saved with a password, in the current-user record.
  std::string deck = test::read_file(dir_ / "locked" / "deck.ppt");
  const std::string open_token("\x14\0\0\0\x5F\xC0\x91\xE3", 8);
  const size_t token = deck.find(open_token);
  ASSERT_TRUE(token != std::string::npos && token >= 6 && deck.compare(token - 6, 2, "\xF6\x0F") == 0);
  deck.replace(token + 4, 4, "\xDF\xC4\xD1\xF3");
  test::write_file(dir_ / "locked" / "deck.ppt", deck);
  fs::copy_file(dir_ / "locked" / "book.xls", dir_ / "locked" / "figures.csv");
  fs::copy_file(dir_ / "locked" / "letter.doc", dir_ / "locked" / "minutes.txt");
  // Office Open XML saved with a password is a compound file as well.
  test::write_file(dir_ / "locked" / "sealed.md", test::compound_file(u"EncryptionInfo"));

  const fs::path soffice = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  const auto run = [&](const fs::path& input, const std::string& target) {
    return run_job(input, {{"format", target}, {"libreofficePath", soffice.string()}}).job;
  };
  const std::pair<const char*, std::vector<std::string>> locked[] = {
      {"book.xls", {"pdf", "csv", "xlsx", "ods"}}, {"letter.doc", {"pdf"}}, {"deck.ppt", {"pdf"}},
      {"figures.csv", {"xlsx", "pdf"}},            {"minutes.txt", {"md", "pdf"}}, {"sealed.md", {"html", "pdf"}}};
  for (const auto& [name, targets] : locked)
    for (const auto& target : targets) {
      SCOPED_TRACE(std::string(name) + " to " + target);
      EXPECT_EQ(error_of(run(dir_ / "locked" / name, target)),
                "Unsupported or damaged file: " + std::string(name) + " is password-protected; remove its password first");
    }
  EXPECT_FALSE(fs::exists(dir_ / "lo" / "soffice.log"));
  EXPECT_TRUE(test::list_dir(out_).empty());

  for (const char* name : {"book.xls", "shielded.xls"}) {
    SCOPED_TRACE(name);
    const fs::path csv = output_of(run(dir_ / "open" / name, "csv"));
    EXPECT_NE(test::read_file(csv).find("North,120"), std::string::npos);
    fs::remove(csv);
  }
  for (const char* name : {"letter.doc", "deck.ppt", "shielded.xls"}) {
    SCOPED_TRACE(name);
    fs::remove(output_of(run(dir_ / "open" / name, "pdf")));
  }
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// A zip, a compound file, a PDF or a picture under a text name is never
// printed as its bytes: a workbook under a sheet's name is read as the
// workbook (above), anything else refused naming what it is. Text that
// merely starts like one of them still converts.
TEST_F(DocsInvoke, AFileUnderATextNameIsReadAsWhatItIsOrRefusedNamingIt) {
  const auto [book, letter] =
      made_book_and_letter(dir_.path(), notes(), [&](const fs::path& in, const json& o) { return run_job(in, o).job; });
  const fs::path pdf = test::ps_pdf(dir_, "report", 1, 300, 200);
  ASSERT_EQ(test::run_shell("pdftoppm -png -r 10 -singlefile " + shell_quote(pdf.string()) + " " +
                            shell_quote((dir_ / "scan").string()))
                .exit_code,
            0);
  const fs::path soffice = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  struct Case {
    const char* name;
    std::string bytes;
    const char* target;
    const char* kind;
  };
  const Case cases[] = {
      {"letter.txt", test::read_file(letter), "md", "a Word document"},
      {"letter.md", test::read_file(letter), "pdf", "a Word document"},
      {"letter.csv", test::read_file(letter), "xlsx", "a Word document"},
      {"book.html", test::read_file(book), "docx", "an Excel workbook"},
      {"report.txt", test::read_file(pdf), "docx", "a PDF"},
      {"report.csv", test::read_file(pdf), "xlsx", "a PDF"},
      {"scan.md", test::read_file(dir_ / "scan.png"), "html", "a picture"},
      {"old.txt", test::compound_file(u"WordDocument"), "pdf", "a Word document"},
  };
  fs::create_directories(dir_ / "named");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " to " + c.target);
    test::write_file(dir_ / "named" / c.name, c.bytes);
    EXPECT_EQ(error_of(run_job(dir_ / "named" / c.name, {{"format", c.target}, {"libreofficePath", soffice.string()}}).job),
              "Unsupported or damaged file: " + std::string(c.name) + " is not a text file: it is " + c.kind);
  }
  EXPECT_FALSE(fs::exists(dir_ / "lo" / "soffice.log"));
  EXPECT_TRUE(test::list_dir(out_).empty());
  test::write_file(dir_ / "named" / "team.txt", "PK is the team's short name.\n");
  test::write_file(dir_ / "named" / "wide.md", std::string("\xFF\xFE#\0 \0H\0i\0\n\0", 12));
  for (const char* name : {"team.txt", "wide.md"}) {
    SCOPED_TRACE(name);
    const fs::path out = output_of(run_job(dir_ / "named" / name, {{"format", "html"}}).job);
    EXPECT_NE(test::read_file(out).find(name[0] == 't' ? "short name" : "Hi"), std::string::npos);
  }
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// A document saved again or cut while it is converted (here at the job's
// first report, before any engine reads it) is not what the output was made
// from: the job fails naming it, whether an engine or the program itself
// wrote the output, and leaves nothing.
TEST(DocsJobInput, ADocumentChangedWhileItIsReadFailsTheJob) {
  test::TempDir dir;
  const fs::path out = dir / "out", tmp = dir / "tmp";
  fs::create_directories(out);
  fs::create_directories(tmp);
  test::EnvScope scope({{"VELK_BIN_DIR", test::build_dir().string()}, {"TMPDIR", tmp.string()}});
  std::string long_notes;
  for (int i = 0; i < 3000; ++i) long_notes += "## Section " + std::to_string(i) + "\n\nText of the section.\n\n";
  struct Case {
    const char* name;
    std::string text;
    DocFormat target;
  };
  const Case cases[] = {
      {"notes.md", long_notes, DocFormat::Html},
      {"table.csv", "a,b\n1,2\n3,4\n", DocFormat::Xlsx},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / c.name;
    test::write_file(input, c.text);
    bool cut = false;
    std::stop_source stop;
    JobContext ctx("id", {input}, out, JobSettings{false},
                   [&](double) {
                     if (cut) return;
                     cut = true;
                     test::write_file(input, c.text.substr(0, c.text.size() / 10));
                   },
                   stop.get_token());
    const DocPdfSteps no_pdf{};
    auto r = run_docs_job(DocOptions{.format = c.target}, no_pdf, ctx);
    ASSERT_TRUE(cut);
    ASSERT_FALSE(r) << "done: " << r->front();
    EXPECT_EQ(r.error().text(),
              std::string(c.name) + " changed while it was being read; try again once it is saved in full");
    EXPECT_TRUE(test::list_dir(out).empty());
    EXPECT_TRUE(test::list_dir(tmp).empty());
  }
}

// Packaged documents saved under each other's names: pandoc is given the
// reader for what the package holds, not for its name.
TEST_F(DocsInvoke, APackagedDocumentUnderAnotherPackagesNameIsReadByItsContent) {
  const fs::path input = notes();
  struct Case {
    const char* made;
    const char* named;
  };
  for (const Case c : {Case{"docx", "misnamed.odt"}, Case{"odt", "misnamed.docx"}, Case{"epub", "misnamed.epub.odt"}}) {
    const fs::path made = output_of(run_job(input, {{"format", c.made}}).job);
    const fs::path named = dir_ / c.named;
    fs::rename(made, named);
    const fs::path out = output_of(run_job(named, {{"format", "md"}}).job);
    EXPECT_NE(test::read_file(out).find("Quarterly Notes"), std::string::npos) << c.named;
    fs::remove(out);
  }
  EXPECT_TRUE(test::list_dir(out_).empty());
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// An ODT of a horizontal line, fields holding a variable and an expression,
// and hidden text: pandoc reads nothing it can write in it, and writes an
// empty document rather than failing.
TEST_F(DocsInvoke, AnOdtPandocReadsAsEmptyStillConverts) {
  const std::string ns =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\"";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " + ns +
      "><office:body><office:text><text:p text:style-name=\"Horizontal_20_Line\"/><text:p>"
      "<text:variable-get text:name=\"x\">5</text:variable-get>"
      "<text:expression text:formula=\"ooow:2+3\" office:value-type=\"float\" office:value=\"5\">5</text:expression>"
      "<text:hidden-text text:condition=\"ooow:1\" text:string-value=\"secret\" text:is-hidden=\"true\"/>"
      "</text:p></office:text></office:body></office:document-content>";
  const fs::path input = dir_ / "fields.odt";
  {
    auto zip = ZipWriter::create(input, "{}");
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->add_owned("mimetype", "application/vnd.oasis.opendocument.text", true));
    ASSERT_TRUE(zip->add_owned("content.xml", content, false));
    ASSERT_TRUE(zip->add_owned("styles.xml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles " + ns +
                                   "><office:styles/></office:document-styles>",
                               false));
    ASSERT_TRUE(zip->finish());
  }
  for (const char* format : {"md", "txt"}) {
    SCOPED_TRACE(format);
    const Run run = run_job(input, {{"format", format}});
    EXPECT_EQ(output_of(run.job), out_ / (std::string("fields.") + format));
  }
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

TEST_F(DocsInvoke, ADocxWithAPictureKeepsItOnTheWayThroughTypst) {
  const auto prefix = test::without_libreoffice(dir_ / "empty");
  if (!prefix) GTEST_SKIP() << "no private mount namespace here: cannot hide LibreOffice";
  // The fixture: a flat ODT holding a PNG, made a docx by LibreOffice.
  const std::string png =
      test::run_shell("python3 -c \"import zlib,struct,base64\n"
                      "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
                      "raw=b''.join(b'\\\\x00'+b'\\\\xc8\\\\x1e\\\\x1e'*64 for _ in range(48))\n"
                      "print(base64.b64encode(b'\\\\x89PNG\\\\r\\\\n\\\\x1a\\\\n'+c(b'IHDR',struct.pack('>IIBBBBB',64,48,8,2,0,0,0))"
                      "+c(b'IDAT',zlib.compress(raw))+c(b'IEND',b'')).decode())\"")
          .out;
  ASSERT_GT(png.size(), 50u);
  test::write_file(
      dir_ / "pic.fodt",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:svg=\"urn:oasis:names:w3c:svg-compatible:1.0\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
      "<text:h text:outline-level=\"1\">Report with a picture</text:h><text:p><draw:frame draw:name=\"p1\" "
      "svg:width=\"4cm\" svg:height=\"3cm\" text:anchor-type=\"as-char\"><draw:image><office:binary-data>" +
          png + "</office:binary-data></draw:image></draw:frame></text:p></office:text></office:body></office:document>");
  auto made = test::run_shell("cd " + shell_quote(dir_.path().string()) + " && HOME=" + shell_quote(dir_.path().string()) +
                              " soffice -env:UserInstallation=file://" + (dir_ / "lo").string() +
                              " --headless --convert-to docx pic.fodt");
  ASSERT_TRUE(fs::exists(dir_ / "pic.docx")) << made.out << made.err;

  const Run run = run_job(dir_ / "pic.docx", {{"format", "pdf"}}, *prefix);
  const fs::path pdf = output_of(run.job);
  EXPECT_EQ(pdf, out_ / "pic.pdf");
  EXPECT_EQ(run.progress, (std::vector<double>{0.1, 0.5, 1.0}));
  const auto images = test::run_shell("pdfimages -list " + shell_quote(pdf.string())).out;
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(image\s+64\s+48\s)"))) << images;
  EXPECT_NE(test::run_shell("pdftotext " + shell_quote(pdf.string()) + " -").out.find("Report with a picture"),
            std::string::npos);
  EXPECT_TRUE(test::list_dir(tmp_).empty());

  // Without LibreOffice slides are refused with the one-click sentence.
  test::write_file(dir_ / "slides.pptx", "x");
  EXPECT_EQ(error_of(run_job(dir_ / "slides.pptx", {{"format", "pdf"}}, *prefix).job),
            office_needs_libreoffice_error().text());
}

TEST_F(DocsInvoke, ProgressOfPandocThenLibreOffice) {
  // pandoc stand-in and soffice stand-in: only the job's own steps are real.
  const fs::path bin = dir_ / "bin";
  engine_stand_in(bin, "pandoc", false);
  const fs::path soffice = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  const Run run = parse_run(test::run_shell(
      env("VELK_BIN_DIR=" + shell_quote(bin.string()) + " ") + shell_quote((test::build_dir() / "velk-invoke").string()) +
      " --wait --events enqueue_jobs " +
      shell_quote(args_for(notes(), {{"format", "pdf"}, {"libreofficePath", soffice.string()}}).dump())));
  EXPECT_EQ(output_of(run.job), out_ / "notes.pdf");
  // pandoc's step, then the stand-in (which reports no document) until it is done.
  EXPECT_EQ(run.progress, (std::vector<double>{0.1, 0.4, 1.0}));
  // soffice converted pandoc's docx, in a work folder now gone.
  const std::string log = test::read_file(dir_ / "lo/soffice.log");
  EXPECT_NE(log.find("/notes.docx\n"), std::string::npos) << log;
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// LibreOffice reads a file by its bytes: a web page or a flat XML document
// saved under an office name would be opened as what it is, with the
// pictures it links from the person's disk. Such files are refused before
// any engine sees them; real files under those names go on as before.
TEST_F(DocsInvoke, MarkupUnderOfficeNamesIsRefusedBeforeAnyEngine) {
  const fs::path secret = dir_ / "secret.png";
  test::write_file(secret, "\x89PNG\r\n\x1a\n");
  const std::string link = "file://" + secret.string();
  const std::string html = "<!DOCTYPE html>\n<html><body><p>Hello</p><img src=\"" + link + "\"></body></html>\n";
  const std::string odf_ns =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
  std::string utf16 = "\xFF\xFE";
  for (char c : html) utf16 += std::string{c, '\0'};
  struct Markup {
    const char* what;
    std::string bytes;
  };
  const Markup markups[] = {
      {"HTML", html},
      {"HTML", "Report follows.\n<html><img src=\"" + link + "\"></html>"},
      {"HTML", "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><img src=\"" + link +
                   "\"/></body></html>"},
      {"HTML", utf16},
      {"XML", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<office:document " + odf_ns +
                  " office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text><text:p>"
                  "<draw:frame><draw:image xlink:href=\"" + link +
                  "\"/></draw:frame></text:p></office:text></office:body></office:document>"},
      {"XML", "<?xml version=\"1.0\"?><?mso-application progid=\"Word.Document\"?>\n<w:wordDocument "
              "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"><w:body><w:p><w:r><w:t>Hi</w:t>"
              "</w:r></w:p></w:body></w:wordDocument>"},
  };
  const std::pair<const char*, const char*> names[] = {
      {"docx", "a Word document"}, {"doc", "a Word document"}, {"odt", "an OpenDocument text"},
      {"rtf", "an RTF document"}};
  const fs::path soffice = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  const fs::path log = dir_ / "lo" / "soffice.log";
  int n = 0;
  for (const auto& m : markups) {
    for (const auto& [ext, kind] : names) {
      const fs::path input = dir_ / ("report" + std::to_string(n++) + "." + ext);
      test::write_file(input, m.bytes);
      const std::string want = AppError::unsupported_file(input.filename().string() + " is not " + kind +
                                                          ": its contents are " + m.what)
                                   .text();
      for (const char* target : {"pdf", "md"}) {
        SCOPED_TRACE(input.filename().string() + " to " + target);
        const Run run = run_job(input, {{"format", target}, {"libreofficePath", soffice.string()}});
        EXPECT_EQ(error_of(run.job), want);
      }
    }
  }
  EXPECT_FALSE(fs::exists(log)) << test::read_file(log);
  EXPECT_TRUE(!fs::exists(out_) || test::list_dir(out_).empty());
  EXPECT_TRUE(test::list_dir(tmp_).empty());

  // What the names promise, plain text, and a workbook exported as a web page
  // (as many programs write them) still reach LibreOffice.
  const std::pair<const char*, std::string> real[] = {
      {"export.xls", "<html><body><table><tr><td>North</td><td>120</td></tr></table></body></html>"},
      {"letter.rtf", "{\\rtf1\\ansi Hello <html> in words}"},
      {"old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')},
      {"new.docx", ""},  // a package of one part, written below
      {"notes.doc", "Plain notes: 3 < 4, and a <tag> in the middle.\n"},
  };
  for (const auto& [name, bytes] : real) {
    SCOPED_TRACE(name);
    if (bytes.empty()) {
      auto zip = ZipWriter::create(dir_ / name, "{}");
      ASSERT_TRUE(zip);
      ASSERT_TRUE(zip->add("word/document.xml", "<w:document/>", true));
      ASSERT_TRUE(zip->finish());
    } else {
      test::write_file(dir_ / name, bytes);
    }
    const Run run = run_job(dir_ / name, {{"format", "pdf"}, {"libreofficePath", soffice.string()}});
    EXPECT_EQ(output_of(run.job), out_ / (fs::path(name).stem().string() + ".pdf"));
    EXPECT_NE(test::read_file(log).find(name), std::string::npos);
  }
}

// A three-page Letter landscape report, written by hand in each
// word-processor format: a table of three columns on the first page, then
// two paragraphs that each start a new page.
const char* const kReportRows[3][3] = {{"Region", "Units", "Remark"}, {"North", "120", "steady"}, {"South", "95", "rising"}};

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto zip = ZipWriter::create(path, "{}");
  ASSERT_TRUE(zip);
  for (const auto& [name, bytes] : entries) ASSERT_TRUE(zip->add_owned(name, bytes, name == "mimetype"));
  ASSERT_TRUE(zip->finish());
}

void write_report_odt(const fs::path& odt) {
  const std::string ns =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\"";
  std::string table = "<table:table table:name=\"Regions\" table:style-name=\"Wide\"><table:table-column "
                      "table:number-columns-repeated=\"3\"/>";
  for (const auto& row : kReportRows) {
    table += "<table:table-row>";
    for (const char* cell : row)
      table += std::string("<table:table-cell office:value-type=\"string\"><text:p>") + cell + "</text:p></table:table-cell>";
    table += "</table:table-row>";
  }
  table += "</table:table>";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " + ns +
      "><office:automatic-styles>"
      "<style:style style:name=\"First\" style:family=\"paragraph\" style:master-page-name=\"Standard\"/>"
      "<style:style style:name=\"Break\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:break-before=\"page\"/></style:style>"
      "<style:style style:name=\"Wide\" style:family=\"table\"><style:table-properties style:width=\"9in\" "
      "table:align=\"left\"/></style:style>"
      "</office:automatic-styles><office:body><office:text>"
      "<text:p text:style-name=\"First\">Page one of the report</text:p>" + table +
      "<text:p text:style-name=\"Break\">Page two of the report</text:p>"
      "<text:p text:style-name=\"Break\">Page three of the report</text:p>"
      "</office:text></office:body></office:document-content>";
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles " + ns +
      "><office:automatic-styles><style:page-layout style:name=\"Letter\"><style:page-layout-properties "
      "fo:page-width=\"11in\" fo:page-height=\"8.5in\" style:print-orientation=\"landscape\" fo:margin-top=\"0.75in\" "
      "fo:margin-bottom=\"0.75in\" fo:margin-left=\"0.75in\" fo:margin-right=\"0.75in\"/></style:page-layout>"
      "</office:automatic-styles><office:master-styles><style:master-page style:name=\"Standard\" "
      "style:page-layout-name=\"Letter\"/></office:master-styles></office:document-styles>";
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
      "</manifest:manifest>";
  write_zip(odt, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                  {"META-INF/manifest.xml", manifest},
                  {"content.xml", content},
                  {"styles.xml", styles}});
}

void write_report_docx(const fs::path& docx) {
  std::string table =
      "<w:tbl><w:tblPr><w:tblW w:w=\"12960\" w:type=\"dxa\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"4320\"/>"
      "<w:gridCol w:w=\"4320\"/><w:gridCol w:w=\"4320\"/></w:tblGrid>";
  for (const auto& row : kReportRows) {
    table += "<w:tr>";
    for (const char* cell : row)
      table += std::string("<w:tc><w:tcPr><w:tcW w:w=\"4320\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>") + cell +
               "</w:t></w:r></w:p></w:tc>";
    table += "</w:tr>";
  }
  table += "</w:tbl>";
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
      "<w:p><w:r><w:t>Page one of the report</w:t></w:r></w:p>" + table +
      "<w:p><w:r><w:br w:type=\"page\"/><w:t>Page two of the report</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>Page three of the report</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/><w:pgMar w:top=\"1080\" "
      "w:right=\"1080\" w:bottom=\"1080\" w:left=\"1080\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr>"
      "</w:body></w:document>";
  write_zip(docx,
            {{"[Content_Types].xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Types "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
              "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
              "</Types>"},
             {"_rels/.rels",
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
              "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
              "Target=\"word/document.xml\"/></Relationships>"},
             {"word/document.xml", document}});
}

void write_report_rtf(const fs::path& rtf) {
  std::string text =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n"
      "\\paperw15840\\paperh12240\\margl1080\\margr1080\\margt1080\\margb1080\\landscape\n"
      "\\sectd\\lndscpsxn\\pgwsxn15840\\pghsxn12240\n"
      "\\pard\\plain Page one of the report\\par\n";
  for (const auto& row : kReportRows)
    text += std::string("\\trowd\\cellx4320\\cellx8640\\cellx12960\n\\pard\\intbl ") + row[0] + "\\cell " + row[1] +
            "\\cell " + row[2] + "\\cell\\row\n";
  text +=
      "\\pard\\plain\\pagebb Page two of the report\\par\n"
      "\\pard\\plain\\pagebb Page three of the report\\par\n}\n";
  test::write_file(rtf, text);
}

// Word-processor documents converted among themselves keep their pages:
// each of the six conversions, rendered back to PDF, still has three Letter
// landscape pages, its page breaks where they were and its table's rows
// across their three cells.
TEST_F(DocsInvoke, WordProcessorDocumentsKeepTheirPagesAmongThemselves) {
  const std::optional<fs::path> soffice = find_soffice(std::nullopt);
  if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
  write_report_odt(dir_ / "report.odt");
  write_report_docx(dir_ / "report.docx");
  write_report_rtf(dir_ / "report.rtf");
  const std::pair<const char*, const char*> steps[] = {{"odt", "docx"},  {"odt", "rtf"},  {"docx", "odt"},
                                                       {"docx", "rtf"}, {"rtf", "docx"}, {"rtf", "odt"}};
  // The six jobs at once, each its own velk-invoke and output folder.
  std::string line;
  for (const auto& [from, to] : steps) {
    const std::string name = std::string(from) + "-" + to;
    json args = args_for(dir_ / (std::string("report.") + from), {{"format", to}});
    args["outputDir"] = (dir_ / name).string();
    fs::create_directories(dir_ / name);
    line += env() + shell_quote((test::build_dir() / "velk-invoke").string()) + " --wait --events enqueue_jobs " +
            shell_quote(args.dump()) + " > " + shell_quote((dir_ / (name + ".log")).string()) + " 2> " +
            shell_quote((dir_ / (name + ".events")).string()) + " &\n";
  }
  test::run_shell(line + "wait");
  // Kept under names of their own, to be rendered back to PDF by one run.
  const fs::path kept = dir_ / "kept";
  fs::create_directories(kept);
  std::string rendered;
  for (const auto& [from, to] : steps) {
    const std::string name = std::string(from) + "-" + to;
    SCOPED_TRACE(name);
    const Run run = parse_run({0, test::read_file(dir_ / (name + ".log")), test::read_file(dir_ / (name + ".events"))});
    const fs::path out = output_of(run.job);
    EXPECT_EQ(out, dir_ / name / (std::string("report.") + to));
    // Half way once soffice reports the document, whole once it is published.
    EXPECT_EQ(run.progress, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(test::list_dir(dir_ / name).size(), 1u);
    if (!fs::exists(out)) continue;
    fs::rename(out, kept / (name + "." + to));
    rendered += " " + shell_quote((kept / (name + "." + to)).string());
  }
  EXPECT_TRUE(test::list_dir(tmp_).empty());

  const fs::path pdfs = dir_ / "pdfs";
  const auto render = test::run_shell("cd " + shell_quote(dir_.path().string()) + " && HOME=" +
                                      shell_quote(dir_.path().string()) + " " + shell_quote(soffice->string()) +
                                      " -env:UserInstallation=file://" + (dir_ / "lo").string() +
                                      " --headless --convert-to pdf --outdir " + shell_quote(pdfs.string()) + rendered);
  for (const auto& [from, to] : steps) {
    const std::string name = std::string(from) + "-" + to;
    SCOPED_TRACE(name);
    const fs::path pdf = pdfs / (name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << render.out << render.err;
    const std::string info = test::run_shell("pdfinfo -f 1 -l 3 " + shell_quote(pdf.string())).out;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+3\n)"))) << info;
    for (int page = 1; page <= 3; ++page) {
      // Letter landscape: 11 by 8.5 inches, upright.
      const std::regex size("Page +" + std::to_string(page) + R"( size:\s+792(\.0+)? x 612(\.0+)? pts)");
      EXPECT_TRUE(std::regex_search(info, size)) << "page " << page << "\n" << info;
      const std::string text = test::run_shell("pdftotext -layout -f " + std::to_string(page) + " -l " +
                                               std::to_string(page) + " " + shell_quote(pdf.string()) + " -")
                                   .out;
      const char* words[] = {"Page one", "Page two", "Page three"};
      EXPECT_NE(text.find(words[page - 1]), std::string::npos) << "page " << page << "\n" << text;
      if (page == 1) {
        for (const auto& row : kReportRows) {
          const std::string across = std::string(row[0]) + R"(\s+)" + row[1] + R"(\s+)" + row[2];
          EXPECT_TRUE(std::regex_search(text, std::regex(across))) << across << "\n" << text;
        }
      }
    }
  }
}

// The conversion's command line, and a document LibreOffice cannot read:
// its sentence, and nothing left behind.
TEST_F(DocsInvoke, WordProcessorConversionsThroughLibreOfficeFailPlainly) {
  write_report_rtf(dir_ / "report.rtf");
  const fs::path converts = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts);
  const Run made = run_job(dir_ / "report.rtf", {{"format", "docx"}, {"libreofficePath", converts.string()}});
  EXPECT_EQ(output_of(made.job), out_ / "report.docx");
  const std::string log = test::read_file(dir_ / "lo" / "soffice.log");
  EXPECT_NE(log.find("--convert-to\ndocx:MS Word 2007 XML\n"), std::string::npos) << log;
  fs::remove(out_ / "report.docx");

  const fs::path nothing = test::soffice_stand_in(dir_ / "lo-nothing", test::StandIn::WritesNothing);
  const Run failed = run_job(dir_ / "report.rtf", {{"format", "odt"}, {"libreofficePath", nothing.string()}});
  EXPECT_EQ(error_of(failed.job), "Unsupported or damaged file: LibreOffice could not read report.rtf");
  EXPECT_TRUE(test::list_dir(out_).empty());
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// An OpenDocument spreadsheet of the row write_dates.mjs writes, as a
// spreadsheet program saves it: dates shown through data styles.
void write_dated_ods(const fs::path& ods) {
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\">"
      "<office:automatic-styles><number:date-style style:name=\"N1\"><number:month/><number:text>/</number:text>"
      "<number:day/><number:text>/</number:text><number:year/></number:date-style>"
      "<number:time-style style:name=\"N2\"><number:hours/><number:text>:</number:text><number:minutes "
      "number:style=\"long\"/></number:time-style>"
      "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
      "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
      "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Dates\"><table:table-row>"
      "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"2024-03-15\">"
      "<text:p>3/15/24</text:p></table:table-cell>"
      "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"2024-03-15\">"
      "<text:p>3/15/24</text:p></table:table-cell>"
      "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"2024-03-15T12:00:00\">"
      "<text:p>3/15/24</text:p></table:table-cell>"
      "<table:table-cell table:style-name=\"ce2\" office:value-type=\"time\" office:time-value=\"PT12H00M00S\">"
      "<text:p>12:00</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"float\" office:value=\"42\"><text:p>42</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>2024-03-15</text:p></table:table-cell>"
      "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  auto zip = ZipWriter::create(ods, "{}");
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->add_owned("mimetype", "application/vnd.oasis.opendocument.spreadsheet", true));
  ASSERT_TRUE(zip->add_owned("content.xml", content, false));
  ASSERT_TRUE(zip->finish());
}

TEST_F(DocsInvoke, SpreadsheetDatesStayDates) {
  const fs::path books = dir_ / "books";
  fs::create_directories(books);
  const auto made = test::run_shell("node " +
                                    shell_quote((test::source_dir() / "tests/engines/docs/write_dates.mjs").string()) +
                                    " " + shell_quote(books.string()));
  ASSERT_EQ(made.exit_code, 0) << made.err;
  write_dated_ods(books / "dates.ods");
  const std::string row = "2024-03-15,2024-03-15,2024-03-15T12:00:00,12:00:00,42,2024-03-15\n";
  // The outputs, each under a name of its own, for one LibreOffice run below.
  const fs::path kept = dir_ / "kept";
  fs::create_directories(kept);
  std::string shown;
  for (const char* input : {"dates.xlsx", "dates.xls", "dates-1904.xls", "dates.ods"}) {
    for (const char* target : {"csv", "ods", "xlsx"}) {
      if (fs::path(input).extension() == std::string(".") + target) continue;
      SCOPED_TRACE(std::string(input) + " to " + target);
      const fs::path out = output_of(run_job(books / input, {{"format", target}}).job);
      ASSERT_EQ(out.extension(), std::string(".") + target);
      const fs::path name = kept / (fs::path(input).stem().string() + "-" +
                                    fs::path(input).extension().string().substr(1) + "-" + target + "." + target);
      fs::rename(out, name);
      if (std::string(target) == "csv") EXPECT_EQ(test::read_file(name), "\xEF\xBB\xBF" + row);
      else shown += " " + shell_quote(name.string());
    }
  }
  // What a spreadsheet program shows of the workbooks written: the dates as
  // dates, through their formats, not as day numbers.
  const std::optional<fs::path> soffice = find_soffice(std::nullopt);
  if (!soffice) GTEST_SKIP() << "LibreOffice is not installed: the written workbooks were not opened";
  const fs::path csvs = dir_ / "csvs";
  const auto render = test::run_shell("cd " + shell_quote(dir_.path().string()) + " && HOME=" +
                                      shell_quote(dir_.path().string()) + " " + shell_quote(soffice->string()) +
                                      " -env:UserInstallation=file://" + (dir_ / "lo").string() +
                                      " --headless --convert-to csv --outdir " + shell_quote(csvs.string()) + shown);
  size_t seen = 0;
  for (const auto& name : test::list_dir(kept)) {
    if (fs::path(name).extension() == ".csv") continue;
    ++seen;
    const fs::path csv = csvs / (fs::path(name).stem().string() + ".csv");
    ASSERT_TRUE(fs::exists(csv)) << name << "\n" << render.out << render.err;
    // Times show on the clock LibreOffice's language uses.
    const std::regex shown_row(R"(2024-03-15,2024-03-15,2024-03-15 12:00:00,12:00:00( PM)?,42,2024-03-15\n)");
    EXPECT_TRUE(std::regex_match(test::read_file(csv), shown_row)) << name << ": " << test::read_file(csv);
  }
  EXPECT_EQ(seen, 6u);
}

// The known text, line by line, each in the script it is written in.
enum Script : unsigned { kLatin = 1, kMarks = 2, kCyrillic = 4, kJapanese = 8, kChinese = 16, kAllScripts = 31 };
struct KnownLine {
  Script script;
  std::string text;
};
const KnownLine kKnownLines[] = {
    {kLatin, "Crème brûlée à la carte"},
    {kLatin, "Größe, naïve café, señor"},
    {kMarks, "€ 5 “quoted” – dash…"},
    {kCyrillic, "Съешь же ещё этих мягких булок"},
    {kJapanese, "日本語のテキストと品名の一覧"},
    {kJapanese, "東京都の天気は晴れです"},
    {kChinese, "中文文本，名称和价格的列表"},
};
// The encodings people save text in, each with the scripts its set holds.
struct Encoding {
  const char* name;
  const char* charset;  // as iconv names it
  std::string mark;
  unsigned holds;
  std::string encode(const std::string& utf8) const { return mark + test::encoded(utf8, charset); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& l : kKnownLines)
      if (holds & l.script) out.push_back(l.text);
    return out;
  }
};
const Encoding kEncodings[] = {
    {"utf8", "UTF-8", "", kAllScripts},
    {"bom", "UTF-8", "\xEF\xBB\xBF", kAllScripts},
    {"le-bom", "UTF-16LE", "\xFF\xFE", kAllScripts},
    {"be-bom", "UTF-16BE", "\xFE\xFF", kAllScripts},
    {"le", "UTF-16LE", "", kAllScripts},
    {"be", "UTF-16BE", "", kAllScripts},
    {"cp1252", "WINDOWS-1252", "", kLatin | kMarks},
    {"cp1251", "WINDOWS-1251", "", kCyrillic | kMarks},
    {"sjis", "CP932", "", kJapanese | kCyrillic},
    {"gb18030", "GB18030", "", kAllScripts},
    {"utf32", "UTF-32LE", "", kAllScripts},
    {"utf32-bom", "UTF-32BE", std::string("\0\0\xFE\xFF", 4), kAllScripts},
};

// CSV, plain text and Markdown in every encoding, through every route that
// reads them: CSV to XLSX and ODS (read back cell by cell), text and
// Markdown to DOCX (read back paragraph by paragraph), and each to PDF
// through LibreOffice and through Typst. Every character comes back as
// written; a number a double cannot hold stays the text it was; a cell's
// line break prints as one; separators and decimal commas mean what the
// file's own convention says. The PDF routes run each encoding once, as one
// of the three kinds of file.
TEST_F(DocsInvoke, TextFilesReadAsWrittenInEveryEncodingThroughEveryRoute) {
  const auto T = [](std::string s) { return text_cell(std::move(s)); };
  struct Table {
    const char* name;
    std::string csv;
    std::vector<SheetRow> rows;
  };
  // Only for the sets that hold Latin letters.
  const Table latin_tables[] = {
      {"semi", "Name;Betrag;Notiz\nStraße;1,50;\"a;b\"\nKöln;\"1.234,5\";\"zwei\nZeilen\"\n",
       {{T("Name"), T("Betrag"), T("Notiz")},
        {T("Straße"), number_cell(1.5), T("a;b")},
        {T("Köln"), number_cell(1234.5), T("zwei\nZeilen")}}},
      {"comma", "Name,Amount,Note\nnaïve café,\"1,50\",\"a,b\"\nGröße,\"1,234.5\",\"two\nlines\"\r\n",
       {{T("Name"), T("Amount"), T("Note")},
        {T("naïve café"), T("1,50"), T("a,b")},
        {T("Größe"), number_cell(1234.5), T("two\nlines")}}},
  };
  // The known lines of each encoding as a table: text in the last column,
  // where a printed line has room; ids too long for a double; a cell of two
  // lines.
  const auto known_table = [&](const Encoding& e) {
    Table t{"known", "Number,Text\n", {{T("Number"), T("Text")}}};
    int n = 0;
    for (const auto& line : e.lines()) {
      t.csv += std::to_string(++n) + ",\"" + line + "\"\n";
      t.rows.push_back({number_cell(n), T(line)});
    }
    t.csv += "1.5,9999999999999999\n2.5,12345678901234567890\n0.5,\"first\nsecond\"\r\n";
    t.rows.push_back({number_cell(1.5), T("9999999999999999")});
    t.rows.push_back({number_cell(2.5), T("12345678901234567890")});
    t.rows.push_back({number_cell(0.5), T("first\nsecond")});
    return t;
  };
  const std::string fixed[] = {"2*3*4 = 24", "<b>angle</b> file_name_here"};
  const auto text_lines = [&](const Encoding& e) {
    std::vector<std::string> lines(std::begin(fixed), std::end(fixed));
    for (const auto& l : e.lines()) lines.push_back(l);
    return lines;
  };
  const auto markdown = [](const Encoding& e) {
    std::string md = "# Notes\n\n";
    for (const auto& l : e.lines()) md += "- " + l + "\n";
    return md + "\nA *stressed* word.\n";
  };
  std::vector<fs::path> sheets, texts, marked, lo_pdfs, typst_pdfs;
  for (size_t i = 0; i < std::size(kEncodings); ++i) {
    const Encoding& e = kEncodings[i];
    const std::string stem = std::string("-") + e.name;
    sheets.push_back(dir_ / ("known" + stem + ".csv"));
    test::write_file(sheets.back(), e.encode(known_table(e).csv));
    if (e.holds & kLatin)
      for (const auto& t : latin_tables) {
        test::write_file(dir_ / (t.name + stem + ".csv"), e.encode(t.csv));
        sheets.push_back(dir_ / (t.name + stem + ".csv"));
      }
    std::string text;
    for (const auto& l : text_lines(e)) text += l + (text.empty() ? "\r\n" : "\n");
    texts.push_back(dir_ / ("text" + stem + ".txt"));
    test::write_file(texts.back(), e.encode(text));
    marked.push_back(dir_ / ("notes" + stem + ".md"));
    test::write_file(marked.back(), e.encode(markdown(e)));
    // Each encoding once through each PDF route, as a different kind of file.
    const fs::path kinds[] = {sheets[sheets.size() - (e.holds & kLatin ? 3 : 1)], texts.back(), marked.back()};
    lo_pdfs.push_back(kinds[i % 3]);
    typst_pdfs.push_back(kinds[(i + 1) % 3]);
  }
  // One run per target, every file of it enqueued at once (LibreOffice's
  // documents share its starts); each output lands in a folder of its own.
  const auto run_all = [&](const std::vector<fs::path>& inputs, const std::string& target,
                           const std::string& prefix = "") {
    const fs::path out = dir_ / ("out-" + target + (prefix.empty() ? "" : "-typst"));
    fs::create_directories(out);
    json args = {{"tool", "docs"}, {"options", {{"format", target}}}, {"outputDir", out.string()},
                 {"inputs", json::array()}};
    for (const auto& in : inputs) args["inputs"].push_back(in.string());
    const auto r = test::run_shell(env() + prefix + shell_quote((test::build_dir() / "velk-invoke").string()) +
                                   " --wait enqueue_jobs " + shell_quote(args.dump()));
    std::istringstream answer(r.out);
    std::string first, jobs;
    std::getline(answer, first);
    std::getline(answer, jobs);
    const json all = json::parse(jobs.empty() ? "[]" : jobs, nullptr, false);
    EXPECT_TRUE(all.is_array() && all.size() == inputs.size()) << r.out << r.err;
    for (const auto& job : all.is_array() ? all : json::array()) {
      EXPECT_EQ(job["status"]["state"], "done") << job.dump();
      // Every character of these files reads.
      EXPECT_FALSE(job["status"].contains("unreadable")) << job.dump();
    }
    return out;
  };

  for (const char* target : {"xlsx", "ods"}) {
    const fs::path out = run_all(sheets, target);
    for (const auto& e : kEncodings) {
      std::vector<Table> tables = {known_table(e)};
      if (e.holds & kLatin) tables.insert(tables.end(), std::begin(latin_tables), std::end(latin_tables));
      for (const auto& t : tables) {
        const std::string stem = std::string(t.name) + "-" + e.name;
        SCOPED_TRACE(stem + "." + target);
        auto back = read_spreadsheet(out / (stem + "." + target));
        ASSERT_TRUE(back) << back.error().text();
        ASSERT_EQ(back->size(), 1u);
        EXPECT_EQ((*back)[0].rows, t.rows);
      }
    }
  }
  {
    std::vector<fs::path> both = texts;
    both.insert(both.end(), marked.begin(), marked.end());
    const fs::path out = run_all(both, "docx");
    const auto xml_of = [&](const std::string& name) {
      return test::run_shell("unzip -p " + shell_quote((out / name).string()) + " word/document.xml").out;
    };
    const auto count = [](const std::string& xml, const std::string& what) {
      size_t n = 0;
      for (size_t at = xml.find(what); at != std::string::npos; at = xml.find(what, at + 1)) ++n;
      return n;
    };
    for (const auto& e : kEncodings) {
      SCOPED_TRACE(e.name);
      // Plain text: one paragraph a line, each character as written.
      const std::string text = xml_of(std::string("text-") + e.name + ".docx");
      EXPECT_EQ(count(text, "<w:p>"), text_lines(e).size()) << text;
      for (const auto& line : text_lines(e)) {
        std::string escaped;
        for (char c : line) escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        EXPECT_NE(text.find(">" + escaped + "</w:t>"), std::string::npos) << line << "\n" << text;
      }
      // Markdown: its heading, list and emphasis read as such.
      const std::string md = xml_of(std::string("notes-") + e.name + ".docx");
      EXPECT_NE(md.find("<w:pStyle w:val=\"Heading1\" />"), std::string::npos) << md;
      EXPECT_NE(md.find(">Notes</w:t>"), std::string::npos) << md;
      EXPECT_EQ(count(md, "<w:numPr>"), e.lines().size()) << md;
      for (const auto& line : e.lines()) EXPECT_NE(md.find(">" + line + "</w:t>"), std::string::npos) << line << md;
      EXPECT_NE(md.find(">stressed</w:t>"), std::string::npos) << md;
      EXPECT_EQ(md.find('*'), std::string::npos) << md;
    }
  }
  // What each PDF must show: its lines (or, as a table's columns wrap, their
  // words), in the scripts a font here can draw; never a wrong reading.
  const bool japanese = !test::run_shell("fc-list :lang=ja").out.empty();
  const bool chinese = !test::run_shell("fc-list :lang=zh").out.empty();
  const auto check_pdfs = [&](const fs::path& out, const std::vector<fs::path>& inputs) {
    for (const auto& input : inputs) {
      const fs::path pdf = out / (input.stem().string() + ".pdf");
      SCOPED_TRACE(pdf.filename().string());
      ASSERT_TRUE(fs::exists(pdf));
      const std::string shown = test::run_shell("pdftotext " + shell_quote(pdf.string()) + " -").out;
      const Encoding& e = *std::find_if(std::begin(kEncodings), std::end(kEncodings), [&](const Encoding& c) {
        return input.stem().string().ends_with(std::string("-") + c.name);
      });
      const std::string kind = input.extension().string();
      std::vector<std::string> wanted;
      for (const auto& l : kKnownLines) {
        if (!(e.holds & l.script) || (l.script == kJapanese && !japanese) || (l.script == kChinese && !chinese))
          continue;
        if (kind != ".csv") {
          wanted.push_back(l.text);
          continue;
        }
        for (const auto word : split_words(l.text)) wanted.emplace_back(word);
      }
      if (kind == ".csv") wanted.insert(wanted.end(), {"9999999999999999", "12345678901234567890", "first", "second"});
      if (kind == ".txt") wanted.insert(wanted.end(), std::begin(fixed), std::end(fixed));
      if (kind == ".md") wanted.insert(wanted.end(), {"Notes", "stressed"});
      for (const auto& w : wanted) EXPECT_NE(shown.find(w), std::string::npos) << w << "\n" << shown;
      // A cell's two lines print as two; each text line is its own.
      for (const char* wrong : {"\u00c3", "\u00ef\u00bb\u00bf", "\u00ff\u00fe", "\ufffd", "firstsecond", "24 <b>",
                                "# Notes", "*stressed*"})
        EXPECT_EQ(shown.find(wrong), std::string::npos) << wrong << "\n" << shown;
    }
  };
  if (find_soffice(std::nullopt)) check_pdfs(run_all(lo_pdfs, "pdf"), lo_pdfs);
  if (const auto hidden = test::without_libreoffice(dir_ / "empty"))
    check_pdfs(run_all(typst_pdfs, "pdf", *hidden), typst_pdfs);
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

TEST_F(DocsInvoke, DelimitedTextBecomesLandscapeA4TablesThroughTypst) {
  // Tab-separated text goes to LibreOffice where it is found, as a CSV
  // does, its cells split at the tabs; Typst takes it otherwise.
  test::write_file(dir_ / "data.tsv", "Region\tUnits\tNote\nNorth\t120\tsteady\nSouth\t95.5\t\"quoted, text\"\n");
  if (find_soffice(std::nullopt)) {
    const fs::path pdf = output_of(run_job(dir_ / "data.tsv", {{"format", "pdf"}}).job);
    EXPECT_NE(test::run_shell("pdfinfo " + shell_quote(pdf.string())).out.find("LibreOffice"), std::string::npos);
    const auto text = test::run_shell("pdftotext -layout " + shell_quote(pdf.string()) + " -").out;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(South +95[.,]5 +quoted, text)"))) << text;
    fs::remove(pdf);
  }
  const auto hidden = test::without_libreoffice(dir_ / "empty");
  if (!hidden) GTEST_SKIP() << "no private mount namespace here: cannot hide LibreOffice";
  const Run run = run_job(dir_ / "data.tsv", {{"format", "pdf"}}, *hidden);
  const fs::path pdf = output_of(run.job);
  EXPECT_EQ(pdf, out_ / "data.pdf");
  EXPECT_EQ(run.progress, (std::vector<double>{0.1, 0.4, 1.0}));
  const auto info = test::run_shell("pdfinfo " + shell_quote(pdf.string())).out;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+841.89 x 595.276 pts \(A4\))"))) << info;
  const auto text = test::run_shell("pdftotext -layout " + shell_quote(pdf.string()) + " -").out;
  for (const char* cell : {"Region", "Units", "North", "120", "95.5", "quoted, text"})
    EXPECT_NE(text.find(cell), std::string::npos) << cell << "\n" << text;
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// A printed sheet shows every value as written: long ids whole (not
// 1E+11), long texts wrapped (not cut at the column's edge), on both routes.
TEST_F(DocsInvoke, PrintedCsvShowsEveryValueWhole) {
  std::string note;
  for (int i = 0; note.size() < 200; ++i) note += "word" + std::to_string(i) + " ";
  note.pop_back();
  const std::vector<std::string> ids = {"100000123456", "100000123457", "123456789012345"};
  std::string csv = "id,note,qty\n";
  for (const auto& id : ids) csv += id + ",\"" + note + "\",3\n";
  test::write_file(dir_ / "orders.csv", csv);
  auto squeezed = [](std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f' || c == '-'; });
    return text;
  };
  auto check = [&](const fs::path& pdf, const char* route) {
    const auto text = test::run_shell("pdftotext -raw " + shell_quote(pdf.string()) + " -").out;
    for (const auto& id : ids) EXPECT_NE(text.find(id), std::string::npos) << route << ": " << id << "\n" << text;
    EXPECT_EQ(text.find("E+"), std::string::npos) << route << "\n" << text;
    // Every word of the note, in order, whatever the line breaks.
    EXPECT_NE(squeezed(text).find(squeezed(note)), std::string::npos) << route << "\n" << text;
  };
  if (find_soffice(std::nullopt)) {
    const fs::path pdf = output_of(run_job(dir_ / "orders.csv", {{"format", "pdf"}}).job);
    check(pdf, "LibreOffice");
    fs::remove(pdf);
  }
  const auto hidden = test::without_libreoffice(dir_ / "empty");
  if (!hidden) GTEST_SKIP() << "no private mount namespace here: cannot hide LibreOffice";
  check(output_of(run_job(dir_ / "orders.csv", {{"format", "pdf"}}, *hidden).job), "Typst");
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// A web page is read in the encoding it declares, as a browser reads it.
TEST_F(DocsInvoke, AWebPageReadsInTheEncodingItDeclares) {
  const std::string page =
      "<html><head><meta charset=windows-1251><title>t</title></head><body><p>Привет, мир! Всё хорошо.</p>"
      "</body></html>\n";
  test::write_file(dir_ / "page.html", test::encoded(page, "WINDOWS-1251"));
  const fs::path md = output_of(run_job(dir_ / "page.html", {{"format", "md"}}).job);
  const std::string text = test::read_file(md);
  EXPECT_NE(text.find("Привет, мир! Всё хорошо."), std::string::npos) << text;
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// UTF-8 text with a few bytes that are not UTF-8 (a Latin-1 "ß", a last
// character cut short): what each reader hands on counts them, one for each
// bad sequence; a clean text counts none.
TEST(DocsJobInput, CountsTheCharactersItCouldNotRead) {
  test::TempDir dir;
  const std::string table = "Name,Amount\nKöln,1\nMünchen,2\nDüsseldorf,3\nStra\xDF" "e,4\nGr\xFC" "ne,5\n";
  const std::string text = "Grüße aus Köln\nStra\xDF" "e\ncaf\xC3";
  const std::string page = "<html><head><meta charset=utf-8></head><body><p>Grüße, Stra\xDF" "e</p></body></html>\n";
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t unreadable;
  };
  const Case cases[] = {
      {"bad.csv", table, 2},        {"bad.tsv", table, 2},      {"clean.csv", "Name,Amount\nKöln,1\n", 0},
      {"bad.txt", text, 2},         {"bad.md", text, 2},        {"bad.html", page, 1},
      {"clean.txt", "Grüße\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path input = dir / c.name;
    test::write_file(input, c.bytes);
    const std::string ext = input.extension().string().substr(1);
    const fs::path work = dir / (std::string("work-") + c.name);
    fs::create_directories(work);
    if (ext == "csv" || ext == "tsv" || ext == "txt") {
      auto given = soffice_ready_input(input, work);
      ASSERT_TRUE(given) << given.error().text();
      EXPECT_EQ(given->unreadable, c.unreadable) << "as LibreOffice is given it";
    }
    if (ext == "csv" || ext == "tsv") {
      for (const DocFormat target : {DocFormat::Xlsx, DocFormat::Ods}) {
        const fs::path out = work / doc_format_name(target);
        fs::create_directories(out);
        JobContext ctx("id", {input}, out, JobSettings{false}, nullptr, {});
        auto r = run_docs_job(DocOptions{.format = target}, DocPdfSteps{}, ctx);
        ASSERT_TRUE(r) << r.error().text();
        EXPECT_EQ(ctx.unreadable(), c.unreadable) << doc_format_name(target);
      }
    } else {
      const std::string reader = ext == "txt" ? "plain" : ext == "md" ? "markdown" : "html";
      auto source = pandoc_source(input, ext, reader, work);
      ASSERT_TRUE(source) << source.error().text();
      EXPECT_EQ(source->unreadable, c.unreadable) << "as pandoc is given it";
    }
  }
}

// The job's record says how many characters of its input could not be
// read, whichever program wrote the output, and says nothing of a clean file.
TEST_F(DocsInvoke, TheJobSaysHowManyCharactersCouldNotBeRead) {
  test::write_file(dir_ / "orders.csv", "Name,Amount\nKöln,1\nMünchen,2\nDüsseldorf,3\nStra\xDF" "e,4\nGr\xFC" "ne,5\n");
  test::write_file(dir_ / "clean.csv", "Name,Amount\nKöln,1\n");
  test::write_file(dir_ / "letter.txt", "Grüße aus Köln\nStra\xDF" "e\n");
  const auto unreadable = [](const json& job) {
    EXPECT_EQ(job["status"]["state"], "done") << job.dump();
    return job["status"].value("unreadable", uint64_t(0));
  };
  const auto bad = run_job(dir_ / "orders.csv", {{"format", "xlsx"}}).job;
  EXPECT_EQ(unreadable(bad), 2u) << bad.dump();
  const auto clean = run_job(dir_ / "clean.csv", {{"format", "xlsx"}}).job;
  EXPECT_FALSE(clean["status"].contains("unreadable")) << clean.dump();
  // Through pandoc.
  EXPECT_EQ(unreadable(run_job(dir_ / "letter.txt", {{"format", "docx"}}).job), 1u);
  // Through LibreOffice, which a submission's documents share.
  if (find_soffice(std::nullopt)) EXPECT_EQ(unreadable(run_job(dir_ / "letter.txt", {{"format", "pdf"}}).job), 1u);
  if (const auto hidden = test::without_libreoffice(dir_ / "empty"))
    EXPECT_EQ(unreadable(run_job(dir_ / "orders.csv", {{"format", "pdf"}}, *hidden).job), 2u);
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

TEST_F(DocsInvoke, AWorkbookOfThreeSheetsGivesThreeHeadedPages) {
  const auto prefix = test::without_libreoffice(dir_ / "empty");
  if (!prefix) GTEST_SKIP() << "no private mount namespace here: cannot hide LibreOffice";
  // The program's own ODS writer makes the workbook.
  std::vector<Sheet> sheets = {{"North", {{text_cell("Units"), number_cell(120)}}},
                               {"South", {{text_cell("Units"), number_cell(95)}}},
                               {"West", {{text_cell("Units"), number_cell(7)}}}};
  auto made = write_tables_task(sheets, dir_.path(), "regions", DocFormat::Ods);
  ASSERT_TRUE(made) << made.error().text();
  if (auto read = read_spreadsheet(made->front()); !read)
    GTEST_SKIP() << "this build's spreadsheet reader cannot read ODS: " << read.error().text();
  const Run run = run_job(made->front(), {{"format", "pdf"}}, *prefix);
  const fs::path pdf = output_of(run.job);
  const auto info = test::run_shell("pdfinfo " + shell_quote(pdf.string())).out;
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+3\n)"))) << info;
  const auto text = test::run_shell("pdftotext " + shell_quote(pdf.string()) + " -").out;
  size_t at = 0;
  for (const char* heading : {"North", "South", "West"}) {
    at = text.find(heading, at);
    EXPECT_NE(at, std::string::npos) << heading << "\n" << text;
  }
}

TEST_F(DocsInvoke, APdfGoesThroughThePdfEnginesConversions) {
  // Tables need no LibreOffice; text comes from the page text even when soffice
  // is found; Word formats go to the chosen soffice (a stand-in).
  const fs::path pdf = test::ps_pdf(dir_, "invoice", 1, 612, 792,
                                    "72 700 moveto (Total) show 400 700 moveto (1,234.50) show "
                                    "72 660 moveto (more words on the page to pass the text check) show");
  const std::string soffice = test::soffice_stand_in(dir_ / "lo", test::StandIn::Converts).string();
  struct Case {
    json options;
    fs::path output;
    std::string holds;
    std::vector<double> progress;
  };
  const Case cases[] = {
      {{{"format", "csv"}}, out_ / "invoice.csv", "Total,1234.5\n", {0.1, 0.5}},
      {{{"format", "txt"}, {"libreofficePath", soffice}}, out_ / "invoice.txt", "Total 1,234.50\n", {0.1, 1.0}},
      {{{"format", "odt"}, {"libreofficePath", soffice}}, out_ / "invoice.odt", "converted invoice.pdf\n", {1.0}},
  };
  for (const auto& c : cases) {
    const Run run = run_job(pdf, c.options);
    EXPECT_EQ(output_of(run.job), c.output) << c.options.dump();
    EXPECT_NE(test::read_file(c.output).find(c.holds), std::string::npos) << test::read_file(c.output);
    EXPECT_EQ(run.progress, c.progress) << c.options.dump();
  }
  EXPECT_TRUE(test::list_dir(tmp_).empty());
}

// Cancelling a job while its outside program runs kills the program and
// leaves no part file and no work folder.
TEST(DocsJobCancel, KillsTheRunningProgram) {
  test::TempDir dir;
  const fs::path bin = dir / "bin", out = dir / "out", tmp = dir / "tmp";
  fs::create_directories(out);
  fs::create_directories(tmp);
  test::write_file(dir / "notes.md", "# Title\n");
  test::write_file(dir / "data.tsv", "a\tb\n1\t2\n");
  struct Case {
    std::string name;
    fs::path input;
    json options;
    fs::path pid_file;
  };
  const fs::path hanging_soffice = test::soffice_stand_in(dir / "lo-hangs", test::StandIn::Hangs);
  const Case cases[] = {
      {"pandoc", dir / "notes.md", {{"format", "docx"}}, bin / "pandoc.pid"},
      {"soffice", dir / "notes.md", {{"format", "pdf"}, {"libreofficePath", hanging_soffice.string()}},
       dir / "lo-hangs/soffice.pid"},
      {"typst", dir / "data.tsv", {{"format", "pdf"}}, bin / "typst.pid"},
  };
  test::EnvScope scope({{"VELK_BIN_DIR", bin.string()}, {"TMPDIR", tmp.string()}});
  for (const auto& c : cases) {
    // A table goes to Typst only where LibreOffice is not found.
    if (c.name == "typst" && find_soffice(std::nullopt)) continue;
    fs::remove_all(bin);
    engine_stand_in(bin, "pandoc", c.name == "pandoc");
    engine_stand_in(bin, "typst", c.name == "typst");
    test::EventLog log;
    auto q = JobQueue::create(log.sink());
    auto plan = find_tool_engine("docs")->plan(c.options);
    ASSERT_TRUE(plan) << c.name << ": " << plan.error().text();
    const auto id = q->add_job("docs", {c.input}, out, plan->shown_options, plan->runner);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(c.pid_file) && fs::file_size(c.pid_file) > 0; }))
        << c.name << ": " << (log.of(id).empty() ? "" : log.of(id).back().status.error);
    const auto named = test::read_named_processes(c.pid_file);
    ASSERT_EQ(named.size(), 1u) << c.name;
    ASSERT_FALSE(test::has_ended(named[0])) << c.name;
    ASSERT_TRUE(q->cancel_job(id));
    ASSERT_TRUE(log.wait_final(id));
    EXPECT_EQ(log.of(id).back().status.state, JobStatus::State::Cancelled) << c.name;
    EXPECT_TRUE(test::eventually([&] { return test::has_ended(named[0]); })) << c.name << " still runs";
    EXPECT_TRUE(test::eventually([&] { return test::list_dir(out).empty() && test::list_dir(tmp).empty(); }))
        << c.name;
    fs::remove(c.pid_file);
  }
}


// Document conversions take the job slots like every other job: each has a
// LibreOffice of its own (profile and temporary files in its work folder),
// two run at once, and cancelling one ends its soffice alone.
TEST(DocsJobSlots, LibreOfficeJobsRunSideBySideAndCancelAlone) {
  test::TempDir dir;
  const fs::path out = dir / "out", tmp = dir / "tmp", met = dir / "met", go = met / "go";
  for (const auto& d : {out, tmp, met}) fs::create_directories(d);
  test::allow_stand_in_writes(met);
  // The stand-in notes that it runs (its pid and profile, under its input's
  // stem) and waits until the other runs too: one at a time, the first would
  // wait for ever. Then "held" waits to be cancelled, "freed" for the test's
  // go, and converts.
  const fs::path soffice = dir / "lo" / "soffice";
  fs::create_directories(soffice.parent_path());
  const std::string m = shell_quote(met.string());
  test::write_file(soffice,
                   "#!/bin/sh\nout=; target=; input=; profile=\n"
                   "while [ $# -gt 0 ]; do\n"
                   "  case \"$1\" in\n"
                   "    --outdir) out=$2; shift ;;\n"
                   "    --convert-to) target=$2; shift ;;\n"
                   "    -env:UserInstallation=*) profile=${1#*=} ;;\n"
                   "    -*) ;;\n"
                   "    *) input=$1 ;;\n"
                   "  esac\n"
                   "  shift\n"
                   "done\n"
                   "name=$(basename \"$input\"); stem=${name%.*}\n"
                   "echo \"" + std::string(test::kNamespaceWord) + " $$ $profile\" > " + m + "/.$stem && mv " + m + "/.$stem " + m + "/$stem\n"
                   "while [ \"$(ls " + m + " | wc -l)\" -lt 2 ]; do sleep 0.05; done\n"
                   "[ \"$stem\" = held ] && exec sleep 100000\n"
                   "while [ ! -e " + shell_quote(go.string()) + " ]; do sleep 0.05; done\n"
                   "mkdir -p \"$out\" && cp \"$(dirname \"$0\")/$stem-made.pdf\" \"$out/$stem.pdf\"\n");
  // What it "converts" to, kept beside it: a whole PDF of the input's name
  // (the program publishes no cut file).
  const fs::path made = soffice.parent_path() / "freed-made.pdf";
  // A chosen soffice reads its installation, not the folder it lies in: this
  // one's is the test's to open.
  test::allow_stand_in_writes(soffice.parent_path());
  fs::copy_file(test::ps_pdf(dir, "freed-made", 1, 200, 200, "72 72 moveto (converted freed.doc) show"), made);
  ::chmod(soffice.c_str(), 0755);
  test::EnvScope scope({{"TMPDIR", tmp.string()}});
  test::EventLog log;
  auto q = JobQueue::create(log.sink());
  q->set_permits(2);
  auto plan = find_tool_engine("docs")->plan({{"format", "pdf"}, {"libreofficePath", soffice.string()}});
  ASSERT_TRUE(plan) << plan.error().text();
  std::map<std::string, std::string> ids;
  for (const std::string name : {"held", "freed"}) {
    test::write_file(dir / (name + ".doc"), "x");
    ids[name] = q->add_job("docs", {dir / (name + ".doc")}, out, plan->shown_options, plan->runner);
  }
  ASSERT_TRUE(test::eventually([&] { return fs::exists(met / "held") && fs::exists(met / "freed"); }))
      << "the two never ran at once";
  std::map<std::string, std::pair<test::NamedProcess, std::string>> runs;
  for (const std::string name : {"held", "freed"}) {
    std::istringstream line(test::read_file(met / name));
    line >> runs[name].first.ns >> runs[name].first.pid >> runs[name].second;
    ASSERT_GT(runs[name].first.pid, 0) << name;
    ASSERT_FALSE(test::has_ended(runs[name].first)) << name;
  }
  EXPECT_NE(runs["held"].second, runs["freed"].second);
  EXPECT_NE(runs["held"].second.find("file://" + tmp.string() + "/velk-work-"), std::string::npos) << runs["held"].second;

  ASSERT_TRUE(q->cancel_job(ids["held"]));
  ASSERT_TRUE(log.wait_final(ids["held"]));
  EXPECT_EQ(log.of(ids["held"]).back().status.state, JobStatus::State::Cancelled);
  EXPECT_TRUE(test::eventually([&] { return test::has_ended(runs["held"].first); }));
  EXPECT_FALSE(test::has_ended(runs["freed"].first)) << "cancelling one job ended the other's soffice";

  test::write_file(go, "");
  ASSERT_TRUE(log.wait_final(ids["freed"]));
  EXPECT_EQ(log.of(ids["freed"]).back().status.state, JobStatus::State::Done)
      << log.of(ids["freed"]).back().status.error;
  EXPECT_EQ(test::read_file(out / "freed.pdf"), test::read_file(made));
  EXPECT_EQ(test::list_dir(out), std::vector<std::string>{"freed.pdf"});
  EXPECT_TRUE(test::eventually([&] { return test::list_dir(tmp).empty(); }));
}

// A submission's document jobs on one slot, started through a launcher
// that notes each start's arguments in "starts" beside it.
struct DocsBatch {
  test::TempDir dir;
  fs::path out = dir / "out", tmp = dir / "tmp", lo = dir / "lo", starts = lo / "starts";
  test::EnvScope scope{{{"TMPDIR", tmp.string()}}};
  test::EventLog log;
  std::shared_ptr<JobQueue> q = JobQueue::create(log.sink());
  std::map<std::string, std::string> ids;  // by input name

  DocsBatch(const std::string& soffice_body) {
    for (const auto& d : {out, tmp, lo}) fs::create_directories(d);
    test::allow_stand_in_writes(lo);
    test::write_file(lo / "soffice", "#!/bin/sh\necho \"$*\" >> " + shell_quote(starts.string()) + "\n" + soffice_body);
    ::chmod((lo / "soffice").c_str(), 0755);
  }
  void submit(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<fs::path> inputs;
    for (const auto& [name, text] : files) {
      test::write_file(dir / name, text);
      inputs.push_back(dir / name);
    }
    submit(inputs, "docs", {{"format", "pdf"}});
  }
  void submit(const std::vector<fs::path>& inputs, const std::string& tool, json options) {
    options["libreofficePath"] = (lo / "soffice").string();
    auto made = enqueue_jobs(*q, nullptr, *find_tool_engine(tool), inputs, options, out);
    ASSERT_TRUE(made) << made.error().text();
    for (size_t i = 0; i < inputs.size(); ++i) ids[inputs[i].filename().string()] = (*made)[i];
  }
  JobStatus final_status(const std::string& name) {
    EXPECT_TRUE(log.wait_final(ids[name])) << name;
    return log.of(ids[name]).back().status;
  }
  std::vector<std::string> start_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(test::read_file(starts));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

// A job's events: the first says it runs; the figures it runs at after
// that (a batch's job starts where the batch reaches it) never go back and
// end at the whole. Answers how many figures there were.
size_t check_runs_then_rises(const std::vector<JobEvent>& events, const std::string& name) {
  if (events.empty() || events[0].kind != JobEvent::Kind::Status ||
      events[0].status.state != JobStatus::State::Running) {
    ADD_FAILURE() << name << ": its first event does not say it runs";
    return 0;
  }
  std::vector<float> figures;
  for (const auto& e : events) {
    if (e.kind == JobEvent::Kind::Progress) figures.push_back(e.progress);
    else if (e.status.state == JobStatus::State::Running) figures.push_back(e.status.progress);
  }
  EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end())) << name;
  EXPECT_EQ(figures.back(), 1.0f) << name;
  return std::set<float>(figures.begin(), figures.end()).size();
}

std::string rtf(const std::string& text) { return "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0 " + text + "\\par}"; }

// Through the real LibreOffice: four letters on one slot take one start; a
// damaged one among them fails alone, named as such, and a job cancelled
// while the batch runs ends alone, the others converted.
TEST(DocsJobSlots, ABatchSharesOneLibreOfficeAndEachFileKeepsItsOwnOutcome) {
  const auto soffice = find_soffice(std::nullopt);
  if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
  {
    DocsBatch b("exec " + shell_quote(soffice->string()) + " \"$@\"\n");
    b.q->set_permits(1);
    b.submit({{"one.rtf", rtf("Letter one")},
              {"bad.rtf", "{\\rtf1 broken"},
              {"two.rtf", rtf("Letter two")},
              {"three.rtf", rtf("Letter three")}});
    const JobStatus bad = b.final_status("bad.rtf");
    EXPECT_EQ(bad.state, JobStatus::State::Failed);
    EXPECT_EQ(bad.error, "Unsupported or damaged file: LibreOffice could not read bad.rtf");
    for (const std::string name : {"one", "two", "three"}) {
      const JobStatus st = b.final_status(name + ".rtf");
      ASSERT_EQ(st.state, JobStatus::State::Done) << name << ": " << st.error;
      const auto text = test::run_shell("pdftotext " + shell_quote((b.out / (name + ".pdf")).string()) + " -").out;
      EXPECT_NE(text.find("Letter " + name), std::string::npos) << name << ": " << text;
    }
    const auto lines = b.start_lines();
    ASSERT_EQ(lines.size(), 1u) << "the batch took more than one start";
    for (const std::string name : {"one", "bad", "two", "three"})
      EXPECT_NE(lines[0].find("/" + name + ".rtf"), std::string::npos) << lines[0];
    EXPECT_EQ(test::list_dir(b.out), (std::vector<std::string>{"one.pdf", "three.pdf", "two.pdf"}));
    EXPECT_TRUE(test::eventually([&] { return test::list_dir(b.tmp).empty(); }));
  }
  {
    DocsBatch b("exec " + shell_quote(soffice->string()) + " \"$@\"\n");
    b.q->set_permits(1);
    b.submit({{"one.rtf", rtf("Letter one")},
              {"two.rtf", rtf("Letter two")},
              {"three.rtf", rtf("Letter three")},
              {"four.rtf", rtf("Letter four")}});
    // Cancelled once LibreOffice has started on the batch.
    ASSERT_TRUE(test::eventually([&] { return fs::exists(b.starts); }));
    ASSERT_TRUE(b.q->cancel_job(b.ids["three.rtf"]));
    EXPECT_EQ(b.final_status("three.rtf").state, JobStatus::State::Cancelled);
    for (const std::string name : {"one", "two", "four"}) {
      const JobStatus st = b.final_status(name + ".rtf");
      ASSERT_EQ(st.state, JobStatus::State::Done) << name << ": " << st.error;
    }
    EXPECT_LE(b.start_lines().size(), 2u);
    EXPECT_EQ(test::list_dir(b.out), (std::vector<std::string>{"four.pdf", "one.pdf", "two.pdf"}));
    EXPECT_TRUE(test::eventually([&] { return test::list_dir(b.tmp).empty(); }));
  }
}

// PDFs to Word share LibreOffice's two starts (the import, then the export
// of the anchored pages), from either tool; each keeps its own text.
TEST(DocsJobSlots, PdfsToWordShareLibreOfficesStarts) {
  const auto soffice = find_soffice(std::nullopt);
  if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
  for (const std::string tool : {"docs", "pdf"}) {
    SCOPED_TRACE(tool);
    DocsBatch b("exec " + shell_quote(soffice->string()) + " \"$@\"\n");
    b.q->set_permits(1);
    std::vector<fs::path> pdfs;
    for (const std::string name : {"alpha", "beta", "gamma"})
      pdfs.push_back(test::ps_pdf(b.dir, name, 1, 400, 300, "/Helvetica findfont 14 scalefont setfont 40 200 moveto (Page of " + name + ") show "
                                    "40 170 moveto (A line of words long enough to count as text.) show "
                                    "40 140 moveto (And another one, so that it is no scan.) show"));
    const json options = tool == "docs" ? json{{"format", "docx"}} : json{{"op", "toOffice"}, {"format", "docx"}};
    b.submit(pdfs, tool, options);
    for (const std::string name : {"alpha", "beta", "gamma"}) {
      const JobStatus st = b.final_status(name + ".pdf");
      ASSERT_EQ(st.state, JobStatus::State::Done) << name << ": " << st.error;
      const auto xml = test::run_shell("unzip -p " + shell_quote((b.out / (name + ".docx")).string()) +
                                       " word/document.xml").out;
      EXPECT_NE(xml.find("of " + name), std::string::npos) << name;
      // Each moves as LibreOffice reaches it in the import, then the export.
      EXPECT_GE(check_runs_then_rises(b.log.of(b.ids[name + ".pdf"]), name), 3u) << name;
    }
    EXPECT_EQ(b.start_lines().size(), 2u);
    EXPECT_TRUE(test::eventually([&] { return test::list_dir(b.tmp).empty(); }));
  }
}

// A run that ends abnormally keeps what it finished; the document it was on
// and those after it are converted again, each alone, so the fault is its
// own document's. The stand-in converts as soffice does, reporting each
// document once loaded, and is killed outright on "crash".
TEST(DocsJobSlots, AFaultInABatchCostsOnlyItsOwnDocument) {
  DocsBatch b("out=\nwhile [ $# -gt 0 ]; do\n"
              "  case \"$1\" in\n"
              "    --outdir) out=$2; shift ;;\n"
              "    --convert-to) shift ;;\n"
              "    -*) ;;\n"
              "    *) name=$(basename \"$1\"); stem=${name%.*}; mkdir -p \"$out\"\n"
              "       echo \"convert $1 -> $out/$stem.pdf using filter : writer_pdf_Export\"\n"
              "       [ \"$stem\" = crash ] && { " + std::string(test::kKilledOutright) + "}\n"
              "       cp \"$(dirname \"$0\")/made.pdf\" \"$out/$stem.pdf\" ;;\n"
              "  esac\n"
              "  shift\n"
              "done\n");
  // What it "converts" to, kept beside it: a whole PDF.
  fs::copy_file(test::ps_pdf(b.dir, "made", 1, 200, 200, "72 72 moveto (converted) show"), b.lo / "made.pdf");
  b.q->set_permits(1);
  b.submit({{"a.doc", "x"}, {"crash.doc", "x"}, {"b.doc", "x"}, {"c.doc", "x"}});
  const JobStatus crash = b.final_status("crash.doc");
  EXPECT_EQ(crash.state, JobStatus::State::Failed);
  EXPECT_NE(crash.error.find("LibreOffice was stopped before it finished (killed by signal 9)"), std::string::npos)
      << crash.error;
  for (const std::string name : {"a", "b", "c"}) {
    const JobStatus st = b.final_status(name + ".doc");
    EXPECT_EQ(st.state, JobStatus::State::Done) << name << ": " << st.error;
  }
  // The batch, then "crash", "b" and "c" each alone; "a" was done before the fault.
  const auto lines = b.start_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("/a.doc"), std::string::npos);
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(lines[i].find("/a.doc"), std::string::npos) << lines[i];
  EXPECT_EQ(test::list_dir(b.out), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_TRUE(test::eventually([&] { return test::list_dir(b.tmp).empty(); }));
}

// A batch's jobs wait their turn: the one holding the slot runs, the ones
// taken along stay queued until LibreOffice reaches their document, each
// is done as soon as LibreOffice moves past it, and its progress moves.
// The stand-in reports each document as soffice does and converts it once
// the test lets it ("go-<stem>").
TEST(DocsJobSlots, ABatchsJobsWaitForTheirTurnAndFinishOneByOne) {
  DocsBatch b("out=\nwhile [ $# -gt 0 ]; do\n"
              "  case \"$1\" in\n"
              "    --outdir) out=$2; shift ;;\n"
              "    --convert-to) shift ;;\n"
              "    -*) ;;\n"
              "    *) name=$(basename \"$1\"); stem=${name%.*}; here=$(dirname \"$0\"); mkdir -p \"$out\"\n"
              "       echo \"convert $1 -> $out/$stem.pdf using filter : writer_pdf_Export\"\n"
              "       while [ ! -e \"$here/go-$stem\" ]; do sleep 0.02; done\n"
              "       cp \"$here/made.pdf\" \"$out/$stem.pdf\" ;;\n"
              "  esac\n"
              "  shift\n"
              "done\n");
  fs::copy_file(test::ps_pdf(b.dir, "made", 1, 200, 200, "72 72 moveto (converted) show"), b.lo / "made.pdf");
  b.q->set_permits(1);
  b.submit({{"a.doc", "x"}, {"b.doc", "x"}, {"c.doc", "x"}});
  const auto id = [&](const std::string& stem) { return b.ids[stem + ".doc"]; };
  const auto state_of = [&](const std::string& stem) {
    for (const auto& job : b.q->list_jobs())
      if (job.id == id(stem)) return job.status.state;
    return JobStatus::State::Failed;
  };
  // LibreOffice on "stem": its first figure says so, and the documents
  // after it have said nothing.
  const auto figure = [](const JobEvent& e) {
    return e.kind == JobEvent::Kind::Progress ? e.progress : e.status.progress;
  };
  const auto reached = [&](const std::string& stem, const std::vector<std::string>& waiting) {
    ASSERT_TRUE(b.log.wait_for([&](const auto& log) {
      for (const auto& e : log) {
        if (e.id == id(stem) && figure(e) > 0) return true;
        for (const auto& w : waiting)
          if (e.id == id(w)) return true;
      }
      return false;
    })) << stem;
    b.q->wait_events_sent();
    for (const auto& w : waiting) {
      EXPECT_TRUE(b.log.of(id(w)).empty()) << w << " said something while it waited";
      EXPECT_EQ(state_of(w), JobStatus::State::Queued) << w;
    }
    const auto events = b.log.of(id(stem));
    const auto first = std::find_if(events.begin(), events.end(), [&](const JobEvent& e) { return figure(e) > 0; });
    ASSERT_NE(first, events.end()) << stem;
    EXPECT_EQ(figure(*first), 0.5f) << stem;
    EXPECT_EQ(state_of(stem), JobStatus::State::Running) << stem;
  };
  reached("a", {"b", "c"});
  test::write_file(b.lo / "go-a", "");
  reached("b", {"c"});
  // Done while soffice still holds "b".
  EXPECT_EQ(b.final_status("a.doc").state, JobStatus::State::Done) << b.final_status("a.doc").error;
  test::write_file(b.lo / "go-b", "");
  reached("c", {});
  EXPECT_EQ(b.final_status("b.doc").state, JobStatus::State::Done) << b.final_status("b.doc").error;
  test::write_file(b.lo / "go-c", "");
  for (const std::string stem : {"a", "b", "c"}) {
    const JobStatus st = b.final_status(stem + ".doc");
    ASSERT_EQ(st.state, JobStatus::State::Done) << stem << ": " << st.error;
    EXPECT_GE(check_runs_then_rises(b.log.of(id(stem)), stem), 2u) << stem << ": its progress stood still";
  }
  EXPECT_EQ(b.start_lines().size(), 1u);
  EXPECT_EQ(test::list_dir(b.out), (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_TRUE(test::eventually([&] { return test::list_dir(b.tmp).empty(); }));
}

}  // namespace
}  // namespace velk
