// The page, secplot.html, in one browser engine, opened from file:// (alone
// in an empty folder) and from a server on 127.0.0.1: it must show the
// console text and both files as the oracle has them, give their exact bytes
// through its download links, check files with its own comparison, load
// nothing, and say in words when its module is missing or damaged, when the
// browser has no WebAssembly and when the run fails, showing no file then.
// In Chromium and Firefox also: no accessibility rule of axe-core broken in
// any state, the keyboard alone, the live regions, the line-end marks'
// contrast, a phone's 360 px, 200% zoom, the dark scheme, no JavaScript.
//
//   node page_test.mjs --engine chromium|firefox|webkit --page secplot.html
//        --broken-pages DIR --oracle-writer WASM --runner RUN-WASI
//        --node-modules DIR --screenshot PNG [--notices TEXT]
//
// DIR holds the test's builds of the page: secplot-missing.html (no module),
// secplot-damaged.html (the module cut short), secplot-failing.html (a
// module whose run ends 1) and secplot-notices.html (the notices of
// notices.txt beside this file).  The oracle's files come from
// write_expected_files (tests/support), run by RUN-WASI.  Ends with status 77
// (skipped) where the engine or its driver is missing, unless CI=true or
// SECPLOT_PAGE_TEST_REQUIRED is set.  Prints the time from opening to both
// files shown, as "page: ..." lines.  TEXT, where the build has written it,
// is the licence notices that the page must hold; where it has not, the page
// must have no section of them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import { parseArgs } from 'node:util';
import { findEngine, launchPuppeteer, launchWebKit } from './engines.mjs';

const { values: options } = parseArgs({
  options: {
    engine: { type: 'string' },
    page: { type: 'string' },
    'broken-pages': { type: 'string' },
    'oracle-writer': { type: 'string' },
    runner: { type: 'string' },
    'node-modules': { type: 'string' },
    screenshot: { type: 'string' },
    notices: { type: 'string' },
  },
});
const engineName = options.engine;
assert.ok(['chromium', 'firefox', 'webkit'].includes(engineName), `no such engine: ${engineName}`);

function unavailable(reason) {
  if (process.env.CI === 'true' || process.env.SECPLOT_PAGE_TEST_REQUIRED) {
    console.error(`page test (${engineName}): ${reason}`);
    process.exit(1);
  }
  console.log(`page test (${engineName}) skipped: ${reason}`);
  process.exit(77);
}

const load = createRequire(join(options['node-modules'], 'package.json'));
let puppeteer;
let axeSource;
if (engineName !== 'webkit') {
  try {
    puppeteer = load('puppeteer-core');
    axeSource = readFileSync(load.resolve('axe-core/axe.min.js'), 'utf8');
  } catch {
    unavailable(`puppeteer-core or axe-core is not installed in ${options['node-modules']} (npm ci there)`);
  }
}
const found = findEngine(engineName);
if (found.missing) {
  unavailable(found.missing);
}
const withPuppeteer = engineName !== 'webkit';
// Puppeteer emulates a colour scheme and reads the accessibility tree over
// Chromium's own protocol only.
const withDevTools = engineName === 'chromium';

const kFiles = ['GRAPH.TXT', 'POINTS.TXT'];
const scratch = mkdtempSync(join(tmpdir(), `secplot-page-${engineName}-`));
const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');

// The oracle: both files and the console transcript of a run whose input ends at once.
const oracleFolder = join(scratch, 'oracle');
mkdirSync(oracleFolder);
execFileSync(options.runner, [options['oracle-writer'], '.'], { cwd: oracleFolder, stdio: 'inherit' });
const oracle = Object.fromEntries(['GRAPH.TXT', 'POINTS.TXT', 'STDOUT.TXT']
  .map((name) => [name, readFileSync(join(oracleFolder, name))]));
const failingOutput = '\r\nfailing_run: GRAPH.TXT and POINTS.TXT left unfinished\r\n';

// Line (from 1, a line ending at each LF) and character (from 1) of a byte offset.
function place(bytes, offset) {
  const before = bytes.subarray(0, offset);
  const lineStart = before.lastIndexOf(0x0a) + 1;
  return `line ${before.filter((byte) => byte === 0x0a).length + 1}, character ${offset - lineStart + 1}`;
}

