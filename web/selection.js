// SPDX-License-Identifier: GPL-2.0-or-later
// The maps of a choice or a drop, as "veldrin -r" takes them: the files named themselves (chosen
// files, and files dropped on their own) whatever their names, and in folders every file whose name
// ends in ".gbx" in any case, depth first, each folder's entries in byte order of their UTF-8 names.
// A map's path is relative to the folder it was chosen or dropped from: "Maps/Canyon/A.Map.Gbx" for a
// folder Maps, as "veldrin -r Maps" names it when run beside Maps. The named items themselves come in
// byte order of their names too, as a shell's glob gives them in the C locale.

/** A file's name that -r takes in a folder: ".gbx" at its end, in any case. */
export function isMapName(name) {
  return name.length >= 4 && name.slice(-4).toLowerCase() === ".gbx";
}

const isSurrogate = (unit) => unit >= 0xD800 && unit <= 0xDFFF;

// Names in the byte order of their UTF-8, which is the order of their code points: that of their
// UTF-16 units but where a surrogate (a code point above U+FFFF) meets a unit from U+E000 on, which
// UTF-16 puts after it and UTF-8 before. No name is encoded: ten thousand paths sort at once.
export function compareNames(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; ++i) {
    const x = a.charCodeAt(i);
    const y = b.charCodeAt(i);
    if (x === y) continue;
    if (isSurrogate(x) !== isSurrogate(y) && (isSurrogate(x) ? y >= 0xE000 : x >= 0xE000)) return isSurrogate(x) ? 1 : -1;
    return x - y;
  }
  return a.length - b.length;
}

// Paths compared name by name: the order of a depth-first walk whose folders give their entries in
// byte order, a folder's maps where its name falls among its neighbours'.
function comparePaths(a, b) {
  const length = Math.min(a.key.length, b.key.length);
  for (let i = 0; i < length; ++i) {
    const order = compareNames(a.key[i], b.key[i]);
    if (order !== 0) return order;
  }
  return a.key.length - b.key.length;
}

/** The maps in the walk's order: each {file, path} sorted by its path. */
export function inWalkOrder(maps) {
  const keyed = maps.map((map) => ({ map, key: map.path.split("/") }));
  keyed.sort(comparePaths);
  return keyed.map((each) => each.map);
}

/** The maps of files chosen with the file button: every file, named by its name. */
export function mapsOfFiles(files) {
  return inWalkOrder(Array.from(files, (file) => ({ file, path: file.name })));
}

/**
 * The maps of a folder chosen with the folder button (an input with webkitdirectory): the browser
 * gives every file below it with its path from the folder on (webkitRelativePath).
 */
export function mapsOfFolder(files) {
  const maps = [];
  for (const file of files) {
    const path = file.webkitRelativePath || file.name;
    if (isMapName(file.name)) maps.push({ file, path });
  }
  return inWalkOrder(maps);
}

// ---- Drops ----

function entriesOf(reader) {
  return new Promise((resolve, reject) => reader.readEntries(resolve, reject));
}

function fileOf(entry) {
  return new Promise((resolve, reject) => entry.file(resolve, reject));
}

// Every entry of a folder: readEntries gives them a batch at a time, until an empty one.
async function allEntries(folder) {
  const reader = folder.createReader();
  const entries = [];
  for (;;) {
    const batch = await entriesOf(reader);
    if (batch.length === 0) return entries;
    entries.push(...batch);
  }
}

// The maps in a dropped folder and its folders, their paths from the dropped folder's name on. A
// folder or file that cannot be read is left out, as the browser cannot say why.
async function mapsInFolder(folder, path, maps, onFound) {
  let entries;
  try {
    entries = await allEntries(folder);
  } catch {
    return;
  }
  for (const entry of entries) {
    const entryPath = `${path}/${entry.name}`;
    if (entry.isDirectory) {
      await mapsInFolder(entry, entryPath, maps, onFound);
    } else if (entry.isFile && isMapName(entry.name)) {
      try {
        maps.push({ file: await fileOf(entry), path: entryPath });
        onFound(maps.length);
      } catch {
        // a file that went away since the drop
      }
    }
  }
}

/**
 * What was dropped, taken at once (a drop's items can be read only while its event lasts): the
 * entries of files and folders, or the files alone where the browser has no entries.
 */
export function dropped(dataTransfer) {
  const items = Array.from(dataTransfer.items || []).filter((item) => item.kind === "file");
  const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  if (entries.length > 0 && entries.every((entry) => entry !== null)) return { entries };
  return { files: Array.from(dataTransfer.files) };
}

/**
 * The maps of a drop, in the walk's order: dropped files themselves, and the maps of dropped folders.
 * onFound(count) follows the walk of the folders.
 */
export async function mapsOfDrop(drop, onFound = () => {}) {
  if (drop.files) return mapsOfFiles(drop.files);
  const maps = [];
  for (const entry of drop.entries) {
    if (entry.isDirectory) {
      await mapsInFolder(entry, entry.name, maps, onFound);
    } else if (entry.isFile) {
      try {
        maps.push({ file: await fileOf(entry), path: entry.name });
        onFound(maps.length);
      } catch {
        // a file that went away since the drop
      }
    }
  }
  return inWalkOrder(maps);
}
