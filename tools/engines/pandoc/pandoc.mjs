// The "pandoc" engine: pandoc compiled to WebAssembly (the pinned pandoc-wasm
// package), run once per call through its "convert" entry over an in-memory
// file system.
//
//   pandoc -f READER -t WRITER [--standalone] [--sandbox] [--embed-resources]
//          [--extract-media=DIR] [-V KEY=VALUE]... [--resource-path=DIR]
//          -o OUTPUT INPUT
//
// The input is read from disk and put in under its base name, with the
// pictures that VELK_PANDOC_PICTURES names (one path relative to the
// --resource-path folder a line; the only other files the engine may read); the
// output is written to OUTPUT, and pictures extracted with --extract-media
// land in DIR relative to the working folder. Pandoc's warnings and errors go to standard
// error; an error exits 1. An empty output is written as an empty file.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Directory, File, OpenFile, PreopenDirectory, WASI } from "@bjorn3/browser_wasi_shim";

class UsageError extends Error {}

const VALUE_FLAGS = { "-f": "from", "--from": "from", "-t": "to", "--to": "to", "-o": "output", "--output": "output" };

export function parseArgs(argv) {
  const opts = { variables: {}, inputs: [] };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const eq = arg.indexOf("=");
    const name = arg.startsWith("--") && eq > 0 ? arg.slice(0, eq) : arg;
    const inline = arg.startsWith("--") && eq > 0 ? arg.slice(eq + 1) : undefined;
    const value = () => {
      if (inline !== undefined) return inline;
      if (i + 1 >= argv.length) throw new UsageError(`${arg} needs a value`);
      return argv[++i];
    };
    if (VALUE_FLAGS[name]) opts[VALUE_FLAGS[name]] = value();
    else if (name === "--standalone" || name === "-s") opts.standalone = true;
    else if (name === "--sandbox") opts.sandbox = true;
    else if (name === "--embed-resources") opts.embedResources = true;
    else if (name === "--extract-media") opts.extractMedia = value();
    else if (name === "--resource-path") opts.resourcePath = value();
    else if (name === "-V" || name === "--variable") {
      const pair = value();
      const at = pair.indexOf("=");
      if (at <= 0) throw new UsageError(`-V needs KEY=VALUE, not ${JSON.stringify(pair)}`);
      opts.variables[pair.slice(0, at)] = pair.slice(at + 1);
    } else if (arg.startsWith("-") && arg !== "-") throw new UsageError(`unknown option ${arg}`);
    else opts.inputs.push(arg);
  }
  if (!opts.from || !opts.to) throw new UsageError("-f and -t are required");
  if (!opts.output) throw new UsageError("-o is required");
  if (opts.inputs.length !== 1) throw new UsageError("expected one input file");
  if (opts.extractMedia !== undefined && (opts.extractMedia.startsWith("/") || opts.extractMedia.split("/").includes("..")))
    throw new UsageError("--extract-media must name a folder inside the working folder");
  return opts;
}

// The output's name inside the in-memory file system, never the input's.
function memoryOutputName(inputName) {
  return inputName === "pandoc-output" ? "pandoc-output-1" : "pandoc-output";
}

// What pandoc's "convert" entry reads: the options of a defaults file. The
// input is named "./NAME", so a name such as "http:x.md" or "file:z.md" is
// read as the file, never fetched as an address.
export function convertOptions(opts, inputName, picturesBeside = false) {
  const options = {
    from: opts.from,
    to: opts.to,
    "input-files": [`./${inputName}`],
    "output-file": memoryOutputName(inputName),
  };
  if (opts.standalone) options.standalone = true;
  // pandoc's own sandbox keeps out even the pictures put in beside the input;
  // the in-memory folder, which holds the input and those pictures alone, is
  // the sandbox then.
  if (opts.sandbox && !picturesBeside) options.sandbox = true;
  if (opts.embedResources) options["embed-resources"] = true;
  if (opts.extractMedia !== undefined) options["extract-media"] = opts.extractMedia;
  if (Object.keys(opts.variables).length) options.variables = opts.variables;
  // Linked files are read from the in-memory folder alone.
  if (opts.resourcePath !== undefined) options["resource-path"] = ["."];
  return options;
}

// Puts the pictures `names` (relative to `folder`) into the in-memory
// folder at the same places; a name that leaves the folder, is taken, or
// cannot be read is left out. How many were put in.
export function addPictures(root, folder, names) {
  let added = 0;
  for (const name of names) {
    const parts = name.split("/").filter((p) => p !== "" && p !== ".");
    if (!parts.length || name.startsWith("/") || parts.includes("..")) continue;
    let data;
    try {
      data = readFileSync(join(folder, ...parts));
    } catch {
      continue;
    }
    let dir = root;
    for (const part of parts.slice(0, -1)) {
      let next = dir.get(part);
      if (next === undefined) {
        next = new Directory(new Map());
        dir.set(part, next);
      }
      if (!(next instanceof Directory)) {
        dir = null;
        break;
      }
      dir = next.contents;
    }
    const last = parts[parts.length - 1];
    if (!dir || dir.has(last)) continue;
    dir.set(last, new File(data, { readonly: true }));
    added++;
  }
  return added;
}

