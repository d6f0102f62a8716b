// SPDX-License-Identifier: GPL-2.0-or-later
// walk() and readMany() against veldrin --json -r on a tree of maps: the same maps in the same order,
// with the same objects, on any number of workers; progress; leaving the loop and aborting end the
// reading at once.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { CSV_HEADER, readMany, walk } from "veldrin";
import { jsonLines, mapFiles, maps, native } from "./helpers.js";

const example = path.join(maps, "listed", "example.Map.Gbx");
const bomb = path.join(maps, "hostile", "bomb-1GiB.Map.Gbx");
let tree;

// Folders in and out of byte order, names that end in .gbx in every case and in other things, a link
// to a folder (not followed) and a link to a map (followed), an empty folder.
function makeTree() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "veldrin-tree-"));
  const place = (relative, from) => {
    fs.mkdirSync(path.dirname(path.join(root, relative)), { recursive: true });
    fs.copyFileSync(from, path.join(root, relative));
  };
  const listed = mapFiles("listed");
  const broken = mapFiles("broken");
  listed.forEach((file, i) => place(path.join(i % 2 ? "b" : "a", path.basename(file)), file));
  broken.forEach((file, i) => place(path.join("a", "Deep", "er", `${i}-${path.basename(file)}`), file));
  place("Z.MAP.GBX", example);
  place("z.gbx", example);
  place("é.Map.gBx", example);
  place("notes.txt", example);
  place("A.Map.Gbx.bak", example);
  fs.mkdirSync(path.join(root, "empty"));
  fs.symlinkSync(path.join(root, "a"), path.join(root, "link-to-folder.gbx"));
  fs.symlinkSync(path.join(root, "a"), path.join(root, "c-link"));
  fs.symlinkSync(example, path.join(root, "link-to-map.Gbx"));
  return root;
}

before(() => {
  tree = makeTree();
});
after(() => fs.rmSync(tree, { recursive: true, force: true }));

async function collect(iterable) {
  const items = [];
  for await (const item of iterable) items.push(item);
  return items;
}

