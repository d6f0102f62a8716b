// SPDX-License-Identifier: GPL-2.0-or-later
// The worker's side of reading (appended to emscripten's code for veldrin.wasm, so it runs in the
// worker's global scope). A request {id, source, path} names one map, as a File or Blob or as bytes;
// the answer {id, text, json, memory} gives what "veldrin MAP" prints (both streams, as a terminal
// shows them) and the line "veldrin --json MAP" writes, with the bytes of memory the worker now
// holds. An answer {id, failure} means the reader stopped unexpectedly; the worker then closes.
"use strict";

// Reads are made in pieces of this size, so a large body never has a second whole copy in memory.
var kSourcePiece = 16 << 20;
var workerSource = null;
var utf8 = new TextDecoder();

// A File or Blob is read synchronously (a worker may), piece by piece.
function blobSource(blob) {
  var reader = new FileReaderSync();
  return {
    size: blob.size,
    read: function (position, count) {
      return new Uint8Array(reader.readAsArrayBuffer(blob.slice(position, position + count)));
    },
  };
}

function bytesSource(bytes) {
  var view = ArrayBuffer.isView(bytes)
    ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
    : new Uint8Array(bytes);
  return {
    size: view.length,
    read: function (position, count) { return view.subarray(position, position + count); },
  };
}

// Called by the reader (veldrin_web.cpp): copies up to count bytes from position into the heap.
// A file that cannot be read (removed since it was chosen) delivers what it gave until then, which
// the reader takes as the end of the file.
function readWorkerSource(position, destination, count) {
  var delivered = 0;
  try {
    while (delivered < count) {
      var bytes = workerSource.read(position + delivered, Math.min(kSourcePiece, count - delivered));
      if (bytes.length === 0) break;
      HEAPU8.set(bytes, destination + delivered);
      delivered += bytes.length;
    }
  } catch (error) {
    // delivered stands: the read ended here
  }
  return delivered;
}

function heapText(pointer, size) {
  return utf8.decode(HEAPU8.subarray(pointer, pointer + size));
}

function readMap(source, path) {
  workerSource = source instanceof Blob ? blobSource(source) : bytesSource(source);
  var pathSize = lengthBytesUTF8(path);
  var pathPointer = _malloc(pathSize + 1);
  stringToUTF8(path, pathPointer, pathSize + 1);
  try {
    var result = _veldrin_web_read(workerSource.size, pathPointer, pathSize) >>> 2;
    return {
      json: heapText(HEAPU32[result], HEAPU32[result + 1]),
      text: heapText(HEAPU32[result + 2], HEAPU32[result + 3]),
    };
  } finally {
    _free(pathPointer);
    workerSource = null;
  }
}

// Ready once veldrin.wasm runs; refused when it cannot be loaded or started, which every request is
// then told.
var runtimeReady = new Promise(function (resolve, reject) {
  Module["onRuntimeInitialized"] = resolve;
  Module["onAbort"] = function (what) {
    reject(new Error("veldrin.wasm could not run (" + what + ")"));
  };
});

function fail(request, error) {
  self.postMessage({ id: request.id, failure: String(error && error.message ? error.message : error) });
  self.close();
}

self.onmessage = function (event) {
  var request = event.data;
  runtimeReady.then(function () {
    var answer;
    try {
      answer = readMap(request.source, String(request.path));
    } catch (error) {
      fail(request, error);
      return;
    }
    answer.id = request.id;
    answer.memory = HEAPU8.length;
    self.postMessage(answer);
  }, function (error) {
    fail(request, error);
  });
};
