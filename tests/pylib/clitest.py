"""What the command-line tests share: where the fvdev under test is, running
it, and their two ways of checking. Counted checks (check, finish) end on the
"N passed, N failed" line that ctest's log shows; uncounted ones (expect,
fail) name each failure on standard error as it happens, and the test closes
on its own line (finish_failures).

A test puts this folder on sys.path (tests/pylib from the repository root)
and imports it; ctest runs the tests with FOLIVANT_BIN naming the folder of
the built tools.
"""
import atexit
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", os.path.join(ROOT, "build", "bin")), "fvdev")

passed = 0
failed = 0
failures = []


def check(name, got, want):
    global passed, failed
    if got == want:
        passed += 1
    else:
        failed += 1
        print("FAIL %s:\n  got  %r\n  want %r" % (name, got, want))


def failure(name, why):
    """Counts a failure that is no comparison, such as a step that raised."""
    global failed
    failed += 1
    print("FAIL %s: %s" % (name, why))


def fvdev(*args, stdin=None, env=None, ok=True, timeout=600):
    """fvdev run with these arguments (bytes on standard input, variables
    added to the environment); unless ok is False a failed run raises with
    fvdev's message."""
    r = subprocess.run([FVDEV, *args], input=stdin, capture_output=True, timeout=timeout,
                       env=None if env is None else {**os.environ, **env})
    if ok and r.returncode != 0:
        raise RuntimeError("fvdev %s: %s" % (" ".join(args[:4]), r.stderr.decode(errors="replace")))
    return r


_batches = threading.local()


def fvdev_batch(*args, stdin=None, ok=True, text=False):
    """fvdev run with these arguments inside one long-lived `fvdev --batch`
    process, for tests that run hundreds of operations (no process start
    each). Answers a CompletedProcess like fvdev's (str streams when text).
    Only for operations that keep no state between calls and write nothing
    to the file descriptors directly; the environment is the test's own.
    Each thread has its own process."""
    batch = getattr(_batches, "proc", None)
    if batch is None or batch.poll() is not None:
        batch = subprocess.Popen([FVDEV, "--batch"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        atexit.register(batch.kill)
        _batches.proc = batch
    if isinstance(stdin, str):
        stdin = stdin.encode()
    req = {"args": list(args)}
    if stdin is not None:
        req["stdin"] = base64.b64encode(stdin).decode()
    batch.stdin.write((json.dumps(req) + "\n").encode())
    batch.stdin.flush()
    line = batch.stdout.readline()
    if not line:
        raise RuntimeError("fvdev --batch ended during %s" % " ".join(args[:4]))
    answer = json.loads(line)
    out, err = base64.b64decode(answer["stdout"]), answer["stderr"].encode()
    if text:
        out, err = out.decode(), err.decode()
    r = subprocess.CompletedProcess([FVDEV, *args], answer["code"], out, err)
    if ok and r.returncode != 0:
        raise RuntimeError("fvdev %s: %s" % (" ".join(args[:4]), answer["stderr"]))
    return r


def fvdev_json(*args, **kw):
    """The JSON fvdev prints for these arguments."""
    return json.loads(fvdev(*args, **kw).stdout)


def frame_texts(doc):
    """The texts of an imported document's text frames, in node order: each
    frame's paragraphs joined by line feeds."""
    out = []
    for page in doc["pages"]:
        for n in page.get("nodes") or []:
            if n["type"] != "text_frame":
                continue
            story = doc["stories"][n["text_frame"]["story_ref"]]
            out.append("\n".join("".join(r["text"] for r in p["runs"]) for p in story["paragraphs"]))
    return out


def finish():
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)


def fail(msg):
    """An uncounted failure: kept in `failures` and shown at once."""
    failures.append(msg)
    print("FAIL:", msg, file=sys.stderr)


def expect(cond, msg):
    if not cond:
        fail(msg)


def finish_failures(summary="%d failure(s)", ok_line="ok"):
    """Ends an uncounted test: with failures, `summary` of their number (if
    any) on standard error and exit status 1; else `ok_line`, and 0 for a
    main() to return."""
    if failures:
        if summary:
            print(summary % len(failures), file=sys.stderr)
        sys.exit(1)
    print(ok_line)
    return 0


def scratch_dir(prefix):
    """A temporary folder removed when the test ends, whatever its outcome."""
    tmp = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, tmp, True)
    return tmp