// --- The pages: each alone in a folder of its own for file://, and served.
const pages = {
  complete: options.page,
  missing: join(options['broken-pages'], 'secplot-missing.html'),
  damaged: join(options['broken-pages'], 'secplot-damaged.html'),
  failing: join(options['broken-pages'], 'secplot-failing.html'),
  notices: join(options['broken-pages'], 'secplot-notices.html'),
};
for (const [name, path] of Object.entries(pages)) {
  mkdirSync(join(scratch, 'alone', name), { recursive: true });
  copyFileSync(path, join(scratch, 'alone', name, 'secplot.html'));
}
// The server has the pages and, without their policy, a blank page of their
// origin, from which WebKit's test reads what a download link holds.
const server = createServer((request, response) => {
  const [, name] = request.url.match(/^\/([a-z]+)\/secplot\.html$/) ?? [];
  if (request.url === '/blank.html') {
    response.writeHead(200, { 'Content-Type': 'text/html' }).end('<!DOCTYPE html><title>blank</title>');
  } else if (name in pages) {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' })
      .end(readFileSync(pages[name]));
  } else {
    response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
  }
});

let engine;
let origin;
const downloads = join(scratch, 'downloads');
mkdirSync(downloads);
before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  engine = withPuppeteer ? await launchPuppeteer(puppeteer, engineName, found, downloads) : await launchWebKit(found);
});

after(async () => {
  await engine?.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
});

const kWays = ['file', 'http'];
const urlOf = (way, name) => (way === 'file'
  ? pathToFileURL(join(scratch, 'alone', name, 'secplot.html')).href : `${origin}/${name}/secplot.html`);
const blankOf = () => `${origin}/blank.html`;

// Runs in the page before its own script: keeps every policy violation and
// the blob behind each object URL, and takes WebAssembly away or holds its
// compiling where asked.
function instrument(stub) {
  const record = { violations: [], blobs: new Map() };
  Object.defineProperty(window, 'secplotTestRecord', { value: record });
  document.addEventListener('securitypolicyviolation',
    (event) => record.violations.push(`${event.violatedDirective} ${event.blockedURI}`));
  const create = URL.createObjectURL;
  URL.createObjectURL = (blob) => {
    const url = create.call(URL, blob);
    record.blobs.set(url, blob);
    return url;
  };
  if (stub === 'no-webassembly') {
    delete globalThis.WebAssembly;
  } else if (stub === 'held') {
    WebAssembly.compile = () => new Promise(() => {});
  }
}

// Opens a page and waits for its run to end (or for `state`); where the
// engine cannot run a script before the page's, the record starts after it.
async function open(way, name, { stub = null, state = null, size = {} } = {}) {
  const page = await engine.newPage(size);
  if (page.preload) {
    await page.preload(instrument, stub);
  } else {
    assert.equal(stub, null, 'a stub needs a script before the page');
  }
  await page.goto(urlOf(way, name));
  if (!page.preload) {
    await page.evaluate(instrument, null);
  }
  await page.waitFor((wanted) => {
    const { state: now } = document.getElementById('status').dataset;
    return wanted ? now === wanted : now === 'complete' || now === 'failed';
  }, state);
  const status = await page.evaluate(() => ({
    state: document.getElementById('status').dataset.state, text: document.getElementById('status').textContent,
  }));
  return { page, status };
}

// Nothing loaded but the page itself, and no policy violated.
async function loadedNothing(page, way, name) {
  const seen = await page.evaluate(() => ({
    resources: performance.getEntriesByType('resource').map((entry) => entry.name),
    navigation: performance.getEntriesByType('navigation').map((entry) => entry.name),
    violations: window.secplotTestRecord.violations,
  }));
  assert.deepEqual(seen.resources, [], `${name}: resources loaded`);
  // Firefox names a page from file:// "document".
  assert.equal(seen.navigation.length, 1, `${name}: the page itself`);
  assert.ok([urlOf(way, name), 'document'].includes(seen.navigation[0]), `${name}: ${seen.navigation[0]}`);
  assert.deepEqual(seen.violations, [], `${name}: policy violations`);
  if (page.requests) {
    // (Firefox reports no request for a page from file://.)
    assert.deepEqual(page.requests.filter((url) => !url.startsWith('data:') && url !== urlOf(way, name)), [],
      `${name}: requests beside the page's own`);
  }
}

const text = (page, selector) => page.evaluate((chosen) => document.querySelector(chosen).textContent, selector);
const shownFiles = (page) => page.evaluate(() => Array.from(document.querySelectorAll('section[data-file]'))
  .filter((section) => !section.hidden).map((section) => section.dataset.file));

