#!/usr/bin/env python3
"""The cost of the first text in a drawing: `fvdev svg raster` of a one-line
text drawing beside the same drawing without the text, CPU time (user +
system) medians of repeated runs, with the font index's cache cold (a fresh
cache folder each run) and warm (one folder kept).

    python3 bench/svg_text_startup.py [BUILD_DIR] [--runs N] [--links N] [--drop-pages]

--links N makes a font folder of N symbolic links to the installed TrueType
and OpenType files (50 to a subfolder) and passes it as XDG_DATA_HOME, to
stand in for a machine with many fonts; the links share the installed files'
pages, so the operating system's file cache is warm for them.

--drop-pages asks the kernel to drop the font files' pages from its file
cache (posix_fadvise DONTNEED, those files only) before each cold run, so the
cold runs also read the fonts from disk; their wall times are printed too.

Prints the medians, the differences text minus no text (the target: at most
0.2 s each), the number of font files under the font folders and the load
average.

--fallback compares instead the first text needing a fallback face ("Hello
中文" in DejaVu Sans, its ideographs drawn by the face the font index names)
with a Latin text ("Hello world"), cold and warm, CPU time and peak memory
(maximum resident set) of each run: the target is at most 0.1 s CPU and
20 MB more for the fallback text.
"""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile
import time

FONT_EXTENSIONS = (".ttf", ".otf", ".ttc", ".otc", ".woff", ".woff2")


def font_dirs(env):
    home = env.get("HOME", "")
    data = env.get("XDG_DATA_HOME") or os.path.join(home, ".local", "share")
    return ["/usr/share/fonts", "/usr/local/share/fonts", os.path.join(data, "fonts"), os.path.join(home, ".fonts")]


def count_fonts(env):
    return sum(1 for d in font_dirs(env) for _, _, files in os.walk(d) for f in files
               if f.lower().endswith(FONT_EXTENSIONS))


def make_links(root, n):
    installed = sorted(os.path.join(r, f) for d in ("/usr/share/fonts", "/usr/local/share/fonts")
                       for r, _, files in os.walk(d) for f in files
                       if f.lower().endswith((".ttf", ".otf", ".ttc", ".otc")))
    for i in range(n):
        sub = os.path.join(root, "fonts", "d%03d" % (i // 50))
        os.makedirs(sub, exist_ok=True)
        target = installed[i % len(installed)]
        os.symlink(target, os.path.join(sub, "c%05d-%s" % (i, os.path.basename(target))))

TEXT = ('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40"><rect width="200" height="40" fill="#eee"/>'
        '<text x="10" y="28" font-family="DejaVu Sans" font-size="20">Hello world</text></svg>')
FALLBACK = TEXT.replace("Hello world", "Hello 中文")
PLAIN = ('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40">'
         '<rect width="200" height="40" fill="#eee"/></svg>')


def drop_pages(env):
    for d in font_dirs(env):
        for r, _, files in os.walk(d):
            for f in files:
                try:
                    fd = os.open(os.path.join(r, f), os.O_RDONLY)
                except OSError:
                    continue
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                os.close(fd)


WALL = {}
RSS = {}


def cpu(cmd, env, label=None):
    start = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise subprocess.CalledProcessError(p.returncode, cmd)
    if label:
        WALL.setdefault(label, []).append(time.monotonic() - start)
        RSS.setdefault(label, []).append(ru.ru_maxrss)
    return ru.ru_utime + ru.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default="build")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--links", type=int, default=0)
    ap.add_argument("--drop-pages", action="store_true")
    ap.add_argument("--fallback", action="store_true")
    a = ap.parse_args()
    fvdev = os.path.join(a.build, "bin", "fvdev")
    load_before = " ".join("%.2f" % x for x in os.getloadavg())
    with tempfile.TemporaryDirectory() as tmp:
        base = dict(os.environ)
        if a.links:
            base["XDG_DATA_HOME"] = os.path.join(tmp, "data")
            make_links(base["XDG_DATA_HOME"], a.links)
            time.sleep(2.5)  # folders changed moments ago are listed again each time
        fonts = count_fonts(base)
        docs = {}
        texts = (("text", FALLBACK), ("plain", TEXT)) if a.fallback else (("text", TEXT), ("plain", PLAIN))
        for name, text in texts:
            docs[name] = os.path.join(tmp, name + ".svg")
            with open(docs[name], "w") as f:
                f.write(text)
        out = os.path.join(tmp, "out.png")
        warm = dict(base, XDG_CACHE_HOME=os.path.join(tmp, "warm"))
        cpu([fvdev, "svg", "raster", docs["text"], "96", out], warm)  # fills the warm cache
        times = {k: [] for k in ("plain", "text cold", "text warm")}
        for i in range(a.runs):
            cold = dict(base, XDG_CACHE_HOME=os.path.join(tmp, "cold%d" % i))
            if a.fallback:
                # The Latin text cold too, each in a folder of its own.
                cold_latin = dict(base, XDG_CACHE_HOME=os.path.join(tmp, "coldlatin%d" % i))
                times.setdefault("latin cold", []).append(
                    cpu([fvdev, "svg", "raster", docs["plain"], "96", out], cold_latin, "latin cold"))
            times["plain"].append(cpu([fvdev, "svg", "raster", docs["plain"], "96", out], warm, "plain"))
            if a.drop_pages:
                drop_pages(base)
            times["text cold"].append(cpu([fvdev, "svg", "raster", docs["text"], "96", out], cold, "text cold"))
            times["text warm"].append(cpu([fvdev, "svg", "raster", docs["text"], "96", out], warm, "text warm"))
    med = {k: statistics.median(v) for k, v in times.items()}
    for k, v in med.items():
        print("%-10s %.3f s CPU" % (k, v))
    if a.fallback:
        rss = {k: statistics.median(v) / 1024 for k, v in RSS.items()}
        print("fallback cost: cold %+.3f s, warm %+.3f s CPU (target <= 0.1 s); peak memory cold %+.1f MB, "
              "warm %+.1f MB (target <= 20 MB)" % (
                  med["text cold"] - med["latin cold"], med["text warm"] - med["plain"],
                  rss["text cold"] - rss["latin cold"], rss["text warm"] - rss["plain"]))
        print("peak memory medians: " + ", ".join("%s %.1f MB" % (k, v) for k, v in rss.items()))
    else:
        print("text cost: cold %+.3f s, warm %+.3f s (target <= 0.2 s)" % (med["text cold"] - med["plain"],
                                                                          med["text warm"] - med["plain"]))
    print("wall medians: " + ", ".join("%s %.3f s" % (k, statistics.median(v)) for k, v in WALL.items()))
    print("%d font files under the font folders; load %s -> %s" % (
        fonts, load_before, " ".join("%.2f" % x for x in os.getloadavg())))


if __name__ == "__main__":
    main()
