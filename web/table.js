// SPDX-License-Identifier: GPL-2.0-or-later
// The table across maps: a row per map (its path, its outcome) and a column per variable name met so
// far, the names most maps hold first. Only the rows in view are in the document (a virtualized
// table), so ten thousand maps cost no more than a screenful; sorting, filtering and the columns shown
// change what is drawn, never the maps. Used with the keyboard alone: the sort buttons in the head, and
// in the body the arrow keys, Page Up and Down, Home and End move the current row, Enter opens it.
//
// A row comes from the package's "table" form: {path, notices, error} or {path, notices, count,
// complete, cells: [[name, type, value], ...], more}, each value as the listing writes it.

// Rows drawn beyond those in view, above and below, so that scrolling shows no gap.
const kOverscan = 8;
// Variable columns shown before any is chosen: the most common names.
const kDefaultColumns = 8;
// While maps come in, a sorted or filtered view is made again at most this often.
const kViewMilliseconds = 400;
// While maps come in below the rows in view, the space for them grows at most this often.
const kGrowMilliseconds = 250;
// Variable names that become columns; a collection with more names shows the first ones met.
const kMaxColumns = 1000;

const collator = new Intl.Collator("en", { numeric: true, sensitivity: "base" });

// Control characters have no glyph of their own: they are shown as their control pictures.
const kControlCharacters = /[\u0000-\u001F\u007F]/g;

export function shownText(text) {
  return text.replace(kControlCharacters, (c) => String.fromCharCode(c === "\u007F" ? 0x2421 : 0x2400 + c.charCodeAt(0)));
}

function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

/** The outcome of a map as the table shows it, and the state it marks its row with. */
export function outcomeOf(map) {
  const notices = map.notices ? ` (${map.notices.join(" ")})` : "";
  if (map.error !== undefined) return { state: "failed", text: map.error + notices };
  if (!map.complete) {
    const last = map.cells.length > 0 && map.more === undefined ? map.cells[map.cells.length - 1][0] : "";
    return { state: "stopped", text: `Stopped${last ? ` at ${last}` : ""}${notices}` };
  }
  return { state: "listed", text: `Listed${notices}` };
}

// A number's value for sorting, from the listing's text of it (%d or %g, "inf", "nan").
function numberOf(text) {
  if (text === "inf") return Infinity;
  if (text === "-inf") return -Infinity;
  const value = Number(text);
  return Number.isNaN(value) ? null : value;
}

// Cells in the sort's direction (1 or -1); maps without the variable come last either way.
function compareCells(a, b, direction) {
  if (a === undefined || b === undefined) return a === undefined ? (b === undefined ? 0 : 1) : -1;
  return direction * compareValues(a, b);
}

function compareValues(a, b) {
  if ((a.type === "Integer" || a.type === "Real") && (b.type === "Integer" || b.type === "Real")) {
    const x = numberOf(a.value);
    const y = numberOf(b.value);
    if (x !== null && y !== null && x !== y) return x < y ? -1 : 1;
    if ((x === null) !== (y === null)) return x === null ? 1 : -1;
  }
  return collator.compare(a.value, b.value);
}

/**
 * A table in container: returns its controls. onOpen(row) is called for the row the user opens;
 * onChange() after the columns, the sort or the filter changed what is shown.
 */
