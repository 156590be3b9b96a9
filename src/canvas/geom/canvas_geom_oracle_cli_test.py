#!/usr/bin/python3
"""Independent checks of the geometry core through `fvdev geom`.

- num and dec texts of 100,000 seeded random doubles of all magnitudes agree
  with Python's correctly rounded format(x, '.8g') / format(x, '.8f') (the
  value behind each text, and the exact text under the shortening rules
  re-derived here from Python's digits);
- quadratic and cubic roots of seeded random polynomials with real roots
  agree with numpy.roots within 1e-9 relative;
- the documented command-line results.
"""
import os
import random
import re
import subprocess
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

import numpy

getcontext().prec = 400
FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "pylib"))
from clitest import fvdev_batch  # noqa: E402  one fvdev process for the many calls
failures = []


def fvdev(*args, stdin=None, check=True):
    r = fvdev_batch(*args, stdin=stdin, ok=False, text=True)
    if check and r.returncode != 0:
        raise SystemExit(f"fvdev {' '.join(args)} failed: {r.stderr}")
    return r


def fail(msg):
    failures.append(msg)
    if len(failures) <= 20:
        print("FAIL:", msg, file=sys.stderr)


# ---- number texts ---------------------------------------------------------------------------

def random_doubles(rng, n):
    out = []
    while len(out) < n:
        kind = rng.random()
        if kind < 0.4:
            # any finite double: random bits
            bits = rng.getrandbits(64)
            x = numpy.frombuffer(bits.to_bytes(8, "little"), dtype="<f8")[0]
            if not numpy.isfinite(x):
                continue
            out.append(float(x))
        elif kind < 0.8:
            # the magnitudes drawings use, with full mantissas
            out.append(rng.uniform(-1, 1) * 10.0 ** rng.randint(-12, 12))
        else:
            # short decimals and near-ties: where rounding decisions happen
            digits = rng.randint(1, 12)
            m = rng.randint(0, 10**digits)
            out.append(float(Decimal(m).scaleb(rng.randint(-14, 10))) * rng.choice([1, -1]))
    return out


def expected_num(x):
    """The num text from Python's correctly rounded 8 significant digits."""
    if x == 0:
        return "0"
    s = format(x, ".7e")
    neg = s.startswith("-")
    mant, exp = s.lstrip("-").split("e")
    digits = mant.replace(".", "").rstrip("0") or "0"
    n = len(digits)
    E = int(exp) + 1
    sign = "-" if neg else ""
    if n <= E:
        if E - n <= 2:
            return sign + digits + "0" * (E - n)
        return sign + digits + "e" + str(E - n)
    if E < -3 and n >= 2 and len(str(abs(E))) < len(str(abs(E - n))):
        return sign + "." + digits + "e" + str(E)
    if E >= -len(str(E - n)):
        if E <= 0:
            return sign + "." + "0" * (-E) + digits
        return sign + digits[:E] + "." + digits[E:]
    return sign + digits + "e" + str(E - n)


def expected_dec_value(x):
    """The value behind the dec text: 8 decimals, then at most 8 significant digits."""
    d = Decimal(format(x, ".8f"))
    if d == 0:
        return Decimal(0)
    int_digits = len(str(int(abs(d)))) if abs(d) >= 1 else 0
    if int_digits <= 8:
        # Round the 8-decimal text half up to 8 significant digits (values
        # below 1 keep their 8 decimals).
        q = max(Decimal(1).scaleb(d.adjusted() - 7), Decimal("1e-8"))
        d = d.quantize(q, rounding=ROUND_HALF_UP)
    return d


NUM_FORM = re.compile(r"^-?(?:[1-9]\d*|\d*\.\d*[1-9])(?:e-?[1-9]\d*)?$|^0$")
DEC_FORM = re.compile(r"^-?(?:[1-9]\d*(?:\.\d*[1-9])?|\.\d*[1-9]|[1-9]\d*\.0)$|^0$")


def check_number_texts():
    rng = random.Random(20261214)
    values = random_doubles(rng, 100_000)
    text = "".join(repr(v) + "\n" for v in values)
    nums = fvdev("geom", "num", stdin=text).stdout.split("\n")[:-1]
    decs = fvdev("geom", "dec", stdin=text).stdout.split("\n")[:-1]
    if len(nums) != len(values) or len(decs) != len(values):
        fail(f"expected {len(values)} lines, got {len(nums)} num and {len(decs)} dec")
        return
    for x, n, d in zip(values, nums, decs):
        if Decimal(n) != Decimal(format(x, ".8g")):
            fail(f"num {x!r}: {n} is not the value of {format(x, '.8g')}")
        want = expected_num(x)
        if n != want:
            fail(f"num {x!r}: got {n}, want {want}")
        if not NUM_FORM.match(n):
            fail(f"num {x!r}: malformed text {n}")
        if Decimal(d) != expected_dec_value(x):
            fail(f"dec {x!r}: {d} is not {expected_dec_value(x)}")
        if not DEC_FORM.match(d):
            fail(f"dec {x!r}: malformed text {d}")
        if ("." not in d) and abs(x) > 2147483647 and d != "0":
            fail(f"dec {x!r}: large whole number {d} lacks .0")


# ---- root solvers -------------------------------------------------------------------------------

def separated(rng, k):
    while True:
        roots = sorted(rng.uniform(-10, 10) for _ in range(k))
        if all(b - a > 0.5 for a, b in zip(roots, roots[1:])) and all(abs(r) > 0.1 for r in roots):
            return roots


