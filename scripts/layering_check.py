#!/usr/bin/env python3
"""The layering check: the include graph of src/ against the CMake graph.

A folder under src/ with a folivant_module(...) call is one module; a file
belongs to the deepest module folder that holds it (src/canvas/geom/x.h is
canvas_geom's, not canvas's). An include is resolved to a file as the
compiler finds it: a quoted one first beside the including file, then (like
an angle-bracket one) on the include path (src/, and for the programs below
their own folder and the source root), so `"../pdf/render/chart.h"` and
`<app/internal/background_tasks.h>` count as much as `"pdf/render/chart.h"`.
For every include that resolves to a file of another module this check asks:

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
  6. Modules stand below the programs: no file under src/ includes a file
     of tools/, fuzz/ or bench/, however the include is spelled.
  7. Rooms a reader can hold in mind: no source file under src/ is over
     1,000 lines and no function over 150. Tests (x_test.cpp and the
     helpers only tests include) are left out, as a table of cases may be
     long; so is a file a script generates (its first lines say "Generated
     by" and "do not edit"), which is data. A function runs from the line of
     its name to the line of its closing brace, so a return type or template
     head on a line of its own does not count, and a lambda, a local class
     or a nested block inside a function counts as lines of that function,
     since it is read as part of it. A lambda at namespace or class scope
     (a table built by `const auto kX = [] {...}();`) is a function of its
     own, from the line of its introducer. Function bodies are found on the
     code with comments, string and character literals (raw strings too)
     and preprocessor lines blanked out; a quote inside a number
     (3'600'000) is a digit separator, not a character literal.

The programs outside src/ (tools/, fuzz/, bench/) are held to rules 1 and 3
against the links their CMakeLists.txt declares: a file a target names as
its source against that target's links (target_link_libraries, the DEPS of
folivant_fuzz and folivant_bench), any other file of the folder (headers,
globbed sources) against the links of the folder's targets together. A fuzz
entry may include the *_p.h headers of a module it links, as that module's
own tests may.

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
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)
# The folders of programs built from the modules, checked against their links.
PROGRAM_FOLDERS = ("tools", "fuzz", "bench")
MAX_FILE_LINES = 1000
MAX_FUNCTION_LINES = 150
TOKEN_RE = re.compile(r"[A-Za-z_]\w*|\d[\w'.]*|->|::|&&|\[\[|\]\]|\S")
RAW_OPEN_RE = re.compile(r'"([^()\\\s]{0,16})\(')
ACCESS_LABEL_RE = re.compile(r"^\s*(?:public|private|protected)\s*:")
OPENING = {")": "(", "]": "[", "}": "{"}
# What may stand between a parameter list and the body.
TAIL_WORDS = {"const", "volatile", "noexcept", "override", "final", "mutable", "constexpr",
              "consteval", "&", "&&", "throw"}
# Words before a parenthesis that name no function.
NOT_NAMES = {"decltype", "alignas", "alignof", "sizeof", "noexcept", "throw", "requires",
             "if", "for", "while", "switch", "catch", "return", "static_assert", "__attribute__"}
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


def enclosing(path, by_folder):
    """What BY_FOLDER holds for the nearest folder above PATH, or None: the
    module of a file relative to src/, the program of one relative to the
    root."""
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


def includes(text):
    """(line number, spelling, quoted) of every include in TEXT."""
    for m in INCLUDE_RE.finditer(text):
        quoted = m.group(1) is not None
        yield text.count("\n", 0, m.start()) + 1, m.group(1) if quoted else m.group(2), quoted


def resolve(full, spelling, quoted, search):
    """The file an include names, as the compiler finds it: a quoted one
    first in the including file's folder, then each folder of SEARCH in
    order; None when none holds it (a system, generated or missing header)."""
    folders = ([os.path.dirname(full)] if quoted else []) + search
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, spelling))
        if os.path.isfile(candidate):
            return candidate
    return None


class Program:
    """The files of one program folder (tools/fvdev, fuzz, bench) and the
    module links each may lean on."""

    def __init__(self, folder):
        self.folder = folder  # relative to the root, "/"-separated
        self.sources = {}  # file name -> target names
        self.links = {}  # target name -> set of linked libraries

    def declared(self, name):
        targets = self.sources.get(name)
        if not targets:
            targets = self.links.keys()
        out = set()
        for target in targets:
            out |= self.links.get(target, set())
        return out


def read_program(root, folder):
    """Targets, their sources and links, from FOLDER's CMakeLists.txt."""
    prog = Program(folder)
    with open(os.path.join(root, folder, "CMakeLists.txt"), encoding="utf-8") as f:
        text = strip_cmake_comments(f.read())
    # Function definitions (folivant_fuzz, folivant_bench) are read as their
    # calls, not as targets of their own.
    text = re.sub(r"\bfunction\s*\(.*?\bendfunction\s*\(\s*\)", "", text, flags=re.S)

    def source(arg):
        arg = arg.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "")
        return None if "$" in arg or "/" in arg else arg

    def add(target, sources, links):
        prog.links.setdefault(target, set()).update(l for l in links if not l.startswith("$"))
        for name in filter(None, map(source, sources)):
            prog.sources.setdefault(name, set()).add(target)

    for args in calls(text, "add_executable"):
        if args:
            add(args[0], args[1:], [])
    for args in calls(text, "folivant_fuzz"):
        if args:
            deps, section = [], None
            for arg in args[1:]:
                if arg in ("DEPS", "SEEDS", "FIXTURES"):
                    section = arg
                elif section == "DEPS":
                    deps.append(arg)
            add("fuzz_" + args[0], ["fuzz_%s.cpp" % args[0], "standalone_runner.cpp"], deps)
    for args in calls(text, "folivant_bench"):
        if args:
            sections = {"SOURCES": [], "DEPS": []}
            section = None
            for arg in args[1:]:
                if arg in sections:
                    section = arg
                elif section:
                    sections[section].append(arg)
            add(args[0], sections["SOURCES"], sections["DEPS"])
    for args in calls(text, "target_link_libraries"):
        if args and args[0] in prog.links:
            prog.links[args[0]].update(a for a in args[1:] if a not in ("PUBLIC", "PRIVATE", "INTERFACE"))
    return prog


