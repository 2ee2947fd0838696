#!/usr/bin/env node
// The "typst" engine beside the program: Typst compiled in-process through
// the typst.ts native addon installed next to this file.
//
//   typst compile [--pdf-standard STD] [--root DIR] [--font-path DIR]... IN OUT
//
// File reads of the document are confined to the root (default: IN's folder).
// Each diagnostic is one "error: ..." line on stderr, and the exit code is 1.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

function fail(message) {
  process.stderr.write(`error: ${String(message).replace(/\s*\n\s*/g, ' ')}\n`);
  process.exit(1);
}

function parseArgs(argv) {
  if (argv[0] !== 'compile') fail('usage: typst compile [--pdf-standard STD] [--root DIR] [--font-path DIR]... IN OUT');
  const opts = { standard: undefined, root: undefined, fontPaths: [], files: [] };
  for (let i = 1; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) fail(`missing value for ${a}`);
      return argv[++i];
    };
    if (a === '--pdf-standard') opts.standard = value();
    else if (a === '--root') opts.root = value();
    else if (a === '--font-path') opts.fontPaths.push(value());
    else if (a.startsWith('--')) fail(`unknown option ${a}`);
    else opts.files.push(a);
  }
  if (opts.files.length !== 2) fail('expected an input and an output file');
  return opts;
}

function diagnosticText(d) {
  if (typeof d === 'string') return d;
  if (d && typeof d.message === 'string') {
    const where = d.path ? `${d.path}${d.range ? `:${d.range}` : ''}: ` : '';
    return where + d.message;
  }
  return JSON.stringify(d);
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  const input = path.resolve(opts.files[0]);
  const output = path.resolve(opts.files[1]);
  const root = path.resolve(opts.root ?? path.dirname(input));

  let addon;
  try {
    addon = require(path.join(__dirname, 'typst-ts-node-compiler.node'));
  } catch (e) {
    fail(`the Typst engine could not be loaded: ${e.message}`);
  }

  let pdf;
  try {
    const args = { workspace: root };
    if (opts.fontPaths.length) args.fontArgs = [{ fontPaths: opts.fontPaths.map((p) => path.resolve(p)) }];
    const compiler = addon.NodeCompiler.create(args);
    const result = compiler.compile({ mainFilePath: input });
    const diagnostics = result.takeDiagnostics();
    const doc = result.result;
    if (!doc || result.hasError()) {
      const list = diagnostics ? diagnostics.shortDiagnostics : [];
      if (!list.length) fail('compilation failed');
      for (const d of list) process.stderr.write(`error: ${diagnosticText(d).replace(/\s*\n\s*/g, ' ')}\n`);
      process.exit(1);
    }
    pdf = compiler.pdf(doc, opts.standard ? { pdfStandard: opts.standard } : {});
  } catch (e) {
    // Export errors arrive as one debug dump of diagnostics: keep their messages.
    const text = String(e && e.message ? e.message : e);
    const messages = [...text.matchAll(/message: "((?:[^"\\]|\\.)*)"/g)].map((m) => m[1].replace(/\\(.)/g, '$1'));
    if (!messages.length) fail(text);
    for (const m of messages) process.stderr.write(`error: ${m.replace(/\s*\n\s*/g, ' ')}\n`);
    process.exit(1);
  }
  try {
    fs.writeFileSync(output, pdf);
  } catch (e) {
    fail(e.message);
  }
}

main();
