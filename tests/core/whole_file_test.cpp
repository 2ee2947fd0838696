// The look at a finished file's ends that the publish step takes: whole files
// of every format an engine writes pass, the same files cut short do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/whole_file.h"
#include "engines/office/zip_writer.h"
#include "support/test_support.h"

namespace velk {
namespace fs = std::filesystem;
using test::read_file;
using test::run_shell;
using test::shell_quote;
using test::TempDir;
using test::write_file;

namespace {

// Both tools are the copies in the build folder, quoted for the shell.
std::string ffmpeg() { return shell_quote((test::build_dir() / "ffmpeg").string()); }
std::string qpdf() { return shell_quote((test::build_dir() / "qpdf").string()); }

// Being an ASSERT inside a void helper, a non-zero exit fails the test and returns from this
// helper only; the caller goes on.
void sh(const std::string& cmd) {
  const auto r = run_shell(cmd);
  ASSERT_EQ(r.exit_code, 0) << cmd << "\n" << r.err;
}

// A short clip of picture and sound, or sound alone, in the container the name asks for.
void clip(const fs::path& out, const std::string& codecs, bool picture = true) {
  std::string cmd = ffmpeg() + " -v error -y";
  // A 96 x 64 test picture at ten frames a second for one second; without it the sine tone becomes
  // input 0.
  if (picture) cmd += " -f lavfi -i testsrc2=size=96x64:rate=10:duration=1";
  cmd += " -f lavfi -i sine=frequency=440:duration=1 " + codecs + " " + shell_quote(out.string());
  sh(cmd);
}

// Writes the first `size` bytes of `from` to `to`, so a cut of 0 leaves an empty file.
void cut_copy(const fs::path& from, const fs::path& to, uint64_t size) {
  std::string bytes = read_file(from);
  bytes.resize(size);
  write_file(to, bytes);
}

// A text PDF written by hand: classic cross-reference table, objects where it says.
std::string small_pdf() {
  const std::string objs[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"};
  std::string out = "%PDF-1.4\n";
  // The table covers objects 0 to 3; entry 0 is the free head with generation 65535.
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char entry[24];
    // Each entry is the object's byte offset in ten digits, taken before the object is appended;
    // an entry is 20 bytes, so the 24-byte buffer holds it with its NUL.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", out.size());
    xref += entry;
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  // startxref must give the offset of the "xref" keyword, which comes right after the last object.
  const size_t at = out.size();
  return out + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
}

}  // namespace

TEST(WholeFile, EngineOutputsPassAndTheSameFilesCutShortDoNot) {
  TempDir d;
  struct Case {
    std::string name, ext;
  };
  std::vector<Case> cases;
  // The extension without its dot, "mp4" from "a.mp4", is the format file_end_state is told.
  auto add = [&](const std::string& name) { cases.push_back({name, fs::path(name).extension().string().substr(1)}); };

  // Picture and sound; faststart puts a.mp4's index at the front, while b.mp4 keeps it after the
  // media.
  for (auto [name, codecs] : std::initializer_list<std::pair<const char*, const char*>>{
           {"a.mp4", "-c:v libx264 -c:a aac -movflags +faststart"},
           {"b.mp4", "-c:v libx264 -c:a aac"},
           {"c.mov", "-c:v libx264 -c:a aac"},
           {"d.mkv", "-c:v libx264 -c:a aac"},
           {"e.webm", "-c:v libvpx -c:a libopus"},
           {"f.avi", "-c:v mpeg4 -c:a mp3"}}) {
    clip(d / name, codecs);
    add(name);
  }
  // Sound alone; h.wav names no codec and takes ffmpeg's default for WAV.
  for (auto [name, codecs] : std::initializer_list<std::pair<const char*, const char*>>{
           {"g.m4a", "-c:a aac"}, {"h.wav", ""}, {"i.ogg", "-c:a libvorbis"}, {"j.opus", "-c:a libopus"}}) {
    clip(d / name, codecs, false);
    add(name);
  }
  // One frame of the test picture in each still format.
  for (const char* name : {"k.png", "l.jpg", "m.webp"}) {
    sh(ffmpeg() + " -v error -y -f lavfi -i testsrc2=size=96x64 -frames:v 1 " + shell_quote((d / name).string()));
    add(name);
  }
  // Five frames over one second make an animated GIF.
  sh(ffmpeg() + " -v error -y -f lavfi -i testsrc2=size=96x64:rate=5:duration=1 " + shell_quote((d / "n.gif").string()));
  add("n.gif");

  // The hand-written PDF, then qpdf's rewrite of it as p.pdf.
  write_file(d / "o.pdf", small_pdf());
  add("o.pdf");
  // qpdf's own writing, with a cross-reference stream.
  sh(qpdf() + " --object-streams=generate " + shell_quote((d / "o.pdf").string()) + " " +
     shell_quote((d / "p.pdf").string()));
  add("p.pdf");
  {
    // A zip package of two entries, the second 20000 bytes long; finish must succeed before the
    // file is judged.
    auto zip = ZipWriter::create(d / "q.docx", "{}");
    ASSERT_TRUE(zip.ok());
    ASSERT_TRUE(zip->add("mimetype", "application/zip", true).ok());
    ASSERT_TRUE(zip->add_owned("word/document.xml", std::string(20000, 'w'), false).ok());
    ASSERT_TRUE(zip->finish().ok());
  }
  add("q.docx");
  // An RTF file whose single group closes before the final newline.
  write_file(d / "r.rtf", "{\\rtf1\\ansi Hello}\n");
  add("r.rtf");

  for (const auto& c : cases) {
    const fs::path whole = d / c.name;
    // Every untouched file must read as Whole.
    EXPECT_EQ(file_end_state(whole, c.ext), FileEnd::Whole) << c.name;
    const uint64_t size = fs::file_size(whole);
    // Three cuts per file: half, eight bytes short, and empty; a 1000-byte file is cut to 500, 992
    // and 0, and each must read as Cut, so losing only the last eight bytes must already show.
    for (uint64_t cut : {size / 2, size - 8, uint64_t(0)}) {
      // One path per extension, overwritten by each cut.
      const fs::path part = d / ("cut." + c.ext);
      cut_copy(whole, part, cut);
      EXPECT_EQ(file_end_state(part, c.ext), FileEnd::Cut) << c.name << " cut to " << cut << " of " << size;
    }
  }
}

TEST(WholeFile, PdfEndsAreReadStrictly) {
  TempDir d;
  const std::string pdf = small_pdf();
  // Everything before this offset is kept by the cases that write their own tail.
  const size_t startxref = pdf.rfind("startxref");
  struct Case {
    const char* what;
    std::string bytes;
    FileEnd expected;
  } cases[] = {
      {"as written", pdf, FileEnd::Whole},
      {"white space after the end", pdf + "\r\n\n", FileEnd::Whole},
      {"bytes after the end", pdf + "junk", FileEnd::Cut},
      {"startxref past the section", pdf.substr(0, startxref) + "startxref\n99999\n%%EOF\n", FileEnd::Cut},
      {"startxref at no section", pdf.substr(0, startxref) + "startxref\n9\n%%EOF\n", FileEnd::Cut},
      // An object listed where another thing starts: its bytes went missing.
      {"object not where listed",
       [&] {
         std::string moved = pdf;
         // Replacing one character keeps every offset, while the table still sends object 2 here.
         moved.replace(moved.find("2 0 obj"), 7, "% 0 obj");
         return moved;
       }(),
       FileEnd::Cut},
      {"no trailer", [&] {
         std::string t = pdf;
         // Same length again, so only the missing keyword differs.
         t.replace(t.find("trailer"), 7, "xxxxxxx");
         return t;
       }(),
       FileEnd::Cut},
      {"no header", pdf.substr(5), FileEnd::Cut},
  };
  // Each case overwrites t.pdf and is judged as pdf.
  for (const auto& c : cases) {
    write_file(d / "t.pdf", c.bytes);
    EXPECT_EQ(file_end_state(d / "t.pdf", "pdf"), c.expected) << c.what;
  }
}

TEST(WholeFile, FormatsWithoutEndsAreNotJudged) {
  TempDir d;
  write_file(d / "a.txt", "words");
  write_file(d / "b", "");
  // A text file and a name with no extension have no end to check.
  EXPECT_EQ(file_end_state(d / "a.txt", "txt"), FileEnd::Unknown);
  EXPECT_EQ(file_end_state(d / "b", ""), FileEnd::Unknown);
  // Whatever the format, a file that is not there is not whole.
  EXPECT_EQ(file_end_state(d / "missing.txt", "txt"), FileEnd::Cut);
}

}  // namespace velk

namespace velk {

// Inputs are judged by content, whatever their names, and only by what their
// format lets a reader tell: every container and animated picture the media
// tools read, whole, then cut part way into a packet, a frame or a box.
TEST(WholeFile, InputsCutShortAreToldByTheirOwnMarks) {
  TempDir d;
  const std::string lavfi_av =
      " -f lavfi -i testsrc2=size=96x64:rate=10:duration=2 -f lavfi -i sine=frequency=440:duration=2 ";
  const std::string lavfi_a = " -f lavfi -i sine=frequency=440:duration=2 ";
  const std::string lavfi_v = " -f lavfi -i testsrc2=size=96x64:rate=10:duration=2 ";
  // A file name and the ffmpeg arguments after -y: inputs, codecs, and a muxer where the extension
  // alone would not choose it, as with apng or m2ts mode.
  const std::pair<const char*, std::string> made[] = {
      {"a.ogg", lavfi_a + "-c:a libvorbis"},
      {"b.opus", lavfi_a + "-c:a libopus"},
      {"c.ogv", lavfi_av + "-c:v libtheora -c:a libvorbis"},
      {"d.wmv", lavfi_av + "-c:v wmv2 -c:a wmav2"},
      {"e.wma", lavfi_a + "-c:a wmav2"},
      {"f.gif", lavfi_v},
      {"g.png", lavfi_v + "-f apng"},
      {"h.mxf", " -f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                "-c:v mpeg2video -c:a pcm_s16le -ar 48000"},
      {"i.ts", lavfi_av + "-c:v libx264 -c:a aac"},
      {"j.m2ts", lavfi_av + "-c:v libx264 -c:a aac -f mpegts -mpegts_m2ts_mode 1"},
      {"k.aac", lavfi_a + "-c:a aac"},
      {"l.mp3", lavfi_a + "-c:a libmp3lame -write_xing 0"},
      {"m.mp3", lavfi_a + "-c:a libmp3lame"},
      {"n.mp4", lavfi_av + "-c:v libx264 -c:a aac -movflags +faststart"},
      {"o.mkv", lavfi_av + "-c:v libx264 -c:a aac"},
      {"p.avif", lavfi_v + "-frames:v 5 -c:v libaom-av1 -cpu-used 8 -f avif"},
      {"q.mpg", lavfi_av + "-c:v mpeg2video -c:a mp2"},
      {"r.vob", lavfi_av + "-c:v mpeg2video -c:a ac3 -f vob"},
      {"t.ac3", lavfi_a + "-c:a ac3"},
      {"s.dv", " -f lavfi -i testsrc2=size=720x576:rate=25:duration=1 -c:v dvvideo -pix_fmt yuv420p"},
      {"u.wav", lavfi_a},
      {"v.wav", lavfi_a + "-rf64 always"},
      {"w.avi", lavfi_av + "-c:v mpeg4 -c:a libmp3lame"},
      {"x.flv", lavfi_av + "-c:v flv -c:a libmp3lame -ar 44100"},
      {"y.flac", lavfi_a + "-c:a flac"},
      {"z.aiff", lavfi_a},
  };
  // All files are written before any is judged.
  for (const auto& [name, args] : made) sh(ffmpeg() + " -v error -y" + args + " " + shell_quote((d / name).string()));
  for (const auto& [name, args] : made) {
    const fs::path whole = d / name;
    // A whole file need only not read as Cut; Unknown passes too.
    EXPECT_NE(input_end_state(whole), FileEnd::Cut) << name;
    const std::string bytes = read_file(whole);
    for (size_t tenths : {5, 9}) {
      // Five bytes on: a cut that falls between packets leaves no mark.
      const size_t cut = bytes.size() * tenths / 10 + 5;
      // A different name: the content tells the family.
      write_file(d / "cut", bytes.substr(0, cut));
      EXPECT_EQ(input_end_state(d / "cut"), FileEnd::Cut) << name << " cut to " << cut << " of " << bytes.size();
      // The same bytes judged in memory must also read as Cut.
      EXPECT_EQ(input_end_state(std::string_view(bytes).substr(0, cut)), FileEnd::Cut) << name;
    }
  }

  // What ordinary files carry past their format's end, or leave open, is
  // no cut: a GIF with bytes after its trailer or none after a whole last
  // frame, tags after MPEG audio, a chained Ogg, Matroska written to a pipe,
  // a fragmented MP4.
  const std::string gif = read_file(d / "f.gif");
  const std::string mp3 = read_file(d / "l.mp3");
  const std::string ogg = read_file(d / "a.ogg");
  sh(ffmpeg() + " -v error" + lavfi_av + "-c:v libx264 -f matroska - > " + shell_quote((d / "piped.mkv").string()));
  sh(ffmpeg() + " -v error -y" + lavfi_av + "-c:v libx264 -c:a aac -movflags frag_keyframe+empty_moov " +
     shell_quote((d / "frag.mp4").string()));
  const std::string flac = read_file(d / "y.flac");
  std::string wav_counting_its_header = read_file(d / "u.wav");
  // Byte 4 is the low byte of the little-endian RIFF size; adding 8 makes that size also count the
  // eight-byte chunk header.
  wav_counting_its_header[4] = char(uint8_t(wav_counting_its_header[4]) + 8);
  for (const char* piped : {"wav", "aiff", "flac"})
    sh(ffmpeg() + " -v error" + lavfi_a + "-f " + piped + " - > " + shell_quote((d / "piped").string() + piped));
  const std::pair<const char*, std::string> ordinary[] = {
      {"wav written to a pipe", read_file(d / "pipedwav")},
      {"aiff written to a pipe", read_file(d / "pipedaiff")},
      {"flac written to a pipe", read_file(d / "pipedflac")},
      {"wav whose size counts its header", wav_counting_its_header},
      {"wav, padding after its form", read_file(d / "u.wav") + std::string(7, '\0')},
      {"flac, ID3v2 before it", "ID3\x03" + std::string(5, '\0') + "\x0A" + std::string(10, '\0') + flac},
      {"flac, ID3v1 tag", flac + "TAG" + std::string(125, ' ')},
      {"flac, APE tag", flac + "APETAGEX" + std::string(4, '\0') + "\x20" + std::string(19, '\0')},
      {"gif, bytes after the trailer", gif + "\r\n padding"},
      {"gif, no trailer", gif.substr(0, gif.size() - 1)},
      {"mp3, ID3v1 tag", mp3 + "TAG" + std::string(125, ' ')},
      {"mp3, APE tag", mp3 + "APETAGEX" + std::string(24, '\0')},
      {"chained ogg", ogg + ogg},
      {"piped mkv", read_file(d / "piped.mkv")},
      {"fragmented mp4", read_file(d / "frag.mp4")},
  };
  // Judged in memory only; any result but Cut passes.
  for (const auto& [what, bytes] : ordinary) EXPECT_NE(input_end_state(std::string_view(bytes)), FileEnd::Cut) << what;
}

}  // namespace velk
