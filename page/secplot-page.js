// The page's one script, inline in secplot.html: runs the module embedded in
// the page in an empty folder held in memory, with standard input empty and no
// arguments, shows the console text and the two files exactly as written,
// offers each file for download, and compares a file the user picks or drops
// with the program's, byte for byte.  Nothing is loaded and nothing leaves the
// browser.
'use strict';

// The system the module runs on.  A script of its own name, so that the
// page's test can run these same calls under Node beside Node's own.
const SecplotWasi = (() => {
  // --- The WebAssembly System Interface (preview 1), as far as the program
  // uses it, over the in-memory folder.  Numbers from its definition.
  const kErrno = {
    success: 0, badf: 8, exist: 20, inval: 28, isdir: 31, noent: 44, nosys: 52, notdir: 54, notsup: 58, spipe: 70,
  };
  const kFiletype = { characterDevice: 2, directory: 3, regularFile: 4 };
  const kOpenCreate = 1;
  const kOpenDirectory = 2;
  const kOpenExclusive = 4;
  const kOpenTruncate = 8;
  const kAppend = 1;
  const kRight = {
    read: 1n << 1n, seek: 1n << 2n, setFlags: 1n << 3n, tell: 1n << 5n, write: 1n << 6n,
    readdir: 1n << 14n, filestat: 1n << 21n, setSize: 1n << 22n, poll: 1n << 27n,
  };
  const kAllRights = (1n << 29n) - 1n;
  const kPreopen = 3; // the folder, named "."
  const kHangup = 1;

  // proc_exit, thrown through the module back to run().
  class ProgramExit {
    constructor(status) {
      this.status = status;
    }
  }

  // A growing byte buffer: a file's content or what a stream received.
  class Bytes {
    constructor() {
      this.data = new Uint8Array(4096);
      this.size = 0;
    }

    writeAt(at, chunk) {
      this.resize(Math.max(this.size, at + chunk.length));
      this.data.set(chunk, at);
    }

    resize(size) {
      if (size > this.data.length) {
        const larger = new Uint8Array(Math.max(size, 2 * this.data.length));
        larger.set(this.data.subarray(0, this.size));
        this.data = larger;
      } else if (size < this.size) {
        this.data.fill(0, size, this.size);
      }
      this.size = size;
    }

    copy() {
      return this.data.slice(0, this.size);
    }
  }

  // One run of the module: its folder, its descriptors, its two output streams.
  class System {
    constructor(args) {
      this.args = args.map((arg) => new TextEncoder().encode(`${arg}\0`));
      this.folder = new Map(); // name -> {inode, bytes}
      this.nextInode = 1n;
      this.output = new Bytes();
      this.descriptors = new Map([
        [0, { kind: 'input' }],
        [1, { kind: 'stream', sink: this.output }],
        // The run writes nothing there, and the page shows nothing of it.
        [2, { kind: 'stream', sink: new Bytes() }],
        [kPreopen, { kind: 'folder' }],
      ]);
      this.memory = null;
    }

    view() {
      return new DataView(this.memory.buffer);
    }

    bytes(at, length) {
      return new Uint8Array(this.memory.buffer, at, length);
    }

    // The chunks of an iovec array, in order.
    *chunks(iovs, count) {
      const view = this.view();
      for (let i = 0; i < count; i += 1) {
        yield this.bytes(view.getUint32(iovs + 8 * i, true), view.getUint32(iovs + 8 * i + 4, true));
      }
    }

    freeDescriptor() {
      let fd = 0;
      while (this.descriptors.has(fd)) {
        fd += 1;
      }
      return fd;
    }

    fileRights(entry) {
      let rights = kRight.seek | kRight.tell | kRight.setFlags | kRight.filestat | kRight.poll;
      if (entry.read) {
        rights |= kRight.read;
      }
      if (entry.write) {
        rights |= kRight.write | kRight.setSize;
      }
      return rights;
    }

    writeFilestat(at, type, inode, size) {
      const view = this.view();
      this.bytes(at, 64).fill(0);
      view.setBigUint64(at, inode === 0n ? 0n : 1n, true); // the device
      view.setBigUint64(at + 8, inode, true);
      view.setUint8(at + 16, type);
      view.setBigUint64(at + 24, 1n, true); // links
      view.setBigUint64(at + 32, BigInt(size), true);
    }

    imports() {
      const calls = {
        args_sizes_get: (countAt, sizeAt) => {
          this.view().setUint32(countAt, this.args.length, true);
          this.view().setUint32(sizeAt, this.args.reduce((sum, arg) => sum + arg.length, 0), true);
          return kErrno.success;
        },
        args_get: (pointersAt, textAt) => {
          let at = textAt;
          this.args.forEach((arg, i) => {
            this.view().setUint32(pointersAt + 4 * i, at, true);
            this.bytes(at, arg.length).set(arg);
            at += arg.length;
          });
          return kErrno.success;
        },
        environ_sizes_get: (countAt, sizeAt) => {
          this.view().setUint32(countAt, 0, true);
          this.view().setUint32(sizeAt, 0, true);
          return kErrno.success;
        },
        environ_get: () => kErrno.success,
        fd_prestat_get: (fd, at) => {
          if (fd !== kPreopen) {
            return kErrno.badf;
          }
          this.view().setUint8(at, 0); // a folder
          this.view().setUint32(at + 4, 1, true);
          return kErrno.success;
        },
        fd_prestat_dir_name: (fd, at, length) => {
          if (fd !== kPreopen) {
            return kErrno.badf;
          }
          if (length < 1) {
            return kErrno.inval;
          }
          this.bytes(at, 1)[0] = 0x2e;
          return kErrno.success;
        },
        fd_fdstat_get: (fd, at) => {
          const entry = this.descriptors.get(fd);
          if (entry === undefined) {
            return kErrno.badf;
          }
          const view = this.view();
          let type = kFiletype.characterDevice;
          let rights = entry.kind === 'input' ? kRight.read | kRight.poll : kRight.write | kRight.poll;
          let inherited = 0n;
          if (entry.kind === 'folder') {
            type = kFiletype.directory;
            rights = kAllRights;
            inherited = kAllRights;
          } else if (entry.kind === 'file') {
            type = kFiletype.regularFile;
            rights = this.fileRights(entry);
          }
          this.bytes(at, 24).fill(0);
          view.setUint8(at, type);
          view.setUint16(at + 2, entry.append ? kAppend : 0, true);
          view.setBigUint64(at + 8, rights, true);
          view.setBigUint64(at + 16, inherited, true);
          return kErrno.success;
        },
        fd_fdstat_set_flags: (fd, flags) => {
          const entry = this.descriptors.get(fd);
          if (entry === undefined) {
            return kErrno.badf;
          }
          // Only appending can be turned on or off here.
          if ((flags & ~kAppend) !== 0) {
            return kErrno.notsup;
          }
          entry.append = (flags & kAppend) !== 0;
          return kErrno.success;
        },
        fd_filestat_get: (fd, at) => {
          const entry = this.descriptors.get(fd);
          if (entry === undefined) {
            return kErrno.badf;
          }
          if (entry.kind === 'file') {
            this.writeFilestat(at, kFiletype.regularFile, entry.file.inode, entry.file.bytes.size);
          } else {
            this.writeFilestat(at, entry.kind === 'folder' ? kFiletype.directory : kFiletype.characterDevice, 0n, 0);
          }
          return kErrno.success;
        },
        fd_filestat_set_size: (fd, size) => {
          const entry = this.descriptors.get(fd);
          if (entry === undefined) {
            return kErrno.badf;
          }
          if (entry.kind !== 'file') {
            return kErrno.inval;
          }
          if (!entry.write) {
            return kErrno.badf;
          }
          entry.file.bytes.resize(Number(size));
          return kErrno.success;
        },
        fd_seek: (fd, offset, whence, at) => {
          const entry = this.descriptors.get(fd);
          if (entry === undefined) {
            return kErrno.badf;
          }
          if (entry.kind !== 'file') {
            return entry.kind === 'folder' ? kErrno.badf : kErrno.spipe;
          }
          const base = [0, entry.position, entry.file.bytes.size][whence];
          const position = base === undefined ? -1 : base + Number(offset);
          if (position < 0) {
            return kErrno.inval;
          }
          entry.position = position;
          this.view().setBigUint64(at, BigInt(position), true);
          return kErrno.success;
        },
        fd_read: (fd, iovs, count, at) => {
          const entry = this.descriptors.get(fd);
          if (entry === undefined || entry.kind === 'stream' || entry.kind === 'folder' ||
              (entry.kind === 'file' && !entry.read)) {
            return kErrno.badf;
          }
          let read = 0;
          if (entry.kind === 'file') {
            const file = entry.file.bytes;
            for (const chunk of this.chunks(iovs, count)) {
              const part = file.data.subarray(Math.min(entry.position, file.size),
                Math.min(entry.position + chunk.length, file.size));
              chunk.set(part);
              entry.position += part.length;
              read += part.length;
              if (part.length < chunk.length) {
                break;
              }
            }
          }
          // Standard input is empty: its end at once.
          this.view().setUint32(at, read, true);
          return kErrno.success;
        },
        fd_write: (fd, iovs, count, at) => {
          const entry = this.descriptors.get(fd);
          if (entry === undefined || entry.kind === 'input' || entry.kind === 'folder' ||
              (entry.kind === 'file' && !entry.write)) {
            return kErrno.badf;
          }
          let written = 0;
          for (const chunk of this.chunks(iovs, count)) {
            if (entry.kind === 'stream') {
              entry.sink.writeAt(entry.sink.size, chunk);
            } else {
              const file = entry.file.bytes;
              const position = entry.append ? file.size : entry.position;
              file.writeAt(position, chunk);
              entry.position = position + chunk.length;
            }
            written += chunk.length;
          }
          this.view().setUint32(at, written, true);
          return kErrno.success;
        },
        fd_close: (fd) => {
          if (!this.descriptors.has(fd)) {
            return kErrno.badf;
          }
          this.descriptors.delete(fd);
          return kErrno.success;
        },
        path_open: (dirfd, lookup, pathAt, pathLength, openFlags, rights, inheriting, flags, at) => {
          const found = this.lookUp(dirfd, pathAt, pathLength);
          if (typeof found === 'number') {
            return found;
          }
          if (found.name === '.') {
            if ((rights & kRight.write) !== 0n) {
              return kErrno.isdir;
            }
            const fd = this.freeDescriptor();
            this.descriptors.set(fd, { kind: 'folder' });
            this.view().setUint32(at, fd, true);
            return kErrno.success;
          }
          let file = this.folder.get(found.name);
          if (file !== undefined) {
            if ((openFlags & kOpenCreate) !== 0 && (openFlags & kOpenExclusive) !== 0) {
              return kErrno.exist;
            }
            if ((openFlags & kOpenDirectory) !== 0) {
              return kErrno.notdir;
            }
          } else {
            if ((openFlags & kOpenCreate) === 0) {
              return kErrno.noent;
            }
            file = { inode: this.nextInode, bytes: new Bytes() };
            this.nextInode += 1n;
            this.folder.set(found.name, file);
          }
          const entry = {
            kind: 'file', file, position: 0, append: (flags & kAppend) !== 0,
            read: (rights & (kRight.read | kRight.readdir)) !== 0n, write: (rights & kRight.write) !== 0n,
          };
          if ((openFlags & kOpenTruncate) !== 0) {
            if (!entry.write) {
              return kErrno.inval;
            }
            file.bytes.resize(0);
          }
          const fd = this.freeDescriptor();
          this.descriptors.set(fd, entry);
          this.view().setUint32(at, fd, true);
          return kErrno.success;
        },
        path_filestat_get: (dirfd, lookup, pathAt, pathLength, at) => {
          const found = this.lookUp(dirfd, pathAt, pathLength);
          if (typeof found === 'number') {
            return found;
          }
          if (found.name === '.') {
            this.writeFilestat(at, kFiletype.directory, 0n, 0);
            return kErrno.success;
          }
          const file = this.folder.get(found.name);
          if (file === undefined) {
            return kErrno.noent;
          }
          this.writeFilestat(at, kFiletype.regularFile, file.inode, file.bytes.size);
          return kErrno.success;
        },
        // A descriptor here is always ready: standard input at its end, the
        // streams and files at once.  A clock cannot be waited for without
        // stopping the page, so a call with one is not supported, rather than
        // answered early.
        poll_oneoff: (subscriptions, events, count, at) => {
          if (count === 0) {
            return kErrno.inval;
          }
          const view = this.view();
          for (let i = 0; i < count; i += 1) {
            if (view.getUint8(subscriptions + 48 * i + 8) === 0) {
              return kErrno.notsup;
            }
          }
          for (let i = 0; i < count; i += 1) {
            const subscription = subscriptions + 48 * i;
            const event = events + 32 * i;
            const type = view.getUint8(subscription + 8);
            const entry = this.descriptors.get(view.getUint32(subscription + 16, true));
            this.bytes(event, 32).fill(0);
            view.setBigUint64(event, view.getBigUint64(subscription, true), true);
            view.setUint8(event + 10, type);
            if (entry === undefined || entry.kind === 'folder') {
              view.setUint16(event + 8, kErrno.badf, true);
            } else if (entry.kind === 'input') {
              view.setUint16(event + 24, kHangup, true);
            } else if (entry.kind === 'file') {
              const file = entry.file.bytes;
              view.setBigUint64(event + 16, BigInt(type === 1 ? Math.max(0, file.size - entry.position) : 0), true);
            }
          }
          view.setUint32(at, count, true);
          return kErrno.success;
        },
        proc_exit: (status) => {
          throw new ProgramExit(status);
        },
      };
      // Any other call is one this system does not have.
      return new Proxy(calls, { get: (known, name) => known[name] ?? (() => kErrno.nosys) });
    }

    // The name a path gives in the one folder, or the error number.
    lookUp(dirfd, pathAt, pathLength) {
      const entry = this.descriptors.get(dirfd);
      if (entry === undefined) {
        return kErrno.badf;
      }
      if (entry.kind !== 'folder') {
        return kErrno.notdir;
      }
      const name = new TextDecoder().decode(this.bytes(pathAt, pathLength));
      if (name === '' || name.includes('/') || name === '..') {
        return kErrno.noent;
      }
      return { name };
    }
  }

  // Runs the compiled module once; resolves to its exit status, what it wrote
  // to standard output, and the files of its folder.  `through` may stand
  // between the module and the calls (the test's record of them).
  async function run(compiled, args, through = (calls) => calls) {
    const system = new System(['secplot', ...args]);
    const instance = await WebAssembly.instantiate(compiled,
      { wasi_snapshot_preview1: through(system.imports(), system) });
    system.memory = instance.exports.memory;
    let status = 0;
    try {
      instance.exports._start();
    } catch (thrown) {
      if (!(thrown instanceof ProgramExit)) {
        throw thrown;
      }
      status = thrown.status;
    }
    const files = new Map([...system.folder].map(([name, file]) => [name, file.bytes.copy()]));
    return { status, output: system.output.copy(), files };
  }

  return { System, run, kErrno };
})();

