#!/usr/bin/env node
// Writes a tiny speech model with random weights in whisper.cpp's ggml
// format, for tests and benchmarks: the real loader and the real decoder run
// on it (about 9 MB), it only transcribes nonsense.
//
//   node tiny-model.mjs OUT [--bytes N]
//
// --bytes N makes the file exactly N bytes long (the size the model store
// checks) by lengthening the end-of-text entry of the vocabulary, which is
// never written out as text; the loader refuses any byte after the last tensor.
import { closeSync, openSync, renameSync, rmSync, writeSync } from 'node:fs';

const usage = 'usage: tiny-model.mjs OUT [--bytes N]';

function parseArgs(argv) {
  let out = null;
  let bytes = null;
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--bytes') {
      const v = argv[++i];
      if (v === undefined || !/^[0-9]+$/.test(v)) throw new Error(usage);
      bytes = Number(v);
    } else if (out === null && !argv[i].startsWith('-')) {
      out = argv[i];
    } else {
      throw new Error(usage);
    }
  }
  if (out === null) throw new Error(usage);
  return { out, bytes };
}

const GGML_MAGIC = 0x67676d6c;
const F32 = 0;
const F16 = 1;

// Sizes of a multilingual model (its vocabulary, 30 s windows, 80 mel bands)
// with a very small state.
const hp = {
  n_vocab: 51865,
  n_audio_ctx: 1500,
  n_audio_state: 64,
  n_audio_head: 2,
  n_audio_layer: 4,
  n_text_ctx: 448,
  n_text_state: 64,
  n_text_head: 2,
  n_text_layer: 4,
  n_mels: 80,
  ftype: 1, // matrices and convolution kernels in F16
};
const N_FFT = 201;
// Ordinary tokens in the file; 50257 is the end-of-text token of a
// multilingual vocabulary, the loader names the special tokens after it.
const N_WORDS = 50257;
const EOT_TEXT = '<|endoftext|>';

// A fixed seed: the same file every time.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = rng(20240611);

// Words of two or three syllables; most start with a blank, as whisper's do.
const syllables = ['ka', 'lo', 'mi', 'ne', 'ru', 'ta', 'so', 'vi', 'den', 'mar', 'pol', 'sun', 'tor', 'wen'];
function word(i) {
  if (i === 220) return ' ';
  let w = '';
  let n = i;
  for (let k = 0; k < 2 + (i % 2); ++k) {
    w += syllables[n % syllables.length];
    n = Math.floor(n / syllables.length);
  }
  return i % 3 === 0 ? w : ' ' + w;
}

function f32Array(count, scale, offset = 0) {
  const a = new Float32Array(count);
  for (let i = 0; i < count; ++i) a[i] = offset + (random() * 2 - 1) * scale;
  return Buffer.from(a.buffer);
}

// IEEE half precision from a float (round to nearest, no NaN or infinity needed).
const scratch = new Float32Array(1);
const scratchBits = new Uint32Array(scratch.buffer);
function toHalf(v) {
  scratch[0] = v;
  const x = scratchBits[0];
  const sign = (x >>> 16) & 0x8000;
  let exp = ((x >>> 23) & 0xff) - 127 + 15;
  let mant = x & 0x7fffff;
  if (exp <= 0) {
    if (exp < -10) return sign;
    mant = (mant | 0x800000) >>> (1 - exp);
    return sign | ((mant + 0x1000) >>> 13);
  }
  if (exp >= 31) return sign | 0x7bff;
  const h = sign | (exp << 10) | (mant >>> 13);
  return (mant & 0x1000) ? h + 1 : h;
}

function f16Array(count, scale) {
  const a = new Uint16Array(count);
  for (let i = 0; i < count; ++i) a[i] = toHalf((random() * 2 - 1) * scale);
  return Buffer.from(a.buffer);
}

function i32(...values) {
  return Buffer.from(new Int32Array(values).buffer);
}

// One tensor: dims (ggml order, fastest first), name, type and its data.
function tensor(name, dims, type, kind = 'weight') {
  const count = dims.reduce((a, b) => a * b, 1);
  const nameBytes = Buffer.from(name, 'utf8');
  let data;
  if (type === F16) data = f16Array(count, 0.08);
  else if (kind === 'norm') data = f32Array(count, 0.02, 1);
  else if (kind === 'bias') data = f32Array(count, 0.01);
  else data = f32Array(count, 0.08);
  return Buffer.concat([i32(dims.length, nameBytes.length, type), i32(...dims), nameBytes, data]);
}

