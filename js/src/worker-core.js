// SPDX-License-Identifier: GPL-2.0-or-later
// A worker's side of reading, the same in Node.js (worker-node.js) and in browsers (worker-browser.js):
// takes one request at a time, opens its source, reads the map with the worker's reader and answers
// with the forms asked for. Each platform adds the sources only it has (paths and descriptors in Node).
//
// Request {id, source, path, shownPath, forms, bodyLimit, jsonLimit}; answer {id, json, out, err,
// failed, memory}, posted in lists. The JSON object goes as its text, which crosses to the other thread
// as one copy and is parsed there faster than a structured clone of the object would be. An answer
// {id, fault} means the reader itself failed; the worker is then ended.
import { instantiateReader, OutOfMemory } from "./reader.js";

// The library's code for "Out of memory.": a reader that ran out of memory while writing a map
// answers with it, as for a body past the limit.
const VELDRIN_OUT_OF_MEMORY = 6;
// A Blob up to this size is fetched whole with one read; a larger one piece by piece, where the
// platform reads Blobs synchronously (FileReaderSync), so that it never has a second whole copy.
const kWholeBlob = 256 * 1024 * 1024;
const kBlobPiece = 16 * 1024 * 1024;
// Answers go in one message once this many are ready, or once the oldest waited this long; a read of
// a larger file (or of a stream) sends the answers before it first.
const kBatchSize = 3;
const kBatchMilliseconds = 5;
const kBatchedUpTo = 1024 * 1024;

/** A source over bytes in memory (a view of an ArrayBuffer or a SharedArrayBuffer). */
export function bytesSource(view) {
  return {
    size: view.length,
    read(memory, position, destination, count) {
      const piece = view.subarray(position, position + count);
      memory.set(piece, destination);
      return piece.length;
    },
    close() {},
  };
}

// A large Blob read synchronously, piece by piece; a piece that cannot be read (the file was removed
// since it was chosen) ends the file there.
function pieceBlobSource(blob) {
  const reader = new FileReaderSync();
  return {
    size: blob.size,
    read(memory, position, destination, count) {
      let delivered = 0;
      try {
        while (delivered < count) {
          const start = position + delivered;
          const piece = reader.readAsArrayBuffer(blob.slice(start, start + Math.min(kBlobPiece, count - delivered)));
          if (piece.byteLength === 0) break;
          memory.set(new Uint8Array(piece), destination + delivered);
          delivered += piece.byteLength;
        }
      } catch {
        // delivered stands: the read ended here
      }
      return delivered;
    },
    close() {},
  };
}

// A Blob or File: one asynchronous read of the whole, which costs far less per map than synchronous
// reads piece by piece; a Blob that cannot be read at all reads as an empty file.
export async function blobSource(blob) {
  if (blob.size > kWholeBlob && typeof FileReaderSync === "function") return pieceBlobSource(blob);
  let bytes;
  try {
    bytes = new Uint8Array(await blob.arrayBuffer());
  } catch {
    bytes = new Uint8Array(0);
  }
  return bytesSource(bytes);
}

/** The sources both platforms know: {kind: "bytes", bytes} and {kind: "blob", blob}. */
export async function openCommonSource(descriptor) {
  if (descriptor.kind === "bytes") return bytesSource(new Uint8Array(descriptor.bytes));
  if (descriptor.kind === "blob") return blobSource(descriptor.blob);
  throw new Error(`unknown source ${descriptor.kind}`);
}

// ---- Warming up ----

// A map of a body of size zero bytes, stored as one LZO1X literal run, without a metadata chunk.
function warmUpMap(size) {
  const extensions = Math.floor((size - 19) / 255);
  const rest = size - 18 - 255 * extensions;
  const run = [0, ...new Array(extensions).fill(0), rest];
  const stream = new Uint8Array(run.length + size + 3);
  stream.set(run);
  stream.set([0x11, 0, 0], run.length + size);
  // "GBX", the version, the format, the class ID, no skip and its trailer, both sizes, the body.
  const map = new Uint8Array(33 + stream.length);
  const view = new DataView(map.buffer);
  map.set([0x47, 0x42, 0x58, 6, 0, 0x42, 0x55, 0x43, 0x52]);
  view.setUint32(9, 0x03043000, true);
  view.setUint32(25, size, true);
  view.setUint32(29, stream.length, true);
  map.set(stream, 33);
  return map;
}

