#!/bin/bash
# Every font pdf_embedded_fonts_cli_test.py converts, loaded in headless
# chromium (that script's --chromium part, run as a test of its own).
exec /usr/bin/python3 "$(dirname "$0")/pdf_embedded_fonts_cli_test.py" --chromium "$@"
