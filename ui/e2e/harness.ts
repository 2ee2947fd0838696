// Drives the built page in Debian's Chromium with the real program behind it:
// every invoke goes to one `velk-invoke --stdio` process per test, its event lines
// reach the page through window.__VELK_EVENT__, dialogs answer from a queue the
// test fills, and opener calls are recorded.
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

const UI_DIR = fileURLToPath(new URL('..', import.meta.url));
export const INVOKE = resolve(UI_DIR, process.env.VELK_INVOKE ?? '../build/velk-invoke');
export const CHROMIUM = process.env.VELK_CHROMIUM ?? '/usr/bin/chromium';
export const ORIGIN = 'http://velk.test';
export const SHOT_DIR = join(UI_DIR, 'e2e-output');

const ASSET_TYPES: Record<string, string> = { '.png': 'image/png', '.jpg': 'image/jpeg', '.mp4': 'video/mp4' };

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.svg': 'image/svg+xml',
};

export type Answer = { ok: unknown } | { err: string };

// Chromium cannot load the shell's file-asset scheme; the pages' asset addresses are
// served from this folder of the test origin instead.
const ASSET_PREFIX = 'velk-asset://localhost/';
const ASSET_PATH = '/__velk-asset/';

// One browser per test file (Playwright gives it a fresh profile); each test gets its own context.
let browser: Promise<Browser> | undefined;
function sharedBrowser(): Promise<Browser> {
  browser ??= chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  return browser;
}

export async function closeBrowser(): Promise<void> {
  const b = browser;
  browser = undefined;
  await (await b)?.close();
}
export type Recorded = { name: string; args: Record<string, unknown> };

export interface HarnessOptions {
  /** "dist" (the shipped PDF edition) or "dist-suite". */
  build?: 'dist' | 'dist-suite';
  /** Runs the program where no LibreOffice can be found: its system folders hidden in a private mount namespace. */
  withoutLibreOffice?: boolean;
}

/** The command that runs a program with the system's LibreOffice folders hidden, or null where that cannot be done. */
export function withoutLibreOfficeCommand(emptyDir: string): string[] | null {
  mkdirSync(emptyDir, { recursive: true });
  const script =
    'for d in /usr/lib/libreoffice /opt/libreoffice*; do [ ! -d "$d" ] || mount --bind "$VELK_EMPTY_DIR" "$d" || exit 97; done; exec "$0" "$@"';
  const command = ['unshare', '-m', '--propagation', 'private', 'sh', '-c', script];
  const probe = spawnSync(command[0], [...command.slice(1), 'true'], { env: { ...process.env, VELK_EMPTY_DIR: emptyDir } });
  return probe.status === 0 ? command : null;
}

export class Harness {
  readonly root: string;
  readonly home: string;
  readonly configHome: string;
  readonly dataHome: string;
  /** Answers for "dialog.open" / "dialog.save", taken in order. */
  readonly dialogAnswers: unknown[] = [];
  /** Every shell service call the page made. */
  readonly serviceCalls: Recorded[] = [];
  readonly events: { event: string; payload: unknown }[] = [];
  /** Answers of further shell services (e.g. the updater), by name. */
  readonly serviceAnswers = new Map<string, () => Answer>();
  /** Stand-ins for commands the page calls, by name, in place of the program's answer. */
  readonly invokeAnswers = new Map<string, (args: Record<string, unknown>) => Answer>();
  private context!: BrowserContext;
  private backend!: ChildProcessWithoutNullStreams;
  private nextId = 1;
  private pending = new Map<number, (a: Answer) => void>();
  private pages = new Set<Page>();
  private stderr = '';

  private constructor(
    private readonly build: string,
    private readonly prefix: string[] = [],
  ) {
    this.root = mkdtempSync(join(tmpdir(), 'velk-e2e-'));
    this.home = join(this.root, 'home');
    this.configHome = join(this.root, 'config');
    this.dataHome = join(this.root, 'data');
    for (const d of [this.home, this.configHome, this.dataHome]) mkdirSync(d, { recursive: true });
  }

  static async start(options: HarnessOptions = {}): Promise<Harness> {
    let prefix: string[] = [];
    if (options.withoutLibreOffice) {
      const command = withoutLibreOfficeCommand(join(tmpdir(), 'velk-e2e-empty'));
      if (!command) throw new Error('cannot hide LibreOffice here (no private mount namespace)');
      prefix = command;
    }
    const h = new Harness(options.build ?? 'dist', prefix);
    if (!existsSync(join(UI_DIR, h.build, 'index.html'))) throw new Error(`build the page first: ${h.build} is missing`);
    if (!existsSync(INVOKE)) throw new Error(`velk-invoke not found at ${INVOKE} (set VELK_INVOKE)`);
    h.startBackend();
    await h.startBrowser();
    return h;
  }

