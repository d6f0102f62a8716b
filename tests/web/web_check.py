#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The web page in headless Chromium, against the POSIX program.

Maps written by veldrin_make_web_maps are chosen through the page's file input, as a user chooses
them. Each card is read back (its outcome, its table, and both texts it copies to the clipboard) and
compared with what the POSIX program gives for the same file: the plain run for "Copy as text"
(standard error, then standard output, as a terminal shows them) and --json for the table and "Copy as
JSON". Hostile maps must show their message within seconds while the page stays responsive. The
package's browser build (veldrin/browser.js) is called with bytes and Files, as a site would; the page
is used with the keyboard alone, at 320 px and on a large screen; it requests nothing but its own files. Screenshots of the example map's card land in
--out, and the times of the example map and of the 256 MiB body are printed.

Run by tests/web/check, which generates the maps and starts the server.
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import time

import collection_check
from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

CHROMIUM_FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage"]
CARD_SECONDS = 120.0       # a card must be filled within this (the 256 MiB body takes about 2 s)
HOSTILE_SECONDS = 20.0     # a hostile map's card shows its message within this
RESPONSIVE_SECONDS = 1.0   # the page answers a script within this while the worker reads
POLL_SECONDS = 0.02
PAGE_FILES = {"/", "/index.html", "/page.css", "/page.js", "/cards.js", "/selection.js", "/table.js", "/start.js",
              "/favicon.svg"} | {
    f"/veldrin/{name}" for name in ("browser.js", "api.js", "numbers.js", "pool.js", "reader.js", "worker-browser.js",
                                    "worker-core.js", "veldrin.wasm")}
WIDE, NARROW = 1280, 320

# The page's messages for the maps made to exhaust a reader. The page's memory is bounded: a body
# above 1 GiB and an object above 64 MiB are "Out of memory." there, where the POSIX program reads on.
HOSTILE = {
    "declares-4GiB.Map.Gbx": "Out of memory.",
    "bomb-1GiB.Map.Gbx": "Metadata chunk not found.",
    "20-million-variables.Map.Gbx": "Out of memory.",
    "50-million-elements.Map.Gbx": "Out of memory.",
}


class Failed(Exception):
    pass


def poll(what, seconds, probe):
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value is not None:
            return value
        if time.monotonic() > deadline:
            raise Failed(f"timed out after {seconds:.0f} s waiting for {what}")
        time.sleep(POLL_SECONDS)


# ---- What the POSIX program gives ----

def posix_texts(posix, path):
    """The plain run's text as a terminal shows it (standard error first, as the program writes it) and
    the --json line, for the map at path, named by its file name as the page names it."""
    plain = subprocess.run([str(posix), path.name], cwd=path.parent, capture_output=True, timeout=120)
    line = subprocess.run([str(posix), "--json", path.name], cwd=path.parent, capture_output=True, timeout=120)
    return (plain.stderr + plain.stdout).decode("utf-8"), line.stdout.decode("utf-8")


# ---- What the page should show for a JSON object ----

def shown(text):
    """Control characters appear as their control pictures; tabs and line feeds stay."""
    return "".join(chr(0x2421) if c == "\x7f" else chr(0x2400 + ord(c)) if ord(c) < 0x20 and c not in "\t\n" else c
                   for c in text)


def type_text(word, code):
    return f"Unknown (code {code})" if word == "Unknown" else word


def plural(count, one, many):
    return f"{int(count):,} {one if int(count) == 1 else many}"


def value_text(word, value):
    """A value as the table shows it; numbers keep the JSON's own text (parsed with parse_float=str)."""
    if value is None:
        return ""
    if word == "Text":
        return shown(value)
    if word == "Boolean":
        return "true" if value else "false"
    if word in ("Vec2", "Vec3", "Int2", "Int3"):
        return "<" + ", ".join(value) + ">"
    return value


def expected_row(variable):
    row = {"name": shown(variable["name"]), "type": type_text(variable["type"], variable.get("code")),
           "arrayTypes": None, "count": None, "value": "", "elements": []}
    if variable["type"] == "Array":
        key, value = variable["keyType"], variable["valueType"]
        row["arrayTypes"] = f"{type_text(key, variable.get('keyCode'))} => {type_text(value, variable.get('valueCode'))}"
        if "count" in variable:
            row["count"] = plural(variable["count"], "element", "elements")
        for element in variable.get("value", []):
            row["elements"].append([value_text(value, element)] if key == "Void"
                                   else [value_text(key, element[0]), value_text(value, element[1])])
    elif "value" in variable:
        row["value"] = value_text(variable["type"], variable["value"])
    return row


