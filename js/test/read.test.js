// SPDX-License-Identifier: GPL-2.0-or-later
// read(), report() and listing() against the POSIX program on the same files: every type and array
// form, the stops, texts with zero bytes and ill-formed UTF-8, the notice, every failure a file can
// give, and the body of 256 MiB; from every kind of source Node.js has; and the limits of a read.
import assert from "node:assert/strict";
import { Blob, File } from "node:buffer";
import fs from "node:fs";
import { open } from "node:fs/promises";
import path from "node:path";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { BODY_LIMIT, JSON_LIMIT, listing, read, realText, report } from "veldrin";
import { mapFiles, maps, native } from "./helpers.js";

const example = path.join(maps, "listed", "example.Map.Gbx");

function nativeObject(file, name = file) {
  const object = JSON.parse(native(["--json", file]).stdout);
  object.path = name;
  return object;
}

describe("read() gives the object veldrin --json writes", () => {
  for (const folder of ["listed", "broken", "large"]) {
    test(`the ${folder} maps, by their paths`, async () => {
      for (const file of mapFiles(folder)) assert.deepEqual(await read(file), nativeObject(file), file);
    });
  }

  test("a path that names nothing, or no file", async () => {
    assert.deepEqual(await read(path.join(maps, "none.Map.Gbx")), nativeObject(path.join(maps, "none.Map.Gbx")));
    assert.deepEqual(await read(path.join(maps, "listed")), nativeObject(path.join(maps, "listed")));
  });

  // Each kind of source, with the name it gives the map by default.
  const bytes = fs.readFileSync(example);
  const inside = new Uint8Array(bytes.length + 100);
  inside.set(bytes, 37);
  const sources = [
    ["a file: URL", () => pathToFileURL(example), example],
    ["a Buffer", () => bytes, ""],
    ["a Uint8Array inside a larger buffer", () => inside.subarray(37, 37 + bytes.length), ""],
    ["a DataView", () => new DataView(inside.buffer, 37, bytes.length), ""],
    ["an ArrayBuffer", () => inside.slice(37, 37 + bytes.length).buffer, ""],
    ["a SharedArrayBuffer", () => {
      const shared = new SharedArrayBuffer(bytes.length);
      new Uint8Array(shared).set(bytes);
      return shared;
    }, ""],
    ["a Blob", () => new Blob([bytes]), ""],
    ["a File", () => new File([bytes], "Chosen.Map.Gbx"), "Chosen.Map.Gbx"],
  ];
  for (const [what, make, name] of sources) {
    test(`from ${what}`, async () => {
      assert.deepEqual(await read(make()), nativeObject(example, name));
      assert.deepEqual(await read(make(), { path: "given.Map.Gbx" }), nativeObject(example, "given.Map.Gbx"));
    });
  }

  test("from a FileHandle, read from its start and left open", async () => {
    const handle = await open(example);
    try {
      await handle.read(Buffer.alloc(10), 0, 10, null);  // its position moves; the read starts at 0
      assert.deepEqual(await read(handle), nativeObject(example, ""));
      assert.deepEqual(await read(handle, { path: "again" }), nativeObject(example, "again"));
    } finally {
      await handle.close();
    }
  });

  test("broken maps from bytes, as from their files", async () => {
    for (const file of mapFiles("broken")) {
      assert.deepEqual(await read(fs.readFileSync(file), { path: file }), nativeObject(file), file);
    }
  });

  test("many reads at once, each with its own answer", async () => {
    const files = [...mapFiles("listed"), ...mapFiles("broken")];
    const objects = await Promise.all(files.map((file) => read(file)));
    objects.forEach((object, i) => assert.deepEqual(object, nativeObject(files[i]), files[i]));
  });
});

