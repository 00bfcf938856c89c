// The page in headless Chromium, served from 127.0.0.1: it runs secplot.wasm
// and must show the console text and both files as the oracle has them, give
// their exact bytes through its download links, check files with its own
// comparison, fetch nothing from elsewhere, and say in words when the module
// does not load or the run fails, showing no file then.
//
//   node page_test.mjs --page DIR --failing-module WASM --oracle-writer WASM
//        --runner RUN-WASI --node-modules DIR --screenshot PNG
//
// The oracle's files come from write_expected_files (tests/support), run by
// RUN-WASI.  Chromium is the one named by SECPLOT_CHROMIUM or found on PATH.
// Ends with status 77 (skipped) where puppeteer-core or Chromium is missing,
// unless SECPLOT_PAGE_TEST_REQUIRED is set.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { after, before, test } from 'node:test';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    page: { type: 'string' },
    'failing-module': { type: 'string' },
    'oracle-writer': { type: 'string' },
    runner: { type: 'string' },
    'node-modules': { type: 'string' },
    screenshot: { type: 'string' },
  },
});

function unavailable(reason) {
  if (process.env.SECPLOT_PAGE_TEST_REQUIRED) {
    console.error(`page test: ${reason}`);
    process.exit(1);
  }
  console.log(`page test skipped: ${reason}`);
  process.exit(77);
}

function findChromium() {
  if (process.env.SECPLOT_CHROMIUM) {
    return process.env.SECPLOT_CHROMIUM;
  }
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']) {
      if (folder && existsSync(join(folder, name))) {
        return join(folder, name);
      }
    }
  }
  return null;
}

let puppeteer;
try {
  puppeteer = createRequire(join(options['node-modules'], 'package.json'))('puppeteer-core');
} catch {
  unavailable(`puppeteer-core is not installed in ${options['node-modules']} (npm ci there)`);
}
const chromium = findChromium();
if (chromium === null) {
  unavailable('no Chromium on PATH (apt-get install chromium), nor in SECPLOT_CHROMIUM');
}

const kFiles = ['GRAPH.TXT', 'POINTS.TXT'];
const scratch = mkdtempSync(join(tmpdir(), 'secplot-page-'));
const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');

// The oracle: both files and the console transcript of a run whose input ends at once.
const oracleFolder = join(scratch, 'oracle');
mkdirSync(oracleFolder);
execFileSync(options.runner, [options['oracle-writer'], '.'], { cwd: oracleFolder, stdio: 'inherit' });
const oracle = Object.fromEntries(['GRAPH.TXT', 'POINTS.TXT', 'STDOUT.TXT']
  .map((name) => [name, readFileSync(join(oracleFolder, name))]));

// Line (from 1, a line ending at each LF) and character (from 1) of a byte offset.
function place(bytes, offset) {
  const before = bytes.subarray(0, offset);
  const lineStart = before.lastIndexOf(0x0a) + 1;
  return `line ${before.filter((byte) => byte === 0x0a).length + 1}, character ${offset - lineStart + 1}`;
}

// --- The server: each folder of its root is the page with secplot.wasm as
// the case has it (null: not there).
const failingOutput = '\r\nfailing_run: GRAPH.TXT and POINTS.TXT left unfinished\r\n';
const cases = {
  complete: {},
  missing: { 'secplot.wasm': null },
  garbage: { 'secplot.wasm': Buffer.from('not a WebAssembly module\n') },
  failing: { 'secplot.wasm': readFileSync(options['failing-module']) },
};
const kTypes = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = createServer((request, response) => {
  const [, folder, asked] = request.url.match(/^\/([a-z]+)\/([A-Za-z0-9.-]*)$/) ?? [];
  const name = asked === '' ? 'index.html' : asked;
  let body = null;
  if (folder in cases && name !== undefined) {
    if (name in cases[folder]) {
      body = cases[folder][name];
    } else if (existsSync(join(options.page, name))) {
      body = readFileSync(join(options.page, name));
    }
  }
  if (body === null) {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
    return;
  }
  const type = kTypes[name.slice(name.lastIndexOf('.'))] ?? 'application/octet-stream';
  response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-store' }).end(body);
});

