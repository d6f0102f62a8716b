// SPDX-License-Identifier: GPL-2.0-or-later
// One map through read() of the package, as a program of a user's reads it: node read-one.mjs PACKAGE MAP,
// where PACKAGE is the package's folder (build/js/package). Prints the variable count or the error.
import path from "node:path";
import { pathToFileURL } from "node:url";

const [packageFolder, map] = process.argv.slice(2);
const { read } = await import(pathToFileURL(path.join(packageFolder, "src", "node.js")).href);
const object = await read(map);
console.log(object.count ?? object.error);
