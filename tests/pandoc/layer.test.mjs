// The pandoc layer's own parts (tools/engines/pandoc): the command line it
// takes and the request it makes of pandoc's "convert" entry.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { addPictures, convertOptions, parseArgs } from "../../tools/engines/pandoc/pandoc.mjs";

test("the typst command line becomes one request over the input's base name", () => {
  const opts = parseArgs(["-f", "docx", "-t", "typst", "--standalone", "--sandbox", "--extract-media=media",
    "-V", "papersize=a4", "--resource-path=/in", "-o", "/w/doc.typ", "/in/report.docx"]);
  assert.deepEqual(convertOptions(opts, "report.docx"), {
    from: "docx", to: "typst", "input-files": ["./report.docx"], "output-file": "pandoc-output",
    standalone: true, sandbox: true, "extract-media": "media", variables: { papersize: "a4" }, "resource-path": ["."],
  });
  assert.equal(opts.output, "/w/doc.typ");
  // The output never takes the input's name inside the in-memory folder.
  assert.equal(convertOptions(opts, "pandoc-output")["output-file"], "pandoc-output-1");
});

test("html embeds its resources; nothing else is asked for", () => {
  const opts = parseArgs(["-f", "markdown", "-t", "html", "--standalone", "--sandbox", "--embed-resources", "-o", "o.html", "a.md"]);
  const req = convertOptions(opts, "a.md");
  assert.equal(req["embed-resources"], true);
  assert.equal(req["extract-media"], undefined);
  assert.equal(req.variables, undefined);
});

test("a command line it cannot run is refused", () => {
  for (const argv of [
    ["-t", "docx", "-o", "o", "a.md"],
    ["-f", "markdown", "-t", "docx", "a.md"],
    ["-f", "markdown", "-t", "docx", "-o", "o", "a.md", "b.md"],
    ["-f", "markdown", "-t", "docx", "-o", "o", "--lua-filter=x.lua", "a.md"],
    ["-f", "docx", "-t", "typst", "--extract-media=/tmp/m", "-o", "o", "a.docx"],
    ["-f", "docx", "-t", "typst", "--extract-media=../m", "-o", "o", "a.docx"],
    ["-f", "docx", "-t", "typst", "-V", "novalue", "-o", "o", "a.docx"],
  ])
    assert.throws(() => parseArgs(argv), undefined, argv.join(" "));
});

test("the pictures named beside the input go in at their places, and pandoc's sandbox gives way to the folder", () => {
  const dir = mkdtempSync(join(tmpdir(), "layer-"));
  try {
    mkdirSync(join(dir, "notes", "img"), { recursive: true });
    writeFileSync(join(dir, "notes", "fig.png"), "fig");
    writeFileSync(join(dir, "notes", "img", "a b.png"), "sub");
    writeFileSync(join(dir, "outside.png"), "outside");
    const root = new Map([["notes.md", "input"]]);
    const names = ["fig.png", "img/a b.png", "../outside.png", "/etc/passwd", "missing.png", "notes.md"];
    assert.equal(addPictures(root, join(dir, "notes"), names), 2);
    assert.deepEqual([...root.keys()], ["notes.md", "fig.png", "img"]);
    assert.equal(new TextDecoder().decode(root.get("img").contents.get("a b.png").data), "sub");
    assert.equal(root.get("notes.md"), "input");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const opts = parseArgs(["-f", "markdown", "-t", "docx", "--sandbox", "--resource-path=/in", "-o", "o", "a.md"]);
  assert.equal(convertOptions(opts, "a.md").sandbox, true);
  assert.equal(convertOptions(opts, "a.md", true).sandbox, undefined);
});