function writeCString(instance, text) {
  const bytes = new TextEncoder().encode(text);
  const ptr = instance.exports.malloc(bytes.length + 1);
  const mem = new Uint8Array(instance.exports.memory.buffer, ptr, bytes.length + 1);
  mem.set(bytes);
  mem[bytes.length] = 0;
  return { ptr, length: bytes.length };
}

async function instantiate(root) {
  // Installed beside this program once its digest was checked.
  const wasmPath = join(dirname(fileURLToPath(import.meta.url)), "pandoc.wasm");
  const args = ["pandoc.wasm"];
  const fds = [
    new OpenFile(new File(new Uint8Array(), { readonly: true })),
    new OpenFile(new File(new Uint8Array())),
    new OpenFile(new File(new Uint8Array())),
    new PreopenDirectory("/", root),
  ];
  const wasi = new WASI(args, [], fds, { debug: false });
  const { instance } = await WebAssembly.instantiate(readFileSync(wasmPath), {
    wasi_snapshot_preview1: wasi.wasiImport,
  });
  wasi.initialize(instance);
  instance.exports.__wasm_call_ctors();
  const view = () => new DataView(instance.exports.memory.buffer);
  const argcPtr = instance.exports.malloc(4);
  view().setUint32(argcPtr, args.length, true);
  const argv = instance.exports.malloc(4 * (args.length + 1));
  args.forEach((a, i) => view().setUint32(argv + 4 * i, writeCString(instance, a).ptr, true));
  view().setUint32(argv + 4 * args.length, 0, true);
  const argvPtr = instance.exports.malloc(4);
  view().setUint32(argvPtr, argv, true);
  instance.exports.hs_init_with_rtsopts(argcPtr, argvPtr);
  return instance;
}

// Every file pandoc made under `dir` (extracted pictures), as relative paths.
function collectFiles(dir, prefix, out) {
  for (const [name, entry] of dir.contents.entries()) {
    const path = prefix ? `${prefix}/${name}` : name;
    if (entry instanceof Directory) collectFiles(entry, path, out);
    else out.push([path, entry.data]);
  }
}

// pandoc's command line prints warnings and leaves its notes (INFO) out.
function warningLine(w) {
  if (typeof w === "string") return w;
  if (!w || (w.verbosity && w.verbosity !== "WARNING")) return null;
  const text = typeof w.pretty === "string" ? w.pretty : typeof w.type === "string" ? w.type : JSON.stringify(w);
  return text.replace(/\s*\n\s*/g, " ");
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const inputPath = resolve(opts.inputs[0]);
  const inputName = basename(inputPath);
  let input;
  try {
    input = readFileSync(inputPath);
  } catch (e) {
    throw new Error(`cannot read ${inputPath}: ${e.code ?? e.message}`);
  }
  const root = new Map();
  const stdout = new File(new Uint8Array());
  const stderr = new File(new Uint8Array());
  const warnings = new File(new Uint8Array());
  const outName = memoryOutputName(inputName);
  const output = new File(new Uint8Array());
  root.set("stdin", new File(new Uint8Array(), { readonly: true }));
  root.set("stdout", stdout);
  root.set("stderr", stderr);
  root.set("warnings", warnings);
  root.set(inputName, new File(input, { readonly: true }));
  root.set(outName, output);
  const named = (process.env.VELK_PANDOC_PICTURES ?? "").split("\n").filter(Boolean);
  const pictures = opts.resourcePath !== undefined ? addPictures(root, resolve(opts.resourcePath), named) : 0;
  const instance = await instantiate(root);
  const request = writeCString(instance, JSON.stringify(convertOptions(opts, inputName, pictures > 0)));
  instance.exports.convert(request.ptr, request.length);

  const decoder = new TextDecoder("utf-8", { fatal: false });
  let list = [];
  try {
    const raw = decoder.decode(warnings.data);
    if (raw.trim()) list = JSON.parse(raw);
  } catch {
    list = [];
  }
  for (const w of list) {
    const line = warningLine(w);
    if (line) process.stderr.write(`[WARNING] ${line}\n`);
  }
  const errText = decoder.decode(stderr.data).trim();
  const result = root.get(outName);
  if (errText) {
    process.stderr.write(`${errText}\n`);
    process.exit(1);
  }
  // An empty output is a success: pandoc reads some documents (a lone
  // horizontal line, fields, hidden text) as holding nothing it can write.
  // Its failures are the error text above.
  if (!(result instanceof File)) {
    process.stderr.write("ERROR: pandoc wrote no output\n");
    process.exit(1);
  }
  const outPath = resolve(opts.output);
  writeFileSync(outPath, result.data);
  if (opts.extractMedia !== undefined) {
    const media = root.get(opts.extractMedia.replace(/\/+$/, "").split("/")[0]);
    if (media instanceof Directory) {
      const files = [];
      collectFiles(media, opts.extractMedia.replace(/\/+$/, "").split("/")[0], files);
      for (const [rel, data] of files) {
        const target = resolve(rel);
        mkdirSync(dirname(target), { recursive: true });
        writeFileSync(target, data);
      }
    }
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((err) => {
    const text = err instanceof Error ? err.message : String(err);
    process.stderr.write(`ERROR: ${text.split("\n")[0]}\n`);
    process.exit(1);
  });
}
