// SPDX-License-Identifier: GPL-2.0-or-later
// The package's command line against the POSIX program, run as a user runs them: the same standard
// output, standard error and exit status for each option, one map, several, a tree, standard input, bad
// options and a closed standard output.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { mapFiles, maps, native, nativeProgram, packageCli } from "./helpers.js";

const relative = (file) => path.relative(maps, file);
const listed = mapFiles("listed").map(relative);
const broken = mapFiles("broken").map(relative);
const example = "listed/example.Map.Gbx";

describe("the command line writes what the POSIX program writes", () => {
  const runs = [
    [example],
    ["--json", example],
    [broken[0]],
    ["--json", broken[1]],
    ["listed/class-id.Map.Gbx"],
    [example, broken[2], "listed/class-id.Map.Gbx", "none.Map.Gbx"],
    ["--json", example, broken[3], "listed"],
    ["-r", "listed"],
    ["-r", "broken", "listed/"],
    ["--json", "-r", "listed/", "broken"],
    ["--csv", example, broken[3], "listed"],
    ["--csv", "-r", "listed/", "broken"],
    ["--json", "--csv", example],
    ["-rj1", "broken"],
    ["--jobs=3", "--json", "-r", "listed"],
    ["-j", "2", "--recursive", "listed"],
    ["--rec", "--js", "listed"],
    [`"${example}"`],
    ["listed", "-r"],
    ["--", "-r"],
    ["listed"],
    ["none.Map.Gbx"],
    [...listed, ...broken],
    [],
    [""],
    ["--help"],
    ["--version", "--bogus"],
    ["--bogus", "--version"],
    ["-x", example],
    ["-rx", example],
    ["--json=1", example],
    ["--recursive=yes", example],
    ["--jo", example],
    ["--j", example],
    ["-j"],
    ["--jobs"],
    ["-j", "0", example],
    ["-j", "1025", example],
    ["--jobs=", example],
    ["-j", "-r", example],
    ["-j08", example],
  ];
  for (const args of runs) {
    test(`veldrin ${args.map((arg) => JSON.stringify(arg)).join(" ")}`, () => {
      assert.deepEqual(packageCli(args), native(args));
    });
  }

  test("a map from standard input, alone and among others", () => {
    for (const args of [["-"], ["--json", "-"], ["-", example], ["--json", example, "-"]]) {
      for (const file of [mapFiles("listed")[0], mapFiles("broken")[4]]) {
        const input = fs.readFileSync(file);
        assert.deepEqual(packageCli(args, { input }), native(args, { input }), `${args} < ${file}`);
      }
    }
  });

  test("on a terminal, the listing shows its control characters escaped, as the POSIX program's", () => {
    // script(1) gives the run a terminal; standard error goes elsewhere, so that no progress line shows.
    const onTerminal = (program, args) => spawnSync("script", ["-qec", `"${program}" ${args} 2>/dev/null`, "/dev/null"],
      { cwd: maps, encoding: "utf8" }).stdout;
    for (const args of ["listed/long-texts.Map.Gbx", "listed/long-texts.Map.Gbx listed/ill-formed-utf8.Map.Gbx"]) {
      const got = onTerminal(path.resolve("node_modules/.bin/veldrin"), args);
      assert.ok(got.includes("\\x01"), "no escaped control character");
      assert.equal(got, onTerminal(nativeProgram, args), args);
    }
  });

  test("a closed standard output ends the run with status 1 and no message", () => {
    const script = (program) => `"${program}" --json -r listed broken listed | head -c 10 >/dev/null; echo "\${PIPESTATUS[0]}"`;
    const runPipe = (program) => spawnSync("bash", ["-c", script(program)], { cwd: maps, encoding: "utf8" });
    const got = runPipe(path.resolve("node_modules/.bin/veldrin"));
    assert.deepEqual([got.stdout, got.stderr], ["1\n", ""]);
  });

  test("npx veldrin runs the installed command", () => {
    const done = spawnSync("npx", ["--offline", "--no", "--", "veldrin", "--json", path.join(maps, example)], { encoding: "utf8" });
    assert.equal(done.status, 0, done.stderr);
    assert.equal(done.stdout, native(["--json", path.join(maps, example)]).stdout);
  });
});
