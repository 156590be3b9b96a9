#!/usr/bin/env python3
"""The layering check on small trees: a clean tree passes, and each kind of
break is reported with the file and the rule it breaks."""

import os
import shutil
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layering_check.py")

TABLE_HEAD = "| folder | what it does | depends on | fvdev area | tests |\n|---|---|---|---|---|\n"


def tree(files):
    root = tempfile.mkdtemp(prefix="layering_check_test.")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)
    return root


def base_tree():
    """Module b over module a; c is used by b's tests only."""
    return {
        "ARCHITECTURE.md": TABLE_HEAD
        + "| `a` | bottom | (zlib) | — | — |\n| `c` | test help | — | — | — |\n| `b` | top | a | — | — |\n",
        "src/a/CMakeLists.txt": "folivant_module(a\n  SOURCES a.cpp\n)\n",
        "src/a/a.h": "#pragma once\n",
        "src/a/internal/hidden.h": "#pragma once\n",
        "src/a/a_p.h": "#pragma once\n",
        "src/c/CMakeLists.txt": "folivant_module(c SOURCES c.cpp)\n",
        "src/c/c.h": "#pragma once\n",
        "src/b/CMakeLists.txt": "folivant_module(b\n  SOURCES b.cpp\n  PRIVATE_DEPS\n    folivant_a\n"
        "  TESTS b_test.cpp\n  TEST_DEPS folivant_c\n)\n",
        "src/b/b.h": "#pragma once\n#include <vector>\n",
        "src/b/b.cpp": '#include "b/b.h"\n#include "a/a.h"\n',
        "src/b/b_test.cpp": '#include "c/c.h"\n#include "missing/generated.h"\n',
        # Programs outside src/: a tool over b, a fuzz entry of a (which may
        # reach a's *_p.h), a benchmark of b.
        "tools/t/CMakeLists.txt": "file(GLOB T_SOURCES *.cpp)\nadd_executable(t ${T_SOURCES})\n"
        "target_link_libraries(t PRIVATE\n  folivant_b # the tool's module\n)\n",
        "tools/t/main.cpp": '#include "t.h"\n#include <b/b.h>\n#include <vector>\n',
        "tools/t/t.h": '#pragma once\n#include "b/b.h"\n',
        "fuzz/CMakeLists.txt": "function(folivant_fuzz name)\n  target_link_libraries(${exe} PRIVATE ${F_DEPS})\n"
        "endfunction()\nfolivant_fuzz(a DEPS folivant_a)\n",
        "fuzz/fuzz_a.cpp": '#include "fuzz/fuzz_support.h"\n#include "a/a.h"\n#include "a/a_p.h"\n',
        "fuzz/fuzz_support.h": "#pragma once\n",
        "bench/CMakeLists.txt": "folivant_bench(bench_b SOURCES b_bench.cpp DEPS folivant_b)\n",
        "bench/b_bench.cpp": '#include "b/b.h"\n',
    }


def run(files):
    root = tree(files)
    try:
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    finally:
        shutil.rmtree(root)
    return p.returncode, p.stdout


def with_changes(changes):
    files = base_tree()
    files.update(changes)
    return files


# The script a generated table names: it exists and names what it writes.
GENERATOR = '"""Writes src/a/table.inc."""\n'


def lines_of(n):
    """A source file of exactly N lines."""
    return "".join("int v%d = %d;\n" % (i, i) for i in range(n))


def function_of(n, head="int probe() {", filler="  x += 1;"):
    """A file holding one function of exactly N lines, from its name to its
    closing brace, after one whose braces a blind reader miscounts (then the
    first swallows the second): a digit separator that is no character
    literal, and a raw string, a character literal and comments that hold
    an opening brace."""
    tricky = ("long tricky() {\n  {\n    long big = 1'000; }\n  const char* raw = R\"x(\n { \" )\n)x\";\n"
              "  char open = '{';  // {\n  /* { */\n  return raw[0] + open;\n}\n")
    return tricky + head + "\n" + "".join(filler + "\n" for _ in range(n - 2)) + "}\n"


