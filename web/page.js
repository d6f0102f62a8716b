// SPDX-License-Identifier: GPL-2.0-or-later
// The page: maps chosen or dropped, files or whole folders, become a collection read by the npm
// package's browser build (veldrin/browser.js) in its workers, map after map in the order of
// "veldrin -r", into the table across maps (table.js), with a progress line and a way to stop. A row
// opens its map's card (cards.js); a choice of a few files opens their cards at once. The collection
// is saved as "veldrin --json -r" and "veldrin --csv -r" write it, read again for the purpose, and the
// table as shown is copied as tab-separated text.
import { CSV_HEADER, readMany } from "./veldrin/browser.js";
import { copyText, showCard } from "./cards.js";
import { dropped, mapsOfDrop, mapsOfFiles, mapsOfFolder } from "./selection.js";
import { createTable } from "./table.js";

// A choice of at most this many files (no folder) opens their cards at once, as well as their rows.
const kCardsAtOnce = 40;
// The progress line is written at most this often while maps are read.
const kProgressMilliseconds = 250;
// The filter waits for a pause in typing this long.
const kFilterMilliseconds = 150;

document.documentElement.dataset.started = "yes";

const filesInput = document.getElementById("files");
const folderInput = document.getElementById("folder");
const dropZone = document.getElementById("drop-zone");
const mapsPanel = document.getElementById("maps");
const statusLine = document.getElementById("status");
const stopButton = document.getElementById("stop");
const collectionPanel = document.getElementById("collection");
const filterInput = document.getElementById("filter");
const columnsDetails = document.getElementById("columns");
const columnList = columnsDetails.querySelector(".column-list");
const toolsStatus = document.getElementById("tools-status");

// The collection shown: its maps ({file, path}, in the walk's order), its name, and the reading's
// controller while it runs.
let collection = { maps: [], name: "maps", reading: null };

function plural(count, one, many) {
  return `${count.toLocaleString("en")} ${count === 1 ? one : many}`;
}

function seconds(milliseconds) {
  return `${(milliseconds / 1000).toFixed(1)} s`;
}

// ---- The table ----

const table = createTable(document.getElementById("table"), {
  onOpen(row) {
    openCard(row);
  },
  onChange() {
    showShownCount();
    if (columnsDetails.open) fillColumnList();
  },
});

async function openCard(row) {
  const card = await showCard(mapsPanel, row.file, row.path);
  card.scrollIntoView({ block: "nearest" });
  card.querySelector("h2").tabIndex = -1;
  card.querySelector("h2").focus({ preventScroll: true });
}

function showShownCount() {
  const shown = table.shownRows().length;
  const all = table.allRows().length;
  toolsStatus.textContent = shown === all ? "" : `${plural(shown, "map", "maps")} of ${all.toLocaleString("en")} shown.`;
}

function fillColumnList() {
  const items = table.columns().map((column) => {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox";
    box.checked = column.shown;
    box.addEventListener("change", () => table.showColumn(column.name, box.checked));
    const count = document.createElement("span");
    count.className = "column-count";
    count.textContent = ` (${plural(column.count, "map", "maps")})`;
    label.append(box, ` ${column.name}`, count);
    return label;
  });
  if (items.length === 0) items.push(Object.assign(document.createElement("p"), { textContent: "No variables yet." }));
  columnList.replaceChildren(...items);
}

columnsDetails.addEventListener("toggle", () => {
  if (columnsDetails.open) fillColumnList();
});

let filterTimer = null;
filterInput.addEventListener("input", () => {
  clearTimeout(filterTimer);
  filterTimer = setTimeout(() => table.setFilter(filterInput.value), kFilterMilliseconds);
});

// ---- Reading a collection ----

function progressText(progress, started, outcome) {
  const elapsed = performance.now() - started;
  const rate = elapsed > 0 ? Math.round((progress.done * 1000) / elapsed) : 0;
  const parts = [`${progress.done.toLocaleString("en")} of ${plural(progress.total, "map", "maps")} read`];
  parts.push(`${plural(progress.failed, "failure", "failures")}`);
  parts.push(`${rate.toLocaleString("en")} maps per second`);
  if (outcome === "done") parts.push(`done in ${seconds(elapsed)}`);
  if (outcome === "stopped") parts.push("stopped");
  return parts.join(" · ") + (outcome === "reading" ? "…" : ".");
}

// The package's sources for the maps, in order: each File named by its path.
function sourcesOf(maps) {
  return maps.map((map) => ({ source: map.file, path: map.path }));
}

