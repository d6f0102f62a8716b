// SPDX-License-Identifier: GPL-2.0-or-later
// A worker's side of reading, the same in Node.js (worker-node.js) and in browsers (worker-browser.js):
// takes one request at a time, opens its source, reads the map with the worker's reader and answers
// with the forms asked for. Each platform adds the sources only it has (paths and descriptors in Node).
//
// Request {id, source, path, shownPath, forms, bodyLimit, jsonLimit}; answer {id, json, out, err,
// failed, memory}. The JSON object goes as its text, which crosses to the other thread as one copy and
// is parsed there faster than a structured clone of the object would be. An answer {id, fault} means
// the reader itself failed; the worker is then ended.
import { instantiateReader, OutOfMemory } from "./reader.js";

// The library's code for "Out of memory.": a reader that ran out of memory while writing a map
// answers with it, as for a body past the limit.
const VELDRIN_OUT_OF_MEMORY = 6;
// A Blob up to this size is fetched whole with one read; a larger one piece by piece, where the
// platform reads Blobs synchronously (FileReaderSync), so that it never has a second whole copy.
const kWholeBlob = 256 * 1024 * 1024;
const kBlobPiece = 16 * 1024 * 1024;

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

/**
 * Serves requests: compile() gives the compiled module, openSource(descriptor) a source (or
 * {failure: code} for one that cannot be opened), post(answer) sends an answer.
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

  async function answer(request) {
    const source = await openSource(request.source);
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

  return function onRequest(request) {
    queue = queue.then(() => answer(request)).then(post, (error) => {
      post({ id: request.id, fault: String(error && error.message ? error.message : error) });
    });
  };
}
