// SPDX-License-Identifier: GPL-2.0-or-later
// A card per map opened: its path and its outcome, read by the npm package's browser build in its
// workers (veldrin/browser.js): the message of a broken map, the notice of an unexpected script class
// ID, and the table of its variables with the values of its JSON object, or where the walk stopped.
// Each card copies the map as the command line's text or as its JSON.
import { realText, report } from "./veldrin/browser.js";

// Large maps are shown a part at a time, so the page stays responsive; the rest comes on request.
const kRowBatch = 500;        // variables
const kElementBatch = 200;    // elements of one array
const kTextShown = 20000;     // characters of one name or text

let cardCount = 0;

// ---- Small DOM helpers ----

function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function button(label, onClick) {
  const node = make("button", "", label);
  node.type = "button";
  node.addEventListener("click", onClick);
  return node;
}

// "1 variable", "2,000 variables".
function plural(count, one, many) {
  return `${count.toLocaleString("en")} ${count === 1 ? one : many}`;
}

// Control characters have no glyph of their own: they are shown as their control pictures
// (U+2400 to U+241F, and U+2421 for DEL). Tabs and line feeds stay as they are.
const kControlCharacters = /[\u0000-\u0008\u000B-\u001F\u007F]/g;

function shownText(text) {
  return text.replace(kControlCharacters, (c) => String.fromCharCode(c === "\u007F" ? 0x2421 : 0x2400 + c.charCodeAt(0)));
}

// A name or text, whole up to kTextShown characters; a longer one shows its start and a button for
// the rest.
function textNode(className, text) {
  const node = make("span", className, shownText(text.slice(0, kTextShown)));
  if (text.length <= kTextShown) return node;
  const holder = make("span", "long");
  const more = button(`Show all ${text.length.toLocaleString("en")} characters`, () => {
    node.textContent = shownText(text);
    node.tabIndex = -1;
    more.remove();
    node.focus();
  });
  holder.append(node, more);
  return holder;
}

// ---- The JSON object ----

function typeText(type, code) {
  return type === "Unknown" ? `Unknown (code ${code})` : type;
}

// A value of a type with a value form, as the JSON holds it; null is a Void value. Numbers are shown
// as the JSON writes them: reals as the shortest decimal of their float (1e+05), integers whole.
function valueNode(type, value) {
  if (value === null) return make("span", "void");
  switch (type) {
    case "Text": return textNode("text", value);
    case "Boolean": return make("span", "boolean", String(value));
    case "Real": return make("span", "number", realText(value));
    case "Vec2": case "Vec3": return make("span", "vector", `<${value.map(realText).join(", ")}>`);
    case "Int2": case "Int3": return make("span", "vector", `<${value.join(", ")}>`);
    default: return make("span", "number", String(value));
  }
}

function elementNode(variable, element) {
  const item = make("li");
  if (variable.keyType === "Void") {
    item.append(valueNode(variable.valueType, element));
  } else {
    item.append(valueNode(variable.keyType, element[0]), make("span", "arrow", " => "),
      valueNode(variable.valueType, element[1]));
  }
  return item;
}

// Appends items made from list[start...] a batch at a time, with a button for the next batch.
function appendInBatches(container, after, list, start, batch, makeItem, what) {
  const end = Math.min(list.length, start + batch);
  let first = null;
  for (let i = start; i < end; ++i) {
    const item = makeItem(list[i]);
    first = first || item;
    container.append(item);
  }
  if (end < list.length) {
    const next = Math.min(batch, list.length - end);
    const more = button(`Show ${next.toLocaleString("en")} more of ${plural(list.length, what, `${what}s`)}`, () => {
      more.remove();
      const shown = appendInBatches(container, after, list, end, batch, makeItem, what);
      shown.tabIndex = -1;
      shown.focus();
    });
    more.className = "more";
    after.append(more);
  }
  return first;
}

function arrayValueNode(variable) {
  const cell = document.createDocumentFragment();
  if (variable.count === undefined) return cell;  // the walk stopped before the count
  cell.append(make("span", "count", plural(variable.count, "element", "elements")));
  if (variable.value === undefined) return cell;  // Void keys and values, or stopped at an element
  const list = make("ul", "elements");
  const after = make("div", "element-more");
  cell.append(list, after);
  appendInBatches(list, after, variable.value, 0, kElementBatch, (element) => elementNode(variable, element), "element");
  return cell;
}

function variableRow(variable) {
  const row = make("tr");
  const name = make("th");
  name.scope = "row";
  name.append(textNode("name", variable.name));
  const type = make("td", "type", typeText(variable.type, variable.code));
  type.dataset.label = "Type";
  if (variable.type === "Array") {
    type.append(make("span", "array-types",
      `${typeText(variable.keyType, variable.keyCode)} => ${typeText(variable.valueType, variable.valueCode)}`));
  }
  const value = make("td", "value");
  value.dataset.label = "Value";
  if (variable.type === "Array") {
    value.append(arrayValueNode(variable));
  } else if (variable.value !== undefined) {
    value.append(valueNode(variable.type, variable.value));
  }
  row.append(name, type, value);
  return row;
}

