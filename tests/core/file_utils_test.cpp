/*
 * Checks the step that publishes an engine's part file under a free output name, plus the helpers
 * around it: saving a buffer as output, temporary files, private work folders, checks on input and
 * output paths, and bounded reads and writes. Each publish goes through `publish` or a direct
 * `move_to_unique_output` call: a `TempFile` is made in the destination folder, filled with a file
 * that is whole by its ends, and moved in. The tests then check the chosen name, that existing
 * entries are untouched, and that no ".part" temporary is left behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "core/file_utils.h"
#include "core/json.h"
#include "core/save_output_file.h"
#include "core/temp_file.h"
#include "core/work_dir.h"
#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

namespace {
// A file of the format `ext` names that is whole by its ends, carrying `tag`
// (the publish step refuses one cut short).
std::string whole(const std::string& ext, const std::string& tag) {
  // A minimal PDF: header, one object, a cross-reference table giving that object's offset, a
  // trailer and a startxref offset, so any check on the file's end finds it complete.
  if (ext == "pdf") {
    std::string out = "%PDF-1.4\n%" + tag + "\n";
    // Byte offset of the object, which the xref entry must name.
    const size_t obj = out.size();
    out += "1 0 obj\n<< >>\nendobj\n";
    // Offset of the xref keyword, written after startxref at the end.
    const size_t xref = out.size();
    char entry[24];
    // The entry is 20 characters (ten-digit offset, generation, "n", space, newline), and the
    // 24-byte buffer leaves room for the terminating NUL.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", obj);
    return out + "xref\n0 2\n0000000000 65535 f \n" + entry + "trailer\n<< /Size 2 >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
  }
  if (ext == "png") {
    // The tag as one chunk's data, then the end chunk: the publish check walks the chunks.
    std::string chunk{char(0), char(0), char(tag.size() >> 8), char(tag.size() & 0xFF)};
    chunk += "tEXt" + tag + std::string(4, '\0');
    // The end chunk is built with an explicit count of 12 because the literal starts with zero
    // bytes, which a plain C-string conversion would stop at.
    return "\x89PNG\r\n\x1a\n" + chunk + std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
  }
  if (ext == "jpg") return "\xFF\xD8" + tag + "\xFF\xD9";
  if (ext == "docx") {
    // An empty archive whose comment is the tag.
    std::string eocd("PK\x05\x06", 4);
    // For an archive with no entries, every field between the signature and the comment length is
    // zero.
    eocd += std::string(16, '\0');
    // The ZIP comment length is little-endian: low byte first.
    eocd += char(tag.size() & 0xFF);
    eocd += char(tag.size() >> 8);
    return eocd + tag;
  }
  // Any other extension, text or none, gets the bare tag, since such files carry no end marker.
  return tag;
}

// Publishes `content` as stem.ext into dir.
fs::path publish(const fs::path& dir, const std::string& stem, const std::string& ext, std::string content = "x") {
  TempFile t(dir, stem);
  write_file(t.path(), whole(ext, content));
  // The `TempFile` is moved in, so the publish step owns it and deletes it on failure.
  auto r = move_to_unique_output(std::move(t), dir, stem, ext);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
  // On failure it returns an empty path, so a name comparison by the caller fails instead of
  // reading a missing file.
  return r.ok() ? *r : fs::path();
}
bool has_part_files(const fs::path& dir) {
  // `extension()` keeps the leading dot, so this matches any leftover temporary named "*.part".
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".part") return true;
  return false;
}
}  // namespace

TEST(MoveToUniqueOutput, TakesFirstFreeNameAndLeavesNoTemporary) {
  TempDir d;
  write_file(d / "a.pdf", "old");
  write_file(d / "a (1).pdf", "old1");
  // "a.pdf" and "a (1).pdf" are taken, so the first free number is 2.
  EXPECT_EQ(publish(d.path(), "a", "pdf", "new"), d / "a (2).pdf");
  EXPECT_EQ(test::read_file(d / "a.pdf"), "old");
  EXPECT_EQ(test::read_file(d / "a (1).pdf"), "old1");
  EXPECT_EQ(test::read_file(d / "a (2).pdf"), whole("pdf", "new"));
  EXPECT_FALSE(has_part_files(d.path()));
}

// With no extension no dot is added; a stem that already ends in "(1)" gets a number of its own;
// and a gap in the numbers ("r (2)") is filled before going past the highest.
TEST(MoveToUniqueOutput, NamingTable) {
  struct Case {
    std::vector<std::string> existing;
    std::string stem, ext, want;
  } cases[] = {
      {{}, "notes", "", "notes"},
      {{"notes"}, "notes", "", "notes (1)"},
      {{"x (1).pdf"}, "x (1)", "pdf", "x (1) (1).pdf"},
      {{"r.pdf", "r (1).pdf", "r (3).pdf"}, "r", "pdf", "r (2).pdf"},
  };
  for (const auto& c : cases) {
    TempDir d;
    // Empty files are enough to take a name.
    for (auto& e : c.existing) write_file(d / e, "");
    EXPECT_EQ(publish(d.path(), c.stem, c.ext).filename(), c.want);
  }
}

TEST(MoveToUniqueOutput, DanglingLinkIsSkippedNotOverwritten) {
  TempDir d;
  // `fs::exists` reports a dangling link as absent, yet publishing must still count the name as
  // taken and must not follow the link to create its target.
  fs::create_symlink(d / "missing-target", d / "a.pdf");
  EXPECT_EQ(publish(d.path(), "a", "pdf").filename(), "a (1).pdf");
  EXPECT_TRUE(fs::is_symlink(d / "a.pdf"));
  EXPECT_FALSE(fs::exists(d / "missing-target"));
}

TEST(MoveToUniqueOutput, ConcurrentWritersNeverShareAName) {
  TempDir d;
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, so the vector needs no lock.
  std::vector<fs::path> results(20);
  for (int i = 0; i < 20; ++i)
    threads.emplace_back([&, i] { results[i] = publish(d.path(), "r", "pdf", std::to_string(i)); });
  for (auto& t : threads) t.join();
  std::set<fs::path> distinct(results.begin(), results.end());
  // Distinct paths alone could hide one writer overwriting another, so the contents are compared
  // too, and the folder count shows no temporaries remain.
  EXPECT_EQ(distinct.size(), 20u);
  std::set<std::string> contents;
  for (auto& p : results) contents.insert(test::read_file(p));
  EXPECT_EQ(contents.size(), 20u);  // no output overwrote another
  EXPECT_EQ(test::list_dir(d.path()).size(), 20u);
}

TEST(MoveToUniqueOutput, LongNamesAreCutToFitAtACharacterBoundary) {
  const std::string e_acute = "\xC3\xA9";  // two bytes
  std::string accents;
  // 126 two-byte characters make 252 bytes; with ".docx" that is 257, two bytes over 255.
  for (int i = 0; i < 126; ++i) accents += e_acute;  // 252 bytes
  struct Case {
    std::string stem, ext;
    std::vector<std::string> existing;
    std::string want;
  } cases[] = {
      // Fits as it is, also at exactly 255 bytes.
      {std::string(216, 'a'), "pdf", {}, std::string(216, 'a') + ".pdf"},
      {std::string(251, 'b'), "pdf", {}, std::string(251, 'b') + ".pdf"},
      // Its numbered variant would not: the stem gives way.
      {std::string(251, 'c'), "pdf", {std::string(251, 'c') + ".pdf"}, std::string(247, 'c') + " (1).pdf"},
      // A cut never splits a character: after "x", 250 bytes would end inside one.
      {accents, "docx", {}, accents.substr(0, 250) + ".docx"},
      {"x" + accents, "docx", {}, "x" + accents.substr(0, 248) + ".docx"},
  };
  for (const auto& c : cases) {
    TempDir d;
    for (const auto& e : c.existing) write_file(d / e, "old");
    TempFile t(d.path(), c.stem);
    // The temporary's own name must also fit, even when the stem is long.
    EXPECT_LE(t.path().filename().string().size(), 255u);
    write_file(t.path(), whole(c.ext, "new"));
    auto r = move_to_unique_output(std::move(t), d.path(), c.stem, c.ext);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->filename().string(), c.want);
    EXPECT_EQ(test::read_file(*r), whole(c.ext, "new"));
    // Exactly one new entry: the published file, with its temporary gone.
    EXPECT_EQ(test::list_dir(d.path()).size(), c.existing.size() + 1);
  }
}

namespace {
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  while (n--) out += s;
  return out;
}
// Whole UTF-8 sequences only (the kernel takes any bytes; the page does not).
bool whole_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length (0xxxxxxx one, 110xxxxx two, 1110xxxx three,
    // 11110xxx four); a stray continuation byte or an invalid lead yields 0.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string also fails.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}
}  // namespace

// An `OutputStem` is a stem plus a fixed suffix, and only the stem is shortened. For example, 242
// "a" + " (merged)" (9) + ".pdf" (4) is exactly 255 bytes; adding " (1)" (4) leaves 238 bytes for
// the stem, and the five-byte " (10)" leaves 237.
TEST(MoveToUniqueOutput, LongNamesGiveWayInTheStemOnly) {
  const std::string e = "\xC3\xA9", han = "\xE6\x97\xA5", smile = "\xF0\x9F\x98\x80";  // 2, 3, 4 bytes
  const std::string a242 = std::string(242, 'a');
  struct Case {
    OutputStem name;
    std::string ext;
    std::vector<std::string> existing;
    std::string want;
  } cases[] = {
      {{"report", " (merged)"}, "pdf", {}, "report (merged).pdf"},
      // Exactly 255 bytes fits; its numbered variant takes four bytes off the stem.
      {{a242, " (merged)"}, "pdf", {}, a242 + " (merged).pdf"},
      {{a242, " (merged)"}, "pdf", {a242 + " (merged).pdf"}, std::string(238, 'a') + " (merged) (1).pdf"},
      {{std::string(300, 'a'), " (merged)"}, "pdf", {}, a242 + " (merged).pdf"},
      // A two-digit number, all earlier ones taken.
      {{a242, " (merged)"},
       "pdf",
       {a242 + " (merged).pdf", std::string(238, 'a') + " (merged) (1).pdf",
        std::string(238, 'a') + " (merged) (2).pdf", std::string(238, 'a') + " (merged) (3).pdf",
        std::string(238, 'a') + " (merged) (4).pdf", std::string(238, 'a') + " (merged) (5).pdf",
        std::string(238, 'a') + " (merged) (6).pdf", std::string(238, 'a') + " (merged) (7).pdf",
        std::string(238, 'a') + " (merged) (8).pdf", std::string(238, 'a') + " (merged) (9).pdf"},
       std::string(237, 'a') + " (merged) (10).pdf"},
      // Multi-byte stems lose whole characters: 247 bytes of room hold 123 two-byte ones,
      // 238 hold 79 three-byte ones, 251 hold 62 four-byte ones.
      {{repeat(e, 150), " p07"}, "png", {}, repeat(e, 123) + " p07.png"},
      {{repeat(han, 100), " (compressed)"}, "pdf", {}, repeat(han, 79) + " (compressed).pdf"},
      {{repeat(smile, 70), ""}, "jpg", {}, repeat(smile, 62) + ".jpg"},
      {{repeat(han, 100), " (compressed)"},
       "pdf",
       {repeat(han, 79) + " (compressed).pdf"},
       repeat(han, 78) + " (compressed) (1).pdf"},
      // A cut that ends in spaces or dots loses them too.
      {{std::string(241, 'a') + " " + std::string(20, 'b'), " (merged)"}, "pdf", {}, std::string(241, 'a') + " (merged).pdf"},
      {{std::string(249, 'a') + ". ." + std::string(10, 'b'), ""}, "pdf", {}, std::string(249, 'a') + ".pdf"},
      // Nothing but spaces fits: never an empty stem.
      {{std::string(260, ' ') + "x", " (merged)"}, "pdf", {}, "output (merged).pdf"},
      // No extension.
      {{std::string(300, 'n'), " - Sheet1"}, "", {}, std::string(246, 'n') + " - Sheet1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    TempDir d;
    for (const auto& name : c.existing) write_file(d / name, "old");
    // The temporary is named from the same two-part stem, so it too stays within the limit.
    TempFile t(d.path(), c.name);
    write_file(t.path(), whole(c.ext, "new"));
    auto r = move_to_unique_output(std::move(t), d.path(), c.name, c.ext);
    ASSERT_TRUE(r.ok()) << r.error().text();
    const std::string got = r->filename().string();
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size(), kNameMax);
    EXPECT_TRUE(whole_utf8(got));
    EXPECT_EQ(test::read_file(*r), whole(c.ext, "new"));
    for (const auto& name : c.existing) EXPECT_EQ(test::read_file(d / name), "old");
    EXPECT_EQ(test::list_dir(d.path()).size(), c.existing.size() + 1);
  }
  // A file system with shorter names (143 bytes) cuts at its own limit.
  EXPECT_EQ(output_file_name({repeat(e, 100), " (merged)"}, 2, "pdf", 143), repeat(e, 63) + " (merged) (2).pdf");
}

// "r.pdf" is a file, "r (1).pdf" a folder and "r (2).pdf" a live link, so "r (3).pdf" is the first
// free name.
TEST(MoveToUniqueOutput, NeverReplacesWhatAnotherPublisherPutThere) {
  // Whatever holds the name when the publish comes (a file another publisher
  // has just put there, a folder, a link) is left as it is.
  TempDir d;
  write_file(d / "r.pdf", "first");
  fs::create_directory(d / "r (1).pdf");
  fs::create_symlink(d / "r.pdf", d / "r (2).pdf");
  ::umask(022);
  TempFile t(d.path(), "r");
  write_file(t.path(), whole("pdf", "second"));
  ::chmod(t.path().c_str(), 0600);
  auto r = move_to_unique_output(std::move(t), d.path(), "r", "pdf");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, d / "r (3).pdf");
  EXPECT_EQ(test::read_file(d / "r.pdf"), "first");
  EXPECT_TRUE(fs::is_directory(d / "r (1).pdf"));
  EXPECT_TRUE(fs::is_symlink(d / "r (2).pdf"));
  EXPECT_EQ(test::read_file(*r), whole("pdf", "second"));
  // Published with the mode a new file gets, whatever the engine gave its part file.
  struct stat st{};
  ASSERT_EQ(::stat(r->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(has_part_files(d.path()));
}

TEST(MoveToUniqueOutput, FailedRenameLeavesNothing) {
  TempDir d;
  // The `TempFile` names a path that was never created, so the move finds nothing to rename.
  TempFile t(d.path(), "gone");  // never written: there is nothing to publish
  auto r = move_to_unique_output(std::move(t), d.path(), "gone", "pdf");
  ASSERT_FALSE(r.ok());
  // The error names the folder, and nothing is made in its place.
  EXPECT_EQ(r.error().text(), "The new file was removed from " + d.path().string() + " before it was finished");
  EXPECT_TRUE(test::list_dir(d.path()).empty());
}

TEST(SaveOutputFile, PublishesUnderFreeNamesAndLeavesNothingWhenCancelledOrFailing) {
  TempDir dir;
  // An empty cancel check and one that answers false both let the save go ahead.
  auto first = save_output_file(dir.path(), "x", "png", whole("png", "one"), {});
  auto second = save_output_file(dir.path(), "x", "png", whole("png", "two"), [] { return false; });
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, dir / "x.png");
  EXPECT_EQ(*second, dir / "x (1).png");
  EXPECT_EQ(test::read_file(*second), whole("png", "two"));

  // A check answering true ends the save as Cancelled.
  auto cancelled = save_output_file(dir.path(), "y", "png", "three", [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(AppError::Kind::Cancelled));

  // A missing folder is an Io error carrying the system's own text.
  auto missing = save_output_file(dir / "no-such-folder", "z", "png", "four", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is(AppError::Kind::Io));
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos);
  // Only the two saved files remain: neither the cancelled save nor the failed one left a file or
  // a temporary.
  EXPECT_EQ(test::list_dir(dir.path()), (std::vector<std::string>{"x (1).png", "x.png"}));
}

TEST(TempFile, DroppedUnpublishedIsDeleted) {
  TempDir d;
  fs::path p;
  {
    TempFile t(d.path(), "out");
    p = t.path();
    write_file(p, "partial");
    // A temporary is hidden: a dot, the stem, a dot, then a tail.
    EXPECT_EQ(p.filename().string().substr(0, 5), ".out.");
    // The tail after ".out." is 32 characters plus five more, 5 + 32 + 5 bytes in all.
    EXPECT_EQ(p.filename().string().size(), std::string(".out.").size() + 32 + 5);
  }
  EXPECT_FALSE(fs::exists(p));
}

TEST(WorkDir, PrivateAndRemovedWithContents) {
  fs::path p;
  {
    auto w = make_work_dir();
    ASSERT_TRUE(w.ok());
    p = w->path();
    // The name is "velk-work-" (10 characters) followed by 32 more.
    EXPECT_EQ(p.filename().string().rfind("velk-work-", 0), 0u);
    EXPECT_EQ(p.filename().string().size(), 10u + 32u);
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Only the owner may enter or list the work folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nested contents are written so that the removal below must be recursive.
    write_file(*w / "sub/inner.txt", "secret");
  }
  EXPECT_FALSE(fs::exists(p));
}

TEST(FileChecks, AnOutputFolderWhoseLinkPointsNowhereIsNamedSo) {
  TempDir d;
  fs::create_symlink(d / "gone", d / "out");
  // Both the link itself and a folder below it are refused, with the missing target named and no
  // raw "os error" text.
  for (const fs::path& folder : {d / "out", d / "out" / "sub"}) {
    auto r = ensure_output_dir(folder);
    ASSERT_FALSE(r.ok());
    const std::string text = r.error().text();
    EXPECT_NE(text.find("is a link that points nowhere"), std::string::npos) << text;
    EXPECT_NE(text.find((d / "gone").string() + " does not exist"), std::string::npos) << text;
    EXPECT_EQ(text.find("os error"), std::string::npos) << text;
  }
  // As the job queue answers it.
  write_file(d / "in.pdf", "%PDF-1.4");
  const std::string args = "{\"tool\":\"pdf\",\"inputs\":[\"" + (d / "in.pdf").string() +
                           "\"],\"options\":{\"op\":\"merge\"},"
                           "\"outputDir\":\"" + (d / "out").string() + "\"}";
  // The job queue fails with exit code 1 and its error text on stdout.
  auto r = test::run_invoke({"enqueue_jobs", args}, test::private_env(d / "home"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("is a link that points nowhere"), std::string::npos) << r.out;
  // Refusing the folder must not create the link's target.
  EXPECT_FALSE(fs::exists(d / "gone"));
}

// A folder nothing can be written into is refused when the jobs are asked
// for, before any engine runs and fails on it with its own words. As root the
// folder is made read-only in a private mount namespace.
TEST(FileChecks, AnOutputFolderThatTakesNoFileIsRefusedBeforeAnyJob) {
  TempDir d;
  const fs::path ro = d / "read only";
  fs::create_directories(ro);
  write_file(d / "in.pdf", "%PDF-1.4");
  std::string prefix = test::private_env(d / "home");
  // Root ignores permission bits, so for root a read-only bind mount is made instead, inside a
  // private mount namespace.
  if (::geteuid() != 0) {
    ::chmod(ro.c_str(), 0555);
  } else {
    // The prefix mounts the folder read-only, then `exec "$0" "$@"` runs the command that follows
    // inside that namespace.
    const std::string ns = "RO=" + test::shell_quote(ro.string()) +
                           " unshare -m --propagation private sh -c 'mount --bind \"$RO\" \"$RO\" && "
                           "mount -o remount,bind,ro \"$RO\" && exec \"$0\" \"$@\"' ";
    // Probes the namespace with `true` first and skips the test where unshare or mount is not
    // allowed.
    if (test::run_shell(ns + "true").exit_code != 0) GTEST_SKIP() << "no private mount namespace here";
    prefix += ns;
  }
  // The folder named, in a sentence with the phrase the page maps, and no
  // system error number.
  const std::string why = ::geteuid() != 0 ? "" : ", which is on a read-only drive";
  // Both the folder and a subfolder that does not exist yet are refused.
  for (const fs::path& out : {ro, ro / "sub"}) {
    const Json args = {{"tool", "pdf"}, {"inputs", Json::array({(d / "in.pdf").string()})}, {"options", {{"op", "repair"}}},
                       {"outputDir", out.string()}};
    auto r = test::run_invoke({"enqueue_jobs", args.dump()}, prefix);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_EQ(r.out, Json("Permission denied: nothing can be saved in " + out.string() + why +
                          "; choose another output folder").dump() + "\n");
  }
  ::chmod(ro.c_str(), 0755);
  // No job wrote anything into the folder.
  EXPECT_TRUE(test::list_dir(ro).empty());
}

TEST(FileChecks, InputsOutputsAndStems) {
  TempDir d;
  write_file(d / "file.pdf", "x");
  EXPECT_TRUE(check_input_file(d / "file.pdf").ok());
  EXPECT_EQ(check_input_file(d / "nope.pdf").error().text(), "File not found: " + (d / "nope.pdf").string());
  EXPECT_EQ(check_input_file(d.path()).error().text(), "Not a file: " + d.path().string());

  EXPECT_EQ(ensure_output_dir(d / "file.pdf").error().text(), "Not a folder: " + (d / "file.pdf").string());
  EXPECT_TRUE(ensure_output_dir(d / "a/b/c").ok());
  EXPECT_TRUE(fs::is_directory(d / "a/b/c"));
  // Calling it again on a folder that already exists still succeeds.
  EXPECT_TRUE(ensure_output_dir(d / "a/b/c").ok());

  struct {
    const char* path;
    const char* stem;
  } stems[] = {{"/x/report.pdf", "report"}, {"/x/name.tar.gz", "name.tar"}, {"/x/.profile", ".profile"},
               {"/", "output"},             {"noext", "noext"},             {"/x/a\xff.pdf", "a\xEF\xBF\xBD"}};
  for (auto& s : stems) EXPECT_EQ(file_stem_text(s.path), s.stem) << s.path;
}

TEST(WholeFiles, ReadsAtMostTheLimitAndWritesWithTheMode) {
  TempDir d;
  write_file(d / "ten.txt", "0123456789");
  const std::vector<std::pair<size_t, std::string>> heads = {
      {0, ""}, {4, "0123"}, {10, "0123456789"}, {11, "0123456789"}, {std::string::npos, "0123456789"}};
  for (const auto& [limit, text] : heads) {
    auto r = read_file_head(d / "ten.txt", limit);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, text) << limit;
  }
  EXPECT_EQ(read_file_head(d / "nope", 4).error().text(), "File not found: " + (d / "nope").string());

  ASSERT_TRUE(write_whole_file(d / "private.txt", "mine", 0600).ok());
  // Replacing an existing file keeps its 0600 mode; the 0644 argument applies only to a file that
  // is new.
  ASSERT_TRUE(write_whole_file(d / "private.txt", "still mine", 0644).ok());  // replacing keeps the mode
  struct stat st{};
  ASSERT_EQ(::stat((d / "private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::read_file(d / "private.txt"), "still mine");
}

}  // namespace velk
