// A look at a speech model file before whisper.cpp loads it: whisper.cpp
// takes a file that ends before its first weight for an empty test model and
// then never finishes a transcription, so such a file is refused here.
import { closeSync, fstatSync, openSync, readSync } from 'node:fs';

const GGML_MAGIC = 0x67676d6c;

// Reads little-endian 32-bit numbers at any offset through one window.
class Reader {
  constructor(fd, size) {
    this.fd = fd;
    this.size = size;
    this.buf = Buffer.alloc(1 << 16);
    this.start = 0;
    this.end = 0;
  }
  u32(pos) {
    if (pos + 4 > this.size) return null;
    if (pos < this.start || pos + 4 > this.end) {
      this.start = pos;
      this.end = pos + readSync(this.fd, this.buf, 0, this.buf.length, pos);
      if (pos + 4 > this.end) return null;
    }
    return this.buf.readUInt32LE(pos - this.start);
  }
}

// Why the file cannot be a whisper.cpp model, or null when its header,
// mel filters and vocabulary are whole and weights follow them.
export function modelFileProblem(path) {
  const fd = openSync(path, 'r');
  try {
    const size = fstatSync(fd).size;
    const r = new Reader(fd, size);
    if (r.u32(0) !== GGML_MAGIC) return 'it is not a whisper model';
    let pos = 4 + 11 * 4; // the magic, the hyper-parameters
    const nMel = r.u32(pos);
    const nFft = r.u32(pos + 4);
    if (nMel === null || nFft === null) return 'the file ends inside its header';
    pos += 8 + nMel * nFft * 4;
    const nVocab = r.u32(pos);
    if (nVocab === null) return 'the file ends before its vocabulary';
    pos += 4;
    for (let i = 0; i < nVocab; ++i) {
      const len = r.u32(pos);
      if (len === null) return 'the file ends inside its vocabulary';
      pos += 4 + len;
    }
    // At least one tensor header: its dimensions, name length and type.
    if (pos + 12 > size) return 'the file ends before its weights';
    return null;
  } finally {
    closeSync(fd);
  }
}