let browser;
let origin;
before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) {
    args.push('--no-sandbox'); // Chromium will not start as root otherwise
  }
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
});

after(async () => {
  await browser?.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
});

// Opens a case's page at 1280×800, records every request it makes, and waits
// for the run to end one way or the other.
async function open(folder) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(`${origin}/${folder}/`);
  await page.waitForSelector('#status[data-state="complete"], #status[data-state="failed"]', { timeout: 30000 });
  const status = await page.$eval('#status', (element) => ({ state: element.dataset.state, text: element.textContent }));
  return { page, requests, status };
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const shownFiles = (page) => page.$$eval('section[data-file]', (sections) =>
  sections.filter((section) => !section.hidden).map((section) => section.dataset.file));

test('a complete run: the transcript and both files as written, their downloads the exact bytes', async () => {
  const { page, requests, status } = await open('complete');
  assert.equal(status.state, 'complete', status.text);

  const shown = await page.evaluate(() => performance.getEntriesByName('secplot-files-shown')[0]?.startTime);
  console.log(`page: both files shown ${Math.round(shown)} ms after the page was opened`);

  assert.equal(await text(page, '#console'), latin1(oracle['STDOUT.TXT']));
  for (const name of kFiles) {
    const section = `section[data-file="${name}"]`;
    assert.equal(await text(page, `${section} pre`), latin1(oracle[name]), `${name} as shown`);
    // One CR LF mark per line: every line end of the file is there to see.
    const lineEnds = oracle[name].filter((byte) => byte === 0x0a).length;
    assert.equal(await page.$$eval(`${section} pre span.crlf`, (spans) => spans.length), lineEnds);
    assert.equal(await text(page, `${section} .size`), `${oracle[name].length} bytes`);
  }

  // The links, clicked as a person would, into a folder of their own.
  const downloads = join(scratch, 'downloads');
  mkdirSync(downloads);
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  for (const name of kFiles) {
    const named = new Promise((resolve) => session.once('Browser.downloadWillBegin', resolve));
    const done = new Promise((resolve) => {
      const progress = (event) => {
        if (event.state !== 'inProgress') {
          session.off('Browser.downloadProgress', progress);
          resolve(event.state);
        }
      };
      session.on('Browser.downloadProgress', progress);
    });
    await page.click(`section[data-file="${name}"] a.download`);
    assert.equal((await named).suggestedFilename, name);
    assert.equal(await done, 'completed');
    assert.ok(readFileSync(join(downloads, name)).equals(oracle[name]), `the download of ${name}`);
  }

  await page.screenshot({ path: options.screenshot });
  assert.deepEqual(requests.filter((url) => !url.startsWith(`${origin}/`)), [], 'requests to elsewhere');
  assert.deepEqual(requests.filter((url) => !url.endsWith('/favicon.ico')),
    [`${origin}/complete/`, `${origin}/complete/secplot-page.js`, `${origin}/complete/secplot.wasm`]);
  await page.close();
});

