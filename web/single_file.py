#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes veldrin.html, the page in one file that works opened from disk: the page's modules and the
package's browser build bundled into one inline module script, the Web Worker's modules into a second
bundle that the page starts from a data: URL, veldrin.wasm in base64, the style sheet inline and the
icon as a data URL. Its Content-Security-Policy allows nothing to be fetched: the inline script and
style by their hashes, workers from data: URLs, WebAssembly compiled from the bytes it carries.

The bundle wraps each ES module in a function of its own, in the order of their imports: "import {a,
b as c} from './x.js'" becomes "const {a, b: c} = module_x;", "export" before a declaration is
dropped and the function returns the names the module exports. It takes the forms of import and export
that the page and the package use, and fails on any other.

Usage: single_file.py --html index.html --css page.css --icon favicon.svg --page page.js
                      --package DIR --wasm veldrin.wasm --setup single_file_setup.js --out veldrin.html
"""
import argparse
import base64
import hashlib
import json
import pathlib
import re
import sys

IMPORT = re.compile(r'^import\s*\{([^}]*)\}\s*from\s*"([^"]+)";[ \t]*$', re.M)
SIDE_EFFECT_IMPORT = re.compile(r'^import\s*"([^"]+)";[ \t]*$', re.M)
REEXPORT = re.compile(r'^export\s*\{([^}]*)\}\s*from\s*"([^"]+)";[ \t]*$', re.M)
EXPORT_LIST = re.compile(r'^export\s*\{([^}]*)\};[ \t]*$', re.M)
EXPORT_DECLARATION = re.compile(r'^export\s+((?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)|(?:const|let|class)\s+([A-Za-z_$][\w$]*))', re.M)
ANY_IMPORT_OR_EXPORT = re.compile(r'^\s*(import|export)\b(?!\s*\()', re.M)


class Failed(Exception):
    pass


def names_of(clause):
    """The pairs (exported, local) of "a, b as c"."""
    pairs = []
    for item in clause.split(","):
        words = item.split()
        if not words:
            continue
        if len(words) == 1:
            pairs.append((words[0], words[0]))
        elif len(words) == 3 and words[1] == "as":
            pairs.append((words[0], words[2]))
        else:
            raise Failed(f"cannot read the names {item!r}")
    return pairs


class Bundle:
    def __init__(self):
        self.order = []       # module paths, each after those it imports
        self.variables = {}   # module path -> the variable that holds its exports
        self.texts = {}

    def add(self, path, seen=(), text=None):
        """Adds the module at path (its text, when given, in place of the file's) after its imports."""
        path = path.resolve()
        if path in self.variables:
            return self.variables[path]
        if path in seen:
            raise Failed(f"{path.name} imports itself through others")
        if text is None:
            text = path.read_text(encoding="utf-8")
        for match in [*IMPORT.finditer(text), *SIDE_EFFECT_IMPORT.finditer(text), *REEXPORT.finditer(text)]:
            self.add(path.parent / match.groups()[-1], (*seen, path))
        variable = f"module{len(self.order)}_{re.sub(r'[^A-Za-z0-9]', '_', path.stem)}"
        self.variables[path] = variable
        self.texts[path] = self.wrapped(path, text, variable)
        self.order.append(path)
        return variable

    def imported(self, path, specifier):
        return self.variables[(path.parent / specifier).resolve()]

    def wrapped(self, path, text, variable):
        exported = []

        def on_import(match):
            pairs = names_of(match.group(1))
            return "const { " + ", ".join(f"{a}: {b}" if a != b else a for a, b in pairs) + " } = " + \
                self.imported(path, match.group(2)) + ";"

        def on_reexport(match):
            pairs = names_of(match.group(1))
            exported.extend(b for _, b in pairs)
            return "const { " + ", ".join(f"{a}: {b}" if a != b else a for a, b in pairs) + " } = " + \
                self.imported(path, match.group(2)) + ";"

        def on_export_list(match):
            for local, name in names_of(match.group(1)):
                if local != name:
                    raise Failed(f"{path.name}: renamed exports are not bundled")
                exported.append(name)
            return ""

        def on_declaration(match):
            exported.append(match.group(2) or match.group(3))
            return match.group(1)

        text = IMPORT.sub(on_import, text)
        text = SIDE_EFFECT_IMPORT.sub("", text)
        text = REEXPORT.sub(on_reexport, text)
        text = EXPORT_LIST.sub(on_export_list, text)
        text = EXPORT_DECLARATION.sub(on_declaration, text)
        left = ANY_IMPORT_OR_EXPORT.search(text)
        if left:
            line = text[left.start():text.find("\n", left.start())]
            raise Failed(f"{path.name}: cannot bundle {line.strip()!r}")
        return (f"// ---- {path.name} ----\nconst {variable} = (() => {{\n{text}\n"
                f"return {{ {', '.join(exported)} }};\n}})();\n")

    def text(self):
        return "".join(self.texts[path] for path in self.order)


def bundled(entry, text=None):
    bundle = Bundle()
    bundle.add(entry, text=text)
    return bundle.text()


def inline_safe(script):
    """A script that may stand inside <script>: no "</script" can end it early."""
    if re.search(r"</script", script, re.I):
        raise Failed("a bundle holds '</script', which would end the inline script")
    return script


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode() + "'"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("html", "css", "icon", "page", "package", "wasm", "setup", "out"):
        parser.add_argument(f"--{name}", type=pathlib.Path, required=True)
    args = parser.parse_args()
    try:
        # The worker's bundle travels inside the page's as a string, which becomes a data: URL there.
        worker = bundled(args.package / "worker-browser.js")
        wasm = base64.b64encode(args.wasm.read_bytes()).decode("ascii")
        setup = args.setup.read_text(encoding="utf-8")
        setup = setup.replace('"@WORKER_SOURCE@"', json.dumps(worker).replace("</", "<\\/"))
        setup = setup.replace('"@WASM_BASE64@"', json.dumps(wasm))
        # The setup imports the package's browser build and the page, as page.js does from the page's
        # folder: it is bundled as if it stood there.
        script = inline_safe("\n" + bundled(args.page.parent / "single_file_setup.js", setup))
        style = "\n" + args.css.read_text(encoding="utf-8")
        icon = "data:image/svg+xml;base64," + base64.b64encode(args.icon.read_bytes()).decode("ascii")
        policy = (f"default-src 'none'; script-src {digest(script)} 'wasm-unsafe-eval'; worker-src data:; "
                  f"style-src {digest(style)}; img-src data:; base-uri 'none'; form-action 'none'")
        html = args.html.read_text(encoding="utf-8")
        replacements = [
            (r'<meta http-equiv="Content-Security-Policy" content="[^"]*">',
             f'<meta http-equiv="Content-Security-Policy" content="{policy}">'),
            (r'<link rel="icon" href="favicon.svg" type="image/svg\+xml">', f'<link rel="icon" href="{icon}" type="image/svg+xml">'),
            (r'<link rel="stylesheet" href="page.css">', f"<style>{style}</style>"),
            (r'<script type="module" src="page.js"></script>', f'<script type="module">{script}</script>'),
            (r'<script src="start.js"></script>\n?', ""),
        ]
        for pattern, replacement in replacements:
            html, count = re.subn(pattern, lambda _: replacement, html)
            if count != 1 and "start.js" not in pattern:
                raise Failed(f"index.html has no {pattern!r}")
        args.out.write_text(html, encoding="utf-8")
    except (Failed, OSError) as error:
        sys.exit(f"single_file.py: {error}")


if __name__ == "__main__":
    main()
