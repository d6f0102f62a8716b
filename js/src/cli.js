// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of the Node.js package (bin/veldrin.js): veldrin [OPTION]... [--] MAP..., with the
// native program's options, output and exit statuses. Options are read as GNU getopt_long reads them
// there (anywhere before "--", clustered short options, unambiguous abbreviations of long ones), and
// every map is written by the same writers, in the order named, from the workers of node.js.
import fs from "node:fs";
import tty from "node:tty";
import { answersInOrder, CSV_HEADER, messageFor, requestFor } from "./api.js";
import { internal, walk } from "./node.js";
import { CSV_FORM, JSON_FORM, MANY_MAPS_TEXT, ONE_MAP_TEXT, TERMINAL } from "./reader.js";

const kExitListed = 0;
const kExitFailed = 1;
const kExitBadOption = 2;
const kMaxJobs = 1024;
const kProgressMilliseconds = 250;
const kVersion = JSON.parse(fs.readFileSync(new URL("../package.json", import.meta.url), "utf8")).version;

const kUsage = "Usage: veldrin [OPTION]... [--] MAP...";
const kHelp =
  "Lists the script metadata of map files (GBX containers): each script variable's name, type and value.\n"
  + "\n"
  + "  -r, --recursive  read the maps (*.gbx, in any case) in the folders named, and in their folders\n"
  + "      --json       write one JSON object per map, one per line (JSON Lines)\n"
  + "      --csv        write CSV (RFC 4180, CRLF): a header line, then a row per variable or failed map\n"
  + "                   (path,index,name,type,value,error,notices,complete,stopped,count,keyType,\n"
  + "                   valueType,elements,code,keyCode,valueCode)\n"
  + "  -j, --jobs=N     read N maps at a time (default: one per processor)\n"
  + "      --help       show this help and exit\n"
  + "      --version    show the version and exit\n"
  + "\n"
  + "A MAP of - is standard input. With one map and no -r, the listing is written as it is; with more, each\n"
  + "listing follows a line \"==> MAP <==\", and failures go to standard error as \"Veldrin: MAP: MESSAGE\".\n"
  + "Maps come out in the order they are named. Exit status: 0 when every map was listed, 1 when one\n"
  + "failed, 2 for a bad option.\n";

const kLongOptions = [
  { name: "json", value: false },
  { name: "csv", value: false },
  { name: "recursive", value: false, short: "r" },
  { name: "jobs", value: true, short: "j" },
  { name: "help", value: false },
  { name: "version", value: false },
];

// ---- Writing ----

// Writes every byte to the descriptor, waiting while a non-blocking one is full; false when it is
// closed or cannot be written.
const pause = new Int32Array(new SharedArrayBuffer(4));

function writeAll(fd, text) {
  let bytes = Buffer.from(text, "utf8");
  while (bytes.length > 0) {
    let written;
    try {
      written = fs.writeSync(fd, bytes);
    } catch (error) {
      if (error.code !== "EAGAIN") return false;
      Atomics.wait(pause, 0, 0, 1);
      continue;
    }
    bytes = bytes.subarray(written);
  }
  return true;
}

const writeOutput = (text) => writeAll(1, text);
const writeError = (text) => writeAll(2, text);

// ---- Options ----

function parseJobs(text) {
  if (!/^[0-9]+$/.test(text)) return null;
  const jobs = Number(text);
  return jobs >= 1 && jobs <= kMaxJobs ? jobs : null;
}

// The long option a word names: its exact name, else the one name it abbreviates; null when none
// or several.
function longOption(name) {
  const exact = kLongOptions.find((option) => option.name === name);
  if (exact !== undefined) return exact;
  const candidates = kLongOptions.filter((option) => option.name.startsWith(name));
  return candidates.length === 1 ? candidates[0] : null;
}

function unquote(operand) {
  const quoted = operand.length >= 2 && operand[0] === "\"" && operand[operand.length - 1] === "\"";
  return quoted ? operand.slice(1, -1) : operand;
}

// Reads the arguments as getopt_long(":rj:") does; returns {options} or {exit, out?, err?}.
function parseArguments(args) {
  const options = { json: false, csv: false, recursive: false, jobs: 0, operands: [] };
  const bad = (what) => ({ exit: kExitBadOption, err: `Veldrin: ${what}\n` });
  const take = (option, value) => {
    if (option === "json") options.json = true;
    else if (option === "csv") options.csv = true;
    else if (option === "recursive" || option === "r") options.recursive = true;
    else if (option === "help") return { exit: kExitListed, out: `${kUsage}\n${kHelp}` };
    else if (option === "version") return { exit: kExitListed, out: `veldrin ${kVersion}\n` };
    else {
      const jobs = parseJobs(value);
      if (jobs === null) return bad(`invalid number of jobs: '${value}' (1 to ${kMaxJobs})`);
      options.jobs = jobs;
    }
    return null;
  };
  const operands = [];
  for (let i = 0; i < args.length; ++i) {
    const word = args[i];
    if (word === "--") {
      operands.push(...args.slice(i + 1));
      break;
    }
    if (word.startsWith("--")) {
      const equals = word.indexOf("=");
      const typed = equals < 0 ? word : word.slice(0, equals);
      const option = longOption(typed.slice(2));
      if (option === null) return bad(`unknown option '${typed}'`);
      if (!option.value && equals >= 0) return bad(`option '${typed}' takes no value`);
      let value;
      if (option.value) {
        if (equals >= 0) value = word.slice(equals + 1);
        else if (i + 1 < args.length) value = args[++i];
        else return bad(`option '${typed}' needs a value`);
      }
      const stop = take(option.name, value);
      if (stop !== null) return stop;
      continue;
    }
    if (word.startsWith("-") && word.length > 1) {
      for (let j = 1; j < word.length; ++j) {
        const letter = word[j];
        if (letter === "r") {
          take("r");
        } else if (letter === "j") {
          let value;
          if (j + 1 < word.length) value = word.slice(j + 1);
          else if (i + 1 < args.length) value = args[++i];
          else return bad("option '-j' needs a value");
          const stop = take("j", value);
          if (stop !== null) return stop;
          break;
        } else {
          return bad(`unknown option '-${letter}'`);
        }
      }
      continue;
    }
    operands.push(word);
  }
  if (options.json && options.csv) return bad("options '--json' and '--csv' cannot be used together");
  if (operands.length === 0 || (operands.length === 1 && operands[0] === "")) {
    return { exit: kExitFailed, err: `Veldrin: ${kUsage}\n` };
  }
  options.operands = operands.map(unquote);
  return { options };
}