CASES = [
    # (name, files, expected exit code, text every finding list must hold)
    ("clean tree", base_tree(), 0, "every include across modules declared"),
    ("undeclared include", with_changes({"src/b/CMakeLists.txt": "folivant_module(b SOURCES b.cpp TESTS b_test.cpp TEST_DEPS folivant_c)\n"}),
     1, "src/b/b.cpp:2: b includes a/a.h but does not declare folivant_a"),
    ("test-only dependency used by the library", with_changes({"src/b/b.cpp": '#include "c/c.h"\n'}),
     1, "src/b/b.cpp:1: b includes c/c.h but does not declare folivant_c"),
    ("private header of another module", with_changes({"src/b/b.cpp": '#include "a/a.h"\n#include "a/internal/hidden.h"\n'}),
     1, "a/internal/hidden.h, which is not a public header of a"),
    ("module-private header of another module", with_changes({"src/b/b.cpp": '#include "a/a.h"\n#include "a/a_p.h"\n'}),
     1, "a/a_p.h, which is not a public header of a"),
    ("public header passes on a private dependency", with_changes({"src/b/b.h": '#pragma once\n#include "a/a.h"\n'}),
     1, "the public header of b includes a/a.h, so folivant_a is linked PUBLIC"),
    ("public link no header needs", with_changes({"src/b/CMakeLists.txt": "folivant_module(b SOURCES b.cpp DEPS folivant_a TESTS b_test.cpp TEST_DEPS folivant_c)\n"}),
     1, "b links folivant_a PUBLIC, but none of its public headers includes it"),
    ("table row above its dependency", with_changes({"ARCHITECTURE.md": TABLE_HEAD
     + "| `b` | top | a | — | — |\n| `a` | bottom | — | — | — |\n| `c` | help | — | — | — |\n"}),
     1, "b depends on a, whose row (line 4) is not above it"),
    ("table row misses a dependency", with_changes({"ARCHITECTURE.md": TABLE_HEAD
     + "| `a` | bottom | — | — | — |\n| `c` | help | — | — | — |\n| `b` | top | (zlib) | — | — |\n"}),
     1, "the row of b does not name its dependency a"),
    ("table names an undeclared dependency", with_changes({"ARCHITECTURE.md": TABLE_HEAD
     + "| `a` | bottom | — | — | — |\n| `c` | help | — | — | — |\n| `b` | top | a c | — | — |\n"}),
     1, "the row of b names c, which is not a declared dependency"),
    ("a module over the PDF service includes a PDF library", {
        "ARCHITECTURE.md": TABLE_HEAD + "| `pdf/output` | writer | — | — | — |\n"
        "| `pdf/service` | door | pdf_output | — | — |\n| `b` | top | pdf_service pdf_output | — | — |\n",
        "src/pdf/output/CMakeLists.txt": "folivant_module(pdf_output SOURCES w.cpp)\n",
        "src/pdf/output/w.h": "#pragma once\n",
        "src/pdf/service/CMakeLists.txt": "folivant_module(pdf_service SOURCES s.cpp DEPS folivant_pdf_output)\n",
        "src/pdf/service/s.h": '#pragma once\n#include "pdf/output/w.h"\n',
        "src/b/CMakeLists.txt": "folivant_module(b SOURCES b.cpp PRIVATE_DEPS folivant_pdf_service folivant_pdf_output)\n",
        "src/b/b.cpp": '#include "pdf/service/s.h"\n#include "pdf/output/w.h"\n',
    }, 1, "src/b/b.cpp:2: b includes pdf/output/w.h; a module over pdf/service reaches the PDF libraries through it"),
    # Includes count however they are spelled: beside the file, by a path
    # up and across, or in angle brackets on the include path.
    ("relative include of an undeclared module", with_changes({"src/c/c.cpp": '#include "../a/a.h"\n'}),
     1, "src/c/c.cpp:1: c includes ../a/a.h (a/a.h) but does not declare folivant_a"),
    ("angle-bracket include of an undeclared module", with_changes({"src/c/c.cpp": "#include <a/a.h>\n"}),
     1, "src/c/c.cpp:1: c includes a/a.h but does not declare folivant_a"),
    ("angle-bracket include of another module's internals",
     with_changes({"src/b/b.cpp": '#include "a/a.h"\n#include <a/internal/hidden.h>\n'}),
     1, "src/b/b.cpp:2: b includes a/internal/hidden.h, which is not a public header of a"),
    ("relative include of another module's internals",
     with_changes({"src/b/b.cpp": '#include "../a/internal/hidden.h"\n#include "a/a.h"\n'}),
     1, "b includes ../a/internal/hidden.h (a/internal/hidden.h), which is not a public header of a"),
    ("relative include inside the module", with_changes({"src/a/a.cpp": '#include "internal/hidden.h"\n#include "a_p.h"\n'}),
     0, "every include across modules declared"),
    ("module includes a tool's header by a path up and out of src",
     with_changes({"src/b/b.cpp": '#include "b/b.h"\n#include "a/a.h"\n#include "../../tools/t/t.h"\n'}),
     1, "src/b/b.cpp:3: b includes ../../tools/t/t.h (tools/t/t.h), a file of the programs in tools/"),
    ("module includes a fuzz header through the include path and up",
     with_changes({"src/c/c.cpp": '#include <a/../../fuzz/fuzz_support.h>\n'}),
     1, "src/c/c.cpp:1: c includes a/../../fuzz/fuzz_support.h (fuzz/fuzz_support.h), a file of the programs in fuzz/"),
    ("tool includes a module it does not link", with_changes({"tools/t/main.cpp": '#include "b/b.h"\n#include "c/c.h"\n'}),
     1, "tools/t/main.cpp:2: tools/t includes c/c.h but does not link folivant_c in tools/t/CMakeLists.txt"),
    ("tool header includes a module its folder does not link", with_changes({"tools/t/t.h": "#include <a/a.h>\n"}),
     1, "tools/t/t.h:1: tools/t includes a/a.h but does not link folivant_a"),
    ("tool includes another module's internals",
     with_changes({"tools/t/CMakeLists.txt": "add_executable(t main.cpp)\ntarget_link_libraries(t PRIVATE folivant_a)\n",
                   "tools/t/main.cpp": '#include "a/a_p.h"\n'}),
     1, "tools/t/main.cpp:1: tools/t includes a/a_p.h, which is not a public header of a"),
    ("fuzz entry includes a module it does not link", with_changes({"fuzz/fuzz_a.cpp": '#include "a/a.h"\n#include "b/b.h"\n'}),
     1, "fuzz/fuzz_a.cpp:2: fuzz includes b/b.h but does not link folivant_b in fuzz/CMakeLists.txt"),
    ("fuzz entry reaches an internal folder", with_changes({"fuzz/fuzz_a.cpp": '#include "src/a/internal/hidden.h"\n'}),
     1, "fuzz includes src/a/internal/hidden.h (a/internal/hidden.h), which is not a public header of a"),
    ("benchmark includes a module it does not link", with_changes({"bench/b_bench.cpp": "#include <a/a.h>\n"}),
     1, "bench/b_bench.cpp:1: bench includes a/a.h but does not link folivant_a in bench/CMakeLists.txt"),
    ("module without a row", with_changes({"ARCHITECTURE.md": TABLE_HEAD
     + "| `a` | bottom | — | — | — |\n| `b` | top | a | — | — |\n"}),
     1, "the module table has no row for src/c"),
    # Sizes: a file up to 1,000 lines and a function up to 150 pass; one
    # line more fails. Tests and generated tables are left out.
    ("file of 1,000 lines", with_changes({"src/a/a.cpp": lines_of(1000)}), 0, "no file over 1000 lines"),
    ("file of 1,001 lines", with_changes({"src/a/a.cpp": lines_of(1001)}),
     1, "src/a/a.cpp: 1001 lines, over the 1000 a source file may have"),
    ("header of 1,001 lines", with_changes({"src/a/a.h": lines_of(1001)}), 1, "src/a/a.h: 1001 lines"),
    ("test file of 1,001 lines", with_changes({"src/b/b_test.cpp": lines_of(1001)}), 0, "no file over 1000 lines"),
    ("generated table of 1,001 lines", with_changes({"src/a/table.inc": "// Generated by scripts/t.py; do not edit.\n"
                                                     + lines_of(1000), "scripts/t.py": GENERATOR}),
     0, "no file over 1000 lines"),
    ("function of 150 lines", with_changes({"src/a/a.cpp": function_of(150)}), 0, "no function over 150"),
    ("function of 151 lines", with_changes({"src/a/a.cpp": function_of(151)}),
     1, "src/a/a.cpp:11: probe is 151 lines, over the 150 a function may have"),
    ("member function of 151 lines in a namespace and a class",
     with_changes({"src/a/a.h": "#pragma once\nnamespace a::in {\nstruct S : Base<int> {\n public:\n"
                   + function_of(151, head="  S(int v) : a_(v), b_{v} {").replace("\n", "\n  ") + "\n};\n}\n"}),
     1, "src/a/a.h:15: S is 151 lines"),
    ("a lambda counts as lines of its function",
     with_changes({"src/a/a.cpp": function_of(151, filler="  auto f = [&](int y) -> int { return y; };")}),
     1, "src/a/a.cpp:11: probe is 151 lines"),
    ("table built by a lambda of 151 lines", with_changes({"src/a/a.cpp": function_of(151, head="const auto kTable = [] {")}),
     1, "src/a/a.cpp:11: lambda is 151 lines"),
    ("qualified function returning a std::function", with_changes({"src/a/a.cpp": function_of(
        151, head="std::function<void(int)> Walk::run() const noexcept {")}),
     1, "src/a/a.cpp:11: Walk::run is 151 lines"),
    ("initializer of 151 lines is no function", with_changes({"src/a/a.cpp": "const int kTable[] = {\n"
                                                              + "  1,\n" * 149 + "};\n"}), 0, "no function over 150"),
    ("test function of 151 lines", with_changes({"src/b/b_test.cpp": function_of(151)}), 0, "no function over 150"),
    ("test helper of 151-line function only tests include",
     with_changes({"src/b/b_test_util.h": function_of(151), "src/b/b_test.cpp": '#include "b/b_test_util.h"\n'}),
     0, "no function over 150"),
] + [
    # Each construct that compiles and once hid a body from the count: the
    # check reads through it and fails.
    ("lambda in a file-scope table", with_changes({"src/a/a.cpp": function_of(
        151, head='struct Op { const char* name; int (*run)(int); };\nconst Op kOps[] = {\n    {"q", [](int x) {',
        filler="  x += 1;") + "},\n};\n"}),
     1, "src/a/a.cpp:13: lambda is 151 lines"),
    ("class template with a default argument", with_changes({"src/a/a.h": "#pragma once\n" + function_of(
        151, head="template <class T, class Eq = std::equal_to<T>>\nclass Tally {\n public:\n  int probe() {") + "};\n"}),
     1, "src/a/a.h:15: probe is 151 lines"),
    ("braced list in a constructor's initializer", with_changes({"src/a/a.cpp": function_of(
        151, head="S::S() : v_({1, 2}), w_(Make{3}) {")}),
     1, "src/a/a.cpp:11: S::S is 151 lines"),
    ("lambda in a constructor's initializer", with_changes({"src/a/a.cpp": function_of(
        151, head="S::S() : run_([this] { return 1; }) {")}),
     1, "src/a/a.cpp:11: S::S is 151 lines"),
    ("body passed to a macro", with_changes({"src/a/a.cpp": function_of(
        151, head="REGISTER_OPERATOR(probe, {") + ")\n"}),
     1, "src/a/a.cpp:11: REGISTER_OPERATOR is 151 lines"),
    ("function in a multi-line #define", with_changes({"src/a/a.cpp": function_of(
        151, head="#define DEFINE_PROBE(name) \\\n  int name() { \\", filler="    x += 1; \\")}),
     1, "src/a/a.cpp:12: name is 151 lines"),
    # Braces both branches repeat are read once, each branch in turn: the
    # function runs from line 11 to the last brace of the branch kept.
    ("} in both #if branches, the long body in the second", with_changes({"src/a/a.cpp": function_of(2).replace(
        "int probe() {\n}\n", "int probe() {\n#if defined(SHORT)\n}\n#else\n" + "  x += 1;\n" * 146 + "}\n#endif\n")}),
     1, "src/a/a.cpp:11: probe is 151 lines"),
    ("} in both #if branches, the long body in the first", with_changes({"src/a/a.cpp": function_of(2).replace(
        "int probe() {\n}\n", "int probe() {\n#if defined(LONG)\n" + "  x += 1;\n" * 148 + "}\n#else\n}\n#endif\n")}),
     1, "src/a/a.cpp:11: probe is 153 lines"),
    ("hand-written file that claims to be generated by no script",
     with_changes({"src/a/table.inc": "// Generated by scripts/none.py; do not edit.\n" + lines_of(1000)}),
     1, "src/a/table.inc: 1001 lines"),
    ("hand-written file that claims a script which does not write it",
     with_changes({"src/a/other.inc": "// Generated by scripts/t.py; do not edit.\n" + lines_of(1000),
                   "scripts/t.py": GENERATOR}),
     1, "src/a/other.inc: 1001 lines"),
    ("production file named like a test helper", with_changes({"src/a/cache_test_table.cpp": function_of(151)}),
     1, "src/a/cache_test_table.cpp:11: probe is 151 lines"),
    ("test-named header a module's own code includes",
     with_changes({"src/a/a_test_util.h": function_of(151), "src/a/a.cpp": '#include "a/a_test_util.h"\n'}),
     1, "src/a/a_test_util.h:11: probe is 151 lines"),
] + [
    ("%s file" % suffix, with_changes({"src/a/probe" + suffix: function_of(151)}),
     1, "src/a/probe%s:11: probe is 151 lines" % suffix)
    for suffix in (".ipp", ".tcc", ".c")
] + [
    ("digraph braces", with_changes({"src/a/a.cpp": function_of(151, head="int probe() <%").replace("\n}\n", "\n%>\n")}),
     1, "src/a/a.cpp:11: probe is 151 lines"),
]