function variablesTable(map, caption) {
  const table = make("table", "variables");
  table.append(make("caption", "visually-hidden", caption));
  const head = make("thead");
  const headRow = make("tr");
  for (const title of ["Name", "Type", "Value"]) {
    const cell = make("th", "", title);
    cell.scope = "col";
    headRow.append(cell);
  }
  head.append(headRow);
  const body = make("tbody");
  table.append(head, body);
  const after = make("div", "row-more");
  appendInBatches(body, after, map.variables, 0, kRowBatch, variableRow, "variable");
  return [table, after];
}

// Where an incomplete walk stopped: at its last variable, whose value has no form to be read by.
function stopNode(map) {
  const last = map.variables[map.variables.length - 1];
  const position = map.variables.length;
  let type = typeText(last.type, last.code);
  if (last.type === "Array") {
    type += ` of ${typeText(last.keyType, last.keyCode)} => ${typeText(last.valueType, last.valueCode)}`;
  }
  const node = make("p", "stopped");
  node.append(`The listing stops at variable ${position} of ${map.count}, `, textNode("name", last.name),
    ` (${type}): its value cannot be read`);
  const rest = map.count - position;
  node.append(rest > 0 ? `, so ${plural(rest, "variable", "variables")} after it cannot be shown.` : ".");
  return node;
}

// ---- Cards ----

function copyButton(label, text, feedback) {
  return button(label, async (event) => {
    const source = event.currentTarget;
    const copied = await copyText(text, source);
    feedback.textContent = copied ? `${label.replace("Copy as ", "Copied as ")}.` : "Could not copy.";
  });
}

export async function copyText(text, returnFocusTo) {
  if (navigator.clipboard && window.isSecureContext) {
    try {
      await navigator.clipboard.writeText(text);
      return true;
    } catch (error) {
      // falls back to the selection below
    }
  }
  const area = make("textarea", "clipboard-source");
  area.value = text;
  area.readOnly = true;
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand("copy");
  } catch (error) {
    copied = false;
  }
  area.remove();
  returnFocusTo.focus();
  return copied;
}

function newCard(fileName) {
  const id = `map-${++cardCount}`;
  const card = make("article", "card");
  card.setAttribute("aria-labelledby", id);
  card.dataset.state = "reading";
  const heading = make("h2", "file-name", fileName);
  heading.id = id;
  const summary = make("p", "summary", "Reading…");
  const header = make("header");
  header.append(heading, summary);
  card.append(header);
  return card;
}

function fillCard(card, fileName, result, milliseconds) {
  const map = result.map;
  const summary = card.querySelector(".summary");
  card.dataset.readMs = milliseconds.toFixed(1);
  for (const notice of map.notices || []) {
    const node = make("p", "notice");
    node.append(make("strong", "", "Notice: "), make("span", "message", notice));
    if (map.error === undefined) node.append(" The map is listed all the same.");
    card.append(node);
  }
  if (map.error !== undefined) {
    card.dataset.state = "failed";
    summary.textContent = "Not listed";
    card.append(make("p", "failure message", map.error));
  } else {
    card.dataset.state = map.complete ? "listed" : "stopped";
    summary.textContent = plural(map.count, "variable", "variables");
    card.append(...variablesTable(map, `Variables of ${fileName}`));
    if (!map.complete) card.append(stopNode(map));
  }
  const actions = make("div", "actions");
  const feedback = make("span", "copy-status");
  feedback.setAttribute("role", "status");
  actions.append(copyButton("Copy as text", result.text, feedback), copyButton("Copy as JSON", result.json, feedback), feedback);
  card.append(actions);
}

function failCard(card, error) {
  card.dataset.state = "failed";
  card.querySelector(".summary").textContent = "Not read";
  card.append(make("p", "failure", error.message));
}

function closeButton(card) {
  const close = button("Close", () => {
    const next = card.nextElementSibling ?? card.previousElementSibling;
    card.remove();
    if (next !== null) next.querySelector("h2")?.focus();
  });
  close.className = "card-close";
  close.setAttribute("aria-label", `Close ${card.querySelector("h2").textContent}`);
  return close;
}

/**
 * Reads the map (a File, named path) and shows its card in panel, filled when the read ends; resolves
 * with the card once it is.
 */
export async function showCard(panel, source, path) {
  const card = newCard(path);
  panel.append(card);
  const started = performance.now();
  try {
    fillCard(card, path, await report(source, { path }), performance.now() - started);
  } catch (error) {
    failCard(card, error);
  }
  card.querySelector("header").append(closeButton(card));
  return card;
}
