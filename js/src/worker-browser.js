// SPDX-License-Identifier: GPL-2.0-or-later
// A Web Worker of the browser build (browser.js starts it as a module worker). Its first message says
// where veldrin.wasm is ({wasm: URL}, or its bytes or compiled module), which it compiles itself; each
// later one is a list of requests (worker-core.js) for bytes or Blobs.
import { openCommonSource, serveRequests } from "./worker-core.js";

// Streaming compilation needs the server to send application/wasm; without it, the bytes are
// compiled once they have all arrived.
async function compileFrom(wasm) {
  if (wasm instanceof WebAssembly.Module) return wasm;
  if (typeof wasm !== "string") return WebAssembly.compile(wasm);
  const response = await fetch(wasm);
  if (!response.ok) throw new Error(`${wasm} could not be loaded (HTTP ${response.status})`);
  if (typeof WebAssembly.compileStreaming === "function"
    && (response.headers.get("Content-Type") || "").startsWith("application/wasm")) {
    return WebAssembly.compileStreaming(response);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

let compiled = null;
const onRequests = serveRequests({
  compile: () => compiled,
  openSource: openCommonSource,
  post: (answer) => self.postMessage(answer),
});

self.onmessage = (event) => {
  const message = event.data;
  if (Array.isArray(message)) onRequests(message);
  else compiled = compileFrom(message.wasm);
};
