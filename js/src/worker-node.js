// SPDX-License-Identifier: GPL-2.0-or-later
// A worker thread of the Node.js build (node.js starts it). Its first message hands over the compiled
// module; each later one is a list of requests (worker-core.js). Besides bytes and Blobs it reads paths and
// descriptors itself, straight into the module's memory, opening a path as the command line does.
import fs from "node:fs";
import { parentPort } from "node:worker_threads";
import { openCommonSource, serveRequests } from "./worker-core.js";

const VELDRIN_FILE_NOT_FOUND = 1;
const VELDRIN_CANNOT_OPEN = 2;
// A read of a descriptor that would block (a non-blocking pipe with nothing in it yet) is tried
// again after this pause.
const kRetryMilliseconds = 2;
const pause = new Int32Array(new SharedArrayBuffer(4));

// Reads count bytes at destination, from position on (null: where the descriptor stands), as far as
// the file goes; a failed read ends the file there.
function readDescriptor(fd, memory, position, destination, count) {
  let delivered = 0;
  while (delivered < count) {
    let got;
    try {
      got = fs.readSync(fd, memory, destination + delivered, Math.min(count - delivered, 1 << 30),
        position === null ? null : position + delivered);
    } catch (error) {
      if (error.code !== "EAGAIN") break;
      Atomics.wait(pause, 0, 0, kRetryMilliseconds);
      continue;
    }
    if (got <= 0) break;
    delivered += got;
  }
  return delivered;
}

// A regular file is read as a file, at the positions asked for; anything else as a stream, in order.
function descriptorSource(fd, close) {
  let status = null;
  try {
    status = fs.fstatSync(fd);
  } catch {
    // read as a stream, which learns from the reads themselves
  }
  if (status !== null && status.isFile()) {
    const read = (memory, position, destination, count) => readDescriptor(fd, memory, position, destination, count);
    return { size: status.size, read, close };
  }
  const read = (memory, position, destination, count) => readDescriptor(fd, memory, null, destination, count);
  return { size: -1, read, close };
}

// Only a regular file is opened, never blocking on a FIFO nor taking a terminal: "File not found."
// when nothing is there, "Could not open input file." for anything else that cannot be read as one.
function openPath(path) {
  let status;
  try {
    status = fs.statSync(path);
  } catch {
    return { failure: VELDRIN_FILE_NOT_FOUND };
  }
  if (!status.isFile()) return { failure: VELDRIN_CANNOT_OPEN };
  const { O_RDONLY, O_NONBLOCK = 0, O_NOCTTY = 0 } = fs.constants;
  let fd;
  try {
    fd = fs.openSync(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  } catch {
    return { failure: VELDRIN_CANNOT_OPEN };
  }
  const source = descriptorSource(fd, () => fs.closeSync(fd));
  if (source.size < 0) {  // the path names something else by now
    source.close();
    return { failure: VELDRIN_CANNOT_OPEN };
  }
  return source;
}

function openSource(descriptor) {
  if (descriptor.kind === "path") return openPath(descriptor.path);
  if (descriptor.kind === "fd") return descriptorSource(descriptor.fd, () => {});
  return openCommonSource(descriptor);
}

let provideModule;
const module = new Promise((resolve) => {
  provideModule = resolve;
});
const onRequests = serveRequests({
  compile: () => module,
  openSource,
  post: (answer) => parentPort.postMessage(answer),
});
parentPort.on("message", (message) => {
  if (Array.isArray(message)) onRequests(message);
  else provideModule(message.module);
});
