#pragma once
// A stand-in for soffice in tests that need the conversion around LibreOffice
// but not LibreOffice itself (it takes 4-5 seconds a run): a script named
// "soffice" that writes "<stem>.<target extension>" into --outdir, and logs
// its arguments one per line into "<script>.log".
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace velk::test {

enum class StandIn {
  Converts,      // writes the output file, exits 0
  WritesNothing, // exits 0 without output, as soffice does on a file it cannot read
  Fails,         // prints an error and exits 1
  Hangs,         // names itself in "<script>.pid" and sleeps
  Killed,        // leaves a temporary file in $TMPDIR, warns about Java, and is killed
  Grows,         // a helper fills 96 MB and holds it, as soffice does on a file too large for it
};

inline std::filesystem::path soffice_stand_in(const std::filesystem::path& folder, StandIn mode) {
  std::filesystem::create_directories(folder);
  allow_stand_in_writes(folder);
  const auto script = folder / "soffice";
  std::string body =
      "#!/bin/sh\n"
      ": > \"$0.log\"\n"
      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$0.log\"; done\n"
      "out=; target=; input=\n"
      "while [ $# -gt 0 ]; do\n"
      "  case \"$1\" in\n"
      "    --outdir) out=$2; shift ;;\n"
      "    --convert-to) target=$2; shift ;;\n"
      "    -*) ;;\n"
      "    *) input=$1 ;;\n"
      "  esac\n"
      "  shift\n"
      "done\n";
  switch (mode) {
    case StandIn::Converts:
      body +=
          "name=$(basename \"$input\"); mkdir -p \"$out\"\n"
          // A whole file of the target's format (the program publishes no
          // other), carrying "converted <name>" as a comment.
          "python3 - \"$out/${name%.*}.${target%%:*}\" \"converted $name\" <<'EOF'\n"
          "import struct, sys\n"
          "path, text = sys.argv[1], (sys.argv[2] + '\\n').encode()\n"
          "ext = path.rsplit('.', 1)[-1]\n"
          "if ext == 'pdf':\n"
          "    head = b'%PDF-1.4\\n%' + text\n"
          "    obj = len(head)\n"
          "    head += b'1 0 obj\\n<< /Font << >> >>\\nendobj\\n'\n"
          "    text = head + b'xref\\n0 2\\n0000000000 65535 f \\n%010d 00000 n \\ntrailer\\n<< /Size 2 >>\\n' \\\n"
          "        b'startxref\\n%d\\n%%%%EOF\\n' % (obj, len(head))\n"
          // A text document of one line on page one, as LibreOffice's PDF
          // import lays out its pages.
          "elif ext == 'odt':\n"
          "    import zipfile\n"
          "    with zipfile.ZipFile(path, 'w') as z:\n"
          "        z.writestr('mimetype', 'application/vnd.oasis.opendocument.text')\n"
          "        z.writestr('content.xml', '<office:document-content xmlns:office=\"o\" xmlns:text=\"t\" '\n"
          "            'xmlns:draw=\"d\"><office:body><office:text><draw:frame text:anchor-type=\"page\" '\n"
          "            'text:anchor-page-number=\"1\"><draw:text-box><text:p>line</text:p></draw:text-box>'\n"
          "            '</draw:frame></office:text></office:body></office:document-content>')\n"
          "        z.writestr('styles.xml', '<office:document-styles xmlns:office=\"o\"/>')\n"
          "        z.comment = text\n"
          "    sys.exit(0)\n"
          "elif ext in ('docx', 'xlsx', 'ods', 'pptx', 'epub'):\n"
          "    text = b'PK\\x05\\x06' + bytes(16) + struct.pack('<H', len(text)) + text\n"
          "elif ext == 'rtf':\n"
          "    text = b'{\\\\rtf1 ' + text + b'}\\n'\n"
          "open(path, 'wb').write(text)\n"
          "EOF\n";
      break;
    case StandIn::WritesNothing: body += "echo 'Error: source file could not be loaded'\n"; break;
    case StandIn::Fails: body += "echo 'soffice: cannot open display' >&2\nexit 1\n"; break;
    case StandIn::Hangs: body += "echo \"" + std::string(kNamespaceWord) + " $$\" > \"$0.pid\"\nexec sleep 120\n"; break;
    case StandIn::Killed:
      body +=
          ": > \"${TMPDIR:-/tmp}/lu$$.tmp\"\n"
          "echo 'Warning: failed to launch javaldx - java may not function correctly' >&2\n"
          + std::string(kKilledOutright);
      break;
    case StandIn::Grows:
      body += "python3 -c \"import signal; b = b'x' * (96 << 20); signal.pause()\"\n";
      break;
  }
  write_file(script, body);
  ::chmod(script.c_str(), 0755);
  return script;
}

}  // namespace velk::test
