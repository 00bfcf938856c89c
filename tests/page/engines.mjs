// The three browser engines behind one small interface for the page's test:
// Chromium and Firefox driven by puppeteer-core (Firefox over WebDriver
// BiDi), WebKitGTK's MiniBrowser by WebKitWebDriver over the W3C WebDriver
// protocol, in plain requests, under Xvfb.
//
// A page offers: goto(url), evaluate(fn, ...args) (fn runs in the page; its
// result comes back as JSON), waitFor(fn, ...args), uploadFile(selector,
// path), press(key), screenshot(path), close(); and, where the engine has
// them, `requests` (every URL the page asked for), `preload(fn, ...args)` (runs before the page's own script on each
// load), `download(selector, name)` (a real saved download),
// `emulate({colorScheme})` and `accessibility()` (Chromium only); and the
// engine, where it can, `pageWithoutJavaScript()`.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createServer } from 'node:net';
import { delimiter, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { pathToFileURL } from 'node:url';

export function onPath(names) {
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of names) {
      if (folder && existsSync(join(folder, name))) {
        return join(folder, name);
      }
    }
  }
  return null;
}

const kMiniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// What each engine needs, and the reason it cannot run where something is missing.
export function findEngine(name) {
  if (name === 'chromium') {
    const binary = process.env.SECPLOT_CHROMIUM ??
      onPath(['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']);
    return binary ? { binary } : { missing: 'no Chromium on PATH (apt-get install chromium), nor in SECPLOT_CHROMIUM' };
  }
  if (name === 'firefox') {
    const binary = process.env.SECPLOT_FIREFOX ?? onPath(['firefox-esr', 'firefox']);
    return binary ? { binary } : { missing: 'no Firefox on PATH (apt-get install firefox-esr), nor in SECPLOT_FIREFOX' };
  }
  const driver = onPath(['WebKitWebDriver']);
  const xvfb = onPath(['xvfb-run']);
  const browser = process.env.SECPLOT_MINIBROWSER ?? kMiniBrowser;
  if (!driver) {
    return { missing: 'no WebKitWebDriver on PATH (apt-get install webkit2gtk-driver)' };
  }
  if (!xvfb) {
    return { missing: 'no xvfb-run on PATH (apt-get install xvfb)' };
  }
  if (!existsSync(browser)) {
    return { missing: `no MiniBrowser at ${browser} (apt-get install webkit2gtk-driver), nor in SECPLOT_MINIBROWSER` };
  }
  return { driver, xvfb, browser };
}

// --- Chromium and Firefox ---------------------------------------------------

