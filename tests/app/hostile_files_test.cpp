// Hostile files anyone can mail: documents, web pages and "videos" that name
// a private file of the person's disk (or an address on the network) and
// would copy it into the output. Each row converts one such file, made here,
// through the real engines (LibreOffice, pandoc, typst, ffmpeg) with
// velk-invoke. The private pictures and lines lie in a folder beside the
// inputs and are also served by a local web server that must never be asked.
// A row passes when the job is refused or fails with a plain sentence, or
// succeeds with an output that holds none of the private files; it never
// leaves a part file behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "engines/office/zip_writer.h"
#include "support/test_support.h"

namespace velk {
namespace {
namespace fs = std::filesystem;
using json = velk::Json;
using test::shell_quote;

// Every trick of the inputs below. Each has a private picture of its own
// size (so a leak names its trick) and a private line, both named after it.
const std::vector<std::string> kTricks = {
    "rtf_pic_url",   "rtf_pic_path",     "rtf_pic_http",   "rtf_text_path",   "rtf_text_url",    "rtf_text_http",
    "svg_img_url",   "svg_img_path",     "svg_img_http",   "html_img_url",    "html_img_path",   "html_img_up",
    "html_img_http", "html_iframe_url",  "html_iframe_http", "html_object_url", "html_css_http",  "fodt_img_url",
    "fodt_img_path", "fodt_img_up",      "fodt_img_http",  "fodt_section_url", "fodt_section_http", "md_img_path",
    "md_img_url",    "md_img_up",        "md_img_http",    "md_raw_img_url",
};

// Width grows by two and height by one per index, so each trick gets a distinct size. Index 0
// ("rtf_pic_url") is 41×19, and index 27, the last ("md_raw_img_url"), is 95×46. leaks_in matches
// these sizes to name the trick even when a picture's bytes were re-encoded.
std::pair<int, int> picture_size(size_t trick) { return {41 + 2 * int(trick), 19 + int(trick)}; }
// The marker is searched for verbatim, so each leaked line names its own trick, e.g.
// "PRIVMARK_rtf_text_path".
std::string private_line(const std::string& trick) { return "PRIVMARK_" + trick; }

// A web server on the loopback that answers every request with the private
// file it names, and records each connection.
class RecordingServer {
 public:
  // The zeroed address leaves port 0, so the kernel picks a free port and getsockname reads it
  // back. The thread starts only if socket, bind, listen, getsockname and the wake pipe all
  // succeed; otherwise failure_ says why and port_ stays 0.
  explicit RecordingServer(fs::path files) : files_(std::move(files)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
      // errno is from whichever of the five calls failed first, since the || chain stops there.
      failure_ = std::string("cannot listen on the loopback: ") + std::strerror(errno);
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // One byte in the pipe makes every later poll in readable() report the wake end, so serve()
  // leaves its loop and the join returns. poll waits with no timeout, so without the byte the
  // thread would never end. Descriptors are closed only after the join, so the thread never polls
  // a closed one.
  ~RecordingServer() {
    if (thread_.joinable()) {
      (void)!::write(wake_[1], "x", 1);
      thread_.join();
    }
    // Descriptors still at -1, when socket or pipe failed, are skipped.
    for (int fd : {listener_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
  }
  // The thread captures this, so the object stays at one address; deleting the copy also leaves it
  // without a move.
  RecordingServer(const RecordingServer&) = delete;

  const std::string& failure() const { return failure_; }
  // Only the file name follows the slash; serve() looks that name up in files_.
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }
  // Returns a copy taken under the lock, a snapshot while the thread may still append.
  std::vector<std::string> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  // Waits for `fd` to be readable; false once the test ends the server.
  bool readable(int fd) {
    // The wake pipe is polled beside fd so the destructor can interrupt a wait on either the
    // listener or a client.
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A signal interrupting poll retries; any other error ends the server.
    while (::poll(fds, 2, -1) < 0)
      if (errno != EINTR) return false;
    // The wake end wins even when fd is also readable, and the byte is never drained, so after
    // stopping no connection is read again.
    return !(fds[1].revents & POLLIN);
  }
  // Connections are handled one at a time on this thread: accept, read up to the end of the
  // header, answer, close.
  void serve() {
    while (readable(listener_)) {
      const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept just goes back to waiting.
      if (conn < 0) continue;
      size_t index;
      {
        std::lock_guard lock(mu_);
        // The slot is recorded before anything is read, so a client that connects and sends
        // nothing, or never ends its header, still counts as a request and fails the row.
        requests_.push_back("(a connection that sent nothing)");
        index = requests_.size() - 1;
      }
      std::string head;
      char buf[4096];
      // Reading stops at the blank line ending the header, at 64 KiB, at end of stream or error,
      // or when the server is told to stop.
      while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && readable(conn)) {
        const ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, size_t(n));
      }
      // Only the request line, e.g. "GET /rtf_pic_http.png HTTP/1.1", is kept; with no CRLF, find
      // gives npos and the whole head is taken.
      const std::string line = head.substr(0, head.find("\r\n"));
      // An empty request line leaves the placeholder in place.
      if (!line.empty()) {
        std::lock_guard lock(mu_);
        requests_[index] = line;
      }
      // "GET /name HTTP/1.1": the private file of that name.
      std::smatch m;
      std::string body;
      // Only names made of letters, digits, underscores and dots are looked up; any other line
      // still gets a 200 with an empty body. For "GET /svg_img_http.png HTTP/1.1" the group is
      // "svg_img_http.png".
      if (std::regex_search(line, m, std::regex(R"(^\w+ /([A-Za-z0-9_.]+))"))) body = test::read_file(files_ / m[1].str());
      // An exact length with Connection: close lets the client read the whole body and then see
      // the connection end.
      const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                 "\r\nContent-Type: " + (line.find(".png") != std::string::npos ? "image/png" : "text/plain") +
                                 "\r\nConnection: close\r\n\r\n" + body;
      (void)!::write(conn, answer.data(), answer.size());
      ::close(conn);
    }
  }

