# SPDX-License-Identifier: GPL-2.0-or-later
"""The page's collections in headless Chromium, against the POSIX program: a folder of maps (some
broken, in folders two levels deep, beside files that -r leaves) chosen with the folder button and
dropped on the page; the table's rows and values against "veldrin --json -r", its sort, filter and
columns; the JSON Lines and CSV saved against "veldrin --json -r" and "veldrin --csv -r" byte for
byte; veldrin.html opened from a file:// URL; and ten thousand maps read and scrolled, with the time,
the tab's memory and the longest task on the page's thread printed. Screenshots of the table land in
the docs folder.

Called by web_check.py with its Page, which drives Chromium.
"""
import csv
import io
import json
import os
import pathlib
import struct
import subprocess
import tempfile
import time

from selenium.webdriver.common.by import By

COLLECTION_SECONDS = 180.0
# The page's targets, printed beside what was measured (times on a shared machine are figures to
# read, not a verdict: make bench measures performance).
TWO_HUNDRED_SECONDS = 1.0       # 200 maps chosen at once are in the table within this
TEN_THOUSAND_SECONDS = 20.0     # and ten thousand within this
TAB_MEBIBYTES = 300             # the tab's memory, workers included, while they are read
STALL_MILLISECONDS = 100        # the longest task on the page's thread, reading and scrolling
POLL_SECONDS = 0.05


def against(value, target, unit):
    return f"within the target of {target:g} {unit}" if value <= target else f"OVER the target of {target:g} {unit}"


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


# ---- What the POSIX program writes for the folder ----

def posix_output(posix, folder, form):
    """What "veldrin FORM -r NAME" writes, run beside the folder, as the page names its maps."""
    run = subprocess.run([str(posix), form, "-r", folder.name], cwd=folder.parent, capture_output=True, timeout=300)
    return run.stdout


def real(text):
    """A real as the listing writes it: printf's %g of the float."""
    return "%g" % struct.unpack("f", struct.pack("f", float(text)))[0]


def listing_value(kind, value, quoted=False):
    if kind == "Text":
        return f'"{value}"' if quoted else value
    if kind == "Boolean":
        return "True" if value else "False"
    if kind == "Real":
        return real(value)
    if kind in ("Vec2", "Vec3"):
        return "<" + ", ".join(real(component) for component in value) + ">"
    if kind in ("Int2", "Int3"):
        return "<" + ", ".join(component for component in value) + ">"
    return value


def cell_of(variable):
    """A variable's value as the table shows it (the listing's form), from its JSON."""
    if variable["type"] == "Array":
        if "value" not in variable:
            return "..."
        key, kind = variable["keyType"], variable["valueType"]
        items = [listing_value(kind, element, True) if key == "Void"
                 else f"{listing_value(key, element[0], True)}=>{listing_value(kind, element[1], True)}"
                 for element in variable["value"]]
        return "[" + ", ".join(items) + "]"
    if "value" not in variable:
        return "..."
    return listing_value(variable["type"], variable["value"])


def outcome_of(data):
    notices = f" ({' '.join(data['notices'])})" if data.get("notices") else ""
    if "error" in data:
        return data["error"] + notices
    if not data["complete"]:
        return f"Stopped at {data['variables'][-1]['name']}{notices}"
    return "Listed" + notices


def expected_table(lines):
    """The rows the table holds for the JSON lines: {path, outcome, cells: {name: value}}."""
    rows = []
    for line in lines.decode("utf-8").splitlines():
        data = json.loads(line, parse_float=str, parse_int=str)
        cells = {}
        for variable in data.get("variables", []):
            cells.setdefault(variable["name"], cell_of(variable))
        rows.append({"path": data["path"], "outcome": outcome_of(data), "cells": cells})
    return rows


def tsv_rows(text):
    """The table as copied: its head and its rows, read as tab-separated values."""
    lines = list(csv.reader(io.StringIO(text, newline=""), delimiter="\t"))
    return lines[0], lines[1:]


