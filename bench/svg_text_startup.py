#!/usr/bin/env python3
"""The cost of the first text in a drawing: `fvdev svg raster` of a one-line
text drawing beside the same drawing without the text, CPU time (user +
system) medians of repeated runs, with the font index's cache cold (a fresh
cache folder each run) and warm (one folder kept).

    python3 bench/svg_text_startup.py [BUILD_DIR] [--runs N]

Prints the medians, the differences text minus no text (the target: at most
0.2 s each), the number of font files installed and the load average.
"""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile

TEXT = ('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40"><rect width="200" height="40" fill="#eee"/>'
        '<text x="10" y="28" font-family="DejaVu Sans" font-size="20">Hello world</text></svg>')
PLAIN = ('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40">'
         '<rect width="200" height="40" fill="#eee"/></svg>')


def cpu(cmd, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--runs", type=int, default=10)
    a = ap.parse_args()
    fvdev = os.path.join(a.build, "bin", "fvdev")
    fonts = sum(len(f) for _, _, f in os.walk("/usr/share/fonts"))
    load_before = " ".join("%.2f" % x for x in os.getloadavg())
    with tempfile.TemporaryDirectory() as tmp:
        docs = {}
        for name, text in (("text", TEXT), ("plain", PLAIN)):
            docs[name] = os.path.join(tmp, name + ".svg")
            with open(docs[name], "w") as f:
                f.write(text)
        out = os.path.join(tmp, "out.png")
        warm = dict(os.environ, XDG_CACHE_HOME=os.path.join(tmp, "warm"))
        cpu([fvdev, "svg", "raster", docs["text"], "96", out], warm)  # fills the warm cache
        times = {k: [] for k in ("plain", "text cold", "text warm")}
        for i in range(a.runs):
            cold = dict(os.environ, XDG_CACHE_HOME=os.path.join(tmp, "cold%d" % i))
            times["plain"].append(cpu([fvdev, "svg", "raster", docs["plain"], "96", out], warm))
            times["text cold"].append(cpu([fvdev, "svg", "raster", docs["text"], "96", out], cold))
            times["text warm"].append(cpu([fvdev, "svg", "raster", docs["text"], "96", out], warm))
    med = {k: statistics.median(v) for k, v in times.items()}
    for k, v in med.items():
        print("%-10s %.3f s CPU" % (k, v))
    print("text cost: cold %+.3f s, warm %+.3f s (target <= 0.2 s)" % (med["text cold"] - med["plain"],
                                                                      med["text warm"] - med["plain"]))
    print("%d files under /usr/share/fonts; load %s -> %s" % (
        fonts, load_before, " ".join("%.2f" % x for x in os.getloadavg())))


if __name__ == "__main__":
    main()
