// SPDX-License-Identifier: GPL-2.0-or-later
// A collection through readMany(walk()) of the package, with its default concurrency, as a program of a
// user's reads it: node read-many.mjs PACKAGE FOLDER. Prints how many maps were read and failed.
import path from "node:path";
import { pathToFileURL } from "node:url";

const [packageFolder, folder] = process.argv.slice(2);
const { readMany, walk } = await import(pathToFileURL(path.join(packageFolder, "src", "node.js")).href);
let maps = 0;
let failed = 0;
for await (const object of readMany(walk(folder))) {
  ++maps;
  if (object.error !== undefined) ++failed;
}
console.log(`${maps} maps, ${failed} failed`);