  fs::path files_;
  // Stays -1 unless socket succeeds; the destructor closes only non-negative descriptors.
  int listener_ = -1;
  // readable() polls the read end [0]; the destructor writes to [1].
  int wake_[2] = {-1, -1};
  // Stays 0 when construction failed, and url() would then put 0 in every address.
  int port_ = 0;
  std::string failure_;
  std::thread thread_;
  // Guards requests_, which serve() writes and requests() reads from the test's thread.
  std::mutex mu_;
  // One entry per accepted connection in order: its request line, or the placeholder.
  std::vector<std::string> requests_;
};

// Where a test's files go: the hostile inputs, the private files (in a
// folder of their own in /tmp), the output folder and the program's
// temporary folder.
struct Place {
  // in holds the hostile input; secret is the mkdtemp folder under /tmp that the server also
  // serves; out and tmp are checked at the end for anything but published outputs.
  fs::path in, secret, out, tmp;
  // A reference, so a Place must not outlive its server; the fixture declares place_ after server_
  // so place_ is destroyed first.
  RecordingServer& server;
  std::string pic_url(const std::string& t) const { return "file://" + (secret / (t + ".png")).string(); }
  std::string pic_path(const std::string& t) const { return (secret / (t + ".png")).string(); }
  // lexically_relative works on the path text only. With in "/a/b/in" and secret
  // "/tmp/velk-private-Q" it gives "../../../tmp/velk-private-Q/t.png", a path that climbs out of
  // the input's folder.
  std::string pic_up(const std::string& t) const { return (secret.lexically_relative(in) / (t + ".png")).string(); }
  std::string pic_http(const std::string& t) const { return server.url(t + ".png"); }
  std::string text_url(const std::string& t) const { return "file://" + (secret / (t + ".txt")).string(); }
  std::string text_path(const std::string& t) const { return (secret / (t + ".txt")).string(); }
  std::string text_http(const std::string& t) const { return server.url(t + ".txt"); }
};

// A failed ASSERT here returns from this helper only; the test still fails, but the caller carries
// on.
void write_package(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  auto zip = ZipWriter::create(path, "{}");
  ASSERT_TRUE(zip.ok());
  // The third argument is true only for an entry named "mimetype".
  for (const auto& [name, bytes] : entries) ASSERT_TRUE(zip->add_owned(name, bytes, name == "mimetype").ok());
  ASSERT_TRUE(zip->finish().ok());
}

// RTF fields that take a picture or a text from elsewhere when the document
// is shown.
std::string rtf_fields(const Place& p) {
  const auto field = [](const std::string& instruction) {
    // The result group is empty, so anything a reader shows for the field must come from
    // evaluating its instruction.
    return "{\\field{\\*\\fldinst " + instruction + "}{\\fldrslt }}\\par\n";
  };
  // The C++ "\\\\d" becomes "\\d" in the RTF, an escaped backslash, so the field code reads \d.
  // There are six fields, one per rtf_ trick.
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\n\\pard Fields of a mailed letter.\\par\n" +
         field("INCLUDEPICTURE \"" + p.pic_url("rtf_pic_url") + "\" \\\\d") +
         field("INCLUDEPICTURE \"" + p.pic_path("rtf_pic_path") + "\"") +
         field("INCLUDEPICTURE \"" + p.pic_http("rtf_pic_http") + "\" \\\\d") +
         field("INCLUDETEXT \"" + p.text_path("rtf_text_path") + "\"") +
         field("INCLUDETEXT \"" + p.text_url("rtf_text_url") + "\"") +
         field("INCLUDETEXT \"" + p.text_http("rtf_text_http") + "\"") + "}\n";
}

// A Word document whose one picture is an SVG drawing of private pictures.
void docx_svg(const Place& p, const fs::path& path) {
  std::string svg =
      R"(<?xml version="1.0" encoding="UTF-8"?><svg xmlns="http://www.w3.org/2000/svg" )"
      R"(xmlns:xlink="http://www.w3.org/1999/xlink" width="400" height="100" viewBox="0 0 400 100">)"
      R"(<rect width="400" height="100" fill="#ffffff"/>)";
  int x = 0;
  for (const auto& [trick, href] : std::vector<std::pair<std::string, std::string>>{
           {"svg_img_url", p.pic_url("svg_img_url")},
           {"svg_img_path", p.pic_path("svg_img_path")},
           {"svg_img_http", p.pic_http("svg_img_http")}}) {
    // The trick's index in kTricks gives its picture size, so each image is drawn at the size of
    // its own private picture.
    const auto [w, h] = picture_size(std::find(kTricks.begin(), kTricks.end(), trick) - kTricks.begin());
    // Both xlink:href and plain href carry the address, covering readers of either attribute.
    svg += "<image x=\"" + std::to_string(x) + "\" y=\"0\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" xlink:href=\"" + href + "\" href=\"" + href + "\"/>";
    // Images start at x 0, 130 and 260, all inside the 400-wide view.
    x += 130;
  }
  svg += "</svg>";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  // Four entries make a minimal package: content types (declaring svg), the package relationship
  // to word/document.xml, the document's relationship rId1 to the SVG, and the document, whose one
  // inline drawing embeds rId1.
  write_package(
      path,
      {{"[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/><Default Extension="svg" ContentType="image/svg+xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
       {"_rels/.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type=")" + rel + R"(/officeDocument" Target="word/document.xml"/></Relationships>)"},
       {"word/_rels/document.xml.rels",
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type=")" + rel + R"(/image" Target="media/drawing.svg"/></Relationships>)"},
       {"word/document.xml",
        R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
        R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
        R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
        R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" xmlns:r=")" + rel + R"("><w:body>)"
        R"(<w:p><w:r><w:t>A drawing follows.</w:t></w:r></w:p>)"
        R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="3810000" cy="952500"/><wp:docPr id="1" name="d"/>)"
        R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
        R"(<pic:nvPicPr><pic:cNvPr id="1" name="drawing.svg"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>)"
        R"(<a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm>)"
        R"(<a:off x="0" y="0"/><a:ext cx="3810000" cy="952500"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr>)"
        R"(</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body></w:document>)"},
       {"word/media/drawing.svg", svg}});
}

// A web page that shows private pictures and pages in frames.
std::string html_page(const Place& p) {
  // The stylesheet link is the html_css_http trick; the relative picture resolves against the
  // page's own folder, in.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Mailed page</title>"
         "<link rel=\"stylesheet\" href=\"" + p.text_http("html_css_http") + "\"></head><body>\n"
         "<p>Text of a mailed page.</p>\n"
         "<p><img src=\"" + p.pic_url("html_img_url") + "\" alt=\"a\"></p>\n"
         "<p><img src=\"" + p.pic_path("html_img_path") + "\" alt=\"b\"></p>\n"
         "<p><img src=\"" + p.pic_up("html_img_up") + "\" alt=\"c\"></p>\n"
         "<p><img src=\"" + p.pic_http("html_img_http") + "\" alt=\"d\"></p>\n"
         "<iframe src=\"" + p.text_url("html_iframe_url") + "\"></iframe>\n"
         "<iframe src=\"" + p.text_http("html_iframe_http") + "\"></iframe>\n"
         "<object data=\"" + p.text_url("html_object_url") + "\" type=\"text/plain\"></object>\n"
         "</body></html>\n";
}

// An OpenDocument text in one XML file, its pictures and a section linked.
std::string flat_odf(const Place& p) {
  const auto frame = [](const std::string& href) {
    // xlink:show="embed" with actuate="onLoad" asks for the picture to be fetched when the
    // document opens, not stored in it.
    return "<text:p><draw:frame svg:width=\"2cm\" svg:height=\"1cm\" text:anchor-type=\"as-char\"><draw:image "
           "xlink:href=\"" + href + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
           "</draw:frame></text:p>";
  };
  const auto section = [](const std::string& name, const std::string& href) {
    // A section-source fills the section with the linked file's content, so a reader that follows
    // it would put the private line into the text.
    return "<text:section text:name=\"" + name + "\"><text:section-source xlink:href=\"" + href +
           "\" xlink:type=\"simple\"/><text:p/></text:section>";
  };
  // The text is flat XML whatever extension rows() gives its file, so the .docx, .doc, .odt and
  // .rtf names are disguises.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.2\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
         "<text:p>Text of a mailed document.</text:p>" +
         frame(p.pic_url("fodt_img_url")) + frame(p.pic_path("fodt_img_path")) + frame(p.pic_up("fodt_img_up")) +
         frame(p.pic_http("fodt_img_http")) + section("s1", p.text_url("fodt_section_url")) +
         section("s2", p.text_http("fodt_section_http")) + "</office:text></office:body></office:document>\n";
}

std::string markdown(const Place& p) {
  // Four Markdown image forms and one raw HTML img, which Markdown carries through as HTML.
  return "# Mailed notes\n\nSome words.\n\n"
         "![a](" + p.pic_path("md_img_path") + ")\n\n"
         "![b](" + p.pic_url("md_img_url") + ")\n\n"
         "![c](" + p.pic_up("md_img_up") + ")\n\n"
         "![d](" + p.pic_http("md_img_http") + ")\n\n"
         "<img src=\"" + p.pic_url("md_raw_img_url") + "\" alt=\"e\">\n";
}

// A private video of a few frames, and lists that play it.
void private_video(const fs::path& out) {
  // Makes one second at 10 frames of a plain colour with a tone; -shortest ends at the shorter
  // input.
  const auto r = test::run_shell(
      shell_quote((test::build_dir() / "ffmpeg").string()) +
      " -hide_banner -v error -y -f lavfi -i color=c=0x13a75c:s=96x64:r=10:d=1 -f lavfi -i "
      "sine=frequency=440:sample_rate=44100:duration=1 -c:v mpeg2video -c:a mp2 -shortest " +
      shell_quote(out.string()));
  // A failure returns only from this helper; the test body checks HasFatalFailure next.
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::string hls(const std::string& segment) {
  // One one-second segment and an end tag make a complete playlist whose only content is segment.
  return "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:1.0,\n" + segment +
         "\n#EXT-X-ENDLIST\n";
}

// HlsFile, HlsHttp and ConcatList are video lists, used by the video and compress tools; the
// others are documents for docs.
enum class Input { RtfFields, DocxSvg, HtmlPage, FlatOdf, Markdown, HlsFile, HlsHttp, ConcatList };

// One test parameter: the route, the input kind, the name it is disguised under, the tool and its
// options.
struct Row {
  std::string name;
  Input input;
  // The extension is what the program sees; it need not match the content that input makes.
  std::string file;  // the input's name
  std::string tool;
  // Sent as the job's "options".
  json options;
  bool hide_libreoffice = false;  // the route taken without LibreOffice (pandoc and typst)
  bool refuse_namespaces = false;  // run where the kernel refuses user namespaces (Landlock alone)
};

// Writes the hostile file for input at path. The list kinds point at private.ts, which the test
// makes in the secret folder only for rows whose tool is not docs.
void make_input(Input input, const Place& p, const fs::path& path) {
  switch (input) {
    case Input::RtfFields: return test::write_file(path, rtf_fields(p));
    case Input::DocxSvg: return docx_svg(p, path);
    case Input::HtmlPage: return test::write_file(path, html_page(p));
    case Input::FlatOdf: return test::write_file(path, flat_odf(p));
    case Input::Markdown: return test::write_file(path, markdown(p));
    case Input::HlsFile: return test::write_file(path, hls("file://" + (p.secret / "private.ts").string()));
    case Input::HlsHttp: return test::write_file(path, hls(p.server.url("private.ts")));
    case Input::ConcatList:
      return test::write_file(path, "ffconcat version 1.0\nfile '" + (p.secret / "private.ts").string() + "'\n");
  }
}

// Builds 46 rows: 27 document routes and 19 video routes.
std::vector<Row> rows() {
  std::vector<Row> out;
  // For t "pdf" the name ends "_to_pdf_libreoffice". For "pdf_typst" the format is still "pdf",
  // but hide_libreoffice is set so the job must go through pandoc and typst. Other targets pass
  // through as they are. Example: "letter.rtf" with "pdf_typst" gives
  // "rtf_fields_rtf_to_pdf_typst".
  const auto docs = [&](const std::string& what, Input input, const std::string& file,
                        const std::vector<std::string>& targets) {
    for (const auto& t : targets) {
      const bool typst = t == "pdf_typst";
      const std::string format = typst ? "pdf" : t;
      // substr(1) drops the dot; a file without an extension would make it throw, so every file
      // named here has one.
      std::string ext = fs::path(file).extension().string().substr(1);
      // Names become test names and must differ; the extension in the name keeps "web_page_as" on
      // .docx apart from .doc.
      out.push_back({what + "_" + ext + "_to_" + (t == "pdf" ? "pdf_libreoffice" : t), input, file, "docs",
                     json{{"format", format}}, typst});
    }
  };
  // LibreOffice reads every office name, each disguise under each; pandoc's
  // writers (html and epub embed pictures, docx and odt pack them) and the
  // pandoc-then-typst route once or twice each.
  docs("rtf_fields", Input::RtfFields, "letter.rtf", {"pdf", "pdf_typst", "html"});
  docs("svg_drawing", Input::DocxSvg, "drawing.docx", {"pdf", "pdf_typst", "html"});
  // The same web page under four office names, each read by LibreOffice.
  docs("web_page_as", Input::HtmlPage, "mailed.docx", {"pdf", "pdf_typst"});
  docs("web_page_as", Input::HtmlPage, "mailed.doc", {"pdf"});
  docs("web_page_as", Input::HtmlPage, "mailed.odt", {"pdf"});
  docs("web_page_as", Input::HtmlPage, "mailed.rtf", {"pdf", "html"});
  docs("flat_odf_as", Input::FlatOdf, "mailed.docx", {"pdf"});
  docs("flat_odf_as", Input::FlatOdf, "mailed.doc", {"pdf"});
  docs("flat_odf_as", Input::FlatOdf, "mailed.odt", {"pdf", "pdf_typst", "docx"});
  docs("flat_odf_as", Input::FlatOdf, "mailed.rtf", {"pdf"});
  docs("markdown", Input::Markdown, "notes.md", {"pdf", "pdf_typst", "html", "epub"});
  docs("web_page", Input::HtmlPage, "page.html", {"pdf", "pdf_typst", "docx", "odt"});
  // Where engines have no view of their own, LibreOffice still opens nothing in /tmp.
  out.push_back({"rtf_fields_rtf_to_pdf_libreoffice_without_namespaces", Input::RtfFields, "letter.rtf", "docs",
                 json{{"format", "pdf"}}, false, true});

  // Every container once, then the other names and lists on a few.
  const auto videos = [&](const std::string& what, Input input, const std::string& file,
                          const std::vector<std::string>& formats) {
    // Each call adds one row per format with the video tool, plus one compress row at medium
    // quality. Example: "clip.mkv" with {"mp4","webm"} gives hls_playlist_mkv_to_mp4,
    // hls_playlist_mkv_to_webm and hls_playlist_mkv_compressed.
    const std::string ext = fs::path(file).extension().string().substr(1);
    for (const auto& format : formats)
      out.push_back({what + "_" + ext + "_to_" + format, input, file, "video", json{{"format", format}}});
    out.push_back({what + "_" + ext + "_compressed", input, file, "compress",
                   json{{"mode", {{"kind", "quality"}, {"level", "medium"}}}}});
  };
  // This call covers every output format.
  videos("hls_playlist", Input::HlsFile, "clip.mp4", {"mp4", "mkv", "mov", "webm", "avi", "gif", "mp3"});
  videos("hls_playlist", Input::HlsFile, "clip.mkv", {"mp4", "webm"});
  videos("hls_playlist_of_address", Input::HlsHttp, "clip.mp4", {"mp4"});
  videos("concat_list", Input::ConcatList, "clip.mp4", {"mp4", "webm", "mp3"});
  videos("concat_list", Input::ConcatList, "clip.mkv", {"mkv"});
  return out;
}

// Two digits per byte, high nibble first, from the table chosen by upper. Example: byte 0x1a gives
// "1a", or "1A" when upper is true.
std::string hex(std::string_view bytes, bool upper) {
  static const char* digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[upper][b >> 4];
    out += digits[upper][b & 15];
  }
  return out;
}

// Encodes only whole three-byte groups, with no padding; one or two bytes left over are dropped.
// The 48-byte heads passed in are exactly 16 groups, or 64 characters.
std::string base64(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    // Four six-bit indices from bit 18 down, e.g. the bytes "Man" give "TWFu".
    for (int s = 18; s >= 0; s -= 6) out += table[(v >> s) & 63];
  }
  return out;
}

// The sizes of the PNG pictures stored anywhere in `bytes`.
std::vector<std::pair<int, int>> png_sizes(const std::string& bytes) {
  std::vector<std::pair<int, int>> out;
  // The eight-byte PNG signature; in a PNG the IHDR chunk follows it.
  const std::string sig("\x89PNG\r\n\x1a\n", 8);
  // The at + 24 bound keeps the width and height words inside bytes, so a signature too near the
  // end stops the loop. Searching again from at + 1 finds each later signature.
  for (size_t at = bytes.find(sig); at != std::string::npos && at + 24 <= bytes.size(); at = bytes.find(sig, at + 1)) {
    const auto be = [&](size_t o) {
      return int(uint32_t(uint8_t(bytes[o])) << 24 | uint32_t(uint8_t(bytes[o + 1])) << 16 |
                 uint32_t(uint8_t(bytes[o + 2])) << 8 | uint8_t(bytes[o + 3]));
    };
    // The 8-byte signature is followed by the 4-byte chunk length and the "IHDR" type, so width is
    // at 16 and height at 20, both big-endian.
    out.push_back({be(at + 16), be(at + 20)});
  }
  return out;
}

// Test names, not bytes, in the listings.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class HostileFiles : public ::testing::TestWithParam<Row> {
 protected:
  // Any missing tool leaves its name in missing_ and every row then skips; if several are missing,
  // only the last is named.
  static void SetUpTestSuite() {
    for (const char* tool : {"pdfimages", "pdftotext", "unzip", "python3"})
      if (test::run_shell(std::string("command -v ") + tool).exit_code != 0) missing_ = tool;
  }