function tensors() {
  const s = hp.n_audio_state;
  const t = hp.n_text_state;
  const out = [];
  out.push(tensor('encoder.positional_embedding', [s, hp.n_audio_ctx], F32));
  out.push(tensor('encoder.conv1.weight', [3, hp.n_mels, s], F16));
  out.push(tensor('encoder.conv1.bias', [1, s], F32, 'bias'));
  out.push(tensor('encoder.conv2.weight', [3, s, s], F16));
  out.push(tensor('encoder.conv2.bias', [1, s], F32, 'bias'));
  out.push(tensor('encoder.ln_post.weight', [s], F32, 'norm'));
  out.push(tensor('encoder.ln_post.bias', [s], F32, 'bias'));
  const block = (prefix, n, cross) => {
    const b = [];
    b.push(tensor(`${prefix}.mlp_ln.weight`, [n], F32, 'norm'));
    b.push(tensor(`${prefix}.mlp_ln.bias`, [n], F32, 'bias'));
    b.push(tensor(`${prefix}.mlp.0.weight`, [n, 4 * n], F16));
    b.push(tensor(`${prefix}.mlp.0.bias`, [4 * n], F32, 'bias'));
    b.push(tensor(`${prefix}.mlp.2.weight`, [4 * n, n], F16));
    b.push(tensor(`${prefix}.mlp.2.bias`, [n], F32, 'bias'));
    for (const attn of cross ? ['attn', 'cross_attn'] : ['attn']) {
      b.push(tensor(`${prefix}.${attn}_ln.weight`, [n], F32, 'norm'));
      b.push(tensor(`${prefix}.${attn}_ln.bias`, [n], F32, 'bias'));
      b.push(tensor(`${prefix}.${attn}.query.weight`, [n, n], F16));
      b.push(tensor(`${prefix}.${attn}.query.bias`, [n], F32, 'bias'));
      b.push(tensor(`${prefix}.${attn}.key.weight`, [n, n], F16));
      b.push(tensor(`${prefix}.${attn}.value.weight`, [n, n], F16));
      b.push(tensor(`${prefix}.${attn}.value.bias`, [n], F32, 'bias'));
      b.push(tensor(`${prefix}.${attn}.out.weight`, [n, n], F16));
      b.push(tensor(`${prefix}.${attn}.out.bias`, [n], F32, 'bias'));
    }
    return b;
  };
  for (let i = 0; i < hp.n_audio_layer; ++i) out.push(...block(`encoder.blocks.${i}`, s, false));
  out.push(tensor('decoder.positional_embedding', [t, hp.n_text_ctx], F32));
  out.push(tensor('decoder.token_embedding.weight', [t, hp.n_vocab], F16));
  out.push(tensor('decoder.ln.weight', [t], F32, 'norm'));
  out.push(tensor('decoder.ln.bias', [t], F32, 'bias'));
  for (let i = 0; i < hp.n_text_layer; ++i) out.push(...block(`decoder.blocks.${i}`, t, true));
  return out;
}

function main() {
  const { out, bytes } = parseArgs(process.argv.slice(2));
  const head = Buffer.concat([
    Buffer.from(new Uint32Array([GGML_MAGIC]).buffer),
    i32(hp.n_vocab, hp.n_audio_ctx, hp.n_audio_state, hp.n_audio_head, hp.n_audio_layer, hp.n_text_ctx,
        hp.n_text_state, hp.n_text_head, hp.n_text_layer, hp.n_mels, hp.ftype),
    i32(hp.n_mels, N_FFT),
    // Mel filters: small non-negative weights.
    f32Array(hp.n_mels * N_FFT, 0.025, 0.025),
  ]);
  const words = [i32(N_WORDS + 1)];
  for (let i = 0; i < N_WORDS; ++i) {
    const w = Buffer.from(word(i), 'utf8');
    words.push(i32(w.length), w);
  }
  const body = tensors();
  const fixed = head.length + words.reduce((a, b) => a + b.length, 0) + 4 +
                body.reduce((a, b) => a + b.length, 0);
  let eotLength = Buffer.byteLength(EOT_TEXT);
  if (bytes !== null) {
    const pad = bytes - fixed;
    if (pad < eotLength) throw new Error(`--bytes must be at least ${fixed + eotLength}`);
    if (pad > 0xffffffff) throw new Error('--bytes is too large');
    eotLength = pad;
  }

  // Written beside OUT and renamed at the end: a killed run leaves no half model.
  const part = `${out}.part`;
  const fd = openSync(part, 'w');
  try {
    writeSync(fd, head);
    for (const w of words) writeSync(fd, w);
    writeSync(fd, i32(eotLength));
    const eot = Buffer.from(EOT_TEXT, 'utf8');
    writeSync(fd, eot);
    // The padding: blanks, in pieces so memory stays small.
    const chunk = Buffer.alloc(1 << 20, 0x20);
    for (let left = eotLength - eot.length; left > 0; left -= chunk.length)
      writeSync(fd, left >= chunk.length ? chunk : chunk.subarray(0, left));
    for (const t of body) writeSync(fd, t);
  } catch (e) {
    closeSync(fd);
    rmSync(part, { force: true });
    throw e;
  }
  closeSync(fd);
  renameSync(part, out);
}

try {
  main();
} catch (e) {
  process.stderr.write(`error: ${e.message}\n`);
  process.exit(e.message === usage ? 2 : 1);
}