  private startBackend() {
    const [program, ...args] = [...this.prefix, INVOKE, '--stdio'];
    this.backend = spawn(program, args, {
      env: {
        ...process.env,
        VELK_EMPTY_DIR: join(tmpdir(), 'velk-e2e-empty'),
        HOME: this.home,
        XDG_CONFIG_HOME: this.configHome,
        XDG_DATA_HOME: this.dataHome,
        XDG_CACHE_HOME: join(this.root, 'cache'),
        TMPDIR: this.root,
      },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.backend.stderr.on('data', (d) => (this.stderr += d.toString()));
    const lines = createInterface({ input: this.backend.stdout });
    lines.on('line', (line) => this.onBackendLine(line));
    this.backend.on('exit', () => {
      for (const resolveAnswer of this.pending.values()) resolveAnswer({ err: `the program ended: ${this.stderr.slice(-500)}` });
      this.pending.clear();
    });
  }

  private onBackendLine(line: string) {
    let msg: Record<string, unknown>;
    try {
      msg = JSON.parse(line);
    } catch {
      return;
    }
    if (typeof msg.event === 'string') {
      this.events.push({ event: msg.event, payload: msg.payload });
      void this.emit(msg.event, msg.payload);
      return;
    }
    const resolveAnswer = this.pending.get(msg.id as number);
    if (!resolveAnswer) return;
    this.pending.delete(msg.id as number);
    resolveAnswer('ok' in msg ? { ok: msg.ok } : { err: String(msg.err) });
  }

  /** Runs a command straight on the program (for set-up and checks). */
  call(cmd: string, args: object = {}): Promise<Answer> {
    const id = this.nextId++;
    return new Promise((resolveAnswer) => {
      this.pending.set(id, resolveAnswer);
      this.backend.stdin.write(JSON.stringify({ id, cmd, args }) + '\n');
    });
  }

  private async service(name: string, args: Record<string, unknown>): Promise<Answer> {
    this.serviceCalls.push({ name, args });
    switch (name) {
      case 'dialog.open':
      case 'dialog.save':
        return { ok: this.dialogAnswers.length > 0 ? this.dialogAnswers.shift() : null };
      case 'app.version':
        return { ok: '1.0.0' };
      case 'opener.openUrl':
        return /^(https?|mailto|tel):/i.test(String(args.url)) ? { ok: null } : { err: 'this address cannot be opened' };
      case 'opener.openPath':
      case 'opener.revealItemInDir':
      case 'window.show':
      case 'window.setFocus':
      case 'window.minimize':
      case 'window.unminimize':
      case 'window.close':
        return { ok: null };
      default:
        return this.serviceAnswers.get(name)?.() ?? { err: `unknown service ${name}` };
    }
  }

  private async startBrowser() {
    this.context = await (await sharedBrowser()).newContext({ viewport: { width: 1100, height: 720 } });
    // Waits for elements and pages end only a hang: a busy machine is slow, not wrong.
    this.context.setDefaultTimeout(600_000);
    this.context.setDefaultNavigationTimeout(600_000);
    const dist = join(UI_DIR, this.build);
    await this.context.route(`${ORIGIN}/**`, (route) => {
      const url = new URL(route.request().url());
      if (url.pathname.startsWith(ASSET_PATH)) {
        const file = decodeURIComponent(url.pathname.slice(ASSET_PATH.length));
        if (!existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
        // Like the program's scheme, one byte range is served on request: without
        // it a video cannot seek.
        const body = readFileSync(file);
        const contentType = ASSET_TYPES[extname(file).toLowerCase()];
        const m = /^bytes=(\d*)-(\d*)$/.exec(route.request().headers()['range'] ?? '');
        if (m && (m[1] || m[2]) && body.length > 0) {
          const start = m[1] ? Number(m[1]) : Math.max(0, body.length - Number(m[2]));
          const end = m[1] && m[2] ? Math.min(Number(m[2]), body.length - 1) : body.length - 1;
          if (start <= end) {
            return route.fulfill({
              status: 206,
              contentType,
              headers: { 'Accept-Ranges': 'bytes', 'Content-Range': `bytes ${start}-${end}/${body.length}` },
              body: body.subarray(start, end + 1),
            });
          }
        }
        return route.fulfill({ status: 200, contentType, headers: { 'Accept-Ranges': 'bytes' }, body });
      }
      const path = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
      const file = join(dist, path);
      if (!file.startsWith(dist) || !existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
      return route.fulfill({
        status: 200,
        contentType: CONTENT_TYPES[extname(file)] ?? 'application/octet-stream',
        body: readFileSync(file),
      });
    });
    await this.context.exposeFunction('__velkHarnessInvoke', (cmd: string, args: Record<string, unknown>) => {
      const standIn = this.invokeAnswers.get(cmd);
      return standIn ? Promise.resolve(standIn(args)) : this.call(cmd, args);
    });
    await this.context.exposeFunction('__velkHarnessService', (name: string, args: Record<string, unknown>) =>
      this.service(name, args),
    );
  }

  /** Opens the page as the window with the given label, at the given route (and address query, such as "?standby"). */
  async open(route = '', label = 'main', query = ''): Promise<Page> {
    const page = await this.context.newPage();
    await page.addInitScript(
      ([from, to]) => {
        const rewrite = (v: unknown) => (typeof v === 'string' && v.startsWith(from) ? to + v.slice(from.length) : v);
        const setAttribute = Element.prototype.setAttribute;
        Element.prototype.setAttribute = function (name: string, value: string) {
          return setAttribute.call(this, name, (name === 'src' ? rewrite(value) : value) as string);
        };
        for (const proto of [HTMLImageElement.prototype, HTMLMediaElement.prototype]) {
          const d = Object.getOwnPropertyDescriptor(proto, 'src')!;
          Object.defineProperty(proto, 'src', { ...d, set(v: string) { d.set!.call(this, rewrite(v)); } });
        }
      },
      [ASSET_PREFIX, `${ORIGIN}${ASSET_PATH}`] as const,
    );
    await page.addInitScript((windowLabel: string) => {
      type Answer = { ok: unknown } | { err: string };
      const w = window as unknown as Record<string, (...a: unknown[]) => Promise<Answer>>;
      const settle = (p: Promise<Answer>) => p.then((a) => ('err' in a ? Promise.reject(a.err) : a.ok));
      Object.defineProperty(window, '__VELK__', {
        value: Object.freeze({
          label: windowLabel,
          invoke: (cmd: string, args: object) => settle(w.__velkHarnessInvoke(cmd, args ?? {})),
          service: (name: string, args: object) => settle(w.__velkHarnessService(name, args ?? {})),
        }),
        writable: false,
        configurable: false,
      });
    }, label);
    page.on('pageerror', (e) => console.error('page error:', e.message));
    page.on('close', () => this.pages.delete(page));
    this.pages.add(page);
    await page.goto(`${ORIGIN}/index.html${query}${route ? '#' + route : ''}`);
    return page;
  }

  /** Delivers an event to every open page, as the shell would. */
  async emit(event: string, payload: unknown, only?: Page): Promise<void> {
    const targets = only ? [only] : [...this.pages];
    await Promise.all(
      targets.map((p) =>
        p
          .evaluate(([e, data]) => (window as unknown as { __VELK_EVENT__?: (e: string, p: unknown) => void }).__VELK_EVENT__?.(e as string, data), [event, payload] as const)
          .catch(() => {}),
      ),
    );
  }

  async screenshot(page: Page, name: string) {
    mkdirSync(SHOT_DIR, { recursive: true });
    await page.screenshot({ path: join(SHOT_DIR, `${name}.png`), fullPage: false });
  }

  async close() {
    await this.context?.close().catch(() => {});
    this.backend?.stdin.end();
    this.backend?.kill();
    rmSync(this.root, { recursive: true, force: true });
  }
}

export interface JobRecord {
  id: string;
  options: Record<string, unknown>;
  status: { state: string; outputs?: string[]; error?: string };
}

/** Drops files on the page's tool page and waits until its list shows them. */
export async function dropFiles(h: Harness, page: Page, paths: string[]) {
  await h.emit('velk://drag-drop', { paths, position: { x: 300, y: 300 } });
  await page.getByRole('region', { name: 'Files' }).getByText(`${paths.length} file`).waitFor();
}

/** Presses Start and waits until every job of the program has finished. */
export async function runAllJobs(h: Harness, page: Page): Promise<JobRecord[]> {
  await page.getByRole('button', { name: 'Start' }).click();
  for (;;) {
    const all = ((await h.call('list_jobs')) as { ok: JobRecord[] }).ok;
    if (all.length > 0 && all.every((j) => ['done', 'failed', 'cancelled'].includes(j.status.state))) return all;
    await page.waitForTimeout(100);
  }
}

/** A small PDF with the given number of pages, written with a correct cross-reference table. */
export function makePdf(pages: number): Buffer {
  const objects: string[] = [];
  const kids = Array.from({ length: pages }, (_, i) => `${3 + i} 0 R`).join(' ');
  objects.push('<< /Type /Catalog /Pages 2 0 R >>');
  objects.push(`<< /Type /Pages /Kids [${kids}] /Count ${pages} >>`);
  for (let i = 0; i < pages; i++) objects.push('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>');
  return pdfFromObjects(objects);
}

/** A PDF file of the given objects (numbered from 1, the first being the catalog) with a correct cross-reference table. */
export function pdfFromObjects(objects: readonly string[]): Buffer {
  let body = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((o, i) => {
    offsets.push(Buffer.byteLength(body));
    body += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = Buffer.byteLength(body);
  body += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) body += `${String(off).padStart(10, '0')} 00000 n \n`;
  body += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(body, 'latin1');
}