def expected_card(name, line):
    data = json.loads(line, parse_float=str, parse_int=str)
    card = {"name": name, "notices": data.get("notices", []), "failure": data.get("error"), "rows": [],
            "stoppedAt": None}
    if "error" in data:
        card.update(state="failed", summary="Not listed")
        return card
    card.update(state="listed" if data["complete"] else "stopped",
                summary=plural(data["count"], "variable", "variables"),
                rows=[expected_row(variable) for variable in data["variables"]])
    if not data["complete"]:
        card["stoppedAt"] = f"variable {len(data['variables'])} of {data['count']}, {shown(data['variables'][-1]['name'])} ("
    return card


# ---- What a card shows ----

# Expands every part shown on request, then reads the card.
CARD_SCRIPT = """
const card = arguments[0];
for (let more; (more = card.querySelector("button.more, .long button")); ) more.click();
const text = (node) => (node === null ? null : node.textContent);
const stopped = card.querySelector(".stopped");
return {
  name: text(card.querySelector("h2")),
  state: card.dataset.state,
  summary: text(card.querySelector(".summary")),
  notices: Array.from(card.querySelectorAll(".notice .message"), text),
  failure: text(card.querySelector(".failure")),
  stopped: text(stopped),
  rows: Array.from(card.querySelectorAll("table.variables > tbody > tr"), (row) => {
    const value = row.querySelector("td.value");
    const count = value.querySelector(".count");
    return {
      name: text(row.querySelector("th")),
      type: text(row.querySelector("td.type").firstChild),
      arrayTypes: text(row.querySelector(".array-types")),
      count: text(count),
      value: count === null ? value.textContent : "",
      elements: Array.from(value.querySelectorAll(".elements > li"),
        (item) => Array.from(item.children).filter((part) => !part.classList.contains("arrow")).map(text)),
    };
  }),
};
"""


def compare_card(got, want):
    """Differences between a card as read and as expected, each a line."""
    differences = []
    for field in ("name", "state", "summary", "notices", "failure"):
        if got[field] != want[field]:
            differences.append(f"{field}: page {got[field]!r}, POSIX {want[field]!r}")
    if want["stoppedAt"] is not None and (got["stopped"] is None or want["stoppedAt"] not in got["stopped"]):
        differences.append(f"stop: page {got['stopped']!r}, expected it to name {want['stoppedAt']!r}")
    if want["stoppedAt"] is None and got["stopped"] is not None:
        differences.append(f"stop: page {got['stopped']!r} for a complete map")
    if len(got["rows"]) != len(want["rows"]):
        differences.append(f"rows: page {len(got['rows'])}, POSIX {len(want['rows'])}")
    for number, (row, wanted) in enumerate(zip(got["rows"], want["rows"]), 1):
        for field, value in wanted.items():
            if row[field] != value:
                differences.append(f"row {number} {field}: page {row[field]!r:.200}, POSIX {value!r:.200}")
    return differences


class Page:
    def __init__(self, args):
        options = Options()
        for flag in CHROMIUM_FLAGS:
            options.add_argument(flag)
        self.profile = tempfile.TemporaryDirectory(prefix="veldrin-chromium-")
        options.add_argument(f"--user-data-dir={self.profile.name}")
        options.binary_location = args.chromium
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service(args.chromedriver), options=options)
        self.url = args.url
        self.origin = args.url.rstrip("/")
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.requests = []   # every URL the page asked for
        self.console = []    # every message on the console

    def quit(self):
        self.collect_logs()
        self.driver.quit()
        self.profile.cleanup()

    def open(self, width=WIDE, height=900):
        self.driver.set_window_size(width, height)
        self.driver.get(self.url)
        poll("the page", 30, lambda: True if self.driver.execute_script("return document.readyState") == "complete" else None)
        self.collect_logs()

    def collect_logs(self):
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                self.requests.append(message["params"]["request"]["url"])
        self.console += self.driver.get_log("browser")

    def cards(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#maps > .card")

    def choose(self, paths, seconds=CARD_SECONDS):
        """Chooses the files through the file input; returns their cards once every one is filled."""
        before = len(self.cards())
        self.driver.find_element(By.ID, "files").send_keys("\n".join(str(path) for path in paths))

        def filled():
            cards = self.cards()[before:]
            if len(cards) < len(paths) or any(card.get_attribute("data-state") == "reading" for card in cards):
                return None
            return cards
        return poll(f"the cards of {len(paths)} maps", seconds, filled)

    def read_card(self, card):
        return self.driver.execute_script(CARD_SCRIPT, card)

    def clipboard(self):
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.clipboard.readText().then(done, (error) => done('clipboard: ' + error));")

    def copy(self, card, label):
        """Clicks the card's copy button and gives what reached the clipboard."""
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1]; navigator.clipboard.writeText('').then(done, done);")
        button = card.find_element(By.XPATH, f".//button[normalize-space()='{label}']")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
        button.click()
        return poll(f"'{label}' to fill the clipboard", 10, lambda: self.clipboard() or None)


