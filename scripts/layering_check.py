#!/usr/bin/env python3
"""The layering check: the include graph of src/ against the CMake graph.

A folder under src/ with a folivant_module(...) call is one module; a file
belongs to the deepest module folder that holds it (src/canvas/geom/x.h is
canvas_geom's, not canvas's). For every `#include "a/b.h"` that names a file
of another module this check asks:

  1. Declared: the including module names the other one in its
     folivant_module call (DEPS or PRIVATE_DEPS; a test file may also use
     TEST_DEPS) or in a target_link_libraries call of its own library;
     folivant_module links base into every module, so base is declared.
  2. Visibility: a dependency reached from one of the module's headers is
     linked PUBLIC (DEPS); a dependency reached from its .cpp files alone is
     linked PRIVATE (PRIVATE_DEPS), so a caller that includes the module
     cannot lean on it without declaring it itself.
  3. Public headers only: a module's public headers are its .h files outside
     an `internal/` folder and not named internal.h, *_internal.h or *_p.h; no
     other module includes the rest, and nobody includes a .cpp file.
  4. The PDF libraries keep their shape: pdf/content includes no other PDF
     library; pdf/render, pdf/output and pdf/import include only
     pdf/content; a module that depends on pdf/service includes no other
     PDF library.

The module table of ARCHITECTURE.md is held to the same graph:

  5. Every module has a row; the row's "depends on" column names exactly
     the modules the module declares (without base; packages, the words
     that name no module, are free text), and every one of them has a row
     above it. So the declared graph, and with rule 1 the include graph,
     has no cycle, and the table reads bottom to top.

Exit status 1 with one line per finding, 0 when the graphs agree.
Usage: layering_check.py [SOURCE_ROOT]
"""

import os
import re
import sys

KEYWORDS = {"SOURCES", "DEPS", "PRIVATE_DEPS", "PKG", "PKG_HEADERS", "TESTS", "TEST_DEPS", "EMBED"}
CODE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
PDF_LIBRARIES = {"pdf_content", "pdf_render", "pdf_output", "pdf_import", "pdf_service"}
PDF_ALLOWED = {
    "pdf_content": set(),
    "pdf_render": {"pdf_content"},
    "pdf_output": {"pdf_content"},
    "pdf_import": {"pdf_content"},
}


def strip_cmake_comments(text):
    out = []
    for line in text.splitlines():
        # CMake comments start at a # outside a quoted argument; the module
        # lists hold no quoted #.
        in_quote = False
        for i, ch in enumerate(line):
            if ch == '"':
                in_quote = not in_quote
            elif ch == "#" and not in_quote:
                line = line[:i]
                break
        out.append(line)
    return "\n".join(out)