// ---- The maps ----

// The maps the operands name, in order: "-" is standard input, and with -r a folder is walked.
async function* mapsOf(options) {
  for (const operand of options.operands) {
    if (operand === "-") yield { standardInput: true, path: "-" };
    else if (options.recursive) for await (const path of walk(operand)) yield { path };
    else yield { path: operand };
  }
}

async function* requestsOf(options, forms) {
  const { platform } = internal;
  for await (const map of mapsOf(options)) {
    if (map.standardInput) {
      // Text output names standard input as head and tail do.
      yield { message: messageFor({ kind: "fd", fd: 0 }, "-", "standard input", forms), transfer: [] };
    } else {
      yield requestFor(platform, map.path, undefined, forms);
    }
  }
}

async function countMaps(options, going) {
  let count = 0;
  for await (const map of mapsOf(options)) {
    if (!going()) return 0;
    ++count;
  }
  return count;
}

// The line on standard error while a run of several maps lasts, when that is a terminal.
function startProgress(options) {
  const progress = { done: 0, failed: 0, total: 0, shown: false, counting: true, start: Date.now(), drawn: Date.now() };
  countMaps(options, () => progress.counting).then((total) => {
    if (progress.counting) progress.total = total;
  }, () => {});
  progress.draw = () => {
    const seconds = (Date.now() - progress.start) / 1000;
    const rate = (seconds > 0 ? progress.done / seconds : 0).toFixed(0);
    const counted = progress.total !== 0 ? `${progress.done} of ${progress.total} maps` : `${progress.done} maps`;
    if (writeError(`\rVeldrin: ${counted}, ${progress.failed} failed, ${rate} maps/s\x1b[K`)) progress.shown = true;
    progress.drawn = Date.now();
  };
  progress.showIfDue = () => {
    if (Date.now() - progress.drawn >= kProgressMilliseconds) progress.draw();
  };
  progress.erase = () => {
    if (progress.shown) writeError("\r\x1b[K");
    progress.shown = false;
  };
  progress.timer = setInterval(progress.showIfDue, kProgressMilliseconds);
  progress.end = () => {
    progress.counting = false;
    clearInterval(progress.timer);
    progress.erase();
  };
  return progress;
}

function writeReport(progress, out, err) {
  if (progress !== null && (out !== "" || err !== "")) progress.erase();
  if (err !== "" && !writeError(err)) return false;
  if (out !== "" && !writeOutput(out)) return false;
  progress?.showIfDue();
  return true;
}

async function runMaps(options) {
  const many = options.operands.length > 1 || options.recursive;
  const text = many ? MANY_MAPS_TEXT : ONE_MAP_TEXT;
  // The listing takes the terminal's form on a terminal; JSON and CSV are exact everywhere.
  const structured = options.json || options.csv;
  let forms = text | (tty.isatty(1) ? TERMINAL : 0);
  if (structured) forms = options.csv ? CSV_FORM : JSON_FORM;
  if (options.csv && !writeOutput(CSV_HEADER)) return kExitFailed;
  const progress = many && tty.isatty(2) ? startProgress(options) : null;
  let anyFailed = false;
  let listingWritten = false;
  try {
    const answers = answersInOrder(internal.platform, requestsOf(options, forms), {
      concurrency: options.jobs || internal.platform.processors(),
    });
    for await (const answer of answers) {
      anyFailed ||= answer.failed;
      if (progress !== null) {
        ++progress.done;
        if (answer.failed) ++progress.failed;
      }
      let out = structured ? answer.json : answer.out;
      // A blank line parts one map's listing from the next one's header.
      if (text === MANY_MAPS_TEXT && !structured && listingWritten && out !== "") out = `\n${out}`;
      if (out !== "") listingWritten = true;
      if (!writeReport(progress, out, answer.err)) return kExitFailed;  // quietly: nobody reads it
    }
  } finally {
    progress?.end();
  }
  return anyFailed ? kExitFailed : kExitListed;
}

/** Runs the command line on its arguments (without node and the script); resolves with the exit status. */
export async function main(args) {
  const parsed = parseArguments(args);
  if (parsed.options === undefined) {
    if (parsed.err !== undefined) writeError(parsed.err);
    if (parsed.out !== undefined && !writeOutput(parsed.out)) return kExitFailed;
    return parsed.exit;
  }
  return runMaps(parsed.options);
}