class Checks:
    def __init__(self, args):
        self.args = args
        self.passed = 0
        self.failures = []
        self.notes = []

    def run(self, name, check, *check_args):
        started = time.monotonic()
        try:
            check(*check_args)
        except (Failed, collection_check.Failed, WebDriverException, subprocess.TimeoutExpired) as fault:
            self.failures.append(f"{name}: {fault}")
            print(f"FAIL {name}: {fault}", flush=True)
            return
        self.passed += 1
        print(f"ok   {name} ({time.monotonic() - started:.1f} s)", flush=True)


def compare_with_posix(page, args, card, path, copies=True):
    text, line = posix_texts(args.posix, path)
    differences = compare_card(page.read_card(card), expected_card(path.name, line))
    if copies:
        copied = page.copy(card, "Copy as text")
        if copied != text:
            differences.append(f"Copy as text: page {copied!r:.300}, POSIX {text!r:.300}")
        copied = page.copy(card, "Copy as JSON")
        if copied != line:
            differences.append(f"Copy as JSON: page {copied!r:.300}, POSIX {line!r:.300}")
    if differences:
        raise Failed(f"{path.name}:\n  " + "\n  ".join(differences))


# ---- The checks ----

def check_maps(page, args, folder):
    """Every map of the folder, chosen together: each card against the POSIX program."""
    paths = sorted((args.maps / folder).iterdir())
    page.open()
    cards = page.choose(paths)
    faults = []
    for card, path in zip(cards, paths):
        try:
            compare_with_posix(page, args, card, path)
        except Failed as fault:
            faults.append(str(fault))
    if faults:
        raise Failed(f"{len(faults)} of {len(paths)} maps differ:\n" + "\n".join(faults))


def timed_card(page, path):
    """Chooses one map; gives its card, the wall time until it was filled and the page's own time."""
    started = time.monotonic()
    card = page.choose([path])[0]
    return card, time.monotonic() - started, float(card.get_attribute("data-read-ms"))


def check_example(page, args, times):
    """The example map alone, first in a fresh page (the worker starts) and again; its card is
    photographed wide and at 320 px."""
    path = args.maps / "listed" / "example.Map.Gbx"
    page.open(WIDE, 2000)
    card, wall, own = timed_card(page, path)
    times.append(f"example map, first in a fresh page (worker and WebAssembly start): {own:.1f} ms in the page, {wall * 1000:.0f} ms seen by the test")
    card, wall, own = timed_card(page, path)
    times.append(f"example map, again: {own:.1f} ms in the page, {wall * 1000:.0f} ms seen by the test")
    compare_with_posix(page, args, card, path)
    card.screenshot(str(args.out / "example-card.png"))
    page.open(NARROW, 2000)
    card = page.choose([path])[0]
    card.screenshot(str(args.out / "example-card-320.png"))


def check_large(page, args, times):
    """The 256 MiB body: listed, the same as the POSIX program, and timed."""
    path = args.maps / "large" / "body-256MiB.Map.Gbx"
    page.open()
    card, wall, own = timed_card(page, path)
    times.append(f"256 MiB body ({path.stat().st_size / 2**20:.0f} MiB file): {own:.0f} ms in the page, {wall * 1000:.0f} ms seen by the test")
    compare_with_posix(page, args, card, path)


