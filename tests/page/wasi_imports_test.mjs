// The page's system calls (the WASI imports of secplot-page.js) under Node,
// beside Node's own WASI, on the same module and the page's run: no
// arguments, standard input empty, an empty folder.  The two must make the
// same calls in the same order, with the same error numbers, the same bytes
// written to each descriptor and into the module's memory, and leave the same
// files, except for these fields, which a real system fills otherwise:
//   - a file's device, inode and times (fd_filestat_get, path_filestat_get);
//   - a descriptor's rights (fd_fdstat_get), as Node grants every right, and
//     the flags of standard input and output, which Node takes from the host's
//     descriptors, and the high byte of every flags field, where no WASI
//     flag is and Node shows Linux's O_LARGEFILE;
//   - the rights path_open asks for, which the program takes from the
//     folder's (Node's has no right to shut a socket down).
// Standard input and output are /dev/null under Node, character devices as
// the page's are, and what is written is taken from the calls themselves.
// Then the answers the page gives where it cannot do what a call asks.
//
//   node wasi_imports_test.mjs --script secplot-page.js --module secplot.wasm
import assert from 'node:assert/strict';
import { closeSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { parseArgs } from 'node:util';
import vm from 'node:vm';
import { WASI } from 'node:wasi';

const { values: options } = parseArgs({ options: { script: { type: 'string' }, module: { type: 'string' } } });
const { System, run, kErrno } = vm.runInNewContext(`${readFileSync(options.script, 'utf8')}\n;SecplotWasi`,
  { TextEncoder, TextDecoder, console });
const compiled = await WebAssembly.compile(readFileSync(options.module));

// What each call writes into the module's memory where it succeeds, as
// [pointer, length] (WASI preview 1's own layouts), and the byte ranges of
// it that may differ.  The run's one argument is "secplot".
const kOutputs = {
  args_sizes_get: (count, size) => [[count, 4], [size, 4]],
  args_get: (pointers, text) => [[pointers, 4], [text, 8]],
  fd_prestat_get: (fd, at) => [[at, 8]],
  fd_prestat_dir_name: (fd, at, length) => [[at, length]],
  fd_fdstat_get: (fd, at) => [[at, 24]],
  fd_filestat_get: (fd, at) => [[at, 64]],
  path_filestat_get: (fd, flags, path, length, at) => [[at, 64]],
  path_open: (...args) => [[args[8], 4]],
  fd_seek: (fd, offset, whence, at) => [[at, 8]],
  fd_write: (fd, iovs, count, at) => [[at, 4]],
  fd_read: (fd, iovs, count, at) => [[at, 4]],
  poll_oneoff: (subscriptions, events, count, at) => [[events, 32 * count], [at, 4]],
};
const kIgnored = {
  fd_filestat_get: () => [[0, 16], [40, 64]],
  path_filestat_get: () => [[0, 16], [40, 64]],
  fd_fdstat_get: (fd) => (fd <= 2 ? [[2, 4], [8, 24]] : [[3, 4], [8, 24]]),
};
const kIgnoredArguments = { path_open: [5, 6] };

// The bytes of an iovec array's buffers, the first `limit` of them.
function gathered(memory, iovs, count, limit = Infinity) {
  const view = new DataView(memory.buffer);
  const parts = [];
  let left = limit;
  for (let i = 0; i < count && left > 0; i += 1) {
    const at = view.getUint32(iovs + 8 * i, true);
    const length = Math.min(left, view.getUint32(iovs + 8 * i + 4, true));
    parts.push(memory.slice(at, at + length));
    left -= length;
  }
  return Buffer.concat(parts).toString('latin1');
}

// Each call as made: its name, arguments, answer, the bytes it was given to
// write (fd_write) or read (fd_read), and what it wrote into memory.
function recording(imports, names, memoryOf) {
  const calls = [];
  const wrapped = {};
  for (const name of names) {
    wrapped[name] = (...args) => {
      const call = { name, args: args.map((arg, i) => (kIgnoredArguments[name]?.includes(i) ? '-' : String(arg))) };
      if (name === 'fd_write') {
        call.data = gathered(new Uint8Array(memoryOf().buffer), args[1], args[2]);
      }
      calls.push(call);
      call.result = imports[name](...args);
      const memory = new Uint8Array(memoryOf().buffer);
      if (call.result === 0 && kOutputs[name]) {
        const ignored = kIgnored[name]?.(args[0]) ?? [];
        // The ranges that may differ are of the first struct written.
        call.output = kOutputs[name](...args).map(([at, length], region) => Array.from(memory.slice(at, at + length),
          (byte, i) => (region === 0 && ignored.some(([from, to]) => i >= from && i < to) ? '-' : byte)));
        if (name === 'fd_read') {
          call.data = gathered(memory, args[1], args[2], new DataView(memory.buffer).getUint32(args[3], true));
        }
      }
      return call.result;
    };
  }
  return { calls, wrapped };
}

const importNames = WebAssembly.Module.imports(compiled)
  .filter((entry) => entry.module === 'wasi_snapshot_preview1').map((entry) => entry.name);

async function pageRun() {
  let calls;
  const { status, files } = await run(compiled, [], (imports, system) => {
    const recorded = recording(imports, importNames, () => system.memory);
    calls = recorded.calls;
    return recorded.wrapped;
  });
  return { calls, status, files: Object.fromEntries([...files].map(([name, bytes]) => [name, Buffer.from(bytes)])) };
}

async function nodeRun() {
  const folder = mkdtempSync(join(tmpdir(), 'secplot-wasi-'));
  const stdin = openSync('/dev/null', 'r');
  const stdout = openSync('/dev/null', 'w');
  try {
    const wasi = new WASI({
      version: 'preview1', args: ['secplot'], env: {}, preopens: { '.': folder },
      stdin, stdout, stderr: stdout, returnOnExit: true,
    });
    let memory;
    const { calls, wrapped } = recording(wasi.getImportObject().wasi_snapshot_preview1, importNames, () => memory);
    const instance = await WebAssembly.instantiate(compiled, { wasi_snapshot_preview1: wrapped });
    memory = instance.exports.memory;
    const status = wasi.start(instance);
    const files = Object.fromEntries(readdirSync(folder).map((name) => [name, readFileSync(join(folder, name))]));
    return { calls, status, files };
  } finally {
    closeSync(stdin);
    closeSync(stdout);
    rmSync(folder, { recursive: true, force: true });
  }
}

test("the page's run makes the calls Node's WASI does, with the same answers and bytes", async () => {
  const [page, node] = [await pageRun(), await nodeRun()];
  assert.equal(page.status, 0);
  assert.equal(node.status, 0);
  assert.deepEqual(Object.keys(page.files).sort(), ['GRAPH.TXT', 'POINTS.TXT']);
  assert.deepEqual(page.files, node.files);
  assert.ok(page.calls.some((call) => call.name === 'fd_write' && call.args[0] === '1'), 'the console text');
  assert.equal(page.calls.length, node.calls.length, 'as many calls');
  page.calls.forEach((call, i) => assert.deepEqual(call, node.calls[i], `call ${i}, ${call.name}`));
});

// A memory of its own for calling the page's imports directly.
function directSystem() {
  const system = new System(['secplot']);
  system.memory = new WebAssembly.Memory({ initial: 1 });
  return { system, calls: system.imports(), view: new DataView(system.memory.buffer) };
}
const write = (view, at, text) => new Uint8Array(view.buffer).set(new TextEncoder().encode(text), at);

test('where the page cannot do what a call asks, it says "not supported"', () => {
  const { calls, view } = directSystem();
  // A clock subscription (type 0) beside one for reading standard input (type 1, fd 0).
  view.setUint8(8, 0);
  view.setUint8(48 + 8, 1);
  view.setUint32(48 + 16, 0, true);
  assert.equal(calls.poll_oneoff(0, 1024, 2, 2048), kErrno.notsup, 'a clock to wait for');
  assert.equal(calls.poll_oneoff(48, 1024, 1, 2048), kErrno.success, 'standard input alone');
  assert.equal(view.getUint32(2048, true), 1);
  assert.equal(view.getUint16(1024 + 24, true), 1, 'at its end: hung up');
  assert.equal(calls.fd_fdstat_set_flags(1, 4), kErrno.notsup, 'not blocking');
  assert.equal(calls.fd_fdstat_set_flags(1, 1), kErrno.success, 'appending');
  assert.equal(calls.sock_accept(3, 0, 0), kErrno.nosys, 'a call the page does not have');
});

test('a file the run wrote is read back, not ended at once', () => {
  const { calls, view } = directSystem();
  write(view, 100, 'NOTE.TXT');
  const allRights = (1n << 29n) - 1n;
  assert.equal(calls.path_open(3, 0, 100, 8, 1, allRights, 0n, 0, 200), kErrno.success);
  const fd = view.getUint32(200, true);
  write(view, 300, 'abcdef');
  view.setUint32(400, 300, true);
  view.setUint32(404, 6, true);
  assert.equal(calls.fd_write(fd, 400, 1, 408), kErrno.success);
  assert.equal(calls.fd_seek(fd, 2n, 0, 416), kErrno.success);
  // Two buffers of 3: "cde", then "f" and the end.
  view.setUint32(500, 600, true);
  view.setUint32(504, 3, true);
  view.setUint32(508, 700, true);
  view.setUint32(512, 3, true);
  assert.equal(calls.fd_read(fd, 500, 2, 520), kErrno.success);
  assert.equal(view.getUint32(520, true), 4);
  assert.equal(Buffer.from(view.buffer, 600, 3).toString(), 'cde');
  assert.equal(Buffer.from(view.buffer, 700, 1).toString(), 'f');
  assert.equal(calls.fd_read(fd, 500, 1, 520), kErrno.success);
  assert.equal(view.getUint32(520, true), 0, 'the end, after the last byte');
  assert.equal(calls.fd_read(0, 500, 1, 520), kErrno.success);
  assert.equal(view.getUint32(520, true), 0, 'standard input, empty');
});