test("the page's check of a file: the same bytes, or where and what the first difference is", async () => {
  const graph = oracle['GRAPH.TXT'];
  const points = oracle['POINTS.TXT'];
  const star = graph.indexOf(0x2a); // the first line's one marker
  const firstCr = points.indexOf(0x0d);
  const checks = [
    { file: 'GRAPH.TXT', name: 'GRAPH.TXT', bytes: graph,
      same: true, verdict: '“GRAPH.TXT” (2050 bytes) is byte for byte the program’s GRAPH.TXT.' },
    { file: 'POINTS.TXT', name: 'POINTS.TXT', bytes: points,
      same: true, verdict: '“POINTS.TXT” (1370 bytes) is byte for byte the program’s POINTS.TXT.' },
    { file: 'GRAPH.TXT', name: 'changed.txt', bytes: Buffer.concat([graph.subarray(0, star), Buffer.from('+'),
      graph.subarray(star + 1)]), same: false,
      verdict: `“changed.txt” (2050 bytes) differs from the program’s GRAPH.TXT first at ${place(graph, star)}: ` +
        'the program’s has “*” (2A), yours has “+” (2B).' },
    { file: 'POINTS.TXT', name: 'lf.txt', bytes: points.filter((byte) => byte !== 0x0d), same: false,
      verdict: `“lf.txt” (${1370 - points.filter((byte) => byte === 0x0d).length} bytes) differs from the ` +
        `program’s POINTS.TXT first at ${place(points, firstCr)}: the program’s has CR (0D), yours has LF (0A).` },
    { file: 'GRAPH.TXT', name: 'eof.txt', bytes: Buffer.concat([graph, Buffer.from([0x1a])]), same: false,
      verdict: '“eof.txt” (2051 bytes) is longer: it holds all 2050 bytes of the program’s GRAPH.TXT ' +
        `and more from ${place(Buffer.concat([graph, Buffer.from([0x1a])]), 2050)} on, where it has the byte 1A.` },
    { file: 'POINTS.TXT', name: 'short.txt', bytes: points.subarray(0, 1368), same: false,
      verdict: `“short.txt” (1368 bytes) is shorter: it ends at ${place(points, 1368)}, where the program’s ` +
        'POINTS.TXT has CR (0D) and 2 bytes more.' },
  ];
  assert.equal(place(graph, star), 'line 1, character 40');
  const { page, status } = await open('complete');
  assert.equal(status.state, 'complete', status.text);
  for (const check of checks) {
    const folder = join(scratch, `check-${check.name}-${check.file}`);
    mkdirSync(folder);
    writeFileSync(join(folder, check.name), check.bytes);
    const section = `section[data-file="${check.file}"]`;
    const input = await page.$(`${section} input[type=file]`);
    await page.$eval(`${section} .verdict`, (element) => { element.textContent = ''; });
    await input.uploadFile(join(folder, check.name));
    await page.waitForFunction((selector) => document.querySelector(selector).textContent !== '', {},
      `${section} .verdict`);
    assert.equal(await text(page, `${section} .verdict`), check.verdict, `${check.name} against ${check.file}`);
    assert.equal(await page.$eval(`${section} .verdict`, (element) => element.dataset.same), String(check.same));
  }

  // A file dropped on the check is read as a picked one.
  const dropped = Array.from(points.subarray(0, 1368));
  await page.$eval('section[data-file="POINTS.TXT"] .check', (zone, bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'dropped.txt'));
    zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, dropped);
  await page.waitForFunction(() =>
    document.querySelector('section[data-file="POINTS.TXT"] .verdict').textContent.startsWith('“dropped.txt”'));
  assert.equal(await text(page, 'section[data-file="POINTS.TXT"] .verdict'),
    checks.at(-1).verdict.replace('short.txt', 'dropped.txt'));
  await page.close();
});

test('a module that does not load, or is no program, is said in words and no file is shown', async () => {
  for (const [folder, words] of [['missing', /could not be loaded: the server answered 404/],
    ['garbage', /secplot\.wasm is not a program this browser can run/]]) {
    const { page, status } = await open(folder);
    assert.equal(status.state, 'failed', folder);
    assert.match(status.text, words);
    assert.deepEqual(await shownFiles(page), [], folder);
    assert.equal(await page.$eval('#console-section', (section) => section.hidden), true);
    await page.close();
  }
});

test('a run that ends with status 1 says so, shows its report and no file as good', async () => {
  const { page, status } = await open('failing');
  assert.equal(status.state, 'failed');
  assert.match(status.text, /exit status 1/);
  assert.equal(await text(page, '#console'), failingOutput);
  assert.deepEqual(await shownFiles(page), []);
  assert.deepEqual(await page.$$eval('a.download', (links) => links.filter((link) => link.href).length), 0);
  await page.close();
});
