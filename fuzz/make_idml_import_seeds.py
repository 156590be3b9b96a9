#!/usr/bin/python3
"""Writes the seed corpus kept in fuzz/corpus/idml_import: the whole-package
test fixtures (tests/fixtures/idml/make_idml_import_fixtures.py) and some of
the packages beside them, so the
mutations start from packages with pages, master spreads, every kind of page
item, groups, links, bad layers and undecodable spreads.

It also writes the bare spread and master spread parts into corpus/idml.

Usage: make_idml_import_seeds.py   (writes next to this script)
"""
import os
import shutil
import sys
import zipfile

ROOT = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(ROOT, "..", "tests", "fixtures", "idml"))
import make_idml_import_fixtures as fx  # noqa: E402


def main():
    out = os.path.join(ROOT, "corpus", "idml_import")
    os.makedirs(out, exist_ok=True)
    packages = {
        "full.idml": fx.full_package(),
        "missing.idml": fx.full_package(missing_spread=True),
        "items.idml": fx.items_package(),
        "badspread.idml": fx.bad_spread_package(),
        "locked2.idml": fx.simple_package('<Layer Self="l1" Name="L" Locked="2"/>\n'),
        "pageless.idml": fx.simple_package("", with_pageless=True),
    }
    for name, parts in packages.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(fx.zipped(parts.items()))
    # Bare spread parts for the part-level entry (fuzz_idml).
    parts = os.path.join(ROOT, "corpus", "idml")
    for name, data in (("spread.xml", fx.ITEMS_S1), ("master-spread.xml", fx.ITEMS_MASTER)):
        with open(os.path.join(parts, name), "w", encoding="utf-8") as f:
            f.write(data)
    # Real packages exported by a layout program (tagged stories, facing
    # pages), and the hand-made one with a two-page master, groups, curves,
    # tints and colours named by Self.
    real = os.path.join(ROOT, "..", "tests", "fixtures", "idml")
    for name in ("article-1photo.idml", "4-pages-layers-with-guides.idml", "article-1photo_imported-nested-xml.idml",
                 "two-page-master.idml"):
        shutil.copyfile(os.path.join(real, name), os.path.join(out, "real-" + name))
    # Packages that each show a construct the document keeps or counts as
    # left out (tests/fixtures/idml/losses/make_more_losses.py), and their
    # story, styles and spread parts for the part-level entry.
    losses = os.path.join(real, "losses")
    for name in ("embedded-image.idml", "list-levels.idml", "master-page-numbers.idml", "more-effects.idml",
                 "placed-pdf-and-button.idml", "across-spine.idml", "grep-styles.idml", "nested-style-cases.idml",
                 "master-overrides.idml", "mixed-ink-attributes.idml", "breaks.idml", "style-precedence.idml",
                 "placed-svg.idml", "links-folder.idml"):
        shutil.copyfile(os.path.join(losses, name), os.path.join(out, "losses-" + name))
    for name, package, entry in (("story-lists.xml", "list-levels.idml", "Stories/Story_u1.xml"),
                                 ("story-page-numbers.xml", "master-page-numbers.idml", "Stories/Story_u9.xml"),
                                 ("styles-object-effects.xml", "more-effects.idml", "Resources/Styles.xml"),
                                 ("spread-effects.xml", "more-effects.idml", "Spreads/Spread_0.xml"),
                                 ("spread-embedded-image.xml", "embedded-image.idml", "Spreads/Spread_0.xml"),
                                 ("graphic-mixed-inks.xml", "mixed-ink-attributes.idml", "Resources/Graphic.xml"),
                                 ("spread-placed-svg.xml", "placed-svg.idml", "Spreads/Spread_0.xml"),
                                 ("spread-overrides.xml", "master-overrides.idml", "Spreads/Spread_0.xml")):
        with open(os.path.join(parts, name), "wb") as f:
            f.write(zipfile.ZipFile(os.path.join(losses, package)).read(entry))
    # Its graphic and story parts for the part-level entry.
    master = zipfile.ZipFile(os.path.join(real, "two-page-master.idml"))
    for name, entry in (("graphic-by-self.xml", "Resources/Graphic.xml"), ("story-tagged.xml", "Stories/Story_t1.xml"),
                        ("spread-facing.xml", "Spreads/Spread_s2.xml"),
                        ("master-spread-two-pages.xml", "MasterSpreads/MasterSpread_uA.xml")):
        with open(os.path.join(parts, name), "wb") as f:
            f.write(master.read(entry))


if __name__ == "__main__":
    main()