export function createTable(container, { onOpen, onChange = () => {} }) {
  const rows = [];                 // every map, in the walk's order
  const columns = new Map();       // variable name -> {name, count, first, chosen}
  let ordered = [];                // the variable columns, the most common first
  let view = [];                   // indexes into rows: filtered, then sorted
  let sort = { key: null, direction: 1 };  // null: the walk's order
  let filter = "";
  let active = 0;                  // the current row, as an index into view
  let drawScheduled = false;
  let viewStale = false;           // the view is made again at the next drawing
  let remakeTimer = null;          // a remake of a sorted or filtered view on its way
  let columnsStale = false;        // counts changed: the columns are ordered again at the next drawing
  let shownBefore = [];            // the variable columns shown at the last drawing
  let headStale = true;
  let rowHeight = 0;
  let version = 0;                 // counts the changes of the view and of the columns shown
  let drawnKey = "";
  let after = null;                // the spacer row after the rows drawn               // what the rows drawn show, so that a drawing without change keeps them

  const scroller = make("div", "table-scroll");
  const table = make("table", "maps-table");
  table.id = "maps-table";
  table.setAttribute("role", "grid");
  table.tabIndex = 0;
  table.setAttribute("aria-label", "Maps");
  const colgroup = make("colgroup");
  const head = make("thead");
  const body = make("tbody");
  table.append(colgroup, head, body);
  scroller.append(table);
  container.append(scroller);

  // ---- Columns ----

  function shownColumns() {
    const chosen = ordered.filter((column) => column.chosen === true);
    const defaults = ordered.filter((column) => column.chosen === undefined).slice(0, Math.max(0, kDefaultColumns - chosen.length));
    const shown = new Set([...chosen, ...defaults]);
    return ordered.filter((column) => shown.has(column) && column.chosen !== false);
  }

  function orderColumns() {
    ordered = [...columns.values()].sort((a, b) => b.count - a.count || a.first - b.first);
  }

  // ---- Rows ----

  function searchTextOf(row) {
    if (row.search === undefined) {
      row.search = [row.path, row.outcome.text, ...Array.from(row.cells.values(), (cell) => cell.value)].join("\n")
        .toLowerCase();
    }
    return row.search;
  }

  function matches(row) {
    return filter === "" || searchTextOf(row).includes(filter);
  }

  function sortValue(row, key) {
    if (key === "path") return { type: "Text", value: row.path };
    if (key === "outcome") return { type: "Text", value: row.outcome.text };
    return row.cells.get(key);
  }

  function makeView() {
    const activeRow = view[active];
    view = [];
    for (let i = 0; i < rows.length; ++i) {
      if (matches(rows[i])) view.push(i);
    }
    if (sort.key !== null) {
      const key = sort.key;
      view.sort((a, b) => compareCells(sortValue(rows[a], key), sortValue(rows[b], key), sort.direction) || a - b);
    }
    const found = activeRow === undefined ? -1 : view.indexOf(activeRow);
    active = found >= 0 ? found : Math.min(active, Math.max(0, view.length - 1));
    viewStale = false;
    ++version;
  }

  // A sorted or filtered view takes in new maps a few times a second, not at each map.
  let growTimer = null;
  let drawnCapacity = Number.MAX_SAFE_INTEGER;  // rows the last drawing had room for
  function growSoon() {
    if (view.length <= drawnCapacity) {
      scheduleDraw();
    } else if (growTimer === null) {
      growTimer = setTimeout(() => {
        growTimer = null;
        scheduleDraw();
      }, kGrowMilliseconds);
    }
  }

  function remakeSoon() {
    if (remakeTimer !== null) return;
    remakeTimer = setTimeout(() => {
      remakeTimer = null;
      viewStale = true;
      scheduleDraw();
    }, kViewMilliseconds);
  }

  // ---- Drawing ----

  function scheduleDraw() {
    if (drawScheduled) return;
    drawScheduled = true;
    requestAnimationFrame(draw);
  }

  function sortButton(label, key) {
    const th = make("th");
    th.scope = "col";
    const button = make("button", "sort", label);
    button.type = "button";
    button.title = `Sort by ${label}`;
    if (sort.key === key) th.setAttribute("aria-sort", sort.direction > 0 ? "ascending" : "descending");
    button.addEventListener("click", () => {
      sort = sort.key === key ? { key, direction: -sort.direction } : { key, direction: 1 };
      makeView();
      headStale = true;
      scheduleDraw();
      onChange();
    });
    th.append(button);
    return th;
  }

  function drawHead(shown) {
    colgroup.replaceChildren(make("col", "path-column"), make("col", "outcome-column"),
      ...shown.map(() => make("col", "value-column")));
    const row = make("tr");
    row.setAttribute("aria-rowindex", "1");
    row.append(sortButton("Map", "path"), sortButton("Outcome", "outcome"));
    for (const column of shown) row.append(sortButton(column.name, column.name));
    head.replaceChildren(row);
    table.setAttribute("aria-colcount", String(shown.length + 2));
    table.style.setProperty("--value-columns", String(shown.length));
    headStale = false;
    ++version;
  }

  function cellNode(cell) {
    const td = make("td", "value");
    td.setAttribute("role", "gridcell");
    if (cell === undefined) {
      td.classList.add("absent");
      return td;
    }
    td.dataset.type = cell.type;
    td.textContent = shownText(cell.value);
    return td;
  }

  function rowNode(index, shown) {
    const row = rows[view[index]];
    const tr = make("tr");
    tr.id = `map-row-${view[index]}`;
    tr.dataset.state = row.outcome.state;
    tr.setAttribute("aria-rowindex", String(index + 2));
    if (index === active) {
      tr.classList.add("active");
      tr.setAttribute("aria-selected", "true");
    }
    const path = make("th", "path", row.path);
    path.title = row.path;
    path.scope = "row";
    path.setAttribute("role", "rowheader");
    const outcome = make("td", "outcome", row.outcome.text);
    outcome.setAttribute("role", "gridcell");
    tr.append(path, outcome);
    for (const column of shown) tr.append(cellNode(row.cells.get(column.name)));
    tr.addEventListener("click", () => {
      active = index;
      scheduleDraw();
      onOpen(row);
    });
    return tr;
  }

  function spacer(height, span) {
    const tr = make("tr", "spacer");
    tr.setAttribute("aria-hidden", "true");
    const td = make("td");
    td.colSpan = span;
    td.style.height = `${height}px`;
    tr.append(td);
    return tr;
  }

  function measureRowHeight(shown) {
    if (rowHeight > 0 || view.length === 0) return;
    body.replaceChildren(rowNode(0, shown));
    drawnKey = "";
    rowHeight = body.firstChild.getBoundingClientRect().height || 32;
  }

  function draw() {
    drawScheduled = false;
    if (viewStale) makeView();
    if (columnsStale) {
      orderColumns();
      columnsStale = false;
    }
    const shown = shownColumns();
    if (shown.length !== shownBefore.length || shown.some((column, i) => column !== shownBefore[i])) headStale = true;
    shownBefore = shown;
    if (headStale) drawHead(shown);
    table.setAttribute("aria-rowcount", String(view.length + 1));
    measureRowHeight(shown);
    const headHeight = head.getBoundingClientRect().height;
    const top = Math.max(0, scroller.scrollTop - headHeight);
    const first = Math.max(0, Math.floor(top / rowHeight) - kOverscan);
    const count = Math.ceil(scroller.clientHeight / rowHeight) + 2 * kOverscan;
    const last = Math.min(view.length, first + count);
    drawnCapacity = first + count;
    // Rows that stay the same keep their elements (and the focus and clicks aimed at them); while maps
    // come in below them, only the space after them grows.
    const key = `${first} ${last} ${active} ${version}`;
    if (key !== drawnKey) {
      drawnKey = key;
      const nodes = [spacer(first * rowHeight, shown.length + 2)];
      for (let i = first; i < last; ++i) nodes.push(rowNode(i, shown));
      after = spacer(0, shown.length + 2);
      nodes.push(after);
      body.replaceChildren(...nodes);
    }
    after.firstChild.style.height = `${(view.length - last) * rowHeight}px`;
    if (view.length > 0 && active >= first && active < last) {
      table.setAttribute("aria-activedescendant", `map-row-${view[active]}`);
    } else {
      table.removeAttribute("aria-activedescendant");
    }
  }

  scroller.addEventListener("scroll", scheduleDraw, { passive: true });
  window.addEventListener("resize", scheduleDraw);

  // ---- The keyboard ----

  function moveTo(index) {
    if (view.length === 0) return;
    active = Math.max(0, Math.min(view.length - 1, index));
    const headHeight = head.getBoundingClientRect().height;
    const rowTop = headHeight + active * rowHeight;
    if (rowTop - headHeight < scroller.scrollTop) {
      scroller.scrollTop = rowTop - headHeight;
    } else if (rowTop + rowHeight > scroller.scrollTop + scroller.clientHeight) {
      scroller.scrollTop = rowTop + rowHeight - scroller.clientHeight;
    }
    draw();
  }

  table.addEventListener("keydown", (event) => {
    const page = Math.max(1, Math.floor(scroller.clientHeight / (rowHeight || 32)) - 1);
    const moves = {
      ArrowDown: active + 1, ArrowUp: active - 1, PageDown: active + page, PageUp: active - page,
      Home: 0, End: view.length - 1,
    };
    if (event.key in moves) {
      event.preventDefault();
      moveTo(moves[event.key]);
    } else if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      if (view.length > 0) onOpen(rows[view[active]]);
    }
  });
  table.addEventListener("focus", () => moveTo(active));

  // ---- Controls ----

  return {
    /** Starts afresh, for a new collection. */
    clear() {
      rows.length = 0;
      columns.clear();
      ordered = [];
      view = [];
      clearTimeout(remakeTimer);
      remakeTimer = null;
      clearTimeout(growTimer);
      growTimer = null;
      drawnCapacity = Number.MAX_SAFE_INTEGER;
      active = 0;
      sort = { key: null, direction: 1 };
      filter = "";
      headStale = true;
      scroller.scrollTop = 0;
      scheduleDraw();
    },
    /** Adds a map's row (the package's table form), with the map's file for opening it again. */
    add(map, file) {
      const cells = new Map();
      for (const [name, type, value] of map.cells ?? []) {
        if (cells.has(name)) continue;  // a name met twice in a map: its first variable
        cells.set(name, { type, value });
        let column = columns.get(name);
        if (column === undefined && columns.size < kMaxColumns) {
          column = { name, count: 0, first: columns.size, chosen: undefined };
          columns.set(name, column);
        }
        if (column !== undefined) ++column.count;
      }
      columnsStale = true;
      const row = { index: rows.length, path: map.path, file, cells, outcome: outcomeOf(map) };
      rows.push(row);
      if (sort.key === null && filter === "") {
        view.push(row.index);
        growSoon();
      } else {
        remakeSoon();
      }
      return row;
    },
    /** Shows the rows whose path, outcome or values hold the text, in any case. */
    setFilter(text) {
      filter = text.trim().toLowerCase();
      makeView();
      scroller.scrollTop = 0;
      scheduleDraw();
      onChange();
    },
    /** Every variable column, the most common first, with whether it is shown. */
    columns() {
      if (columnsStale) orderColumns();
      columnsStale = false;
      const shown = new Set(shownColumns());
      return ordered.map((column) => ({ name: column.name, count: column.count, shown: shown.has(column) }));
    },
    showColumn(name, shown) {
      const column = columns.get(name);
      if (column === undefined) return;
      column.chosen = shown;
      headStale = true;
      scheduleDraw();
      onChange();
    },
    /** The rows shown (filtered and sorted) and every map, in the walk's order. */
    shownRows: () => view.map((index) => rows[index]),
    allRows: () => rows,
    /** The table as shown, as tab-separated text: the head, then a line per row shown. */
    tabSeparated() {
      const shown = shownColumns();
      const cell = (text) => (/[\t\n\r"]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text);
      const lines = [["Map", "Outcome", ...shown.map((column) => column.name)].map(cell).join("\t")];
      for (const index of view) {
        const row = rows[index];
        lines.push([row.path, row.outcome.text, ...shown.map((column) => row.cells.get(column.name)?.value ?? "")]
          .map(cell).join("\t"));
      }
      return lines.join("\r\n") + "\r\n";
    },
    focus() {
      table.focus();
    },
    /** The element of the row shown for the map, when it is drawn. */
    rowElement: (row) => document.getElementById(`map-row-${row.index}`),
  };
}