// The warm-up: a few reads of a body of 1 MiB, a pause after each, from the first map of this size on.
const kWarmUpBody = 1 << 20;
const kWarmUpRounds = 6;
const kWarmUpPauseMilliseconds = 6;
const kWarmUpFrom = 32 * 1024 * 1024;

// A WebAssembly engine compiles the module for a quick start, and optimises a function in the
// background once it has run a while; but a call goes on with the code it started with, and the
// decompressor runs as one call per map, so a first large map would be decompressed at half speed.
// Before one, a small body is read a few times, with pauses for the optimising compiler: the
// decompressor and the search then have their optimised code. About 50 ms, once per worker.
async function warmUp(reader) {
  const bytes = warmUpMap(kWarmUpBody);
  const request = { path: "", forms: 0, bodyLimit: 2 * kWarmUpBody, jsonLimit: 0 };
  for (let round = 0; round < kWarmUpRounds; ++round) {
    reader.read(bytesSource(bytes), request);
    await new Promise((resolve) => setTimeout(resolve, kWarmUpPauseMilliseconds));
  }
}

// The size of a source that its descriptor tells before it is opened, or 0.
function sizeHint(descriptor) {
  if (descriptor.kind === "blob") return descriptor.blob.size;
  if (descriptor.kind === "bytes") return descriptor.bytes.byteLength;
  return 0;
}

/**
 * Serves requests: compile() gives the compiled module, openSource(descriptor) a source (or
 * {failure: code} for one that cannot be opened), post(answers) sends a list of answers. Returns the
 * function that takes each list of requests.
 */
export function serveRequests({ compile, openSource, post }) {
  let reader = null;
  let queue = Promise.resolve();

  async function freshReader() {
    reader = await instantiateReader(await compile());
    return reader;
  }

  // Reads with the worker's reader; a reader that ran out of memory midway is replaced, and the map
  // is written as "Out of memory." by the fresh one.
  async function readWith(source, request) {
    const current = reader ?? (await freshReader());
    try {
      return current.read(source, request);
    } catch (error) {
      if (!(error instanceof OutOfMemory)) throw error;
      reader = null;
      return (await freshReader()).read(null, { ...request, failure: VELDRIN_OUT_OF_MEMORY });
    }
  }

  let warm = null;
  function warmUpOnce() {
    warm ??= (async () => warmUp(reader ?? (await freshReader())))();
    return warm;
  }

  // A small map's bytes are fetched as soon as its request arrives, while the maps before it are read:
  // a File's bytes come from the browser's process, a wait as long as the read of a small map.
  function openEarly(request) {
    if (request.source.kind !== "blob" || request.source.blob.size > kBatchedUpTo) return null;
    const opening = openSource(request.source);
    opening.catch(() => {});  // awaited in turn by answer()
    return opening;
  }

  async function answer(request, early) {
    // A Blob is read while the warm-up runs.
    const opening = early ?? openSource(request.source);
    if (sizeHint(request.source) >= kWarmUpFrom) await warmUpOnce();
    const source = await opening;
    if (source.size >= kWarmUpFrom) await warmUpOnce();
    // The answers of a batch do not wait behind a map that may take long.
    if (source.size < 0 || source.size >= kBatchedUpTo) flush();
    let result;
    try {
      result = source.failure !== undefined
        ? await readWith(null, { ...request, failure: source.failure })
        : await readWith(source, request);
    } finally {
      if (source.close) source.close();
    }
    return {
      id: request.id, json: result.json, out: result.out, err: result.err, failed: result.failed,
      memory: reader.memoryBytes(),
    };
  }

  // Answers go out together while more requests wait, so that a collection of small maps costs one
  // message for several; a batch waits no longer than kBatchMilliseconds, nor behind an empty queue.
  // The requests come in lists too (one list for those asked for at once).
  let waiting = 0;
  let batch = [];
  let batchStarted = 0;
  function flush() {
    if (batch.length === 0) return;
    post(batch);
    batch = [];
  }
  function send(reply) {
    if (batch.length === 0) batchStarted = performance.now();
    batch.push(reply);
    if (waiting === 0 || batch.length >= kBatchSize || performance.now() - batchStarted >= kBatchMilliseconds) flush();
  }

  function onRequest(request) {
    ++waiting;
    const early = openEarly(request);
    queue = queue.then(() => answer(request, early)).catch((error) => (
      { id: request.id, fault: String(error && error.message ? error.message : error) }
    )).then((reply) => {
      --waiting;
      send(reply);
    });
  }
  return (requests) => requests.forEach(onRequest);
}
