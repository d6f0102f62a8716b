// SPDX-License-Identifier: GPL-2.0-or-later
// The maps under a folder, in the order "veldrin -r" reads them: depth first, the entries of each folder
// in the byte order of their names, the files whose names end in ".gbx" in any case; links to folders
// are not followed, links to files are. A path that names no folder is one map itself, and a folder
// that cannot be read is given as it is, which reads as "Could not open input file." as there.
import { readdir, stat } from "node:fs/promises";
import { sep } from "node:path";

const kExtension = Buffer.from(".gbx");

function isMapName(name) {
  if (name.length < kExtension.length) return false;
  for (let i = 0; i < kExtension.length; ++i) {
    let byte = name[name.length - kExtension.length + i];
    if (byte >= 0x41 && byte <= 0x5a) byte += 0x20;
    if (byte !== kExtension[i]) return false;
  }
  return true;
}

// A folder's path and an entry's name, with one separator between them unless the folder's path
// ends in one (or, on Windows, in a drive's colon).
function join(folder, name) {
  const last = folder[folder.length - 1];
  if (last === "/" || last === sep || (sep === "\\" && last === ":")) return folder + name;
  return folder + sep + name;
}

async function isFolder(path) {
  try {
    return (await stat(path)).isDirectory();
  } catch {
    return false;
  }
}

// The folder's entries sorted by the bytes of their names, or null when it cannot be read whole.
async function sortedEntries(folder) {
  try {
    const entries = await readdir(folder, { withFileTypes: true, encoding: "buffer" });
    return entries.sort((a, b) => Buffer.compare(a.name, b.name));
  } catch {
    return null;
  }
}

async function* walkFolder(folder) {
  const entries = await sortedEntries(folder);
  if (entries === null) {
    yield folder;
    return;
  }
  for (const entry of entries) {
    const path = join(folder, entry.name.toString("utf8"));
    if (entry.isDirectory()) {
      yield* walkFolder(path);
    } else if (isMapName(entry.name) && !(entry.isSymbolicLink() && (await isFolder(path)))) {
      yield path;
    }
  }
}

/**
 * The paths of the maps that "veldrin -r folder" reads, in its order. The folder itself may be a
 * link to a folder. Names that are not UTF-8 come out with U+FFFD in them, and then cannot be opened.
 */
export async function* walk(folder) {
  if (typeof folder !== "string") throw new TypeError("walk() takes a folder's path as a string");
  if (await isFolder(folder)) yield* walkFolder(folder);
  else yield folder;
}