def calls(text, command):
    """Yields the argument lists of every call of COMMAND in TEXT."""
    for m in re.finditer(r"\b%s\s*\(" % re.escape(command), text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield text[m.end():i - 1].split()


class Module:
    def __init__(self, name, folder):
        self.name = name
        self.folder = folder  # relative to src/, "/"-separated
        self.public = set()
        self.private = set()
        self.test = set()


def read_modules(src):
    modules = {}
    for root, _dirs, files in os.walk(src):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            text = strip_cmake_comments(f.read())
        folder = os.path.relpath(root, src).replace(os.sep, "/")
        for args in calls(text, "folivant_module"):
            mod = Module(args[0], folder)
            section = None
            for arg in args[1:]:
                if arg in KEYWORDS:
                    section = arg
                elif section == "DEPS":
                    mod.public.add(arg)
                elif section == "PRIVATE_DEPS":
                    mod.private.add(arg)
                elif section == "TEST_DEPS":
                    mod.test.add(arg)
            for link in calls(text, "target_link_libraries"):
                if not link:
                    continue
                target, scope = link[0], "PUBLIC"
                into = {"folivant_" + mod.name: None, "folivant_" + mod.name + "_test": mod.test}
                if target not in into:
                    continue
                for arg in link[1:]:
                    if arg in ("PUBLIC", "PRIVATE", "INTERFACE"):
                        scope = arg
                    elif into[target] is not None:
                        into[target].add(arg)
                    elif scope == "PRIVATE":
                        mod.private.add(arg)
                    else:
                        mod.public.add(arg)
            modules[mod.name] = mod
    return modules


def owner(path, by_folder):
    """The module that holds PATH (relative to src/), or None."""
    folder = os.path.dirname(path)
    while True:
        if folder in by_folder:
            return by_folder[folder]
        if not folder:
            return None
        folder = os.path.dirname(folder)


def is_public_header(path, mod):
    inner = path[len(mod.folder) + 1:] if mod.folder else path
    name = os.path.basename(path)
    if not name.endswith((".h", ".hpp")):
        return False
    if "internal/" in "/" + inner:
        return False
    return name != "internal.h" and not name.endswith(("_internal.h", "_p.h"))


def is_test_file(path):
    """Test sources and the helpers only tests include (x_test.cpp,
    package_test_util.h, text_test_fonts.h) build into test executables."""
    return re.search(r"_test[._]", os.path.basename(path)) is not None


def table_rows(root):
    """(line number, module folders, dependency words) of each row of the
    module table in ARCHITECTURE.md."""
    rows = []
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
        for line_no, line in enumerate(f, 1):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not line.startswith("| `") or len(cells) < 3:
                continue
            folders = re.findall(r"`([^`]+)`", cells[0])
            rows.append((line_no, folders, set(re.findall(r"[a-z][a-z0-9_]*", cells[2]))))
    return rows


def check_table(root, modules):
    findings = []
    by_folder = {m.folder: m for m in modules.values()}
    position = {}
    for index, (line_no, folders, _words) in enumerate(table_rows(root)):
        for folder in folders:
            if folder in by_folder:
                position[by_folder[folder].name] = (index, line_no)
    for mod in sorted(modules.values(), key=lambda m: m.name):
        if mod.name not in position:
            findings.append("ARCHITECTURE.md: the module table has no row for src/%s" % mod.folder)
    for line_no, folders, words in table_rows(root):
        mods = [by_folder[f] for f in folders if f in by_folder]
        if not mods:
            continue
        declared = set()
        for mod in mods:
            declared |= {d[len("folivant_"):] for d in mod.public | mod.private
                         if d.startswith("folivant_") and d[len("folivant_"):] in modules}
        declared -= {"base"} | {m.name for m in mods}
        named = {w for w in words if w in modules}
        for name in sorted(declared - named):
            findings.append("ARCHITECTURE.md:%d: the row of %s does not name its dependency %s" % (
                line_no, " ".join(folders), name))
        for name in sorted(named - declared):
            findings.append("ARCHITECTURE.md:%d: the row of %s names %s, which is not a declared dependency" % (
                line_no, " ".join(folders), name))
        for name in sorted(declared & set(position)):
            if position[name][1] >= line_no and name not in {m.name for m in mods}:
                findings.append("ARCHITECTURE.md:%d: %s depends on %s, whose row (line %d) is not above it" % (
                    line_no, " ".join(folders), name, position[name][1]))
    return findings


def reachable(name, modules):
    """The modules NAME declares, directly or through others."""
    seen, todo = set(), [name]
    while todo:
        mod = modules[todo.pop()]
        for dep in mod.public | mod.private:
            dep = dep[len("folivant_"):]
            if dep in modules and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    src = os.path.join(root, "src")
    modules = read_modules(src)
    by_folder = {m.folder: m for m in modules.values()}
    findings = []
    above = {name: reachable(name, modules) for name in modules}
    used_from_header = {m: set() for m in modules}
    used_at_all = {m: set() for m in modules}

    for dirpath, _dirs, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(CODE_SUFFIXES):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, src).replace(os.sep, "/")
            mod = owner(rel, by_folder)
            if mod is None:
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for line_no, inc in ((text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE_RE.finditer(text)):
                if not os.path.isfile(os.path.join(src, inc)):
                    continue  # a generated or outside header
                other = owner(inc, by_folder)
                if other is None or other is mod:
                    continue
                where = "src/%s:%d" % (rel, line_no)
                target = "folivant_" + other.name
                test = is_test_file(rel)
                if not is_public_header(inc, other):
                    findings.append("%s: %s includes %s, which is not a public header of %s" % (where, mod.name, inc, other.name))
                if mod.name in PDF_ALLOWED and other.name in PDF_LIBRARIES and other.name not in PDF_ALLOWED[mod.name]:
                    findings.append("%s: %s includes %s; the PDF library %s includes only %s" % (
                        where, mod.name, inc, mod.name, " ".join(sorted(PDF_ALLOWED[mod.name])) or "no other PDF library"))
                # folivant_module links base into every other module.
                if (mod.name not in PDF_LIBRARIES
                        and other.name in PDF_LIBRARIES and other.name != "pdf_service"
                        and "pdf_service" in above[mod.name]):
                    findings.append("%s: %s includes %s; a module over pdf/service reaches the PDF libraries through it" % (
                        where, mod.name, inc))
                declared = {"folivant_base"} | mod.public | mod.private | (mod.test if test else set())
                if target not in declared:
                    findings.append("%s: %s includes %s but does not declare %s in src/%s/CMakeLists.txt" % (
                        where, mod.name, inc, target, mod.folder))
                if test:
                    continue
                used_at_all[mod.name].add(target)
                if name.endswith((".h", ".hpp")) and is_public_header(rel, mod):
                    used_from_header[mod.name].add(target)
                    if target in mod.private and target not in mod.public:
                        findings.append("%s: the public header of %s includes %s, so %s is linked PUBLIC (DEPS), not PRIVATE_DEPS" % (
                            where, mod.name, inc, target))

    for mod in sorted(modules.values(), key=lambda m: m.name):
        for target in sorted(mod.public):
            if target == "folivant_base" or not target.startswith("folivant_") or target[len("folivant_"):] not in modules:
                continue
            if target not in used_from_header[mod.name]:
                findings.append("src/%s/CMakeLists.txt: %s links %s PUBLIC, but none of its public headers includes it: move it to PRIVATE_DEPS" % (
                    mod.folder, mod.name, target))

    findings += check_table(root, modules)

    for line in findings:
        print(line)
    if findings:
        print("layering check: %d finding(s)" % len(findings))
        return 1
    print("layering check: %d modules, every include across modules declared" % len(modules))
    return 0


if __name__ == "__main__":
    sys.exit(main())
