// SPDX-License-Identifier: GPL-2.0-or-later
// The package in browsers: maps are read in module Web Workers (worker-browser.js), each of which
// loads veldrin.wasm from beside this module. Sources are ArrayBuffers, typed arrays and Blobs
// (Files); a map's bytes never leave the browser.
import { BODY_LIMIT, CSV_HEADER, JSON_LIMIT, makeApi } from "./api.js";
import { batchedPoster } from "./pool.js";

export { BODY_LIMIT, CSV_HEADER, JSON_LIMIT };
export { realText } from "./numbers.js";
/** Node.js only: there is no file system to walk in a browser. */
export async function* walk() {
  throw new TypeError("walk() is for Node.js only");
}


let settings = {};
let started = false;

/**
 * Where the package's files come from, before the first read: {wasm} veldrin.wasm's bytes or compiled
 * module, or {locateFile(file, prefix)} the URL of "veldrin.wasm" or of the worker's module
 * "worker-browser.js" (prefix: the URL of this module's folder); undefined keeps the file beside this
 * module. A bundler that follows new URL("...", import.meta.url) finds both by itself.
 */
export function configure(options) {
  if (started) throw new Error("configure() must come before the first read");
  settings = { ...options };
}

function located(file) {
  const prefix = new URL(".", import.meta.url).href;
  const url = settings.locateFile?.(file, prefix);
  return url === undefined ? undefined : String(url);
}

function wasmForWorker() {
  if (settings.wasm !== undefined) return settings.wasm;
  return located("veldrin.wasm") ?? new URL("./veldrin.wasm", import.meta.url).href;
}

// A module worker as the pool wants it: its first message says where veldrin.wasm is.
function startPort() {
  started = true;
  const url = located("worker-browser.js");
  const worker = url !== undefined
    ? new Worker(url, { type: "module" })
    : new Worker(new URL("./worker-browser.js", import.meta.url), { type: "module" });
  worker.postMessage({ wasm: wasmForWorker() });
  return {
    post: batchedPoster((list, transfer) => worker.postMessage(list, transfer)),
    onMessage(handler) {
      worker.onmessage = (event) => handler(event.data);
    },
    onFailure(handler) {
      worker.onerror = (event) => {
        event.preventDefault();
        handler(new Error(event.message || "its worker could not start"));
      };
      worker.onmessageerror = () => handler(new Error("its worker could not take the map"));
    },
    terminate() {
      worker.terminate();
    },
    hold() {},
  };
}

function processors() {
  return (typeof navigator !== "undefined" && navigator.hardwareConcurrency) || 1;
}

// Bytes are copied once to go to the worker, and the copy is handed over, never the caller's buffer.
function bytesFor(source) {
  if (typeof SharedArrayBuffer === "function" && source instanceof SharedArrayBuffer) {
    return { bytes: source, transfer: [] };
  }
  const view = ArrayBuffer.isView(source)
    ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength)
    : new Uint8Array(source);
  const copy = view.slice();
  return { bytes: copy.buffer, transfer: [copy.buffer] };
}

function describe(source, path) {
  if (path !== undefined && typeof path !== "string") throw new TypeError("path must be a string");
  if (typeof Blob === "function" && source instanceof Blob) {
    const name = typeof source.name === "string" ? source.name : "";
    return { descriptor: { kind: "blob", blob: source }, path: path ?? name };
  }
  if (ArrayBuffer.isView(source) || source instanceof ArrayBuffer
    || (typeof SharedArrayBuffer === "function" && source instanceof SharedArrayBuffer)) {
    const { bytes, transfer } = bytesFor(source);
    return { descriptor: { kind: "bytes", bytes }, path: path ?? "", transfer };
  }
  throw new TypeError("a map is bytes (ArrayBuffer, typed array) or a Blob or File");
}

const api = makeApi({ startPort, processors, describe });

/** The object "veldrin --json" writes for the map. */
export const read = api.read;
/** The object, its JSON line and the text "veldrin MAP" prints, from one read. */
export const report = api.report;
/** The text "veldrin MAP" prints: standard error's line first, then the listing. */
export const listing = api.listing;
/** The objects of many maps, in order, read on options.concurrency workers. */
export const readMany = api.readMany;
