// node --no-warnings run-wasi.cjs MODULE.wasm [ARGUMENT...]
//
// Runs a WASI module as a WASI runtime runs a program: the current folder
// preopened as ".", the process's own standard streams, no environment, and
// the module's exit status as the process's.  A trap (an abort, say) ends the
// process with status 134, never with a status the module could have chosen.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { WASI } = require('node:wasi');

const [modulePath, ...args] = process.argv.slice(2);
if (modulePath === undefined) {
  process.stderr.write('usage: run-wasi.cjs MODULE.wasm [ARGUMENT...]\n');
  process.exit(2);
}
const wasi = new WASI({
  version: 'preview1',
  args: [path.basename(modulePath, '.wasm'), ...args],
  env: {},
  preopens: { '.': '.' },
  returnOnExit: true,
});
const compiled = new WebAssembly.Module(fs.readFileSync(modulePath));
// wasiImport, not getImportObject(): Node 18 has only the former.
const instance = new WebAssembly.Instance(compiled, { wasi_snapshot_preview1: wasi.wasiImport });
try {
  process.exitCode = wasi.start(instance);
} catch (error) {
  if (!(error instanceof WebAssembly.RuntimeError)) {
    throw error;
  }
  process.stderr.write(`run-wasi: ${path.basename(modulePath)} trapped: ${error.message}\n`);
  process.exitCode = 134;
}