(() => {
  if (typeof document !== 'object') {
    return; // not in a browser: the page's test under Node wants only the system
  }
  const kFiles = ['GRAPH.TXT', 'POINTS.TXT'];

  // --- Comparing a file of the user's with the program's.

  const bytesText = (count) => (count === 1 ? '1 byte' : `${count} bytes`);

  function hex(byte) {
    return byte.toString(16).toUpperCase().padStart(2, '0');
  }

  function describeByte(byte) {
    if (byte === 0x20) {
      return 'a blank (20)';
    }
    if (byte === 0x0d) {
      return 'CR (0D)';
    }
    if (byte === 0x0a) {
      return 'LF (0A)';
    }
    if (byte > 0x20 && byte < 0x7f) {
      return `“${String.fromCharCode(byte)}” (${hex(byte)})`;
    }
    return `the byte ${hex(byte)}`;
  }

  // Line (from 1, a line ending at each LF) and character within it (from 1) of offset `at`.
  function placeOf(bytes, at) {
    let line = 1;
    let start = 0;
    for (let i = 0; i < at; i += 1) {
      if (bytes[i] === 0x0a) {
        line += 1;
        start = i + 1;
      }
    }
    return `line ${line}, character ${at - start + 1}`;
  }

  const sameBytes = (a, b) => a.length === b.length && a.every((byte, i) => byte === b[i]);

  // Whether `theirs` is byte for byte `ours`, the program's other file, or
  // where and how it first differs from `ours`.
  function verdict(ours, theirs, name, theirName, other) {
    const yours = `“${theirName}” (${bytesText(theirs.length)})`;
    if (sameBytes(ours, theirs)) {
      return { same: true, text: `${yours} is byte for byte the program’s ${name}.` };
    }
    if (theirs.length === 0) {
      return { same: false, text: `“${theirName}” has no bytes, where the program’s has ${ours.length}.` };
    }
    if (sameBytes(other.bytes, theirs)) {
      return { same: false, text: `${yours} is not a ${name}: this is the program’s ${other.name}.` };
    }
    const shared = Math.min(ours.length, theirs.length);
    let at = 0;
    while (at < shared && ours[at] === theirs[at]) {
      at += 1;
    }
    let text;
    if (at < shared) {
      text = `${yours} differs from the program’s ${name} first at ${placeOf(ours, at)}: ` +
        `the program’s has ${describeByte(ours[at])}, yours has ${describeByte(theirs[at])}.`;
    } else if (theirs.length > ours.length) {
      text = `${yours} is longer: it holds all ${bytesText(ours.length)} of the program’s ${name} ` +
        `and more from ${placeOf(theirs, at)} on, where it has ${describeByte(theirs[at])}.`;
    } else {
      text = `${yours} is shorter: it ends at ${placeOf(ours, at)}, ` +
        `where the program’s ${name} has ${describeByte(ours[at])} and ${bytesText(ours.length - at)} more.`;
    }
    return { same: false, text };
  }

  // --- The page.

  const latin1 = (bytes) => Array.from(bytes, (byte) => String.fromCharCode(byte)).join('');

  // The text in a <pre> exactly as written: each line a span whose line end
  // (CR LF, or a lone LF or CR) is marked by the style, the bytes kept in the text.
  function showText(pre, bytes) {
    pre.replaceChildren();
    const text = latin1(bytes);
    const lines = text.match(/[^\r\n]*(\r\n|\n|\r)|[^\r\n]+$/g) ?? [];
    for (const line of lines) {
      const end = line.match(/(\r\n|\n|\r)$/);
      const span = document.createElement('span');
      span.textContent = end ? line.slice(0, -end[0].length) : line;
      if (end) {
        span.className = { '\r\n': 'crlf', '\n': 'lf', '\r': 'cr' }[end[0]];
      }
      pre.append(span, end ? end[0] : '');
    }
  }

  function setStatus(state, text) {
    const status = document.getElementById('status');
    status.dataset.state = state;
    status.textContent = text;
  }

  // The check of one file.  Each choice, a pick or a drop, is numbered; a
  // read that ends after a newer choice is dropped, so that the verdict is
  // always of the file chosen last.
  function offerCheck(section, name, ours, other) {
    const input = section.querySelector('input[type=file]');
    const result = section.querySelector('.verdict');
    let latest = 0;
    const check = async (file, preface) => {
      latest += 1;
      const mine = latest;
      delete result.dataset.same;
      result.textContent = `${preface}Reading “${file.name}”…`;
      let theirs;
      try {
        theirs = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        if (mine === latest) {
          result.dataset.same = 'false';
          result.textContent = `${preface}“${file.name}” could not be read (${error.message}).`;
        }
        return;
      }
      if (mine !== latest) {
        return;
      }
      const { same, text } = verdict(ours, theirs, name, file.name, other);
      result.dataset.same = String(same);
      result.textContent = preface + text;
    };
    input.addEventListener('change', () => {
      if (input.files.length > 0) {
        const file = input.files[0];
        // Emptied, so that choosing the same file again is a change too; the
        // verdict names the file it is of.
        input.value = '';
        check(file, '');
      }
    });
    const zone = section.querySelector('.check');
    const over = (event) => {
      event.preventDefault();
      zone.classList.add('over');
    };
    zone.addEventListener('dragenter', over);
    zone.addEventListener('dragover', over);
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (event) => {
      event.preventDefault();
      zone.classList.remove('over');
      const files = event.dataTransfer.files;
      if (files.length > 0) {
        check(files[0], files.length > 1
          ? `${files.length} files were dropped, and one is compared, the first: “${files[0].name}”. ` : '');
      }
    });
  }

  // The plot is scaled down to fit a narrow box; its button shows it at
  // reading size instead, in a box that scrolls sideways.
  function offerReadingSize(section) {
    const box = section.querySelector('.box');
    const button = section.querySelector('button.fit');
    const pre = box.querySelector('pre');
    const update = () => {
      const reading = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--reading'));
      const scaled = parseFloat(getComputedStyle(pre).fontSize) < reading - 0.05;
      button.hidden = !scaled && !box.classList.contains('reading');
    };
    button.addEventListener('click', () => {
      const reading = box.classList.toggle('reading');
      button.setAttribute('aria-pressed', String(reading));
      update();
    });
    // After each layout of the box, as the font's size follows its width.
    new ResizeObserver(update).observe(box);
  }

  // The share of its size that a character of the files' font takes across,
  // measured on the plot's first line, for the style's fit of it to the box:
  // monospace fonts differ (0.6 for most, more for some).
  function measureAdvance() {
    const span = document.querySelector('section[data-file="GRAPH.TXT"] pre span');
    if (span === null || span.textContent.length === 0) {
      return;
    }
    const range = document.createRange();
    range.selectNodeContents(span.firstChild);
    const advance = range.getBoundingClientRect().width / span.textContent.length /
      parseFloat(getComputedStyle(span).fontSize);
    if (advance > 0.3 && advance < 1.2) {
      document.documentElement.style.setProperty('--advance', (advance * 1.02).toFixed(4));
    }
  }

  function showFile(name, bytes, other) {
    const section = document.querySelector(`section[data-file="${name}"]`);
    section.querySelector('.size').textContent = bytesText(bytes.length);
    const link = section.querySelector('a.download');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'text/plain' }));
    link.download = name;
    // A link follows Enter; Space, as on a button, downloads too.
    link.addEventListener('keydown', (event) => {
      if (event.key === ' ') {
        event.preventDefault();
        link.click();
      }
    });
    showText(section.querySelector('pre'), bytes);
    offerCheck(section, name, bytes, other);
    section.hidden = false;
    offerReadingSize(section);
  }

  // A copy from within one of the texts is of its exact characters: the
  // browsers' own copy of a <pre> drops the last line end, or turns a CR
  // into a line feed.
  function copyExactly() {
    document.addEventListener('copy', (event) => {
      const selection = getSelection();
      if (selection.rangeCount !== 1 || selection.isCollapsed) {
        return;
      }
      const range = selection.getRangeAt(0);
      const common = range.commonAncestorContainer;
      const pre = (common.nodeType === Node.ELEMENT_NODE ? common : common.parentElement).closest('pre');
      if (pre === null) {
        return;
      }
      event.clipboardData.setData('text/plain', range.cloneContents().textContent);
      event.preventDefault();
    });
  }

  // The module, from its base64 in the page.
  async function load() {
    const block = document.getElementById('secplot-module');
    if (block === null) {
      throw new Error('This copy of secplot.html holds no program, so secplot cannot run: ' +
        'download secplot.html again.');
    }
    let bytes;
    try {
      bytes = Uint8Array.from(atob(block.textContent.replace(/\s+/g, '')), (char) => char.charCodeAt(0));
    } catch {
      throw new Error('The program in this copy of secplot.html is damaged (its text is not base64): ' +
        'download secplot.html again.');
    }
    try {
      return await WebAssembly.compile(bytes);
    } catch (error) {
      throw new Error('The program in this copy of secplot.html is damaged, or is not one this browser can ' +
        `run (${error.message}): download secplot.html again.`);
    }
  }

  async function main() {
    document.documentElement.classList.add('scripted');
    // The status region is shown empty first, so that a screen reader has it
    // before its first words.
    await new Promise((resolve) => {
      requestAnimationFrame(() => setTimeout(resolve, 0));
      setTimeout(resolve, 100);
    });
    if (typeof WebAssembly !== 'object' || typeof BigInt !== 'function') {
      setStatus('failed', 'This browser cannot run WebAssembly programs, so secplot cannot run here.');
      return;
    }
    setStatus('loading', 'Loading secplot…');
    let result;
    try {
      const compiled = await load();
      setStatus('running', 'Running secplot…');
      result = await SecplotWasi.run(compiled, []);
    } catch (error) {
      const text = error instanceof WebAssembly.RuntimeError
        ? `secplot stopped with an error of its own before it ended (${error.message}): no file is shown.`
        : error.message;
      setStatus('failed', text);
      return;
    }
    copyExactly();
    showText(document.getElementById('console'), result.output);
    document.getElementById('console-section').hidden = false;
    const missing = kFiles.filter((name) => !result.files.has(name));
    if (result.status !== 0 || missing.length > 0) {
      setStatus('failed', result.status !== 0
        ? `The run failed: secplot ended with exit status ${result.status}, and its report is under Console. ` +
          'The files it left are not shown, as they are not the program’s complete files.'
        : `The run ended without writing ${missing.join(' and ')}: no file is shown.`);
      return;
    }
    kFiles.forEach((name, i) => {
      const otherName = kFiles[1 - i];
      showFile(name, result.files.get(name), { name: otherName, bytes: result.files.get(otherName) });
    });
    measureAdvance();
    performance.mark('secplot-files-shown');
    setStatus('complete', 'The run is complete: secplot ended with exit status 0. Its console text and ' +
      'both files are below, exactly as written.');
  }

  main();
})();
