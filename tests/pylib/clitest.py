"""What the counted command-line tests share: where the fvdev under test is,
running it, counted checks and the closing "N passed, N failed" line that
ctest's log shows.

A test puts this folder on sys.path (tests/pylib from the repository root)
and imports it; ctest runs the tests with FOLIVANT_BIN naming the folder of
the built tools.
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", os.path.join(ROOT, "build", "bin")), "fvdev")

passed = 0
failed = 0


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


def fvdev_json(*args, **kw):
    """The JSON fvdev prints for these arguments."""
    return json.loads(fvdev(*args, **kw).stdout)


def finish():
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