def read_programs(root):
    programs = {}
    for top in PROGRAM_FOLDERS:
        for dirpath, _dirs, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" in files:
                folder = os.path.relpath(dirpath, root).replace(os.sep, "/")
                programs[folder] = read_program(root, folder)
    return programs


def blank_code(text):
    """TEXT with every comment, string and character literal and
    preprocessor line blanked to spaces, newlines kept so line numbers hold.
    A string leaves "" behind (so `extern "C"` still reads as one), a
    character literal 0; a quote inside a number (3'600'000) is a digit
    separator and stays."""
    out = []
    i, n = 0, len(text)
    line_start = True  # nothing but blanks since the last newline

    def blank(part):
        return re.sub(r"[^\n]", " ", part)

    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A directive runs to a newline without a backslash before it; a
            # block comment in it may run on.
            j = i
            while j < n and text[j] != "\n":
                if text.startswith("/*", j):
                    k = text.find("*/", j + 2)
                    j = n if k < 0 else k + 2
                elif text.startswith("\\\n", j):
                    j += 2
                else:
                    j += 1
            out.append(blank(text[i:j]))
            i = j
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(blank(text[i:j]))
            i = j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(blank(text[i:j]))
            i = j
            continue
        if c in "\"'":
            # The word the quote follows: a number's digits, or a literal's
            # prefix (u8, L, R ...).
            k = i
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] in "_'."):
                k -= 1
            word = text[k:i]
            if c == "'" and word[:1].isdigit():
                out.append(c)
                i += 1
                continue
            if c == '"' and re.fullmatch(r"(?:u8|u|U|L)?R", word):
                m = RAW_OPEN_RE.match(text, i)
                if m:
                    close = text.find(")" + m.group(1) + '"', m.end())
                    j = n if close < 0 else close + len(m.group(1)) + 2
                    out.append('""' + blank(text[i + 2:j]))
                    i = j
                    continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            if c == '"':
                out.append('""' + blank(text[i + 2:j]))
            else:
                out.append("0" + blank(text[i + 1:j]))
            i = j
            continue
        out.append(c)
        i += 1
    return "".join(out)


def bracket_pairs(tokens):
    """The index of each opening bracket's partner, for those that pair."""
    pair, stack = {}, []
    for i, t in enumerate(tokens):
        if t in "([{":
            stack.append(i)
        elif t in ")]}":
            while stack and tokens[stack[-1]] != OPENING[t]:
                stack.pop()
            if stack:
                pair[stack.pop()] = i
    return pair


def declaration_tail(tokens, pair, i, init_list):
    """True when TOKENS[i:] may stand between a parameter list and its body:
    qualifiers, noexcept(...), attributes, a trailing return type, a requires
    clause, and with INIT_LIST a constructor's initializer list."""
    while i < len(tokens):
        t = tokens[i]
        if t in ("->", "requires", "try") or (t == ":" and init_list):
            return True
        if t == "[[":
            while i < len(tokens) and tokens[i] != "]]":
                i += 1
            i += 1
            continue
        if t not in TAIL_WORDS:
            return False
        if t in ("noexcept", "throw") and i + 1 < len(tokens) and tokens[i + 1] == "(" and i + 1 in pair:
            i = pair[i + 1] + 1
            continue
        i += 1
    return True