def compare_tsv(text, want, what):
    head, rows = tsv_rows(text)
    if head[:2] != ["Map", "Outcome"]:
        raise Failed(f"{what}: the table's head is {head}")
    if len(rows) != len(want):
        raise Failed(f"{what}: {len(rows)} rows, expected {len(want)}")
    for number, (row, wanted) in enumerate(zip(rows, want), 1):
        expected = [wanted["path"], wanted["outcome"]] + [wanted["cells"].get(name, "") for name in head[2:]]
        if row != expected:
            raise Failed(f"{what}: row {number} is {row}, expected {expected}")


# ---- The page ----

READING_DONE = """
const panel = document.getElementById('collection');
return panel.hidden || panel.dataset.state === 'reading' ? null : [panel.dataset.state, Number(panel.dataset.readMs)];
"""


def wait_for_collection(page, seconds=COLLECTION_SECONDS):
    state, milliseconds = poll("the collection to be read", seconds, lambda: page.driver.execute_script(READING_DONE))
    if state != "done":
        raise Failed(f"the reading ended {state}: {page.driver.find_element(By.ID, 'status').text}")
    return milliseconds


def copy_table(page):
    page.driver.execute_async_script(
        "const done = arguments[arguments.length - 1]; navigator.clipboard.writeText('').then(done, done);")
    page.driver.find_element(By.ID, "copy-table").click()
    return poll("Copy table to fill the clipboard", 10, lambda: page.clipboard() or None)


def show_every_column(page):
    page.driver.execute_script("""
const details = document.getElementById('columns');
details.open = true;
details.dispatchEvent(new Event('toggle'));
for (const box of details.querySelectorAll('input[type=checkbox]')) if (!box.checked) box.click();
details.open = false;""")


def downloads_to(page, folder):
    page.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(folder)})


def saved(page, button, folder, name):
    """Clicks the save button; gives the bytes of the file it saved once it is whole."""
    target = folder / name
    if target.exists():
        target.unlink()
    page.driver.find_element(By.ID, button).click()

    def whole():
        if not target.exists() or any(part.suffix == ".crdownload" for part in folder.iterdir()):
            return None
        return target.read_bytes()
    return poll(f"{name} to be saved", 60, whole)


def choose_folder(page, folder):
    page.driver.find_element(By.ID, "folder").send_keys(str(folder))