def check_hostile(page, args, times):
    """Each hostile map alone shows its message within seconds, and the page answers meanwhile."""
    page.open()
    for name, message in HOSTILE.items():
        path = args.maps / "hostile" / name
        before = len(page.cards())
        started = time.monotonic()
        page.driver.find_element(By.ID, "files").send_keys(str(path))
        slowest = 0.0
        while True:
            asked = time.monotonic()
            state = page.driver.execute_script(
                "const card = document.querySelectorAll('#maps > .card')[arguments[0]];"
                "return card === undefined ? 'none' : card.dataset.state;", before)
            slowest = max(slowest, time.monotonic() - asked)
            if state not in ("none", "reading"):
                break
            if time.monotonic() - started > HOSTILE_SECONDS:
                raise Failed(f"{name}: no message after {HOSTILE_SECONDS:.0f} s")
            time.sleep(POLL_SECONDS)
        seconds = time.monotonic() - started
        got = page.read_card(page.cards()[before])
        if got["failure"] != message:
            raise Failed(f"{name}: the card shows {got['failure']!r}, expected {message!r}")
        if slowest > RESPONSIVE_SECONDS:
            raise Failed(f"{name}: the page took {slowest:.1f} s to answer while the map was read")
        times.append(f"hostile {name}: {message!r} after {seconds:.1f} s; the page answered within {slowest * 1000:.0f} ms")


# Chooses files through an input of the test's own, then hands their bytes to read() of the package.
READ_SCRIPT = """
const done = arguments[arguments.length - 1];
const [files, asBuffer, path] = arguments;
import("./veldrin/browser.js").then(async ({ read }) => {
  const results = [];
  for (const file of files.files) {
    const buffer = await file.arrayBuffer();
    const bytes = asBuffer ? buffer : new Uint8Array(buffer, 0, buffer.byteLength);
    results.push(JSON.stringify(path === null ? await read(bytes) : await read(bytes, { path })));
  }
  done(results);
}).catch((error) => done("failed: " + error));
"""

# The Files themselves: readMany() in order on two workers, and listing() of each.
MANY_SCRIPT = """
const done = arguments[arguments.length - 1];
const [files] = arguments;
import("./veldrin/browser.js").then(async ({ listing, readMany }) => {
  const maps = [];
  for await (const map of readMany(files.files, { concurrency: 2 })) maps.push(JSON.stringify(map));
  const texts = await Promise.all(Array.from(files.files, (file) => listing(file)));
  done({ maps, texts });
}).catch((error) => done("failed: " + error));
"""

# A read of the bomb that its signal aborts: rejected at once with the signal's reason.
ABORT_SCRIPT = """
const done = arguments[arguments.length - 1];
const [files] = arguments;
import("./veldrin/browser.js").then(async ({ read }) => {
  const started = performance.now();
  try {
    await read(files.files[0], { signal: AbortSignal.timeout(300) });
    done("resolved");
  } catch (error) {
    done({ name: error.name, milliseconds: performance.now() - started });
  }
}).catch((error) => done("failed: " + error));
"""


def test_picker(page, paths):
    """A file input of the test's own, with the files chosen."""
    picker = page.driver.execute_script(
        "const input = document.createElement('input'); input.type = 'file'; input.multiple = true;"
        "document.body.append(input); return input;")
    picker.send_keys("\n".join(str(path) for path in paths))
    return picker


def check_module(page, args):
    """The package's browser build as a site calls it: read(bytes) gives the object that --json writes,
    from a typed array and from an ArrayBuffer, with a path given and without one (an empty path);
    readMany(Files) gives them in order, named by the files; listing(File) gives "Copy as text"; a
    read of the bomb is aborted by its signal long before it would end."""
    page.open()
    paths = [args.maps / "listed" / "example.Map.Gbx", args.maps / "listed" / "arrays.Map.Gbx",
             args.maps / "broken" / "version-3.Map.Gbx", args.maps / "listed" / "class-id.Map.Gbx"]
    picker = test_picker(page, paths)
    for as_buffer, path_argument in ((False, "given.Map.Gbx"), (True, None)):
        results = page.driver.execute_async_script(READ_SCRIPT, picker, as_buffer, path_argument)
        if not isinstance(results, list):
            raise Failed(f"read() {results}")
        for path, result in zip(paths, results):
            want = json.loads(posix_texts(args.posix, path)[1])
            want["path"] = path_argument if path_argument is not None else ""
            if json.loads(result) != want:
                raise Failed(f"read() {path.name}: {result:.300}, expected {json.dumps(want):.300}")
    results = page.driver.execute_async_script(MANY_SCRIPT, picker)
    if not isinstance(results, dict):
        raise Failed(f"readMany() {results}")
    for path, got, text in zip(paths, results["maps"], results["texts"]):
        want_text, want_line = posix_texts(args.posix, path)
        if json.loads(got) != json.loads(want_line):
            raise Failed(f"readMany() {path.name}: {got:.300}, expected {want_line:.300}")
        if text != want_text:
            raise Failed(f"listing() {path.name}: {text!r:.300}, expected {want_text!r:.300}")
    bomb = test_picker(page, [args.maps / "hostile" / "bomb-1GiB.Map.Gbx"])
    aborted = page.driver.execute_async_script(ABORT_SCRIPT, bomb)
    if not isinstance(aborted, dict) or aborted["name"] != "TimeoutError" or aborted["milliseconds"] > 5000:
        raise Failed(f"an aborted read of the bomb gave {aborted}")