def qualified_name(tokens, i):
    """The name ending at TOKENS[i], with its Class:: qualifiers."""
    start = i
    while start >= 2 and tokens[start - 1] == "::" and re.match(r"\w", tokens[start - 2]):
        start -= 2
    low = max(0, i - 3)
    if "operator" in tokens[low:i + 1]:
        start = low + tokens[low:i + 1].index("operator")
    return "".join(tokens[start:i + 1])


def classify(head):
    """What a brace opened after HEAD (the blanked code since the last
    statement or brace at this level) starts: ("function", offset of its
    name in HEAD, name), ("scope", ...) for a namespace, class or extern
    block whose inside is read like the file, or ("other", ...) for an
    initializer, skipped whole."""
    matches = list(TOKEN_RE.finditer(head))
    tokens = [m.group(0) for m in matches]
    if not tokens:
        return "other", 0, ""
    pair = bracket_pairs(tokens)
    # A lambda: an introducer [..] that is no subscript, an optional
    # parameter list, and what may follow one, up to the brace.
    for i, t in enumerate(tokens):
        if t != "[" or i not in pair:
            continue
        prev = tokens[i - 1] if i else ""
        if prev in (")", "]", ">") or (re.match(r"\w", prev) and prev != "return"):
            continue
        j = pair[i] + 1
        if j < len(tokens) and tokens[j] == "(":
            if j not in pair:
                continue
            j = pair[j] + 1
        if declaration_tail(tokens, pair, j, False):
            return "function", matches[i].start(), "lambda"
    # A function: a name, its parameter list, and what may follow one. The
    # first such list wins, so a std::function<void(int)> return type is
    # passed over (what follows its list is no declaration tail).
    for i, t in enumerate(tokens):
        if t != "(" or i not in pair or i == 0:
            continue
        prev = tokens[i - 1]
        is_operator = "operator" in tokens[max(0, i - 4):i]
        if not is_operator and (not re.match(r"[A-Za-z_]", prev) or prev in NOT_NAMES):
            continue
        if not declaration_tail(tokens, pair, pair[i] + 1, True):
            continue
        # In an initializer list a brace right after a member's name
        # initializes it; the body follows a ) or a }.
        if ":" in tokens[pair[i] + 1:] and re.match(r"[\w>]", tokens[-1]) and tokens[-1] not in TAIL_WORDS:
            return "other", 0, ""
        return "function", matches[i - 1].start(), qualified_name(tokens, i - 1)
    words = [t for t in tokens if t not in ("inline", "export")]
    if words and words[0] in ("namespace", "extern"):
        return "scope", 0, ""
    if {"class", "struct", "union", "enum"} & set(tokens) and "=" not in tokens:
        return "scope", 0, ""
    return "other", 0, ""


def function_spans(text):
    """(first line, last line, name) of each function in blanked TEXT that is
    not inside another function; what is inside one counts as its lines."""
    spans = []
    head_start, i, n = 0, 0, len(text)
    while i < n:
        c = text[i]
        if c in ";}":
            head_start = i + 1
        elif c == "{":
            head = ACCESS_LABEL_RE.sub(lambda m: " " * len(m.group(0)), text[head_start:i])
            kind, name_at, name = classify(head)
            if kind == "scope":
                head_start = i + 1
                i += 1
                continue
            depth, j = 1, i + 1
            while j < n and depth:
                depth += {"{": 1, "}": -1}.get(text[j], 0)
                j += 1
            if kind == "function":
                first = text.count("\n", 0, head_start + name_at) + 1
                spans.append((first, text.count("\n", 0, j - 1) + 1, name))
                head_start = j
            # An initializer stays part of the statement it is in.
            i = j
            continue
        i += 1
    return spans


def is_generated(text):
    """A file a script writes says so in its first lines; it is data."""
    top = "\n".join(text.splitlines()[:3]).lower()
    return "generated by" in top and "do not edit" in top


def size_findings(rel, text):
    """Rule 7 for one file of src/ (REL relative to src/)."""
    if is_test_file(rel) or is_generated(text):
        return []
    findings = []
    lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
    if lines > MAX_FILE_LINES:
        findings.append("src/%s: %d lines, over the %d a source file may have: split it by topic" % (
            rel, lines, MAX_FILE_LINES))
    for first, last, name in function_spans(blank_code(text)):
        if last - first + 1 > MAX_FUNCTION_LINES:
            findings.append("src/%s:%d: %s is %d lines, over the %d a function may have: split it into named steps" % (
                rel, first, name, last - first + 1, MAX_FUNCTION_LINES))
    return findings