def check_roots():
    rng = random.Random(7)
    quads, cubics = [], []
    for _ in range(2000):
        a = rng.uniform(0.5, 5) * rng.choice([1, -1])
        quads.append(numpy.poly(separated(rng, 2)) * a)
        cubics.append(numpy.poly(separated(rng, 3)) * a)
    for name, polys in (("quad", quads), ("cubic", cubics)):
        text = "".join(" ".join(repr(float(c)) for c in p) + "\n" for p in polys)
        lines = fvdev("geom", name, stdin=text).stdout.split("\n")[:-1]
        for p, line in zip(polys, lines):
            got = sorted(float(v) for v in line.split() if v != "NaN")
            want = sorted(float(r.real) for r in numpy.roots(p))
            if len(got) != len(want):
                fail(f"{name} {list(p)}: got {line}, numpy {want}")
                continue
            for g, w in zip(got, want):
                if abs(g - w) > 1e-9 * max(1.0, abs(w)):
                    fail(f"{name} {list(p)}: root {g} vs numpy {w}")


# ---- documented command-line results ---------------------------------------------------------------

def check_cli():
    cases = [
        (["num", "0.5", "-0", "1e6", "123.456789012", "0.001", "0.0001", "1e21", "1.2345678e-10", "15000"],
         ".5\n0\n1e6\n123.45679\n.001\n1e-4\n1e21\n.12345678e-9\n15e3\n"),
        (["dec", "0.5", "-0.000000001", "12345.678912", "99.9999996", "2", "3e9", "-3e9", "1.234567849"],
         ".5\n0\n12345.679\n100\n2\n3000000000.0\n-3000000000.0\n1.2345679\n"),
        (["quad", "1", "-3", "2"], "1 2\n"),
        (["quad", "1", "2", "1"], "-1 NaN\n"),
        (["quad", "0", "0", "0"], "0 NaN\n"),
        (["quad", "2", "-4", "0"], "0 2\n"),
        (["cubic", "1", "0", "0", "-8"], "2 NaN NaN\n"),
        (["matrix", "translate", "10", "0", "rotate", "90", "apply", "1", "0"], "10 1\n"),
        (["matrix", "rotate-about", "180", "5", "5", "apply", "0", "0"], "10 10\n"),
        (["matrix", "scale", "2", "3", "decompose"], "0 0 90 3 2 -90\n"),
        (["matrix", "svg", "100"], "translate(0,100)\n"),
        (["matrix", "translate", "10", "20", "svg", "100"], "translate(10,80)\n"),
        (["matrix", "rotate", "30", "svg", "0"], "rotate(-30)\n"),
        (["arc-center", "0", "0", "5", "5", "0", "0", "1", "10", "0"], "5 0 3.1415927 6.2831853\n"),
        (["arc-center", "0", "0", "10", "10", "0", "0", "1", "10", "0"], "5 8.660254 4.1887902 5.2359878\n"),
        (["build", "LineTo 0 0"], "[]\n"),
        (["build", "MoveTo 0 0", "LineTo 1 0", "LineTo 2 0", "LineTo 3 0"], "[1,0,0,1,2,3,0,2]\n"),
        (["build", "ArcTo 1 2 0 false true 0.5 0"], "[1,0,0,1,16,2,1,1.5707963267948966,2,0.5,0,16]\n"),
        (["build", "MoveTo 0 0", "LineTo 1 0", "LineTo 1 1", "LineTo 0 0", "Close"],
         "[1,0,0,1,2,1,0,2,2,1,1,2,32,0,0,32]\n"),
    ]
    for args, want in cases:
        got = fvdev("geom", *args).stdout
        if got != want:
            fail(f"fvdev geom {' '.join(args)}: got {got!r}, want {want!r}")
    for args in (["matrix", "scale", "0", "1", "inverse"], ["matrix", "scale", "1e-11", "1e-11", "inverse"]):
        r = fvdev("geom", *args, check=False)
        if r.returncode != 1 or r.stderr != "determinant of affine transformation matrix is zero\n":
            fail(f"fvdev geom {' '.join(args)}: exit {r.returncode}, stderr {r.stderr!r}")
    full = fvdev("geom", "build", "Arc 1 1 0 0 360").stdout
    values = [float(v) for v in full.strip("[]\n").split(",")]
    if len(values) != 4 + 8 + 8 or values[4] != 16 or values[12] != 16:
        fail(f"build Arc 1 1 0 0 360: {full!r} is not two ArcTo segments")

    # Serialised form: round trip, truncation and an altered command value.
    import struct
    import tempfile
    calls = ["MoveTo 0 0", "QuadTo 1 1 2 0", "ArcTo 2 1 30 true false 5 5", "Close"]
    blob = subprocess.run([FVDEV, "geom", "to-bytes", *calls], capture_output=True, check=True).stdout
    with tempfile.TemporaryDirectory() as tmp:
        def decode(data):
            path = os.path.join(tmp, "p.bin")
            with open(path, "wb") as f:
                f.write(data)
            return fvdev("geom", "from-bytes", path, check=False)
        ok = decode(blob)
        if ok.returncode != 0 or ok.stdout != fvdev("geom", "build", *calls).stdout:
            fail(f"from-bytes round trip: {ok.stdout!r} {ok.stderr!r}")
        altered = bytearray(blob)
        altered[16 + 8 * 4:16 + 8 * 5] = struct.pack("<d", 3.0)
        for name, data in (("truncated", blob[:-1]), ("altered", bytes(altered))):
            r = decode(data)
            if r.returncode != 1 or not r.stderr.startswith("decode path: "):
                fail(f"from-bytes {name}: exit {r.returncode}, stderr {r.stderr!r}")


check_cli()
check_number_texts()
check_roots()
if failures:
    print(f"{len(failures)} failures", file=sys.stderr)
    sys.exit(1)
print("geometry oracle checks passed")