def active(page):
    return page.driver.execute_script(
        "const e = document.activeElement;"
        "return e.id || (e.textContent || '').trim().slice(0, 60) || e.tagName;")


def tab_until(page, label, limit=80):
    """Presses Tab until the focus is on label; gives every stop on the way, label last."""
    actions = webdriver.ActionChains(page.driver)
    seen = []
    for _ in range(limit):
        actions.send_keys(Keys.TAB).perform()
        seen.append(active(page))
        if seen[-1] == label:
            return seen
    raise Failed(f"{limit} Tabs never reached {label!r}: {seen}")


def in_order(seen, wanted):
    """Whether wanted's stops come in seen in their order."""
    stops = iter(seen)
    return all(any(stop == want for stop in stops) for want in wanted)


def check_keyboard(page, args):
    """With the keyboard alone: Tab reaches both choosers, the table's tools, its heads and the table,
    then each card's buttons and the button that shows more variables; Enter on them works; in the
    table the arrow keys move the current row and Enter opens its card."""
    page.open(WIDE, 1200)
    example = args.maps / "listed" / "example.Map.Gbx"
    many = args.maps / "listed" / "many-variables.Map.Gbx"
    actions = webdriver.ActionChains(page.driver)
    actions.send_keys(Keys.TAB).perform()
    if active(page) != "files":
        raise Failed(f"the first Tab reaches {active(page)!r}")
    cards = page.choose([example, many])  # from the input, where the focus stays
    poll("the table", 30, lambda: True if page.driver.execute_script(
        "return document.getElementById('collection').dataset.state === 'done'") else None)
    seen = tab_until(page, "Show 500 more of 1,200 variables")
    wanted = ["folder", "filter", "Columns", "save-jsonl", "save-csv", "copy-table", "maps-table", "Map", "Outcome",
              "Close", "Copy as text", "Copy as JSON", "Close", "Show 500 more of 1,200 variables"]
    if not in_order(seen, wanted):
        raise Failed(f"Tab went through {seen}, expected {wanted} among them")
    seen = tab_until(page, "Copy as JSON")
    if seen != ["Copy as text", "Copy as JSON"]:
        raise Failed(f"Tab went on through {seen} in the second card")

    # Back to the example's "Copy as JSON" and Enter: the clipboard holds its JSON line.
    page.driver.execute_script("document.querySelector('#maps > .card .actions button').focus()")
    actions.send_keys(Keys.TAB).perform()
    if active(page) != "Copy as JSON":
        raise Failed(f"a Tab after Copy as text reaches {active(page)!r}")
    page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1]; navigator.clipboard.writeText('').then(done, done);")
    actions.send_keys(Keys.ENTER).perform()
    copied = poll("Enter to copy", 10, lambda: page.clipboard() or None)
    if copied != posix_texts(args.posix, example)[1]:
        raise Failed(f"Enter on Copy as JSON copied {copied!r:.200}")

    # Enter on "Show 500 more", past the next card's Close: the next rows appear and the first of them
    # takes the focus.
    tab_until(page, "Show 500 more of 1,200 variables", 2)
    actions.send_keys(Keys.ENTER).perform()
    rows = len(cards[1].find_elements(By.CSS_SELECTOR, "tbody > tr"))
    focused = page.driver.execute_script("return document.activeElement.querySelector('th')?.textContent ?? null")
    if rows != 1000 or focused != "Variable500":
        raise Failed(f"Enter on the button shows {rows} rows, the focus on the row of {focused!r}")

    # In the table: Down to the second map, Enter opens its card, whose heading takes the focus.
    page.driver.execute_script("document.querySelector('.maps-table').focus()")
    actions.send_keys(Keys.ARROW_DOWN).perform()
    actions.send_keys(Keys.ENTER).perform()
    heading = poll("the card of the row", 30, lambda: page.driver.execute_script(
        "const e = document.activeElement; return e.tagName === 'H2' && e.closest('.card') ? e.textContent : null;"))
    if heading != many.name or len(page.cards()) != 3:
        raise Failed(f"Enter on the second row focused {heading!r} with {len(page.cards())} cards")


