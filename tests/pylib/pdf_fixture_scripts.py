"""The PDF fixture scripts of tests/fixtures/pdf and the names each is asked
to write after its OUTDIR, shared by the tests that import every fixture PDF.
make_import_fixtures' content-limit files and bomb are left out: seconds
each, spaces and a decompression bomb, with neither content nor colour."""

SCRIPTS = [
    ("make_annotation_fixtures.py", []), ("make_content_fixtures.py", []), ("make_interpreter_fixtures.py", []),
    ("make_page_nodes_fixtures.py", []), ("make_paint_fixtures.py", []), ("make_pdf_fixtures.py", []),
    ("make_redact_fixtures.py", []), ("make_picture_fixtures.py", []),
    ("make_import_fixtures.py", ["three.pdf", "outline-tagged.pdf", "sizes.pdf", "userunit.pdf", "userunit-bad.pdf",
                                 "basefonts.pdf", "xobjects.pdf", "oc.pdf", "oc-off.pdf", "oc-both.pdf",
                                 "damaged.pdf", "deep-page.pdf", "deep-tree.pdf"]),
]
