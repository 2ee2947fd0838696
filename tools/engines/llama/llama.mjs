// The "llama" engine: runs one prompt through a local GGUF model on the CPU
// with node-llama-cpp's prebuilt libraries, and prints only the answer.
//
//   llama -m MODEL -f PROMPT_FILE -n MAX_TOKENS -c CONTEXT -t THREADS
//         --temp T --top-p P --repeat-penalty R -no-cnv --no-display-prompt --no-warmup
//
// The prompt file is tokenized with special tokens, so the chat layout's
// markers become control tokens. Standard output holds the generated text,
// then " [end of text]" when the model ended on its own (nothing more when it
// stopped at -n). Any failure: one line "error: ..." on standard error, exit 1.
// The error line never quotes the prompt: the caller shows it to the user.
import { readFile } from "node:fs/promises";

const VALUE_OPTIONS = {
  "-m": "model",
  "-f": "promptFile",
  "-n": "maxTokens",
  "-c": "contextSize",
  "-t": "threads",
  "--temp": "temperature",
  "--top-p": "topP",
  "--repeat-penalty": "repeatPenalty",
};
const FLAG_OPTIONS = new Set(["-no-cnv", "--no-display-prompt", "--no-warmup"]);
// llama.cpp's command line looks this far back for repeated tokens.
const REPEAT_LAST_N = 64;

class UsageError extends Error {}

function parseArgs(argv) {
  const raw = {};
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (FLAG_OPTIONS.has(arg)) continue;
    const key = VALUE_OPTIONS[arg];
    if (!key) throw new UsageError(`unknown argument ${JSON.stringify(arg)}`);
    if (i + 1 >= argv.length) throw new UsageError(`${arg} needs a value`);
    raw[key] = argv[++i];
  }
  for (const key of ["model", "promptFile", "maxTokens", "contextSize"])
    if (raw[key] === undefined) throw new UsageError(`missing ${Object.keys(VALUE_OPTIONS).find((k) => VALUE_OPTIONS[k] === key)}`);
  const integer = (name, text, min) => {
    if (!/^[0-9]+$/.test(text) || Number(text) < min) throw new UsageError(`${name} must be a whole number of at least ${min}`);
    return Number(text);
  };
  const number = (name, text) => {
    const v = Number(text);
    if (text.trim() === "" || !Number.isFinite(v) || v < 0) throw new UsageError(`${name} must be a number`);
    return v;
  };
  return {
    model: raw.model,
    promptFile: raw.promptFile,
    maxTokens: integer("-n", raw.maxTokens, 1),
    contextSize: integer("-c", raw.contextSize, 1),
    threads: raw.threads === undefined ? 4 : integer("-t", raw.threads, 1),
    temperature: raw.temperature === undefined ? 0.8 : number("--temp", raw.temperature),
    topP: raw.topP === undefined ? 0.95 : number("--top-p", raw.topP),
    repeatPenalty: raw.repeatPenalty === undefined ? 1.0 : number("--repeat-penalty", raw.repeatPenalty),
  };
}

// The first line of an error, without the prompt: our own messages never
// hold it, and those of the libraries are about files and memory.
function errorLine(err) {
  const text = err instanceof Error ? err.message : String(err);
  return (text.split("\n").find((l) => l.trim() !== "") ?? "unknown failure").trim();
}

async function main() {
  if (Number(process.versions.node.split(".")[0]) < 20) throw new Error(`Node.js 20 or later is needed (this is ${process.version})`);
  const opts = parseArgs(process.argv.slice(2));
  let prompt;
  try {
    prompt = await readFile(opts.promptFile, "utf8");
  } catch (err) {
    throw new Error(`cannot read the prompt file (${err.code ?? "unknown error"})`);
  }

  const { getLlama, LlamaLogLevel } = await import("node-llama-cpp");
  // CPU only, from the prebuilt libraries as installed: never build, never download.
  const llama = await getLlama({
    gpu: false,
    build: "never",
    usePrebuiltBinaries: true,
    skipDownload: true,
    progressLogs: false,
    logLevel: LlamaLogLevel.disabled,
    logger: () => {},
    maxThreads: opts.threads,
  });
  let model;
  try {
    model = await llama.loadModel({ modelPath: opts.model, gpuLayers: 0 });
  } catch (err) {
    throw new Error(`cannot load the model: ${errorLine(err)}`);
  }
  const tokens = model.tokenize(prompt, true);
  if (tokens.length === 0) throw new Error("the prompt is empty");
  if (tokens.length + opts.maxTokens > opts.contextSize)
    throw new Error(
      `the prompt (${tokens.length} tokens) and the answer (${opts.maxTokens} tokens) do not fit the context of ${opts.contextSize} tokens`,
    );
  const context = await model.createContext({
    contextSize: opts.contextSize,
    threads: opts.threads,
    batchSize: Math.min(512, opts.contextSize),
  });
  const sequence = context.getSequence();

  const history = tokens.slice(-REPEAT_LAST_N);
  const answer = [];
  let ended = false;
  for await (const token of sequence.evaluate(tokens, {
    temperature: opts.temperature,
    topP: opts.topP,
    repeatPenalty: { punishTokens: () => history, penalty: opts.repeatPenalty, maxPunishTokens: REPEAT_LAST_N },
    yieldEogToken: true,
  })) {
    if (model.isEogToken(token)) {
      ended = true;
      break;
    }
    answer.push(token);
    history.push(token);
    if (history.length > REPEAT_LAST_N) history.shift();
    if (answer.length >= opts.maxTokens) break;
  }
  const text = model.detokenize(answer) + (ended ? " [end of text]" : "");
  await new Promise((resolve, reject) => process.stdout.write(text, (err) => (err ? reject(err) : resolve())));
  await context.dispose();
  await model.dispose();
  await llama.dispose();
}

main().then(
  () => process.exit(0),
  (err) => {
    process.stderr.write(`error: ${errorLine(err)}\n`);
    process.exit(1);
  },
);