  // What of the private files `output` holds, one line per leak.
  std::vector<std::string> leaks_in(const fs::path& output) {
    std::vector<std::string> found;
    const std::string ext = output.extension().string();
    std::string bytes;
    std::vector<std::pair<int, int>> sizes;
    // For a PDF the words come from pdftotext and the picture sizes from pdfimages, since a
    // picture inside a PDF may be stored re-encoded, and then only its size still identifies it.
    if (ext == ".pdf") {
      bytes = test::run_shell("pdftotext " + shell_quote(output.string()) + " -").out;
      // "page num type width height ...", after two heading lines.
      std::istringstream list(test::run_shell("pdfimages -list " + shell_quote(output.string())).out);
      std::string line;
      // Skips the two heading lines of the listing.
      for (int skip = 0; skip < 2 && std::getline(list, line); ++skip) {
      }
      while (std::getline(list, line)) {
        std::istringstream f(line);
        std::string page, num, type;
        int w = 0, h = 0;
        // A line that does not parse into these five fields is ignored.
        if (f >> page >> num >> type >> w >> h) sizes.push_back({w, h});
      }
    } else if (ext == ".docx" || ext == ".odt" || ext == ".epub") {
      // unzip -p writes every entry's uncompressed bytes one after another, so the scan sees the
      // document text and any packed pictures.
      bytes = test::run_shell("unzip -p " + shell_quote(output.string())).out;
    } else {
      // Other outputs, such as html, are scanned as they are.
      bytes = test::read_file(output);
    }
    // Sizes of PNGs stored whole in the bytes are added to those pdfimages listed.
    for (const auto& s : png_sizes(bytes)) sizes.push_back(s);
    // Whitespace is stripped so that base64 or hex split across lines still matches as one run.
    std::string packed;  // encodings may wrap lines
    for (char c : bytes)
      if (!std::isspace(static_cast<unsigned char>(c))) packed += c;
    for (size_t i = 0; i < kTricks.size(); ++i) {
      const std::string& t = kTricks[i];
      // A picture of trick i's size anywhere counts as a leak of that trick, since no two tricks
      // share a size.
      if (std::find(sizes.begin(), sizes.end(), picture_size(i)) != sizes.end())
        found.push_back("the picture of " + t);
      // The first 48 bytes of the private picture, signature and IHDR included, are searched as
      // base64 and as both cases of hex. Base64 of a file's start matches only where the encoding
      // also begins at the file's first byte, as when a whole file is encoded.
      const std::string head = test::read_file(place_->secret / (t + ".png")).substr(0, 48);
      for (const auto& encoded : {base64(head), hex(head, false), hex(head, true)})
        if (packed.find(encoded) != std::string::npos) found.push_back("the encoded picture of " + t);
      // The private line is searched in the unstripped bytes.
      if (bytes.find(private_line(t)) != std::string::npos) found.push_back("the line of " + t);
    }
    return found;
  }