export async function launchPuppeteer(puppeteer, name, found, downloads) {
  const launchFirefox = (prefs) => puppeteer.launch({
    browser: 'firefox', executablePath: found.binary, headless: true, extraPrefsFirefox: prefs,
  });
  const browser = name === 'chromium'
    ? await puppeteer.launch({
      executablePath: found.binary,
      headless: true,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync',
        // Chromium will not start as root otherwise.
        ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
    })
    : await launchFirefox({
      'browser.download.folderList': 2,
      'browser.download.dir': downloads,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.start_downloads_in_tmp_dir': false,
      'browser.download.alwaysOpenPanel': false,
      'browser.helperApps.neverAsk.saveToDisk': 'text/plain',
    });
  if (name === 'chromium') {
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  return {
    name,
    async newPage({ width = 1280, height = 800, mobile = false, scale = 1 } = {}) {
      const page = await browser.newPage();
      await page.setViewport({ width, height, deviceScaleFactor: scale, isMobile: mobile, hasTouch: mobile });
      return puppeteerPage(page, downloads);
    },
    // A page that runs no script of its own: Firefox turns JavaScript off
    // for the whole browser only, so it is a browser of its own there.
    async pageWithoutJavaScript() {
      if (name === 'chromium') {
        const page = await browser.newPage();
        await page.setJavaScriptEnabled(false);
        return puppeteerPage(page, downloads);
      }
      const quiet = await launchFirefox({ 'javascript.enabled': false });
      const page = puppeteerPage(await quiet.newPage(), downloads);
      return { ...page, close: () => quiet.close() };
    },
    close: () => browser.close(),
  };
}

function puppeteerPage(page, downloads) {
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  return {
    page,
    requests,
    goto: (url) => page.goto(url),
    evaluate: (fn, ...args) => page.evaluate(fn, ...args),
    waitFor: (fn, ...args) => page.waitForFunction(fn, { timeout: 20000 }, ...args),
    preload: (fn, ...args) => page.evaluateOnNewDocument(fn, ...args),
    async uploadFile(selector, path) {
      await (await page.$(selector)).uploadFile(path);
    },
    press: (key) => page.keyboard.press(key),
    screenshot: (path, { fullPage = false } = {}) => page.screenshot({ path, fullPage }),
    emulate: ({ colorScheme }) => page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: colorScheme }]),
    accessibility: () => page.accessibility.snapshot({ interestingOnly: false }),
    // Clicks the link and waits for its file, whole, in the download folder.
    async download(selector, name) {
      await page.click(selector);
      const path = join(downloads, name);
      for (let waited = 0; waited < 10000; waited += 50) {
        if (existsSync(path) && !existsSync(`${path}.part`) && !existsSync(`${path}.crdownload`)) {
          const bytes = readFileSync(path);
          await sleep(50);
          if (readFileSync(path).equals(bytes)) {
            return bytes;
          }
        }
        await sleep(50);
      }
      throw new Error(`no download of ${name} in ${downloads}`);
    },
    close: () => page.close(),
  };
}

// --- WebKitGTK over WebDriver ------------------------------------------------

