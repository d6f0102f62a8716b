// SPDX-License-Identifier: GPL-2.0-or-later
// Workers that read maps, the same in Node.js and in browsers. A pool hands each read to a worker, up
// to its size in workers and `depth` reads queued in each (a worker with reads waiting goes on without
// a round trip to this thread, and answers several in one message), and queues the reads beyond in
// order. A worker that grew
// large for a map is ended once its reads are done, which gives its memory back; an idle one is ended
// after a while. Each platform's entry (node.js, browser.js) starts a worker as a port:
//   port.post(message, transfer)   port.onMessage(handler of a list of answers)   port.onFailure(handler)
//   port.terminate()               port.hold(busy): in Node, whether the worker keeps the process alive

// A worker whose memory grew past this for a map is ended after it; the next read starts a fresh one.
export const kLargeWorkerMemory = 256 * 1024 * 1024;
// An idle worker is ended after this long.
const kIdleMilliseconds = 10000;

/**
 * A function that posts messages in lists: those posted in one turn of the event loop go together,
 * with their transfers, through send(list, transfer).
 */
export function batchedPoster(send) {
  let list = [];
  let transfers = [];
  return (message, transfer = []) => {
    if (list.length === 0) {
      queueMicrotask(() => {
        const [sending, sendingTransfers] = [list, transfers];
        list = [];
        transfers = [];
        send(sending, sendingTransfers);
      });
    }
    list.push(message);
    transfers.push(...transfer);
  };
}

/** What a read aborted by signal is rejected with: the signal's reason, or an AbortError. */
export function abortReason(signal) {
  if (signal.reason !== undefined) return signal.reason;
  const error = new Error("This operation was aborted");
  error.name = "AbortError";
  return error;
}

// One worker and the reads it runs, in the order they were posted.
function makeWorker(port) {
  const pending = new Map();
  let nextId = 1;
  // reserved: reads handed this worker that have not been posted to it yet.
  const worker = { failure: null, retiring: false, idleTimer: null, reserved: 0 };

  function rejectAll(error) {
    worker.failure ??= error;
    for (const request of pending.values()) request.reject(error);
    pending.clear();
  }

  port.onMessage((answers) => {
    for (const answer of answers) {
      const request = pending.get(answer.id);
      if (request === undefined) continue;
      pending.delete(answer.id);
      request.resolve(answer);
    }
  });
  port.onFailure(rejectAll);

  // Resolves with the worker's answer; rejects when the worker fails or the signal aborts the read,
  // which ends the worker (a read cannot be stopped inside it otherwise).
  worker.request = (message, transfer, signal) => new Promise((resolve, reject) => {
    if (worker.failure !== null || signal?.aborted) {
      reject(worker.failure ?? abortReason(signal));
      return;
    }
    const id = nextId++;
    const onAbort = () => worker.terminate(abortReason(signal));
    const done = () => signal?.removeEventListener("abort", onAbort);
    pending.set(id, {
      resolve: (answer) => {
        done();
        resolve(answer);
      },
      reject: (error) => {
        done();
        reject(error);
      },
    });
    signal?.addEventListener("abort", onAbort, { once: true });
    port.post({ ...message, id }, transfer);
  });
  worker.load = () => pending.size + worker.reserved;
  worker.hold = (busy) => port.hold(busy);
  // Ends the worker at once, the reads it runs included, which are then rejected with error.
  worker.terminate = (error) => {
    port.terminate();
    rejectAll(error);
  };
  worker.usable = () => worker.failure === null && !worker.retiring;
  return worker;
}

/**
 * A pool of at most size workers with at most depth reads each, every worker started by startPort().
 * pool.run(message, {signal, transfer}) resolves with one worker's answer; pool.close() ends every
 * worker at once and rejects every read that waits or runs.
 */
export function createPool(startPort, size, depth = 1) {
  const workers = new Set();
  const waiting = [];
  let closed = false;
  const closedError = () => new Error("the reads were closed");

  function retire(worker) {
    clearTimeout(worker.idleTimer);
    workers.delete(worker);
    worker.terminate(closedError());
  }

  // The least loaded worker that takes another read, a new one while there is room, or null; the read
  // is reserved on it until run() posts it.
  function available() {
    let best = null;
    for (const worker of workers) {
      if (!worker.usable() || worker.load() >= depth) continue;
      if (best === null || worker.load() < best.load()) best = worker;
    }
    if ((best === null || best.load() > 0) && workers.size < size) {
      best = makeWorker(startPort());
      workers.add(best);
    }
    if (best !== null) ++best.reserved;
    return best;
  }

  function acquire(signal) {
    if (closed) return Promise.reject(closedError());
    const worker = available();
    if (worker !== null) return Promise.resolve(worker);
    return new Promise((resolve, reject) => {
      const entry = {
        grant(granted) {
          signal?.removeEventListener("abort", entry.abort);
          resolve(granted);
        },
        deny(error) {
          signal?.removeEventListener("abort", entry.abort);
          reject(error);
        },
        abort() {
          waiting.splice(waiting.indexOf(entry), 1);
          reject(abortReason(signal));
        },
      };
      signal?.addEventListener("abort", entry.abort, { once: true });
      waiting.push(entry);
    });
  }

  // After a read: the worker goes on, is retired once its reads are done, or idles.
  function release(worker, keep) {
    if (!keep || worker.failure !== null) worker.retiring = true;
    if (worker.retiring && worker.load() === 0) retire(worker);
    while (waiting.length > 0 && !closed) {
      const next = available();
      if (next === null) break;
      waiting.shift().grant(next);
    }
    if (workers.has(worker) && worker.load() === 0 && !closed) {
      worker.hold(false);
      clearTimeout(worker.idleTimer);  // several reads of one worker may end together
      worker.idleTimer = setTimeout(() => {
        if (worker.load() === 0) retire(worker);
      }, kIdleMilliseconds);
      worker.idleTimer.unref?.();
    }
  }

  async function run(message, { signal, transfer } = {}) {
    if (signal?.aborted) throw abortReason(signal);
    const worker = await acquire(signal);
    clearTimeout(worker.idleTimer);
    --worker.reserved;
    if (signal?.aborted) {  // while the worker was handed over: it goes on to the next read
      release(worker, true);
      throw abortReason(signal);
    }
    worker.hold(true);
    let keep = false;
    try {
      const answer = worker.request(message, transfer, signal);
      const reply = await answer;
      keep = reply.memory <= kLargeWorkerMemory;
      return reply;
    } finally {
      release(worker, keep);
    }
  }

  function close() {
    closed = true;
    for (const entry of waiting.splice(0)) entry.deny(closedError());
    for (const worker of [...workers]) retire(worker);
  }

  return { run, close };
}