/** Reads the maps into a fresh table; a reading still running is stopped first. */
async function readCollection(maps, name) {
  collection.reading?.abort();
  const controller = new AbortController();
  collection = { maps, name, reading: controller };
  table.clear();
  filterInput.value = "";
  collectionPanel.hidden = false;
  collectionPanel.dataset.state = "reading";
  const started = performance.now();
  const progress = { done: 0, failed: 0, total: maps.length };
  let shownAt = 0;
  const show = (outcome) => {
    statusLine.textContent = progressText(progress, started, outcome);
    shownAt = performance.now();
  };
  show("reading");
  stopButton.hidden = false;
  let outcome = "done";
  try {
    let index = 0;
    for await (const row of readMany(sourcesOf(maps), { form: "table", signal: controller.signal })) {
      table.add(row, maps[index++].file);
      ++progress.done;
      if (row.error !== undefined) ++progress.failed;
      if (performance.now() - shownAt > kProgressMilliseconds) show("reading");
    }
  } catch (error) {
    if (controller.signal.aborted) {
      outcome = "stopped";
    } else {
      outcome = "failed";
      statusLine.textContent = `The maps could not be read in this browser: ${error.message}`;
    }
  }
  if (collection.reading !== controller) return;  // a newer collection took over
  collection.reading = null;
  stopButton.hidden = true;
  collectionPanel.dataset.state = outcome;
  collectionPanel.dataset.readMs = String(Math.round(performance.now() - started));
  if (outcome !== "failed") show(outcome);
  if (columnsDetails.open) fillColumnList();
}

stopButton.addEventListener("click", () => {
  collection.reading?.abort();
  filesInput.focus();
});

// A choice: its rows, and its cards when it is a few files. The cards come first, then the rows: a
// few files are chosen for their cards, and a large map is then not read twice at once.
let choices = 0;
function take(maps, name, cards) {
  if (maps.length === 0) {
    statusLine.textContent = "No maps there: a folder's maps are its files whose names end in .gbx.";
    return;
  }
  const choice = ++choices;
  collection.reading?.abort();
  if (!cards || maps.length > kCardsAtOnce) {
    readCollection(maps, name);
    return;
  }
  Promise.allSettled(maps.map((map) => showCard(mapsPanel, map.file, map.path))).then(() => {
    if (choice === choices) readCollection(maps, name);  // unless another choice came meanwhile
  });
}

// ---- Exports ----

function download(parts, fileName, type) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

let saving = false;

// Every map of the collection read again in the form asked for, in the walk's order.
async function save(form, first, extension, type, label) {
  if (saving || collection.maps.length === 0) return;
  saving = true;
  const parts = first === "" ? [] : [first];
  const total = collection.maps.length;
  try {
    for await (const text of readMany(sourcesOf(collection.maps), { form })) {
      parts.push(text);
      if (parts.length % 500 === 0) toolsStatus.textContent = `${label}: ${parts.length.toLocaleString("en")} of ${total.toLocaleString("en")} maps…`;
    }
    download(parts, `${collection.name}.${extension}`, type);
    toolsStatus.textContent = `${label}: ${plural(total, "map", "maps")} saved as ${collection.name}.${extension}.`;
  } catch (error) {
    toolsStatus.textContent = `${label} failed: ${error.message}`;
  } finally {
    saving = false;
  }
}

document.getElementById("save-jsonl").addEventListener("click", () =>
  save("json", "", "jsonl", "application/jsonl", "JSON Lines"));
document.getElementById("save-csv").addEventListener("click", () =>
  save("csv", CSV_HEADER, "csv", "text/csv", "CSV"));
document.getElementById("copy-table").addEventListener("click", async (event) => {
  const copied = await copyText(table.tabSeparated(), event.currentTarget);
  toolsStatus.textContent = copied ? `Copied ${plural(table.shownRows().length, "row", "rows")}.` : "Could not copy.";
});

// ---- Choosing and dropping ----

filesInput.addEventListener("change", () => {
  take(mapsOfFiles(filesInput.files), "maps", true);
  filesInput.value = "";
});

// The files of a large folder are sorted in a task of their own, after the one that handed them over.
folderInput.addEventListener("change", () => {
  const files = Array.from(folderInput.files);
  folderInput.value = "";
  statusLine.textContent = `Looking for maps among ${plural(files.length, "file", "files")}…`;
  setTimeout(() => {
    const maps = mapsOfFolder(files);
    take(maps, maps[0]?.path.split("/")[0] || "maps", false);
  }, 0);
});

function carriesFiles(event) {
  return event.dataTransfer !== null && Array.from(event.dataTransfer.types).includes("Files");
}

// Files and folders dropped anywhere on the page are read, rather than opened by the browser in place
// of it.
document.addEventListener("dragover", (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
  dropZone.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) dropZone.classList.remove("dragging");
});
document.addEventListener("drop", async (event) => {
  if (!carriesFiles(event)) return;
  event.preventDefault();
  dropZone.classList.remove("dragging");
  const drop = dropped(event.dataTransfer);
  const folders = (drop.entries ?? []).filter((entry) => entry.isDirectory);
  statusLine.textContent = "Looking for maps…";
  const maps = await mapsOfDrop(drop, (count) => {
    statusLine.textContent = `Looking for maps: ${count.toLocaleString("en")} found…`;
  });
  take(maps, folders.length === 1 && drop.entries.length === 1 ? folders[0].name : "maps", folders.length === 0);
});
