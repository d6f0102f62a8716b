// SPDX-License-Identifier: GPL-2.0-or-later
// The reader over veldrin.wasm, the same in Node.js and in browsers: instantiates the module with its
// imports (the read of a map's bytes, and the word that memory ran out) and reads one map at a time
// through a source that copies bytes straight into the module's memory. It runs inside a worker, never
// on the thread of the page or of the program, since a read takes as long as its body takes to
// decompress.

// The forms a read writes (veldrin_wasm.cpp): the --json line and the text of one map or of several.
export const JSON_FORM = 1;
export const ONE_MAP_TEXT = 2;
export const MANY_MAPS_TEXT = 4;
// With a text form: the listing as a terminal gets it, its control characters shown escaped.
export const TERMINAL = 8;
// In place of the JSON form (one of the three per read): the map's row of the web page's table, or its
// rows of "veldrin --csv" without the header.
export const TABLE_FORM = 16;
export const CSV_FORM = 32;
const kStructuredForms = JSON_FORM | TABLE_FORM | CSV_FORM;

/** Thrown out of a read whose writing ran out of the module's memory; the instance is then unusable. */
export class OutOfMemory extends Error {}

const utf8 = new TextDecoder();
const encoder = new TextEncoder();

/**
 * Instantiates the compiled module; resolves with a reader of maps:
 *   reader.read(source, request) -> {json, out, err, failed}
 *   reader.memoryBytes()         -> the bytes of memory the instance holds now
 * source: {size, read(memory, position, destination, count) -> bytes delivered}, where memory is a
 * Uint8Array over the module's whole memory and size is negative for a stream; null when
 * request.failure names the outcome without reading. request: {path, shownPath, forms, bodyLimit,
 * jsonLimit, failure}.
 */
export async function instantiateReader(module) {
  let source = null;
  let memory = null;
  const imports = {
    veldrin: {
      read(position, destination, count) {
        return source.read(new Uint8Array(memory.buffer), position, destination >>> 0, count);
      },
      out_of_memory() {
        throw new OutOfMemory("veldrin.wasm ran out of memory");
      },
    },
    // Views are made afresh at each use, so a grown memory needs nothing here.
    env: { emscripten_notify_memory_growth() {} },
    // abort() of the C++ runtime, which the reader never calls but on a fault of its own.
    wasi_snapshot_preview1: {
      proc_exit(code) {
        throw new Error(`veldrin.wasm stopped (${code})`);
      },
    },
  };
  const instance = await WebAssembly.instantiate(module, imports);
  const exports = instance.exports;
  memory = exports.memory;
  exports._initialize();
  const handle = exports.veldrin_js_new();
  if (handle === 0) throw new Error("veldrin.wasm has no memory for a reader");

  function copyIn(text) {
    const bytes = encoder.encode(text);
    const pointer = exports.veldrin_js_alloc(bytes.length) >>> 0;
    if (pointer === 0) throw new OutOfMemory("veldrin.wasm has no memory for a path");
    new Uint8Array(memory.buffer, pointer, bytes.length).set(bytes);
    return [pointer, bytes.length];
  }

  function text(words, index) {
    return utf8.decode(new Uint8Array(memory.buffer, words[index] >>> 0, words[index + 1] >>> 0));
  }

  function read(mapSource, request) {
    const [path, pathSize] = copyIn(request.path);
    const [shown, shownSize] = copyIn(request.shownPath ?? request.path);
    source = mapSource;
    try {
      const result = exports.veldrin_js_read(handle, mapSource === null ? 0 : mapSource.size, request.failure ?? 0,
        request.bodyLimit, request.jsonLimit, request.forms, path, pathSize, shown, shownSize) >>> 0;
      const words = new Uint32Array(memory.buffer, result, 7);
      return {
        json: (request.forms & kStructuredForms) !== 0 ? text(words, 0) : undefined,
        out: text(words, 2),
        err: text(words, 4),
        failed: words[6] !== 0,
      };
    } finally {
      source = null;
      exports.veldrin_js_free(shown);
      exports.veldrin_js_free(path);
    }
  }

  return { read, memoryBytes: () => memory.buffer.byteLength };
}