def ctags_cases():
    """The cross-check against ctags: a function ctags reads as 151 lines
    fails where the check measured it shorter (or not at all), and passes
    where the check's span holds it."""
    sys.path.insert(0, os.path.dirname(CHECK))
    import layering_check
    root = tree({"src/a/a.cpp": function_of(151)})
    src = os.path.join(root, "src")
    try:
        for name, measured, want in [
            ("ctags sees a longer function than the check", [(11, 20, "probe")],
             "src/a/a.cpp:11: ctags reads probe as 151 lines (to line 161), the check as 10"),
            ("ctags sees a function the check did not", [], "src/a/a.cpp:11: ctags reads probe as 151 lines"),
            ("the check's span holds ctags' function", [(11, 161, "probe")], None),
        ]:
            found = layering_check.ctags_findings(src, {"a/a.cpp": measured})
            ok = (want is None and not found) or (want is not None and any(want in f for f in found))
            yield name, ok, found
    finally:
        shutil.rmtree(root)


def main():
    failed = 0
    for name, ok, found in ctags_cases():
        if ok:
            print("ok   %s" % name)
        else:
            failed += 1
            print("FAIL %s: %s" % (name, found))
    for name, files, want_rc, want_text in CASES:
        rc, out = run(files)
        if rc != want_rc or want_text not in out:
            failed += 1
            print("FAIL %s: exit %d (want %d), output:\n%s" % (name, rc, want_rc, out))
        else:
            print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