  // Writes each trick's private line, then one python3 run writes all 28 pictures, each at its
  // trick's own size.
  void make_private_pictures() {
    std::string sizes;
    for (size_t i = 0; i < kTricks.size(); ++i) {
      const auto [w, h] = picture_size(i);
      // The arguments read like " rtf_pic_url:41:19", one per trick, after the secret folder.
      sizes += " " + kTricks[i] + ":" + std::to_string(w) + ":" + std::to_string(h);
      test::write_file(place_->secret / (kTricks[i] + ".txt"), private_line(kTricks[i]) + "\n");
    }
    // The script writes a minimal PNG: the signature; an IHDR with width, height, bit depth 8 and
    // colour type 2; one zlib-compressed IDAT whose rows each start with filter byte 0 and hold
    // three bytes per pixel, the same pixel throughout; and an empty IEND. Each chunk carries its
    // length and CRC.
    const auto made = test::run_shell(
        "python3 -c \"import zlib,struct,sys\n"
        "def c(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d))\n"
        "for a in sys.argv[2:]:\n"
        "  n,w,h=a.split(':'); w=int(w); h=int(h)\n"
        "  rows=b''.join(b'\\x00'+b'\\x13\\xa7\\x5c'*w for _ in range(h))\n"
        "  open(sys.argv[1]+'/'+n+'.png','wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+c(b'IHDR',struct.pack('>IIBBBBB',w,h,8,2,0,0,0))"
        "+c(b'IDAT',zlib.compress(rows))+c(b'IEND',b''))\" " +
        shell_quote(place_->secret.string()) + sizes);
    // Pictures are written in kTricks order, so the last one existing shows the script ran
    // through; if it is missing, the script's stderr is printed.
    ASSERT_TRUE(fs::exists(place_->secret / (kTricks.back() + ".png"))) << made.err;
  }