def code_files(top):
    for dirpath, _dirs, files in os.walk(top):
        for name in sorted(files):
            if name.endswith(CODE_SUFFIXES):
                yield os.path.join(dirpath, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    src = os.path.join(root, "src")
    modules = read_modules(src)
    by_folder = {m.folder: m for m in modules.values()}
    findings = []
    above = {name: reachable(name, modules) for name in modules}
    used_from_header = {m: set() for m in modules}

    def target_of(full, spelling, quoted, search):
        """(path relative to src/, module) of an include that names a file of
        a module, else None."""
        found = resolve(full, spelling, quoted, search)
        if found is None:
            return None
        inc = os.path.relpath(found, src).replace(os.sep, "/")
        if inc.startswith("../"):
            return None
        other = enclosing(inc, by_folder)
        return (inc, other) if other is not None else None

    def program_file(full, spelling, quoted, search):
        """The path (relative to the root) of an include that names a file of
        tools/, fuzz/ or bench/, else None."""
        found = resolve(full, spelling, quoted, search)
        if found is None:
            return None
        inc = os.path.relpath(found, root).replace(os.sep, "/")
        return inc if inc.split("/")[0] in PROGRAM_FOLDERS else None

    def named(spelling, inc):
        return inc if spelling == inc else "%s (%s)" % (spelling, inc)

    for full in code_files(src):
        name = os.path.basename(full)
        rel = os.path.relpath(full, src).replace(os.sep, "/")
        mod = enclosing(rel, by_folder)
        if mod is None:
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        findings += size_findings(rel, text)
        for line_no, spelling, quoted in includes(text):
            program = program_file(full, spelling, quoted, [src])
            if program is not None:
                findings.append("src/%s:%d: %s includes %s, a file of the programs in %s/; a module never includes them" % (
                    rel, line_no, mod.name, named(spelling, program), program.split("/")[0]))
                continue
            hit = target_of(full, spelling, quoted, [src])
            if hit is None or hit[1] is mod:
                continue
            inc, other = hit
            shown = named(spelling, inc)
            where = "src/%s:%d" % (rel, line_no)
            target = "folivant_" + other.name
            test = is_test_file(rel)
            if not is_public_header(inc, other):
                findings.append("%s: %s includes %s, which is not a public header of %s" % (where, mod.name, shown, other.name))
            if mod.name in PDF_ALLOWED and other.name in PDF_LIBRARIES and other.name not in PDF_ALLOWED[mod.name]:
                findings.append("%s: %s includes %s; the PDF library %s includes only %s" % (
                    where, mod.name, shown, mod.name, " ".join(sorted(PDF_ALLOWED[mod.name])) or "no other PDF library"))
            # folivant_module links base into every other module.
            if (mod.name not in PDF_LIBRARIES
                    and other.name in PDF_LIBRARIES and other.name != "pdf_service"
                    and "pdf_service" in above[mod.name]):
                findings.append("%s: %s includes %s; a module over pdf/service reaches the PDF libraries through it" % (
                    where, mod.name, shown))
            declared = {"folivant_base"} | mod.public | mod.private | (mod.test if test else set())
            if target not in declared:
                findings.append("%s: %s includes %s but does not declare %s in src/%s/CMakeLists.txt" % (
                    where, mod.name, shown, target, mod.folder))
            if test:
                continue
            if name.endswith((".h", ".hpp")) and is_public_header(rel, mod):
                used_from_header[mod.name].add(target)
                if target in mod.private and target not in mod.public:
                    findings.append("%s: the public header of %s includes %s, so %s is linked PUBLIC (DEPS), not PRIVATE_DEPS" % (
                        where, mod.name, shown, target))

    programs = read_programs(root)
    for top in PROGRAM_FOLDERS:
        for full in code_files(os.path.join(root, top)):
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            prog = enclosing(rel, programs)
            if prog is None:
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
            declared = {"folivant_base"} | prog.declared(os.path.basename(full))
            search = [os.path.join(root, prog.folder), root, src]
            for line_no, spelling, quoted in includes(text):
                hit = target_of(full, spelling, quoted, search)
                if hit is None:
                    continue
                inc, other = hit
                shown = named(spelling, inc)
                where = "%s:%d" % (rel, line_no)
                target = "folivant_" + other.name
                # A fuzz entry drives a module's readers as that module's
                # tests do, so it may reach the private headers (*_p.h) of a
                # module it links; never an internal/ folder or a .cpp.
                private_ok = (prog.folder == "fuzz" and target in declared and inc.endswith("_p.h"))
                if not is_public_header(inc, other) and not private_ok:
                    findings.append("%s: %s includes %s, which is not a public header of %s" % (
                        where, prog.folder, shown, other.name))
                if target not in declared:
                    findings.append("%s: %s includes %s but does not link %s in %s/CMakeLists.txt" % (
                        where, prog.folder, shown, target, prog.folder))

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
    print("layering check: %d modules and %d program folders, every include across modules declared, "
          "no file over %d lines, no function over %d" % (len(modules), len(programs), MAX_FILE_LINES, MAX_FUNCTION_LINES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
