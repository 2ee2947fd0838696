// Turns the program's option schemas (schema/*.schema.json, printed from the
// tables that decode the options) into the page's option types in
// src/generated/. A key renamed in the program fails the page's type check.
import { mkdir, readdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { compile } from 'json-schema-to-typescript';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const schemaDir = join(ui, 'schema');
const outDir = join(ui, 'src', 'generated');

const files = (await readdir(schemaDir)).filter((f) => f.endsWith('.schema.json')).sort();
if (files.length === 0) throw new Error(`no option schemas in ${schemaDir}`);
await mkdir(outDir, { recursive: true });
for (const file of files) {
  const tool = file.slice(0, -'.schema.json'.length);
  const schema = JSON.parse(await readFile(join(schemaDir, file), 'utf8'));
  const ts = await compile(schema, schema.title, {
    bannerComment: `// Generated from schema/${file} by scripts/optionTypes.mjs: do not edit.`,
    additionalProperties: false,
    unknownAny: true,
    strictIndexSignatures: true,
  });
  const out = join(outDir, `${tool}Options.ts`);
  // Rewritten only on a change, so a watching build sees none.
  const old = await readFile(out, 'utf8').catch(() => null);
  if (old !== ts) await writeFile(out, ts);
}
