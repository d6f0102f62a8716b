// SPDX-License-Identifier: GPL-2.0-or-later
// The package in Node.js: maps are read on worker threads (worker-node.js), each with its instance of
// veldrin.wasm, which the main thread compiles once and hands to every worker, so that they share its
// optimised code. Sources are paths, file: URLs, FileHandles, bytes and Blobs.
import { readFile } from "node:fs/promises";
import os from "node:os";
import { fileURLToPath } from "node:url";
import { Worker } from "node:worker_threads";
import { BODY_LIMIT, CSV_HEADER, JSON_LIMIT, makeApi } from "./api.js";
import { batchedPoster } from "./pool.js";

export { walk } from "./walk.js";
export { BODY_LIMIT, CSV_HEADER, JSON_LIMIT };
export { realText } from "./numbers.js";

const kWasmFile = "veldrin.wasm";
let settings = {};
let compiled = null;

/**
 * Where veldrin.wasm comes from, before the first read: {wasm} its bytes or its compiled module, or
 * {locateFile(file, prefix)} its path or URL (prefix: the URL of this module's folder). By default it
 * lies beside this module.
 */
export function configure(options) {
  if (compiled !== null) throw new Error("configure() must come before the first read");
  settings = { ...options };
}

function wasmLocation() {
  const prefix = new URL(".", import.meta.url).href;
  const located = settings.locateFile?.(kWasmFile, prefix);
  return located !== undefined ? located : new URL(kWasmFile, import.meta.url);
}

async function loadModule() {
  if (settings.wasm instanceof WebAssembly.Module) return settings.wasm;
  if (settings.wasm !== undefined) return WebAssembly.compile(settings.wasm);
  const location = wasmLocation();
  const path = location instanceof URL || /^file:/.test(location) ? fileURLToPath(location) : location;
  return WebAssembly.compile(await readFile(path));
}

function compiledModule() {
  compiled ??= loadModule();
  return compiled;
}

// A worker thread as the pool wants it. The module goes first, once it is compiled.
function startPort() {
  const worker = new Worker(new URL("./worker-node.js", import.meta.url));
  const ready = compiledModule().then((module) => worker.postMessage({ module }));
  const post = batchedPoster((list, transfer) => ready.then(() => worker.postMessage(list, transfer), () => {}));
  return {
    post,
    onMessage(handler) {
      worker.on("message", handler);
    },
    onFailure(handler) {
      worker.on("error", handler);
      worker.on("exit", (code) => handler(new Error(`its worker stopped (exit code ${code})`)));
      ready.catch(handler);
    },
    terminate() {
      worker.terminate();
    },
    hold(busy) {
      if (busy) worker.ref();
      else worker.unref();
    },
  };
}

function processors() {
  return typeof os.availableParallelism === "function" ? os.availableParallelism() : os.cpus().length || 1;
}

function isFileHandle(source) {
  return source !== null && typeof source === "object" && typeof source.fd === "number"
    && typeof source.stat === "function";
}

// Bytes go to the worker in a SharedArrayBuffer: one copy, and none more to hand it over.
function sharedCopy(source) {
  if (source instanceof SharedArrayBuffer) return source;
  const view = ArrayBuffer.isView(source)
    ? new Uint8Array(source.buffer, source.byteOffset, source.byteLength)
    : new Uint8Array(source);
  const shared = new SharedArrayBuffer(view.length);
  new Uint8Array(shared).set(view);
  return shared;
}

function describe(source, path) {
  if (path !== undefined && typeof path !== "string") throw new TypeError("path must be a string");
  if (typeof source === "string") return { descriptor: { kind: "path", path: source }, path: path ?? source };
  if (source instanceof URL) {
    const file = fileURLToPath(source);
    return { descriptor: { kind: "path", path: file }, path: path ?? file };
  }
  if (ArrayBuffer.isView(source) || source instanceof ArrayBuffer || source instanceof SharedArrayBuffer) {
    return { descriptor: { kind: "bytes", bytes: sharedCopy(source) }, path: path ?? "" };
  }
  if (typeof Blob === "function" && source instanceof Blob) {
    const name = typeof source.name === "string" ? source.name : "";
    return { descriptor: { kind: "blob", blob: source }, path: path ?? name };
  }
  if (isFileHandle(source)) return { descriptor: { kind: "fd", fd: source.fd }, path: path ?? "" };
  throw new TypeError("a map is a path, a file: URL, a FileHandle, bytes (Buffer, typed array, ArrayBuffer) or a Blob");
}

const platform = { startPort, processors, describe };
const api = makeApi(platform);

/** The object "veldrin --json" writes for the map. */
export const read = api.read;
/** The object, its JSON line and the text "veldrin MAP" prints, from one read. */
export const report = api.report;
/** The text "veldrin MAP" prints: standard error's line first, then the listing. */
export const listing = api.listing;
/** The objects of many maps, in order, read on options.concurrency workers. */
export const readMany = api.readMany;

/** @internal For the command line: the platform and the worker reading. */
export const internal = { platform };