# Drops the folder on the page as a user does, through Chromium's own drag and drop.
def drop_folder(page, folder):
    driver = page.driver
    data = {"items": [], "files": [str(folder)], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        driver.execute_cdp_cmd("Input.dispatchDragEvent", {"type": kind, "x": 200, "y": 200, "data": data})


def check_folder(page, args):
    """The collection chosen with the folder button: every map -r takes in its order, each row's
    outcome and values against --json -r; sort, filter and hidden columns; both saves byte for byte."""
    folder = args.collection / "collection"
    json_lines = posix_output(args.posix, folder, "--json")
    want = expected_table(json_lines)
    page.open()
    choose_folder(page, folder)
    wait_for_collection(page)
    show_every_column(page)
    compare_tsv(copy_table(page), want, "the folder's table")

    with tempfile.TemporaryDirectory(prefix="veldrin-saved-") as scratch:
        scratch = pathlib.Path(scratch)
        downloads_to(page, scratch)
        got = saved(page, "save-jsonl", scratch, "collection.jsonl")
        if got != json_lines:
            raise Failed(f"Save as JSON Lines differs from --json -r: {len(got)} bytes, expected {len(json_lines)}")
        got = saved(page, "save-csv", scratch, "collection.csv")
        want_csv = posix_output(args.posix, folder, "--csv")
        if got != want_csv:
            raise Failed(f"Save as CSV differs from --csv -r: {len(got)} bytes, expected {len(want_csv)}")

    # Sorted by a column of numbers, then back; the maps without the variable come last either way.
    sort = page.driver.find_element(By.XPATH, "//th/button[normalize-space()='GoldTime']")
    sort.click()
    by_time = sorted(want, key=lambda row: (int(row["cells"]["GoldTime"]) if "GoldTime" in row["cells"] else float("inf")))
    compare_tsv(copy_table(page), by_time, "sorted by GoldTime")
    sort = page.driver.find_element(By.XPATH, "//th/button[normalize-space()='GoldTime']")
    sort.click()
    down = [row for row in want if "GoldTime" in row["cells"]]
    down.sort(key=lambda row: -int(row["cells"]["GoldTime"]))
    compare_tsv(copy_table(page), down + [row for row in want if "GoldTime" not in row["cells"]], "sorted down")
    page.driver.find_element(By.XPATH, "//th/button[normalize-space()='Map']").click()
    compare_tsv(copy_table(page), sorted(want, key=lambda row: row["path"].lower()), "sorted by path")

    # Filtered: the rows holding a text in any case, in their path, outcome or values.
    box = page.driver.find_element(By.ID, "filter")
    box.send_keys("CÔTE")
    poll("the filter", 5, lambda: True if page.driver.find_element(By.ID, "tools-status").text.endswith(" shown.") else None)
    match = [row for row in sorted(want, key=lambda row: row["path"].lower())
             if any("côte" in text.lower() for text in [row["path"], row["outcome"], *row["cells"].values()])]
    compare_tsv(copy_table(page), match, "filtered by CÔTE")
    if not match or len(match) == len(want):
        raise Failed(f"the filter's test matches {len(match)} of {len(want)} maps")

    # A hidden column leaves the copy; a row's click opens its card.
    page.driver.execute_script("""
const details = document.getElementById('columns');
details.open = true;
details.dispatchEvent(new Event('toggle'));
for (const label of details.querySelectorAll('label')) if (label.textContent.startsWith(' Gravity')) label.querySelector('input').click();""")
    head, _ = tsv_rows(copy_table(page))
    if "Gravity" in head or "GoldTime" not in head:
        raise Failed(f"with Gravity hidden the head is {head}")
    page.driver.find_element(By.CSS_SELECTOR, ".maps-table tbody tr:not(.spacer)").click()
    card = poll("the row's card", 30, lambda: next(
        (card for card in page.driver.find_elements(By.CSS_SELECTOR, "#maps > .card") if card.get_attribute("data-state") != "reading"), None))
    if card.find_element(By.TAG_NAME, "h2").text != match[0]["path"]:
        raise Failed(f"the row of {match[0]['path']} opened the card of {card.find_element(By.TAG_NAME, 'h2').text}")


def check_drop(page, args):
    """The folder dropped on the page: the same rows as with the folder button."""
    folder = args.collection / "collection"
    want = expected_table(posix_output(args.posix, folder, "--json"))
    page.open()
    drop_folder(page, folder)
    wait_for_collection(page)
    show_every_column(page)
    compare_tsv(copy_table(page), want, "the dropped folder's table")


def check_two_hundred(page, args, times):
    """Two hundred maps chosen at once with the file button: in the table within a second."""
    folder = args.collection / "collection"
    paths = sorted(path for path in folder.rglob("*") if path.suffix.lower() == ".gbx")[:200]
    page.open()
    # A first map starts the workers, as a user's first map does; the measure is of a page in use.
    page.driver.find_element(By.ID, "files").send_keys(str(paths[0]))
    wait_for_collection(page)
    started = time.monotonic()
    page.driver.find_element(By.ID, "files").send_keys("\n".join(str(path) for path in paths))
    poll("the 200 maps", 30, lambda: True if page.driver.execute_script(
        "return document.getElementById('collection').dataset.state === 'done'"
        " && document.querySelectorAll('.maps-table tbody tr:not(.spacer)').length > 0"
        " && document.getElementById('status').textContent.startsWith('200 of')") else None)
    seen = time.monotonic() - started
    own = wait_for_collection(page)
    times.append(f"200 maps chosen at once: in the table after {own:.0f} ms in the page "
                 f"({against(own / 1000, TWO_HUNDRED_SECONDS, 's')}), {seen * 1000:.0f} ms seen by the test")


# ---- Ten thousand maps ----

def renderer_processes(root):
    """The pids of Chromium's renderers below the process root (chromedriver)."""
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry.name))
        except OSError:
            continue
    found, stack = [], [root]
    while stack:
        pid = stack.pop()
        stack.extend(children.get(pid, []))
        try:
            if b"--type=renderer" in pathlib.Path(f"/proc/{pid}/cmdline").read_bytes():
                found.append(pid)
        except OSError:
            continue
    return found


