// SPDX-License-Identifier: GPL-2.0-or-later
// What the package's tests share: the maps written by veldrin_make_web_maps (VELDRIN_TEST_MAPS), the
// POSIX program to compare with (VELDRIN_NATIVE), and the package's own command line as installed.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export const maps = process.env.VELDRIN_TEST_MAPS;
export const nativeProgram = process.env.VELDRIN_NATIVE;
if (!maps || !nativeProgram) {
  throw new Error("run by js/check: VELDRIN_TEST_MAPS and VELDRIN_NATIVE name the maps and the POSIX program");
}

/** The maps of a folder of the test maps, by their whole paths, in byte order of their names. */
export function mapFiles(folder) {
  const names = fs.readdirSync(path.join(maps, folder), { encoding: "buffer" }).sort(Buffer.compare);
  return names.map((name) => path.join(maps, folder, name.toString("utf8")));
}

function run(program, args, options = {}) {
  const done = spawnSync(program, args, { cwd: options.cwd ?? maps, input: options.input, maxBuffer: 1 << 30 });
  if (done.error) throw done.error;
  return { stdout: done.stdout.toString("utf8"), stderr: done.stderr.toString("utf8"), status: done.status };
}

/** Runs the POSIX program. */
export const native = (args, options) => run(nativeProgram, args, options);

/** Runs the package's command line, as npm installed it into the project (its .bin link). */
export const packageCli = (args, options) => run(path.resolve("node_modules/.bin/veldrin"), args, options);

/** The objects of the JSON lines the program wrote. */
export const jsonLines = (text) => text.split("\n").filter((line) => line !== "").map((line) => JSON.parse(line));