const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.on('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

export async function launchWebKit(found) {
  const port = await freePort();
  // The screenshot is blank without the first; the screen larger than the window.
  const driver = spawn(found.xvfb, ['--auto-servernum', '--server-args=-screen 0 1600x1200x24',
    found.driver, `--port=${port}`], {
    detached: true,
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  });
  let driverErrors = '';
  driver.stderr.on('data', (chunk) => { driverErrors += chunk; });
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, path, body) => {
    const response = await fetch(`${base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const { value } = await response.json();
    if (!response.ok) {
      throw new Error(`WebDriver ${method} ${path}: ${value?.error}: ${value?.message}`);
    }
    return value;
  };
  let ready = false;
  for (let waited = 0; waited < 15000 && !ready; waited += 100) {
    try {
      await request('GET', '/status');
      ready = true;
    } catch {
      await sleep(100);
    }
  }
  if (!ready) {
    process.kill(-driver.pid, 'SIGTERM');
    throw new Error(`WebKitWebDriver did not start: ${driverErrors}`);
  }
  const stop = () => {
    try {
      process.kill(-driver.pid, 'SIGTERM');
    } catch {
      // already gone
    }
  };
  // WebKitWebDriver has one session at a time: each page is a window of it.
  let sessionId;
  try {
    ({ sessionId } = await request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'MiniBrowser',
          'webkitgtk:browserOptions': { binary: found.browser, args: ['--automation'] },
        },
      },
    }));
  } catch (error) {
    stop();
    throw error;
  }
  const session = (method, path, body) => request(method, `/session/${sessionId}${path}`, body);
  const first = await session('GET', '/window');
  let current = first;
  const inWindow = async (handle) => {
    if (current !== handle) {
      await session('POST', '/window', { handle });
      current = handle;
    }
  };
  return {
    name: 'webkit',
    // A page narrower than MiniBrowser's window can be (about 450 px) is
    // shown in a frame of that size, in a window of the usual size.
    async newPage({ width = 1280, height = 800 } = {}) {
      const { handle } = await session('POST', '/window/new', { type: 'window' });
      const framed = width < kNarrowestWebKitWindow ? { width, height } : null;
      return webKitPage(async (method, path, body) => {
        await inWindow(handle);
        const value = await session(method, path, body);
        if (method === 'DELETE' && path === '/window') {
          current = null;
          await inWindow(first);
        }
        return value;
      }, framed ? 1280 : width, framed ? 800 : height, framed);
    },
    close: async () => {
      await session('DELETE', '').catch(() => {});
      stop();
    },
  };
}

// A script for WebDriver's execute calls: the function and its arguments,
// its result (a promise's too) back as the call's value.
const asyncScript = (fn) => `const done = arguments[arguments.length - 1];
  Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
    .then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`;

const kNarrowestWebKitWindow = 500;

function webKitPage(session, width, height, framed) {
  let frame = null;
  let holderFolder = null;
  const evaluate = async (fn, ...args) => {
    const result = await session('POST', '/execute/async', { script: asyncScript(fn), args });
    if (result.error !== undefined) {
      throw new Error(`in the page: ${result.error}`);
    }
    return result.value;
  };
  const sized = async () => {
    // The window's outer size, so that the page's own is width × height.
    let inner = [];
    for (let i = 0; i < 3; i += 1) {
      inner = await evaluate(() => [innerWidth, innerHeight]);
      if (inner[0] === width && inner[1] === height) {
        return;
      }
      const outer = await session('GET', '/window/rect');
      await session('POST', '/window/rect', {
        width: outer.width + width - inner[0], height: outer.height + height - inner[1],
      });
    }
    throw new Error(`the window shows ${inner.join(' × ')}, not ${width} × ${height}`);
  };
  // The frame's page: it loads with the window's, which the navigation waits for.
  const intoFrame = () => session('POST', '/frame', { id: frame });
  return {
    async goto(url) {
      if (!framed) {
        await session('POST', '/url', { url });
        await sized();
        return;
      }
      holderFolder ??= mkdtempSync(join(tmpdir(), 'secplot-frame-'));
      const holder = join(holderFolder, 'frame.html');
      writeFileSync(holder, `<!doctype html><body style="margin:0"><iframe src="${url}" style="border:0; `
        + `width:${framed.width}px; height:${framed.height}px"></iframe></body>`);
      await session('POST', '/url', { url: pathToFileURL(holder).href });
      await sized();
      frame = await session('POST', '/element', { using: 'css selector', value: 'iframe' });
      await intoFrame();
      const inner = await evaluate(() => [innerWidth, innerHeight]);
      if (inner[0] !== framed.width || inner[1] !== framed.height) {
        throw new Error(`the frame shows ${inner.join(' × ')}, not ${framed.width} × ${framed.height}`);
      }
    },
    evaluate,
    async waitFor(fn, ...args) {
      for (let waited = 0; waited < 20000; waited += 50) {
        if (await evaluate(fn, ...args)) {
          return;
        }
        await sleep(50);
      }
      throw new Error(`timed out waiting for ${fn}`);
    },
    async uploadFile(selector, path) {
      const element = await session('POST', '/element', { using: 'css selector', value: selector });
      const id = Object.values(element)[0];
      await session('POST', `/element/${id}/value`, { text: path });
    },
    async press(key) {
      const keys = { Tab: '\uE004', Enter: '\uE007', Space: ' ' };
      const value = keys[key] ?? key;
      await session('POST', '/actions', {
        actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
      });
    },
    async screenshot(path) {
      let picture;
      if (frame) {
        await session('POST', '/frame/parent', {});
        picture = await session('GET', `/element/${Object.values(frame)[0]}/screenshot`);
        await intoFrame();
      } else {
        picture = await session('GET', '/screenshot');
      }
      writeFileSync(path, Buffer.from(picture, 'base64'));
    },
    async close() {
      if (holderFolder) {
        rmSync(holderFolder, { recursive: true, force: true });
      }
      await session('DELETE', '/window');
    },
  };
}
