#!/usr/bin/python3
"""Cross-checks `fvdev base float` and `fvdev base json-number` against
Python's own shortest float digits (repr) laid out by Go's rules, over many
seeded random doubles. Independent of the C++ digit generation."""
import math
import os
import random
import struct
import subprocess
import sys
from decimal import Decimal

FVDEV = os.path.join(os.environ.get("FOLIVANT_BIN", "build/bin"), "fvdev")


def digits_of(x):
    """Shortest digits and decimal point position: |x| = 0.d1d2... * 10**dp."""
    _, digits, exp = Decimal(repr(abs(x))).as_tuple()
    d = "".join(map(str, digits))
    if d.strip("0") == "":
        return "", 0
    dp = len(d) + exp  # Decimal never keeps leading zeros
    return d.rstrip("0"), dp


def fmt_e(neg, d, dp, prec):
    out = "-" if neg else ""
    out += d[0] if d else "0"
    if prec > 0:
        out += "." + (d[1:prec + 1]).ljust(prec, "0")
    exp = dp - 1 if d else 0
    return out + "e" + ("-" if exp < 0 else "+") + str(abs(exp)).rjust(2, "0")


def fmt_f(neg, d, dp, prec):
    out = "-" if neg else ""
    out += d[:dp].ljust(dp, "0") if dp > 0 else "0"
    if prec > 0:
        out += "." + "".join(d[j] if 0 <= j < len(d) else "0" for j in range(dp, dp + prec))
    return out


def go_v(x):
    """fmt's %v: shortest digits, exponent form when the exponent is < -4 or >= 6."""
    neg = math.copysign(1, x) < 0
    d, dp = digits_of(x)
    if d and (dp - 1 < -4 or dp - 1 >= 6):
        return fmt_e(neg, d, dp, len(d) - 1)
    return fmt_f(neg, d, dp, max(len(d) - dp, 0))


def go_json(x):
    """encoding/json: 'f' unless |x| < 1e-6 or >= 1e21; "e-07" shortened to "e-7"."""
    neg = math.copysign(1, x) < 0
    d, dp = digits_of(x)
    a = abs(x)
    if a != 0 and (a < 1e-6 or a >= 1e21):
        s = fmt_e(neg, d, dp, max(len(d) - 1, 0))
        if len(s) >= 4 and s[-4] == "e" and s[-3] == "-" and s[-2] == "0":
            s = s[:-2] + s[-1]
        return s
    return fmt_f(neg, d, dp, max(len(d) - dp, 0))


def values(n):
    rng = random.Random(7151)
    out = [0.0, -0.0, 1.0, 1500000.0, 123456.0, 0.0001, 0.00001, 1e21, 1e-7, 5e-324,
           1.7976931348623157e308, 2.2250738585072014e-308, 0.1 + 0.2, 1e23, 999999.9999999999]
    while len(out) < n:
        kind = rng.randrange(3)
        if kind == 0:
            x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if math.isnan(x) or math.isinf(x):
                continue
        elif kind == 1:
            x = rng.randrange(10 ** rng.randrange(1, 18)) * 10.0 ** rng.randrange(-30, 30)
        else:
            x = float(f"{rng.randrange(1, 10**6)}e{rng.randrange(-12, 25)}")
        out.append(x)
    return out


def run(op, lines):
    p = subprocess.run([FVDEV, "base", op], input="\n".join(lines) + "\n", capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"fvdev base {op} failed: {p.stderr}")
    return p.stdout.split("\n")[:-1]


def main():
    xs = values(40000)
    lines = [repr(x) for x in xs]
    bad = 0
    for op, want_fn in (("float", go_v), ("json-number", go_json)):
        got = run(op, lines)
        if len(got) != len(xs):
            sys.exit(f"{op}: {len(got)} results for {len(xs)} inputs")
        for x, g in zip(xs, got):
            want = want_fn(x)
            if g != want or float(g) != x:
                bad += 1
                if bad <= 20:
                    print(f"{op} {x!r}: got {g!r}, want {want!r}")
    if bad:
        sys.exit(f"{bad} mismatches")
    print(f"ok: {len(xs)} values, two forms")


if __name__ == "__main__":
    main()