describe("walk() and readMany() read a tree as veldrin --json -r does", () => {
  test("walk() gives the paths of -r, in its order", async () => {
    const expected = jsonLines(native(["--json", "-r", tree]).stdout).map((object) => object.path);
    assert.ok(expected.length > 30);
    assert.deepEqual(await collect(walk(tree)), expected);
    assert.deepEqual(await collect(walk(`${tree}/`)), jsonLines(native(["--json", "-r", `${tree}/`]).stdout).map((o) => o.path));
  });

  test("walk() of a map or of nothing gives that path, as -r reads it", async () => {
    assert.deepEqual(await collect(walk(example)), [example]);
    assert.deepEqual(await collect(walk(path.join(tree, "none"))), [path.join(tree, "none")]);
    assert.deepEqual(await collect(walk(path.join(tree, "c-link"))), await collect(walk(path.join(tree, "a")))
      .then((paths) => paths.map((p) => p.replace(path.join(tree, "a"), path.join(tree, "c-link")))));
  });

  for (const concurrency of [undefined, 1, 3]) {
    test(`readMany(walk()) on ${concurrency ?? "the default number of"} workers`, async () => {
      const expected = jsonLines(native(["--json", "-r", tree]).stdout);
      assert.deepEqual(await collect(readMany(walk(tree), { concurrency })), expected);
    });
  }

  test("form \"report\": the JSON lines and the objects, as -r writes them", async () => {
    const output = native(["--json", "-r", tree]).stdout;
    const reports = await collect(readMany(walk(tree), { form: "report", concurrency: 2 }));
    assert.equal(reports.map((report) => report.json).join(""), output);
    assert.deepEqual(reports.map((report) => report.map), jsonLines(output));
    for (const report of reports) assert.ok(report.text.length > 0);
  });

  test("forms \"json\" and \"csv\": the bytes of --json -r and --csv -r", async () => {
    const lines = await collect(readMany(walk(tree), { form: "json", concurrency: 2 }));
    assert.equal(lines.join(""), native(["--json", "-r", tree]).stdout);
    const rows = await collect(readMany(walk(tree), { form: "csv", concurrency: 2 }));
    assert.equal(CSV_HEADER + rows.join(""), native(["--csv", "-r", tree]).stdout);
  });

  test("form \"table\": a row per map with the JSON's outcome and names, values as the listing's", async () => {
    const objects = jsonLines(native(["--json", "-r", tree]).stdout);
    const rows = await collect(readMany(walk(tree), { form: "table", concurrency: 2 }));
    assert.deepEqual(rows.map((row) => [row.path, row.error, row.count, row.complete, row.notices]),
      objects.map((object) => [object.path, object.error, object.count, object.complete, object.notices]));
    // A row holds 200 variables, a cell 256 bytes of a name (a cut one ending in "…"): their starts are
    // the JSON's.
    for (const [row, object] of rows.map((row, i) => [row, objects[i]])) {
      assert.deepEqual(row.cells?.map(([name, type]) => [name.slice(0, 50), type]),
        object.variables?.slice(0, 200).map((v) => [v.name.slice(0, 50), v.type]));
    }
    const texts = rows.flatMap((row) => row.cells ?? []).filter(([, type]) => type === "Integer" || type === "Real");
    assert.ok(texts.length > 0 && texts.every(([, , value]) => /^-?(\d+(\.\d+)?(e[+-]\d\d+)?|inf|nan)$/.test(value)));
  });

  test("sources of every kind, named or not, keep their order", async () => {
    const bytes = fs.readFileSync(example);
    const broken = mapFiles("broken")[0];
    const sources = [example, { source: bytes, path: "named" }, broken, new Blob([bytes]), bytes];
    const got = await collect(readMany(sources, { concurrency: 2 }));
    const want = (file, name) => ({ ...JSON.parse(native(["--json", file]).stdout), path: name });
    assert.deepEqual(got, [want(example, example), want(example, "named"), want(broken, broken), want(example, ""), want(example, "")]);
  });

  test("onProgress follows every map, with the total of an array at once", async () => {
    const files = [...mapFiles("listed"), ...mapFiles("broken")];
    const seen = [];
    const objects = await collect(readMany(files, { concurrency: 2, onProgress: (progress) => seen.push(progress) }));
    assert.equal(seen.length, files.length);
    assert.ok(seen.every((progress) => progress.total === files.length));
    assert.deepEqual(seen.map((progress) => progress.done), files.map((_, i) => i + 1));
    assert.equal(seen.at(-1).failed, objects.filter((object) => object.error !== undefined).length);
  });

  test("onProgress learns the total of a walk once the walk has ended", async () => {
    let last;
    const count = (await collect(readMany(walk(tree), { onProgress: (progress) => { last = progress; } }))).length;
    assert.deepEqual([last.done, last.total], [count, count]);
  });
});

describe("readMany() stops at once", () => {
  test("when the loop is left: no map is read after it", async () => {
    const sources = [example, bomb, bomb, bomb, bomb];
    let read = 0;
    const started = Date.now();
    for await (const map of readMany(sources, { concurrency: 2, onProgress: () => ++read })) {
      assert.equal(map.count, 13);
      break;
    }
    const readWhenLeft = read;
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(read, readWhenLeft, "a map was read after the loop was left");
    assert.ok(Date.now() - started < 30000);
  });

  test("when its signal aborts: the loop throws the reason", async () => {
    const controller = new AbortController();
    const got = [];
    await assert.rejects(async () => {
      for await (const map of readMany([example, bomb, example], { signal: controller.signal, concurrency: 1 })) {
        got.push(map);
        controller.abort();
      }
    }, { name: "AbortError" });
    assert.equal(got.length, 1);
  });

  test("a signal aborted before is thrown at the first step", async () => {
    await assert.rejects(collect(readMany([example], { signal: AbortSignal.abort() })), { name: "AbortError" });
  });

  test("a bad option is a TypeError", async () => {
    await assert.rejects(collect(readMany([example], { concurrency: 0 })), TypeError);
    await assert.rejects(collect(readMany([example], { form: "text" })), TypeError);
  });
});