def resident_mebibytes(pid):
    try:
        for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


# The longest tasks on the page's thread: the one in which Chromium fills the folder input and
# dispatches its change event apart from those after it; and the time the page's handler of the event
# took inside that task.
LONG_TASKS = """
window.longestTask = 0;
window.longestBeforeChange = 0;
window.changedAt = Infinity;
window.changeHandled = 0;
const folder = document.getElementById("folder");
folder.addEventListener("change", () => { window.changedAt = performance.now(); }, true);
folder.addEventListener("change", () => { window.changeHandled = performance.now() - window.changedAt; });
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) {
    if (entry.startTime <= window.changedAt) {
      window.longestBeforeChange = Math.max(window.longestBeforeChange, entry.duration);
    } else {
      window.longestTask = Math.max(window.longestTask, entry.duration);
    }
  }
}).observe({ type: "longtask" });
"""

SCROLL = """
const done = arguments[arguments.length - 1];
const scroller = document.querySelector('.table-scroll');
const frames = [];
let last = performance.now();
const step = () => {
  const now = performance.now();
  frames.push(now - last);
  last = now;
  if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) {
    const rows = document.querySelectorAll('.maps-table tbody tr:not(.spacer)');
    done({ frames, rows: rows.length, last: rows[rows.length - 1].querySelector('th').textContent,
           height: scroller.scrollHeight });
    return;
  }
  scroller.scrollTop += scroller.clientHeight * 3;
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


def check_ten_thousand(page, args, times):
    """Ten thousand maps with the folder button: the time they take, the tab's memory and the longest
    task on the page's thread while they are read, printed against the targets; then scrolled from top
    to bottom, a screenful of rows drawn at a time, down to the last map."""
    folder = args.many / "collection"
    last_path = posix_output(args.posix, folder, "--json").decode("utf-8").splitlines()[-1]
    last_path = json.loads(last_path)["path"]
    # A tab of its own, whose renderer holds nothing of the checks before.
    driver = page.driver
    previous = driver.current_window_handle
    driver.switch_to.new_window("window")
    driver.switch_to.window(previous)
    driver.close()
    driver.switch_to.window(driver.window_handles[0])
    page.open()
    root = driver.service.process.pid
    baseline = max(resident_mebibytes(pid) for pid in renderer_processes(root))
    page.driver.execute_script(LONG_TASKS)
    peak = 0.0
    started = time.monotonic()
    choose_folder(page, folder)
    while page.driver.execute_script(READING_DONE) is None:
        peak = max([peak] + [resident_mebibytes(pid) for pid in renderer_processes(root)])
        if time.monotonic() - started > COLLECTION_SECONDS:
            raise Failed("ten thousand maps were not read in time")
        time.sleep(0.2)
    own = wait_for_collection(page)
    longest = page.driver.execute_script("return window.longestTask")
    before_change, handler = page.driver.execute_script("return [window.longestBeforeChange, window.changeHandled]")
    scroll = page.driver.execute_async_script(SCROLL)
    longest_scrolling = page.driver.execute_script("return window.longestTask")
    frame = max(scroll["frames"][1:]) if len(scroll["frames"]) > 1 else 0
    times.append(f"10,000 maps with the folder button: {own / 1000:.1f} s in the page; the tab's renderer at most "
                 f"{peak:.0f} MiB resident ({baseline:.0f} MiB before the folder was chosen); the longest task on the page's thread {longest:.0f} ms while reading, "
                 f"{longest_scrolling:.0f} ms with scrolling ({len(scroll['frames'])} frames to the bottom, the "
                 f"longest {frame:.0f} ms, {scroll['rows']} rows drawn)")
    times.append(f"  against the targets: time {against(own / 1000, TEN_THOUSAND_SECONDS, 's')}, memory "
                 f"{against(peak, TAB_MEBIBYTES, 'MiB')}, longest task "
                 f"{against(max(longest, longest_scrolling), STALL_MILLISECONDS, 'ms')}"
                 f" (Chromium's task that fills the folder input: {before_change:.0f} ms, of which the page's handler of its change: {handler:.0f} ms)")
    if scroll["rows"] > 200 or scroll["rows"] == 0:
        raise Failed(f"{scroll['rows']} rows are drawn at once, where a screenful was expected")
    if scroll["last"] != last_path:
        raise Failed(f"at the bottom the last row is {scroll['last']!r}, expected {last_path!r}")


# ---- The page in one file ----

def check_single_file(page, args):
    """veldrin.html from a file:// URL reads maps: the folder's table and its JSON Lines are the
    command line's; index.html from a file:// URL says on the page why it cannot start."""
    folder = args.collection / "collection"
    json_lines = posix_output(args.posix, folder, "--json")
    page.driver.get((args.web / "veldrin.html").as_uri())
    choose_folder(page, folder)
    wait_for_collection(page)
    # A page from a file may not read the clipboard: the rows drawn are read from the page.
    drawn = page.driver.execute_script(
        "return Array.from(document.querySelectorAll('.maps-table tbody tr:not(.spacer)'),"
        " (row) => [row.querySelector('th').textContent, row.querySelector('.outcome').textContent]);")
    want = [[row["path"], row["outcome"]] for row in expected_table(json_lines)][:len(drawn)]
    if not drawn or drawn != want:
        raise Failed(f"veldrin.html draws {drawn[:3]}..., expected {want[:3]}...")
    with tempfile.TemporaryDirectory(prefix="veldrin-saved-") as scratch:
        scratch = pathlib.Path(scratch)
        downloads_to(page, scratch)
        if saved(page, "save-jsonl", scratch, "collection.jsonl") != json_lines:
            raise Failed("veldrin.html's JSON Lines differ from --json -r")
        if saved(page, "save-csv", scratch, "collection.csv") != posix_output(args.posix, folder, "--csv"):
            raise Failed("veldrin.html's CSV differs from --csv -r")
    page.driver.get((args.web / "index.html").as_uri())
    message = poll("index.html's word on file://", 10, lambda: page.driver.find_element(By.ID, "start-failure").text or None)
    if "veldrin.html" not in message:
        raise Failed(f"index.html from a file says {message!r}")


# ---- Screenshots ----

def set_dark(page, dark):
    page.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
        "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})


def check_screenshots(page, args, wide, narrow):
    """The table of the folder at 320 px and wide, light and dark, into the docs folder."""
    folder = args.collection / "collection"
    for width, height, label in ((wide, 760, "wide"), (narrow, 900, "320")):
        for dark in (False, True):
            page.open(width, height)
            set_dark(page, dark)
            choose_folder(page, folder)
            wait_for_collection(page)
            page.driver.execute_script(
                "document.activeElement.blur(); document.getElementById('status').scrollIntoView({block: 'start'})")
            overflow = page.driver.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
            if overflow[0] > overflow[1]:
                raise Failed(f"at {width} px the page is {overflow[0]} px wide")
            name = f"table-{label}-{'dark' if dark else 'light'}.png"
            page.driver.save_screenshot(str(args.docs / name))
    set_dark(page, False)