describe("report() and listing() give the command line's texts", () => {
  // As the page names a map: by its file name, the program run beside it.
  for (const folder of ["listed", "broken"]) {
    test(`the ${folder} maps`, async () => {
      for (const file of mapFiles(folder)) {
        const name = path.basename(file);
        const options = { cwd: path.dirname(file) };
        const plain = native([name], options);
        const line = native(["--json", name], options).stdout;
        const got = await report(file, { path: name });
        assert.equal(got.json, line, file);
        assert.deepEqual(got.map, JSON.parse(line), file);
        assert.equal(got.text, plain.stderr + plain.stdout, file);
        assert.equal(await listing(file), plain.stderr + plain.stdout, file);
      }
    });
  }
});

describe("realText() writes a Real as the JSON does", () => {
  // The numbers of a JSON text outside its strings, in order.
  function numberTokens(json) {
    return json.match(/"(?:[^"\\]|\\.)*"|-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?/g).filter((token) => token[0] !== "\"");
  }

  // Each number of a parsed map in the JSON's order, with whether it is a Real's.
  function numbersOf(map) {
    const found = [];
    const add = (type, value) => {
      if (typeof value === "number") found.push([value, type === "Real"]);
      else if (Array.isArray(value)) for (const part of value) add(type === "Vec2" || type === "Vec3" ? "Real" : type, part);
    };
    found.push([map.count, false]);
    for (const variable of map.variables) {
      if (variable.code !== undefined) found.push([variable.code, false]);
      if (variable.type !== "Array") {
        add(variable.type, variable.value);
        continue;
      }
      for (const code of [variable.keyCode, variable.valueCode]) if (code !== undefined) found.push([code, false]);
      if (variable.count !== undefined) found.push([variable.count, false]);
      for (const element of variable.value ?? []) {
        if (variable.keyType === "Void") {
          add(variable.valueType, element);
        } else {
          add(variable.keyType, element[0]);
          add(variable.valueType, element[1]);
        }
      }
    }
    return found;
  }

  for (const name of ["numbers.Map.Gbx", "reals.Map.Gbx", "arrays.Map.Gbx", "example.Map.Gbx"]) {
    test(name, () => {
      const line = native(["--json", path.join(maps, "listed", name)]).stdout;
      const tokens = numberTokens(line);
      const numbers = numbersOf(JSON.parse(line));
      assert.equal(numbers.length, tokens.length);
      numbers.forEach(([value, real], i) => assert.equal(real ? realText(value) : String(value), tokens[i]));
    });
  }

  test("the strings of NaN and the infinities stay as they are", () => {
    for (const text of ["NaN", "Infinity", "-Infinity"]) assert.equal(realText(text), text);
    assert.equal(realText(-0), "-0");
  });
});

describe("the limits of a read", () => {
  test("bodyLimit: a larger body is Out of memory., a body as large is read", async () => {
    const object = nativeObject(example);
    assert.deepEqual(await read(example, { bodyLimit: 0 }), { path: example, error: "Out of memory." });
    assert.deepEqual(await read(example, { bodyLimit: 1 }), { path: example, error: "Out of memory." });
    assert.deepEqual(await read(example, { bodyLimit: 1n << 40n }), object);
    const large = path.join(maps, "large", "body-256MiB.Map.Gbx");
    assert.deepEqual(await read(large, { bodyLimit: 256 * 1024 * 1024 - 1 }), { path: large, error: "Out of memory." });
  });

  test("the package's bounds", () => {
    assert.equal(BODY_LIMIT, 1024 * 1024 * 1024);
    assert.equal(JSON_LIMIT, 64 * 1024 * 1024);
  });

  test("a source or an option the package does not take is a TypeError", async () => {
    for (const source of [42, null, {}, [1, 2, 3], true]) await assert.rejects(read(source), TypeError);
    await assert.rejects(read(example, { bodyLimit: -1 }), TypeError);
    await assert.rejects(read(example, { bodyLimit: "big" }), TypeError);
    await assert.rejects(read(example, { path: 7 }), TypeError);
  });
});
