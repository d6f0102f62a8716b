// SPDX-License-Identifier: GPL-2.0-or-later
// Maps made to exhaust a reader end with their message, within the package's bounds of memory, while
// Node.js's event loop keeps answering; a read can be cancelled, and the next one goes on.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import { listing, read, report } from "veldrin";
import { maps, native } from "./helpers.js";

const example = path.join(maps, "listed", "example.Map.Gbx");
const hostile = (name) => path.join(maps, "hostile", name);
// The worker's module has at most 2 GiB of memory; the rest of the process stays well under 1 GiB.
const kMemoryBound = 3 * 1024 * 1024 * 1024;
// The event loop must run a timer at least this often while a map is read on a worker.
const kLongestPause = 1000;

// Runs work while a timer notes the longest pause of the event loop and the largest resident memory.
async function watched(work) {
  let last = Date.now();
  let longestPause = 0;
  let largestMemory = 0;
  const timer = setInterval(() => {
    const now = Date.now();
    longestPause = Math.max(longestPause, now - last);
    largestMemory = Math.max(largestMemory, process.memoryUsage.rss());
    last = now;
  }, 10);
  try {
    return { result: await work(), longestPause, largestMemory };
  } finally {
    clearInterval(timer);
  }
}

describe("hostile maps end with their message", () => {
  // Above the package's bounds of 1 GiB of body and 64 MiB of JSON, "Out of memory.", where the POSIX
  // program reads on.
  const cases = [
    ["declares-4GiB.Map.Gbx", "Out of memory."],
    ["bomb-1GiB.Map.Gbx", "Metadata chunk not found."],
    ["20-million-variables.Map.Gbx", "Out of memory."],
    ["50-million-elements.Map.Gbx", "Out of memory."],
  ];
  for (const [name, message] of cases) {
    test(name, async () => {
      const { result, longestPause, largestMemory } = await watched(() => read(hostile(name)));
      assert.deepEqual(result, { path: hostile(name), error: message });
      assert.ok(longestPause < kLongestPause, `the event loop paused ${longestPause} ms`);
      assert.ok(largestMemory < kMemoryBound, `${largestMemory} bytes resident`);
    });
  }

  test("the text says what the JSON says", async () => {
    const got = await report(hostile("20-million-variables.Map.Gbx"));
    assert.equal(got.text, "Veldrin: Out of memory.\n");
    assert.equal(await listing(hostile("bomb-1GiB.Map.Gbx")), native([hostile("bomb-1GiB.Map.Gbx")]).stderr);
  });
});

describe("a read can be cancelled", () => {
  test("while it runs: rejected with the signal's reason at once, and the next read goes on", async () => {
    const controller = new AbortController();
    const reading = read(hostile("bomb-1GiB.Map.Gbx"), { signal: controller.signal });
    setTimeout(() => controller.abort(), 200);
    await assert.rejects(reading, { name: "AbortError" });
    const reason = new Error("no longer wanted");
    await assert.rejects(read(hostile("bomb-1GiB.Map.Gbx"), { signal: AbortSignal.timeout(200) }), { name: "TimeoutError" });
    const other = new AbortController();
    const next = listing(hostile("bomb-1GiB.Map.Gbx"), { signal: other.signal });
    other.abort(reason);
    await assert.rejects(next, reason);
    assert.equal((await read(example)).count, 13);
  });

  test("before it starts: rejected without reading", async () => {
    await assert.rejects(read(example, { signal: AbortSignal.abort() }), { name: "AbortError" });
  });

  test("while it waits for a worker: only that read is rejected", async () => {
    const controller = new AbortController();
    const reads = Array.from({ length: 6 }, () => read(example));
    const waiting = read(example, { signal: controller.signal });
    controller.abort();
    await assert.rejects(waiting, { name: "AbortError" });
    for (const map of await Promise.all(reads)) assert.equal(map.count, 13);
  });
});