// The bytes of the blob behind a link: kept by the record where it began with
// the page, or else fetched from a blank page of the same origin, which
// WebKit has for a served page only: it keeps a file:// page's blobs to that
// page, whose policy lets nothing be fetched (null then).
async function linkBytes(page, way, selector) {
  const href = await page.evaluate((chosen) => document.querySelector(chosen).href, selector);
  const kept = await page.evaluate((url) => {
    const blob = window.secplotTestRecord.blobs.get(url);
    return blob ? blob.arrayBuffer().then((buffer) => Array.from(new Uint8Array(buffer))) : null;
  }, href);
  if (kept !== null) {
    return Buffer.from(kept);
  }
  if (way === 'file') {
    return null;
  }

  const blank = await engine.newPage();
  try {
    await blank.goto(blankOf(way));
    return Buffer.from(await blank.evaluate((url) => fetch(url).then((response) => response.arrayBuffer())
      .then((buffer) => Array.from(new Uint8Array(buffer))), href));
  } finally {
    await blank.close();
  }
}

for (const way of kWays) {
  test(`${way}: a complete run, the transcript and both files as written, their downloads the exact bytes`,
    async () => {
      const { page, status } = await open(way, 'complete');
      assert.equal(status.state, 'complete', status.text);
      const shown = await page.evaluate(() => performance.getEntriesByName('secplot-files-shown')[0]?.startTime);
      console.log(`page: ${engineName}, ${way === 'file' ? 'file://' : 'http://127.0.0.1'}: both files shown ` +
        `${Math.round(shown)} ms after the page was opened`);

      assert.equal(await text(page, '#console'), latin1(oracle['STDOUT.TXT']));
      for (const name of kFiles) {
        const section = `section[data-file="${name}"]`;
        assert.equal(await text(page, `${section} pre`), latin1(oracle[name]), `${name} as shown`);
        // One CR LF mark per line: every line end of the file is there to see.
        const lineEnds = oracle[name].filter((byte) => byte === 0x0a).length;
        assert.equal(await page.evaluate((chosen) => document.querySelectorAll(chosen).length,
          `${section} pre span.crlf`), lineEnds);
        assert.equal(await text(page, `${section} .size`), `${oracle[name].length} bytes`);
        const behind = await linkBytes(page, way, `${section} a.download`);
        if (behind === null) {
          console.log(`page: ${engineName}, file://: the bytes behind the link of ${name} are checked when served`);
        } else {
          assert.ok(behind.equals(oracle[name]), `the link of ${name}`);
        }
      }
      if (page.download) {
        // The links, clicked as a person would, into the test's download folder.
        for (const name of kFiles) {
          rmSync(join(downloads, name), { force: true });
          const saved = await page.download(`section[data-file="${name}"] a.download`, name);
          assert.ok(saved.equals(oracle[name]), `the saved download of ${name}`);
        }
      }
      if (way === 'file') {
        await page.screenshot(options.screenshot);
      }
      assert.equal(await page.evaluate(() => document.getElementById('notices')?.querySelector('pre').textContent ?? null),
        options.notices && existsSync(options.notices) ? readFileSync(options.notices, 'utf8') : null, 'the notices');
      await loadedNothing(page, way, 'complete');
      await page.close();
    });

  test(`${way}: the page's check of a file: the same bytes, the other file, or where the first difference is`,
    async () => {
      const graph = oracle['GRAPH.TXT'];
      const points = oracle['POINTS.TXT'];
      const star = graph.indexOf(0x2a); // the first line's one marker
      const firstCr = points.indexOf(0x0d);
      const withEof = Buffer.concat([graph, Buffer.from([0x1a])]);
      const checks = [
        { file: 'GRAPH.TXT', name: 'GRAPH.TXT', bytes: graph,
          verdict: '“GRAPH.TXT” (2050 bytes) is byte for byte the program’s GRAPH.TXT.' },
        { file: 'POINTS.TXT', name: 'POINTS.TXT', bytes: points,
          verdict: '“POINTS.TXT” (1370 bytes) is byte for byte the program’s POINTS.TXT.' },
        { file: 'GRAPH.TXT', name: 'changed.txt', bytes: Buffer.concat([graph.subarray(0, star), Buffer.from('+'),
          graph.subarray(star + 1)]),
        verdict: `“changed.txt” (2050 bytes) differs from the program’s GRAPH.TXT first at ${place(graph, star)}: ` +
            'the program’s has “*” (2A), yours has “+” (2B).' },
        { file: 'POINTS.TXT', name: 'lf.txt', bytes: points.filter((byte) => byte !== 0x0d),
          verdict: `“lf.txt” (${1370 - points.filter((byte) => byte === 0x0d).length} bytes) differs from the ` +
            `program’s POINTS.TXT first at ${place(points, firstCr)}: the program’s has CR (0D), yours has LF (0A).` },
        { file: 'GRAPH.TXT', name: 'eof.txt', bytes: withEof,
          verdict: '“eof.txt” (2051 bytes) is longer: it holds all 2050 bytes of the program’s GRAPH.TXT ' +
            `and more from ${place(withEof, 2050)} on, where it has the byte 1A.` },
        { file: 'POINTS.TXT', name: 'short.txt', bytes: points.subarray(0, 1368),
          verdict: `“short.txt” (1368 bytes) is shorter: it ends at ${place(points, 1368)}, where the program’s ` +
            'POINTS.TXT has CR (0D) and 2 bytes more.' },
        { file: 'POINTS.TXT', name: 'one-short.txt', bytes: points.subarray(0, 1369),
          verdict: `“one-short.txt” (1369 bytes) is shorter: it ends at ${place(points, 1369)}, where the ` +
            'program’s POINTS.TXT has LF (0A) and 1 byte more.' },
        { file: 'GRAPH.TXT', name: 'one.txt', bytes: Buffer.from('*'),
          verdict: '“one.txt” (1 byte) differs from the program’s GRAPH.TXT first at line 1, character 1: ' +
            'the program’s has a blank (20), yours has “*” (2A).' },
        { file: 'GRAPH.TXT', name: 'empty.txt', bytes: Buffer.alloc(0),
          verdict: '“empty.txt” has no bytes, where the program’s has 2050.' },
        { file: 'GRAPH.TXT', name: 'points-copy.txt', bytes: points,
          verdict: '“points-copy.txt” (1370 bytes) is not a GRAPH.TXT: this is the program’s POINTS.TXT.' },
        { file: 'POINTS.TXT', name: 'graph-copy.txt', bytes: graph,
          verdict: '“graph-copy.txt” (2050 bytes) is not a POINTS.TXT: this is the program’s GRAPH.TXT.' },
      ];
      assert.equal(place(graph, star), 'line 1, character 40');
      const { page, status } = await open(way, 'complete');
      assert.equal(status.state, 'complete', status.text);
      const verdictOf = (file) => text(page, `section[data-file="${file}"] .verdict`);
      // Picks the file and waits for a verdict on it (one, not "Reading …").
      const pick = async (file, path) => {
        const selector = `section[data-file="${file}"] .verdict`;
        await page.evaluate((chosen) => { document.querySelector(chosen).textContent = ''; }, selector);
        await page.uploadFile(`section[data-file="${file}"] input[type=file]`, path);
        await page.waitFor((chosen) => {
          const shown = document.querySelector(chosen).textContent;
          return shown !== '' && !shown.startsWith('Reading');
        }, selector);
        return verdictOf(file);
      };
      const folder = join(scratch, `checks-${way}`);
      mkdirSync(folder);
      const pathOf = (check) => {
        mkdirSync(join(folder, check.file), { recursive: true });
        writeFileSync(join(folder, check.file, check.name), check.bytes);
        return join(folder, check.file, check.name);
      };
      for (const check of checks) {
        assert.equal(await pick(check.file, pathOf(check)), check.verdict, `${check.name} against ${check.file}`);
        assert.equal(await page.evaluate((file) =>
          document.querySelector(`section[data-file="${file}"] .verdict`).dataset.same, check.file),
        String(check.verdict.includes('byte for byte')));
      }

      // The same file chosen again is checked again.
      const again = pathOf(checks[2]);
      assert.equal(await pick('GRAPH.TXT', again), checks[2].verdict);
      assert.equal(await pick('GRAPH.TXT', again), checks[2].verdict, 'the same file again');

      // Dropped files are read as a picked one; of two, the first, and the verdict says so.
      const drop = (file, files) => page.evaluate((chosen, given) => {
        const zone = document.querySelector(`section[data-file="${chosen}"] .check`);
        const transfer = new DataTransfer();
        for (const [name, bytes] of given) {
          transfer.items.add(new File([new Uint8Array(bytes)], name));
        }
        zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }, file, files.map(([name, bytes]) => [name, Array.from(bytes)]));
      const verdictStarting = (file, start) => page.waitFor((chosen, beginning) =>
        document.querySelector(`section[data-file="${chosen}"] .verdict`).textContent.startsWith(beginning),
      file, start);
      // After a pick, a drop: the box names only the dropped file, whose verdict it shows.
      await pick('POINTS.TXT', pathOf(checks[1]));
      await drop('POINTS.TXT', [['dropped.txt', points.subarray(0, 1368)]]);
      await verdictStarting('POINTS.TXT', '“dropped.txt”');
      assert.equal(await verdictOf('POINTS.TXT'), checks[5].verdict.replace('short.txt', 'dropped.txt'));
      const box = await page.evaluate(() => {
        const section = document.querySelector('section[data-file="POINTS.TXT"]');
        return { text: section.querySelector('.check').textContent, files: section.querySelector('input').files.length };
      });
      assert.doesNotMatch(box.text, /POINTS\.TXT” \(/, 'the picked file is named no more');
      assert.equal(box.files, 0);
      await drop('GRAPH.TXT', [['first.txt', graph], ['second.txt', points]]);
      await verdictStarting('GRAPH.TXT', '2 files');
      assert.equal(await verdictOf('GRAPH.TXT'), '2 files were dropped, and one is compared, the first: ' +
        '“first.txt”. “first.txt” (2050 bytes) is byte for byte the program’s GRAPH.TXT.');

      // A read that ends after a newer choice is dropped.
      await page.evaluate(() => {
        const read = Blob.prototype.arrayBuffer;
        const held = [];
        Object.defineProperty(window, 'secplotTestRelease', { value: () => held.forEach((release) => release()) });
        Blob.prototype.arrayBuffer = function arrayBuffer() {
          const reading = read.call(this);
          return this.name === 'slow.txt' ? new Promise((resolve) => held.push(() => resolve(reading))) : reading;
        };
      });
      await page.uploadFile('section[data-file="GRAPH.TXT"] input[type=file]',
        pathOf({ file: 'GRAPH.TXT', name: 'slow.txt', bytes: graph }));
      await verdictStarting('GRAPH.TXT', 'Reading “slow.txt”');
      assert.equal(await pick('GRAPH.TXT', again), checks[2].verdict);
      await page.evaluate(() => {
        window.secplotTestRelease();
        return new Promise((resolve) => setTimeout(resolve, 200));
      });
      assert.equal(await verdictOf('GRAPH.TXT'), checks[2].verdict, 'the slow read, ended last, is dropped');
      await loadedNothing(page, way, 'complete');
      await page.close();
    });

  test(`${way}: a module missing or damaged, no WebAssembly, a run that ends 1: said in words, no file shown`,
    async () => {
      const cases = [
        { name: 'missing', words: /^This copy of secplot\.html holds no program, so secplot cannot run/ },
        { name: 'damaged', words: /^The program in this copy of secplot\.html is damaged, or is not one this/ },
        { name: 'failing', words: /exit status 1, and its report is under Console/ },
      ];
      if (withPuppeteer) {
        cases.push({ name: 'complete', stub: 'no-webassembly', words: /^This browser cannot run WebAssembly/ });
      }
      for (const { name, stub, words } of cases) {
        const { page, status } = await open(way, name, { stub });
        assert.equal(status.state, 'failed', name);
        assert.match(status.text, words);
        assert.deepEqual(await shownFiles(page), [], name);
        assert.equal(await page.evaluate(() => document.querySelectorAll('a.download[href]').length), 0);
        assert.equal(await page.evaluate(() => document.getElementById('console-section').hidden), name !== 'failing');
        if (name === 'failing') {
          assert.equal(await text(page, '#console'), failingOutput);
        }
        await loadedNothing(page, way, name);
        await page.close();
      }
      if (withPuppeteer) {
        // Held while compiling: it says it is loading, and shows nothing else.
        const { page, status } = await open(way, 'complete', { stub: 'held', state: 'loading' });
        assert.equal(status.text, 'Loading secplot…');
        await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
        assert.equal(await page.evaluate(() => document.getElementById('status').dataset.state), 'loading');
        assert.deepEqual(await shownFiles(page), []);
        await page.close();
      }
    });
}

test('the licence notices: a section closed at first, their text exactly, the page as complete', async () => {
  const expected = readFileSync(new URL('notices.txt', import.meta.url), 'utf8');
  const { page, status } = await open('file', 'notices');
  assert.equal(status.state, 'complete', status.text);
  assert.deepEqual(await page.evaluate(() => {
    const notices = document.getElementById('notices');
    return [notices.open, notices.querySelector('summary').textContent, notices.querySelector('pre').textContent];
  }), [false, 'The licences of what this page holds', expected]);
  await page.close();
});

// --- Every person: Chromium and Firefox ----------------------------------------

// The WCAG 2.1 A and AA rules and the best practices of axe-core, on the page as it is.
async function axeViolations(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const results = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
    });
    return results.violations.map((violation) =>
      `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  });
}

// Whether no box and not the page itself needs a sideways scroll.
const sidewaysScrolls = (page) => page.evaluate(() => [document.documentElement, ...document.querySelectorAll('.box')]
  .filter((element) => element.getClientRects().length > 0 && element.scrollWidth > element.clientWidth + 1)
  .map((element) => element.className || element.tagName));

// At a phone's width: neither the page nor a box needs a sideways scroll,
// the plot is whole in its box (every line, each with its mark, none
// scrolled out of sight), and its button offers it at reading size.
async function expectPlotWholeWithoutSidewaysScroll(page) {
  assert.deepEqual(await sidewaysScrolls(page), [], 'sideways scrolls at 360 px');
  const plot = await page.evaluate(() => {
    const box = document.querySelector('section[data-file="GRAPH.TXT"] .box');
    const pre = box.querySelector('pre');
    return { text: pre.textContent, marks: pre.querySelectorAll('span.crlf').length,
      height: box.scrollHeight <= box.clientHeight + 1, fit: !box.closest('section').querySelector('.fit').hidden };
  });
  assert.deepEqual(plot, { text: latin1(oracle['GRAPH.TXT']), marks: 25, height: true, fit: true });
}

if (!withPuppeteer) {
  // WebDriver has no phone to emulate: the page 360 px wide (in a frame,
  // narrower than MiniBrowser's window), and what it shows first.
  test('at 360 px: no sideways scroll, the plot whole', async () => {
    const phone = await open('file', 'complete', { size: { width: 360, height: 740 } });
    await expectPlotWholeWithoutSidewaysScroll(phone.page);
    await phone.page.screenshot(options.screenshot.replace(/\.png$/, '-phone.png'));
    await phone.page.close();
  });
}

if (withPuppeteer) {
  test('axe-core finds no violation in any state, light and dark', async () => {
    const schemes = withDevTools ? ['light', 'dark'] : ['light'];
    const found = [];
    const note = async (page, state) => {
      for (const violation of await axeViolations(page)) {
        found.push(`${state}: ${violation}`);
      }
    };
    for (const colorScheme of schemes) {
      const emulated = async (page) => withDevTools && page.emulate({ colorScheme });
      for (const { name, stub, state, opened } of [{ name: 'complete', stub: 'held', state: 'loading' },
        { name: 'missing' }, { name: 'damaged' }, { name: 'failing' }, { name: 'complete', stub: 'no-webassembly' },
        { name: 'notices', opened: true }]) {
        const { page } = await open('file', name, { stub, state });
        await emulated(page);
        if (opened) {
          await page.evaluate(() => { document.getElementById('notices').open = true; });
        }
        await note(page, `${colorScheme}, ${name}${stub ? ` (${stub})` : ''}`);
        await page.close();
      }
      const { page } = await open('file', 'complete');
      await emulated(page);
      await note(page, `${colorScheme}, complete`);
      const folder = join(scratch, `axe-${colorScheme}`);
      mkdirSync(folder);
      // Each kind of verdict: the same, the other file, empty, different, longer, shorter.
      const changed = Buffer.from(oracle['GRAPH.TXT']);
      changed[0] = 0x2b;
      const verdicts = [['same.txt', oracle['GRAPH.TXT']], ['other.txt', oracle['POINTS.TXT']],
        ['empty.txt', Buffer.alloc(0)], ['changed.txt', changed],
        ['longer.txt', Buffer.concat([oracle['GRAPH.TXT'], Buffer.from('\r\n')])],
        ['short.txt', oracle['GRAPH.TXT'].subarray(0, 10)]];
      for (const [name, bytes] of verdicts) {
        writeFileSync(join(folder, name), bytes);
        await page.uploadFile('section[data-file="GRAPH.TXT"] input[type=file]', join(folder, name));
        await page.waitFor((file) => document.querySelector('section[data-file="GRAPH.TXT"] .verdict')
          .textContent.startsWith(`“${file}”`), name);
        await note(page, `${colorScheme}, the verdict on ${name}`);
      }
      await page.close();
      // A phone's width, with the plot at reading size.
      const phone = await open('file', 'complete', { size: { width: 360, height: 740, mobile: true } });
      await emulated(phone.page);
      await note(phone.page, `${colorScheme}, 360 px`);
      await phone.page.evaluate(() => document.querySelector('section[data-file="GRAPH.TXT"] button.fit').click());
      await note(phone.page, `${colorScheme}, 360 px, at reading size`);
      await phone.page.close();
    }
    assert.deepEqual(found, []);
  });

  test('the keyboard alone: every control and box in order, the focus shown, Enter and Space', async () => {
    const { page } = await open('file', 'complete');
    const stops = [];
    for (let i = 0; i < 12; i += 1) {
      await page.press('Tab');
      const stop = await page.evaluate(() => {
        const element = document.activeElement;
        const section = element.closest('section');
        // A file input shows its focus on its label, the button seen.
        const shows = element.matches('input[type=file]') ? element.labels[0] : element;
        const style = getComputedStyle(shows);
        return {
          name: `${section?.dataset.file ?? section?.id ?? element.closest('footer')?.tagName ?? ''} ` +
            `${element.tagName.toLowerCase()}${element.className ? `.${element.className.split(' ')[0]}` : ''}`,
          outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
        };
      });
      // Back at the first, still at the last, or on no element: the focus has
      // left the page.
      if (stops.length > 0 && [stops[0].name, stops.at(-1).name, ' body'].includes(stop.name)) {
        break;
      }
      stops.push(stop);
    }
    const hasNotices = await page.evaluate(() => document.getElementById('notices') !== null);
    assert.deepEqual(stops.map((stop) => stop.name), [
      'GRAPH.TXT a.download', 'GRAPH.TXT input', 'GRAPH.TXT div.box',
      'console-section div.box',
      'POINTS.TXT a.download', 'POINTS.TXT input', 'POINTS.TXT div.box',
      ...(hasNotices ? ['FOOTER summary'] : [])]);
    assert.deepEqual(stops.filter((stop) => !stop.outline), [], 'focus not shown');

    // Enter and Space on a download link both follow it.
    await page.evaluate(() => {
      const link = document.querySelector('section[data-file="GRAPH.TXT"] a.download');
      Object.defineProperty(window, 'secplotTestClicks', { value: [], writable: true });
      link.addEventListener('click', (event) => {
        window.secplotTestClicks.push(event.type);
        event.preventDefault();
      });
      link.focus();
    });
    await page.press('Enter');
    await page.press(' ');
    assert.equal(await page.evaluate(() => window.secplotTestClicks.length), 2, 'Enter and Space on the link');
    if (engineName === 'chromium') {
      // Space on the file input opens the picker.
      await page.evaluate(() => document.querySelector('#graph-file').focus());
      const [chooser] = await Promise.all([page.page.waitForFileChooser({ timeout: 5000 }), page.press(' ')]);
      await chooser.cancel();
    }
    await page.close();

    // At a phone's width the plot's button shows it at reading size, by Enter or Space.
    const phone = await open('file', 'complete', { size: { width: 360, height: 740, mobile: true } });
    const fitButton = 'section[data-file="GRAPH.TXT"] button.fit';
    const state = () => phone.page.evaluate((selector) => ({
      pressed: document.querySelector(selector).getAttribute('aria-pressed'),
      size: getComputedStyle(document.querySelector('section[data-file="GRAPH.TXT"] pre')).fontSize,
    }), fitButton);
    await phone.page.evaluate((selector) => document.querySelector(selector).focus(), fitButton);
    await phone.page.press('Enter');
    assert.deepEqual(await state(), { pressed: 'true', size: '12.5px' });
    await phone.page.press(' ');
    assert.equal((await state()).pressed, 'false');
    await phone.page.close();
  });

  test('the live regions are there before they are filled, and the line-end marks meet 4.5:1', async () => {
    const { page } = await open('file', 'complete', { stub: 'held', state: 'loading' });
    assert.deepEqual(await page.evaluate(() => {
      const status = document.getElementById('status');
      return [status.getAttribute('role'), status.textContent, getComputedStyle(status).display !== 'none'];
    }), ['status', 'Loading secplot…', true]);
    await page.close();
    const complete = await open('file', 'complete');
    assert.deepEqual((await complete.page.evaluate(() => Array.from(document.querySelectorAll('.verdict'),
      (element) => [element.getAttribute('role'), element.textContent, getComputedStyle(element).display !== 'none']))),
    [['status', '', true], ['status', '', true]]);
    if (engineName === 'chromium') {
      const tree = await complete.page.accessibility();
      const statuses = [];
      const walk = (node) => {
        if (node.role === 'status') {
          statuses.push(node);
        }
        (node.children ?? []).forEach(walk);
      };
      walk(tree);
      assert.equal(statuses.length, 3, 'the status and the two verdicts in the accessibility tree');
    }
    for (const colorScheme of withDevTools ? ['light', 'dark'] : ['light']) {
      if (withDevTools) {
        await complete.page.emulate({ colorScheme });
      }
      const ratio = await complete.page.evaluate(() => {
        const rgb = (color) => color.match(/[\d.]+/g).slice(0, 3).map(Number);
        const luminance = (color) => {
          const [r, g, b] = rgb(color).map((value) => {
            const channel = value / 255;
            return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
          });
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const span = document.querySelector('section[data-file="GRAPH.TXT"] span.crlf');
        const mark = luminance(getComputedStyle(span, '::after').color);
        const ground = luminance(getComputedStyle(span.closest('.box')).backgroundColor);
        return (Math.max(mark, ground) + 0.05) / (Math.min(mark, ground) + 0.05);
      });
      assert.ok(ratio >= 4.5, `the marks' contrast, ${colorScheme}: ${ratio.toFixed(2)}:1`);
    }
    await complete.page.close();
  });

  test('a phone at 360 px and 200% zoom: no sideways scroll, the plot whole, other text grown', async () => {
    const sizes = (page) => page.evaluate(() => Object.fromEntries([['body', 'body'], ['heading', 'h1'],
      ['status', '#status'], ['size', '.size'], ['link', 'a.download'], ['console', '#console'],
      ['points', 'section[data-file="POINTS.TXT"] pre'], ['plot', 'section[data-file="GRAPH.TXT"] pre']]
      .map(([name, selector]) => [name, parseFloat(getComputedStyle(document.querySelector(selector)).fontSize)])));
    const wide = await open('file', 'complete');
    const atFull = await sizes(wide.page);
    await wide.page.close();

    const phone = await open('file', 'complete', { size: { width: 360, height: 740, mobile: true, scale: 2 } });
    await expectPlotWholeWithoutSidewaysScroll(phone.page);
    assert.equal(await text(phone.page, '#console'), latin1(oracle['STDOUT.TXT']));
    // A copy of a whole text, or of part of it, is its exact characters.
    const copied = await phone.page.evaluate(() => ['section[data-file="GRAPH.TXT"] pre', '#console'].map((selector) => {
      const pre = document.querySelector(selector);
      const copy = (range) => {
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        const event = new ClipboardEvent('copy', { clipboardData: new DataTransfer(), bubbles: true, cancelable: true });
        getSelection().anchorNode.parentElement.dispatchEvent(event);
        return event.clipboardData.getData('text/plain');
      };
      const whole = document.createRange();
      whole.selectNodeContents(pre);
      // From the fourth character of the first line that has any to the
      // third of the next, over a line end.
      const lines = Array.from(pre.querySelectorAll('span')).filter((span) => span.firstChild !== null);
      const part = document.createRange();
      part.setStart(lines[0].firstChild, 3);
      part.setEnd(lines[1].firstChild, 2);
      const copies = [copy(whole), copy(part)];
      getSelection().removeAllRanges();
      return copies;
    }));
    const graphText = latin1(oracle['GRAPH.TXT']);
    const consoleText = latin1(oracle['STDOUT.TXT']);
    const partOf = (whole) => {
      const [first, second] = whole.split('\r\n').filter((line) => line !== '');
      return `${first.slice(3)}\r\n${second.slice(0, 2)}`;
    };
    assert.deepEqual(copied, [[graphText, partOf(graphText)], [consoleText, partOf(consoleText)]]);
    await phone.page.screenshot(options.screenshot.replace(/\.png$/, '-phone.png'), { fullPage: true });
    // At reading size the plot scrolls sideways in its box, which the keyboard reaches.
    await phone.page.evaluate(() => document.querySelector('section[data-file="GRAPH.TXT"] button.fit').click());
    assert.deepEqual(await phone.page.evaluate(() => {
      const box = document.querySelector('section[data-file="GRAPH.TXT"] .box');
      return [box.scrollWidth > box.clientWidth, box.tabIndex];
    }), [true, 0]);
    await phone.page.close();

    const zoomed = await open('file', 'complete', { size: { width: 640, height: 400, scale: 2 } });
    assert.deepEqual(await sidewaysScrolls(zoomed.page), [], 'sideways scrolls at 200%');
    const atZoom = await sizes(zoomed.page);
    assert.ok(atZoom.plot < atFull.plot, 'the plot scaled to fit');
    delete atZoom.plot;
    delete atFull.plot;
    assert.deepEqual(atZoom, atFull, 'every other text twice as large on the screen');
    await zoomed.page.close();
  });

  test('the dark scheme, and without JavaScript only the heading and what the page needs', async () => {
    if (withDevTools) {
      const { page } = await open('file', 'complete');
      await page.emulate({ colorScheme: 'dark' });
      const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      const [r, g, b] = background.match(/\d+/g).map(Number);
      assert.ok(r + g + b < 120, `a dark page: ${background}`);
      await page.screenshot(options.screenshot.replace(/\.png$/, '-dark.png'));
      await page.close();
    }

    const quiet = await engine.pageWithoutJavaScript();
    await quiet.goto(urlOf('file', 'complete'));
    const shown = await quiet.evaluate(() => ({
      text: document.body.innerText.replace(/\s+/g, ' ').trim(),
      controls: Array.from(document.querySelectorAll('section, button, input, a, .box, #status, .lede'))
        .filter((element) => element.getClientRects().length > 0).length,
    }));
    assert.equal(shown.controls, 0);
    await quiet.screenshot(options.screenshot.replace(/\.png$/, '-no-script.png'));
    assert.match(shown.text, /^secplot in the browser This page runs secplot with JavaScript and WebAssembly, so open this file in a web browser that has JavaScript turned on\.( The licences of what this page holds)?$/);
    await quiet.close();
  });
}
