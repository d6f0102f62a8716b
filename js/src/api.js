// SPDX-License-Identifier: GPL-2.0-or-later
// The package's functions over a platform, the same in Node.js (node.js) and in browsers (browser.js):
// read, report, listing and readMany. The platform tells how a worker starts, how many processors
// there are and how a source becomes a request a worker can take:
//   platform.startPort()                     a worker, as pool.js wants it
//   platform.processors()                    the default concurrency
//   platform.describe(source, path)          {descriptor, path, shownPath, transfer}, or a TypeError
import { abortReason, createPool } from "./pool.js";
import { CSV_FORM, JSON_FORM, ONE_MAP_TEXT, TABLE_FORM } from "./reader.js";

/** The largest body the package reads; above it, and above options.bodyLimit, "Out of memory.". */
export const BODY_LIMIT = 1024 * 1024 * 1024;
/** The largest JSON object of a map; a map whose object would be larger is "Out of memory.". */
export const JSON_LIMIT = 64 * 1024 * 1024;
/** The line that "veldrin --csv" writes once before the rows of every map. */
export const CSV_HEADER = "path,index,name,type,value,error,notices,complete,stopped,count,keyType,valueType,elements,"
  + "code,keyCode,valueCode\r\n";
// Maps read ahead of the loop of readMany, per worker: their results wait in memory.
const kAheadPerWorker = 8;
// Reads queued in each worker of readMany, so that it goes on to the next map at once.
const kDepth = 6;

function bodyLimitOf(options) {
  const limit = options?.bodyLimit;
  if (limit === undefined) return BODY_LIMIT;
  const bytes = typeof limit === "bigint" ? Number(limit) : limit;
  if (typeof bytes !== "number" || !(bytes >= 0)) throw new TypeError("bodyLimit must be a number of bytes, 0 or more");
  return Math.min(Math.floor(bytes), BODY_LIMIT);
}

function concurrencyOf(options, platform) {
  const count = options?.concurrency ?? platform.processors();
  if (!Number.isInteger(count) || count < 1) throw new TypeError("concurrency must be a whole number, 1 or more");
  return count;
}

// A source of readMany may carry its own name: {source, path}.
function isNamed(item) {
  return item !== null && typeof item === "object" && "source" in item && !ArrayBuffer.isView(item)
    && !(item instanceof ArrayBuffer);
}

/**
 * The message that asks a worker for one map in the given forms: descriptor says where its bytes
 * are (worker-core.js), path names it in the JSON object and shownPath in the text of several maps.
 */
export function messageFor(descriptor, path, shownPath, forms, options) {
  return { source: descriptor, path, shownPath, forms, bodyLimit: bodyLimitOf(options), jsonLimit: JSON_LIMIT };
}

/** The request for one map in the given forms, with what its message hands over to the worker. */
export function requestFor(platform, source, options, forms) {
  const named = isNamed(source);
  const described = platform.describe(named ? source.source : source, named ? source.path : options?.path);
  const message = messageFor(described.descriptor, described.path, described.path, forms, options);
  return { message, transfer: described.transfer ?? [] };
}

function checked(answer, message) {
  if (answer.fault === undefined) return answer;
  throw new Error(`veldrin could not read ${message.path || "the map"}: ${answer.fault}`);
}

/**
 * Answers for a sequence of requests, in their order, read on up to concurrency workers of a pool of
 * their own: requests(): an iterator of {message, transfer}. Reads run at most kAheadPerWorker maps
 * per worker ahead of the loop. Leaving the loop, or options.signal, ends every worker at once.
 * onProgress({done, failed, total}) follows each map read; total is known once the requests are.
 */
export async function* answersInOrder(platform, requests, options, total) {
  const concurrency = concurrencyOf(options, platform);
  const signal = options?.signal;
  if (signal?.aborted) throw abortReason(signal);
  const pool = createPool(platform.startPort, concurrency, kDepth);
  const onAbort = () => pool.close();
  signal?.addEventListener("abort", onAbort, { once: true });
  const window = [];
  const progress = { done: 0, failed: 0, total };
  let started = 0;
  let exhausted = false;
  try {
    for (;;) {
      while (!exhausted && window.length < concurrency * kAheadPerWorker) {
        const next = await requests.next();
        if (next.done) {
          exhausted = true;
          progress.total = started;
          break;
        }
        ++started;
        const { message, transfer } = next.value;
        const answer = pool.run(message, { transfer }).then((reply) => {
          checked(reply, message);
          ++progress.done;
          if (reply.failed) ++progress.failed;
          options?.onProgress?.({ ...progress });
          return reply;
        });
        answer.catch(() => {});  // awaited below in turn, or dropped when the loop is left
        window.push(answer);
      }
      if (window.length === 0) return;
      const reply = await window.shift().catch((error) => {
        throw signal?.aborted ? abortReason(signal) : error;
      });
      yield reply;
    }
  } finally {
    signal?.removeEventListener("abort", onAbort);
    pool.close();
    await requests.return?.();
  }
}

// The requests of readMany from its sources, an iterable or an async iterable.
async function* requestsOf(platform, sources, options, forms) {
  for await (const source of sources) yield requestFor(platform, source, options, forms);
}

const asReport = (answer) => ({ map: JSON.parse(answer.json), json: answer.json, text: answer.err + answer.out });

// The forms of readMany: what each asks the worker for, and what it gives of the answer.
const kManyForms = {
  map: { forms: JSON_FORM, give: (answer) => JSON.parse(answer.json) },
  report: { forms: JSON_FORM | ONE_MAP_TEXT, give: asReport },
  json: { forms: JSON_FORM, give: (answer) => answer.json },
  csv: { forms: CSV_FORM, give: (answer) => answer.json },
  table: { forms: TABLE_FORM, give: (answer) => JSON.parse(answer.json) },
};

/** The package's functions over the platform. */
export function makeApi(platform) {
  let shared = null;
  const sharedPool = () => (shared ??= createPool(platform.startPort, platform.processors()));

  async function readOne(source, options, forms) {
    const { message, transfer } = requestFor(platform, source, options, forms);
    return checked(await sharedPool().run(message, { signal: options?.signal, transfer }), message);
  }

  return {
    async read(source, options) {
      return JSON.parse((await readOne(source, options, JSON_FORM)).json);
    },
    async report(source, options) {
      return asReport(await readOne(source, options, JSON_FORM | ONE_MAP_TEXT));
    },
    async listing(source, options) {
      const answer = await readOne(source, options, ONE_MAP_TEXT);
      return answer.err + answer.out;
    },
    async* readMany(sources, options) {
      const name = options?.form ?? "map";
      if (!Object.hasOwn(kManyForms, name)) throw new TypeError('form must be "map", "report", "json", "csv" or "table"');
      const form = kManyForms[name];
      const requests = requestsOf(platform, sources, options, form.forms);
      const total = Array.isArray(sources) ? sources.length : undefined;
      for await (const answer of answersInOrder(platform, requests, options, total)) {
        yield form.give(answer);
      }
    },
  };
}