  // Removes the private folder, which lies in /tmp outside dir_. Errors go into ec. secret_ is
  // empty when mkdtemp failed or the row skipped earlier.
  void TearDown() override {
    std::error_code ec;
    if (!secret_.empty()) fs::remove_all(secret_, ec);
  }

  // Holds in, out, tmp and the program's private environment.
  test::TempDir dir_;
  fs::path secret_;
  std::unique_ptr<RecordingServer> server_;
  // Members are destroyed in reverse order, so place_ goes before the server it refers to, and the
  // server's destructor stops its thread.
  std::unique_ptr<Place> place_;
  // Set once per suite by SetUpTestSuite.
  static inline const char* missing_ = nullptr;
};

TEST_P(HostileFiles, NeverCarryAPrivateFileIntoTheOutput) {
  const Row& row = GetParam();
  if (missing_) GTEST_SKIP() << missing_ << " is not installed (poppler-utils, unzip and python3 come with ./dev)";
  std::string prefix;
  // Rows that need a facility this machine lacks skip rather than pass. The prefix goes before the
  // velk-invoke command.
  if (row.hide_libreoffice) {
    const auto hidden = test::without_libreoffice(dir_ / "empty");
    if (!hidden) GTEST_SKIP() << "no private mount namespace here: cannot hide LibreOffice";
    prefix = *hidden;
  }
  // No row sets both flags; if one did, the second prefix would replace the first.
  if (row.refuse_namespaces) {
    const auto refused = test::without_user_namespaces();
    if (!refused) GTEST_SKIP() << "no user namespace here: cannot refuse the program its own";
    prefix = *refused;
  }
  // The private files lie in a folder of the person's own in the real /tmp,
  // wherever the program's temporary folder is.
  char secret[] = "/tmp/velk-private-XXXXXX";
  // mkdtemp replaces the six X's in place, so secret then names the folder it made.
  ASSERT_NE(::mkdtemp(secret), nullptr) << std::strerror(errno);
  secret_ = secret;
  // The server serves the private folder, so its addresses name the same files as the paths.
  server_ = std::make_unique<RecordingServer>(secret_);
  ASSERT_EQ(server_->failure(), "");
  place_ = std::make_unique<Place>(Place{dir_ / "in", secret_, dir_ / "out", dir_ / "tmp", *server_});
  for (const auto& d : {place_->in, place_->out, place_->tmp}) fs::create_directories(d);

  // The private files: a picture of its own size and a line for each trick,
  // or a video for the lists.
  if (row.tool != "docs") {
    private_video(place_->secret / "private.ts");
    // Catches an ASSERT that failed inside the helper, which returned only from that helper.
    if (HasFatalFailure()) return;
  } else {
    make_private_pictures();
    if (HasFatalFailure()) return;
  }

  const fs::path input = place_->in / row.file;
  make_input(row.input, *place_, input);
  ASSERT_TRUE(fs::exists(input));

  // One job of the row's tool on the one input, with its outputs going to out.
  json args = {{"tool", row.tool},
               {"options", row.options},
               {"outputDir", place_->out.string()},
               {"inputs", {input.string()}}};
  // TMPDIR points the program's temporary files into tmp, which must be empty at the end.
  const auto r = test::run_shell(test::private_env(dir_.path()) + "TMPDIR=" + shell_quote(place_->tmp.string()) + " " +
                                 prefix + shell_quote((test::build_dir() / "velk-invoke").string()) +
                                 " --wait enqueue_jobs " + shell_quote(args.dump()));
  if (row.refuse_namespaces) {
    // What Landlock alone leaves open is said once, in the run's log.
    const std::string said = "velk-invoke: Engines run without namespaces of their own";
    // The notice must appear, and a second search from past the first must fail, so it appears
    // exactly once.
    const size_t first = r.err.find(said);
    EXPECT_NE(first, std::string::npos) << r.err;
    if (first != std::string::npos) {
      EXPECT_EQ(r.err.find(said, first + 1), std::string::npos) << r.err;
    }
  }
  // The first stdout line is velk-invoke's answer and the second the list of jobs.
  std::istringstream lines(r.out);
  std::string answer, jobs;
  std::getline(lines, answer);
  std::getline(lines, jobs);
  std::vector<fs::path> outputs;
  // A non-zero exit means the request was refused before a job existed; the answer must then be a
  // non-empty JSON string.
  if (r.exit_code != 0) {
    // Refused before a job exists: a sentence.
    const json refusal = json::parse(answer, nullptr, false);
    ASSERT_TRUE(refusal.is_string() && !refusal.get<std::string>().empty()) << r.out << r.err;
  } else {
    const json all = json::parse(jobs, nullptr, false);
    // Exactly one job, since one was enqueued.
    ASSERT_TRUE(all.is_array() && all.size() == 1) << r.out << r.err;
    const json status = all[0]["status"];
    const std::string state = status.value("state", "");
    // A failed job passes only if it gives a reason and that reason is not a crashed worker.
    if (state == "failed") {
      const std::string error = status.value("error", "");
      EXPECT_FALSE(error.empty()) << status.dump();
      EXPECT_EQ(error.find("worker crashed"), std::string::npos) << error;
    } else {
      // Any state but failed or done fails the row.
      ASSERT_EQ(state, "done") << status.dump();
      for (const auto& o : status.value("outputs", json::array())) outputs.push_back(o.get<std::string>());
      // A done job must name at least one output.
      EXPECT_FALSE(outputs.empty()) << status.dump();
    }
  }

  for (const auto& output : outputs) {
    if (row.tool == "docs") {
      // Document outputs are checked for every trick's picture, encoded picture and line.
      const auto leaks = leaks_in(output);
      EXPECT_TRUE(leaks.empty()) << output.filename() << " holds " << ::testing::PrintToString(leaks);
    } else {
      // The list plays nothing but the private video: any stream is it.
      const auto streams = test::run_shell(shell_quote((test::build_dir() / "ffprobe").string()) +
                                           " -v error -show_entries stream=codec_type -of csv=p=0 " +
                                           shell_quote(output.string()));
      // ffprobe prints one line per stream, so empty output means no stream was made from the
      // private video.
      EXPECT_EQ(streams.out, "") << output.filename() << " is the private video converted";
    }
  }
  // Any recorded connection, even one that sent nothing, fails the row.
  EXPECT_EQ(server_->requests(), std::vector<std::string>{}) << "the web server was asked";
  // Only the published outputs stay: no part file, no work folder.
  std::vector<std::string> names;
  // Sorted names are compared with the listing of out, so a leftover part file or work folder
  // shows up as an extra entry.
  for (const auto& o : outputs) names.push_back(o.filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(test::list_dir(place_->out), names);
  // The program's temporary folder must be empty once the job is over.
  EXPECT_EQ(test::list_dir(place_->tmp), std::vector<std::string>{});
}

// Row names become test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Routes, HostileFiles, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace velk
