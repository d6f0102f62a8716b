// SPDX-License-Identifier: GPL-2.0-or-later
// The start of veldrin.html, the page in one file (single_file.py bundles it with the page): the
// package is told to start its workers from the worker's bundle that the file carries, through a
// data: URL, and to compile the veldrin.wasm that it carries in base64, so that nothing is fetched and
// the file works opened from disk.
import { configure } from "./veldrin/browser.js";
import "./page.js";

const kWorkerSource = "@WORKER_SOURCE@";
const kWasmBase64 = "@WASM_BASE64@";

// A data: URL, not a Blob's: a page opened from disk cannot start a module worker from a blob: URL.
const workerUrl = `data:text/javascript,${encodeURIComponent(kWorkerSource)}`;
const wasm = Uint8Array.from(atob(kWasmBase64), (character) => character.charCodeAt(0));
configure({
  wasm: wasm.buffer,
  locateFile: (file) => (file === "worker-browser.js" ? workerUrl : undefined),
});