def check_widths(page, args):
    """At 320 px nothing is wider than the window; on a large screen the cards keep a readable width."""
    listed = sorted((args.maps / "listed").iterdir()) + [args.maps / "broken" / "class-id-then-version.Map.Gbx"]
    for width, check in ((NARROW, "narrow"), (1920, "wide")):
        page.open(width, 1000)
        page.choose(listed)
        page.driver.execute_script(
            "for (let more; (more = document.querySelector('button.more, .long button')); ) more.click();")
        overflow = page.driver.execute_script(
            "return [document.documentElement.scrollWidth, window.innerWidth];")
        if overflow[0] > overflow[1]:
            raise Failed(f"at {width} px the page is {overflow[0]} px wide")
        if check == "wide":
            card = page.cards()[0].size["width"]
            if card > 1200:
                raise Failed(f"on a {width} px screen a card is {card} px wide")


def check_requests(page, args, log):
    """Only the page's own files were asked for, from its own server, and nothing failed."""
    page.collect_logs()
    foreign = [url for url in page.requests if url.startswith(("http:", "https:", "ws:", "wss:"))
               and not url.startswith(page.origin + "/")]
    if foreign:
        raise Failed(f"the page asked other servers for {sorted(set(foreign))}")
    served = [line.split() for line in log.read_text().splitlines()]
    wrong = [line for line in served if line[0] != "GET" or line[1].split("?")[0] not in PAGE_FILES or line[2] not in ("200", "304")]
    if wrong or not served:
        raise Failed(f"the server was asked for {wrong or 'nothing'}")
    errors = [entry["message"] for entry in page.console if entry["level"] in ("SEVERE", "WARNING")]
    if errors:
        raise Failed(f"the console shows {errors}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--url", required=True)
    parser.add_argument("--server-log", type=pathlib.Path, required=True)
    parser.add_argument("--posix", type=pathlib.Path, required=True)
    parser.add_argument("--maps", type=pathlib.Path, required=True)
    parser.add_argument("--out", type=pathlib.Path, required=True)
    parser.add_argument("--web", type=pathlib.Path, required=True, help="the page's folder, with veldrin.html")
    parser.add_argument("--collection", type=pathlib.Path, required=True, help="maps of veldrin_make_collection")
    parser.add_argument("--many", type=pathlib.Path, required=True, help="the same with 10,000 maps")
    parser.add_argument("--docs", type=pathlib.Path, required=True, help="where the table's screenshots go")
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()

    page = Page(args)
    checks = Checks(args)
    times = []
    try:
        checks.run("listed maps against the POSIX program", check_maps, page, args, "listed")
        checks.run("broken maps against the POSIX program", check_maps, page, args, "broken")
        checks.run("the example map, timed and photographed", check_example, page, args, times)
        checks.run("a body of 256 MiB", check_large, page, args, times)
        checks.run("hostile maps within seconds", check_hostile, page, args, times)
        checks.run("the package's browser build, as a site calls it", check_module, page, args)
        checks.run("the keyboard alone", check_keyboard, page, args)
        checks.run("320 px and a large screen", check_widths, page, args)
        checks.run("a folder chosen: table, sort, filter, columns, saves", collection_check.check_folder, page, args)
        checks.run("a folder dropped", collection_check.check_drop, page, args)
        checks.run("200 maps within a second", collection_check.check_two_hundred, page, args, times)
        checks.run("10,000 maps: time, memory, stalls, scrolling", collection_check.check_ten_thousand, page, args, times)
        checks.run("the table photographed", collection_check.check_screenshots, page, args, WIDE, NARROW)
        checks.run("requests and console", check_requests, page, args, args.server_log)
        checks.run("veldrin.html from a file:// URL", collection_check.check_single_file, page, args)
    finally:
        page.quit()
    print("\n".join(times))
    print(f"web-check: {checks.passed} passed, {len(checks.failures)} failed; screenshots in {args.out}")
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main())
