// SPDX-License-Identifier: GPL-2.0-or-later
// Reading maps in the browser, for the page and for sites that embed it: the library, built to
// WebAssembly, runs in a Web Worker (veldrin.js and veldrin.wasm, beside this module), so the page
// stays responsive while a map is read.
//
//   import { read } from "./read.js";
//   const map = await read(bytes, "Canyon.Map.Gbx");  // the object "veldrin --json" writes
//
// Maps are read one at a time, in the order asked for. A map's bytes never leave the browser.

const workerUrl = new URL("veldrin.js", import.meta.url);
// A worker that has grown past this much memory for a large map is ended after it, which gives the
// memory back; the next map starts a fresh one.
const kLargeWorkerMemory = 256 * 1024 * 1024;

let worker = null;
let nextId = 1;
let queue = Promise.resolve();

function endWorker() {
  if (worker !== null) worker.terminate();
  worker = null;
}

// One map through the worker: resolves with {text, json}, rejects when the worker fails.
function askWorker(source, path) {
  if (worker === null) worker = new Worker(workerUrl);
  const current = worker;
  const id = nextId++;
  return new Promise((resolve, reject) => {
    const fail = (message) => {
      endWorker();
      reject(new Error(`Veldrin could not read ${path || "the map"}: ${message}`));
    };
    current.onmessage = (event) => {
      const answer = event.data;
      if (answer.id !== id) return;
      if (answer.failure !== undefined) {
        fail(answer.failure);
        return;
      }
      if (answer.memory > kLargeWorkerMemory) endWorker();
      resolve({ text: answer.text, json: answer.json });
    };
    current.onerror = (event) => {
      event.preventDefault();
      fail(event.message || "its worker could not start");
    };
    current.onmessageerror = () => fail("the map could not be handed to its worker");
    current.postMessage({ id, source, path });
  });
}

/**
 * Reads one map and gives both texts that the command line gives for it:
 * text, what "veldrin MAP" prints (a failure or notice as the line "Veldrin: MESSAGE", as a terminal
 * shows both streams), and json, the line that "veldrin --json MAP" writes, its line feed included.
 * source: a File or Blob, an ArrayBuffer or a typed array; path: the map's name in the JSON object.
 */
export function readTexts(source, path = "") {
  const result = queue.then(() => askWorker(source, String(path)));
  queue = result.catch(() => {});
  return result;
}

/**
 * Reads one map and gives the object that "veldrin --json" writes for it: path, notices (when there
 * are any), then error, or count, complete and variables.
 */
export async function read(bytes, path = "") {
  return JSON.parse((await readTexts(bytes, path)).json);
}
