#!/bin/bash
# Every PDF the program writes opens in the viewers people use.
#
# The files: every built-in template of en, ja and hu exported with its
# language's preview data (`fvdev app builtin-check`, the exports a user
# gets), and one document (`fvdev pdfw write`) per kind of font program the
# writer embeds: TrueType, the containers fonts and font packages come in
# (collection, WOFF, WOFF2, EOT), name-keyed CFF, the two built-in CID-keyed
# Japanese faces, and the fonts PDF import makes (a Type 1 program and a bare
# CFF program converted to OpenType, a TrueType font taken out of a PDF).
#
# The readers, one table over all files (a failure names file and reader):
#   mutool draw    nothing at all on standard error: MuPDF reports a font
#                  program it cannot load there and draws the page without
#                  its glyphs, exit status 0 (-N: Debian's build warns on
#                  every file that it has no colour management)
#   qpdf --check, pdftoppm, Ghostscript's nullpage device: clean exit, no
#                  message
# and, for the documents with large text, MuPDF's page carries about as much
# ink as poppler's (a font MuPDF dropped leaves its text out of the page).
# Exports and checks run side by side at low resolution.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/../../../tests/shlib/fvexpect.sh"
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

# ---- 1. the built-in templates ----------------------------------------------------------
# One builtin-check per language, side by side.
LANGS="en ja hu"
# shellcheck disable=SC2016
printf '%s\n' $LANGS | xargs -P 3 -I{} bash -c '"$0" app builtin-check "$2" "$1/pdf/$2" >"$1/check-$2.jsonl" \
  2>"$1/check-$2.err" || echo "$2: $(cat "$1/check-$2.err")"' "$F" "$tmp" {} >"$tmp/export-failures"
check exports "" "$(cat "$tmp/export-failures")"
for l in $LANGS; do
  want=$("$F" app builtins "$l" | jq length)
  check "exported $l" "$want" "$(find "$tmp/pdf/$l" -name '*.pdf' | wc -l)"
done

# ---- 2. one document per kind of embedded font program ----------------------------------
fonts="$tmp/fonts"
/usr/bin/python3 "$(dirname "$0")/../../../scripts/make_text_fonts.py" "$fonts" >/dev/null
DEJAVU=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
NIMBUS_OTF=/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf
NIMBUS_T1=/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1
SANS_JP=$("$F" font builtin notosansjp)
SERIF_JP=$("$F" font builtin notoserifjp)
LATIN="Certificate of Achievement - Zürich 0123456789 \"quoted\" (€ 12,50)"
SHORT="Certificate of Achievement"
JAPANESE="修了証 下記の者は次の講座を優秀な成績で修了したことを証します 鈴木 健 2025年3月14日 ＡＢＣ（１２３）"
# The imported kinds: Type 1 and bare CFF programs as PDF import converts
# them, and a TrueType font as PDF import takes it out of a file.
"$F" pdfimport type1 "$NIMBUS_T1" "$fonts/imported-type1.otf" >/dev/null
/usr/bin/python3 - "$NIMBUS_OTF" "$fonts/bare.cff" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
for i in range(struct.unpack(">H", data[4:6])[0]):
    tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
    if tag == b"CFF ":
        open(sys.argv[2], "wb").write(data[off:off + length])
EOF
# A bare CFF program comes with the encoding of the PDF font that held it.
"$F" pdfimport cff-otf "$fonts/bare.cff" "$fonts/imported-cff.otf" \
  --encoding "$(jq -n --arg t "$SHORT" '[$t | explode[] | {key: tostring, value: ([.] | implode)}] | from_entries')" >/dev/null

# kind file index text
kinds() {
  cat <<EOF
truetype	$DEJAVU	0	$LATIN
truetype-collection	$fonts/two-faces.ttc	1	$LATIN
woff	$fonts/DejaVuSans.woff	0	$LATIN
woff2	$fonts/DejaVuSans.woff2	0	$LATIN
eot	$fonts/DejaVuSans.eot	0	$LATIN
cff-name-keyed	$NIMBUS_OTF	0	$LATIN
cff-cid-keyed-sans	$SANS_JP	0	$JAPANESE $LATIN
cff-cid-keyed-serif	$SERIF_JP	0	$JAPANESE $LATIN
imported-type1	$fonts/imported-type1.otf	0	$SHORT
imported-cff	$fonts/imported-cff.otf	0	$SHORT
EOF
}
mkdir -p "$tmp/kinds"
doc() {  # NAME FILE INDEX TEXT: the text at three sizes and, vertically, once more
  jq -n --arg f "$2" --argjson i "$3" --arg t "$4" '{width: 210, height: 297, ops: [
    ["DrawText", 10, 280, {runs: [{font: $f, index: $i, size: 30, text: $t}], width: 190}],
    ["DrawText", 10, 180, {runs: [{font: $f, index: $i, size: 12, text: $t}], width: 190}],
    ["DrawText", 10, 120, {runs: [{font: $f, index: $i, size: 7, text: $t}], width: 190}]]}' >"$tmp/kinds/$1.json"
  local e
  e=$("$F" pdfw write "$tmp/kinds/$1.json" "$tmp/kinds/$1.pdf" 2>&1 >/dev/null) || check "write $1" "" "$e"
}
while IFS=$'\t' read -r name file index text; do doc "$name" "$file" "$index" "$text"; done < <(kinds)
# A TrueType font that PDF import took out of a written file, written again.
mkdir -p "$fonts/imported"
"$F" pdfimport fonts "$tmp/kinds/truetype.pdf" 1 "$fonts/imported" >/dev/null
imported_tt=$(find "$fonts/imported" -name '*.ttf' | head -1)
check "imported truetype font" "1" "$(find "$fonts/imported" -name '*.ttf' | wc -l)"
[ -n "$imported_tt" ] && doc imported-truetype "$imported_tt" 0 "$LATIN"
check "font-kind documents" "$(($(kinds | wc -l) + 1))" "$(find "$tmp/kinds" -name '*.pdf' | wc -l)"

# ---- 3. every file through every reader -------------------------------------------------
find "$tmp/pdf" "$tmp/kinds" -name '*.pdf' | sort >"$tmp/all"
# shellcheck disable=SC2016
xargs -P "$jobs" -n 8 bash -c 'w=$(mktemp -d)
  say() { [ -z "$3" ] || printf "%s\n" "$3" | sed "s|^|${1#"$0/"}: $2: |"; }  # FILE READER MESSAGES
  for f; do
    e=$(mutool draw -q -N -r 20 -o /dev/null "$f" 2>&1 >/dev/null) || e="exit $? $e"
    say "$f" "mutool draw" "$e"
    e=$(qpdf --check "$f" 2>&1) || say "$f" "qpdf --check" "exit $? $e"
    e=$(pdftoppm -r 10 -gray "$f" "$w/p" 2>&1) || e="exit $? $e"
    say "$f" pdftoppm "$e"
    rm -f "$w"/*
  done
  # Ghostscript starts slowly: the group in one run, file by file only
  # when that run says anything.
  gsq() { gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage -r10 "$@" 2>&1 </dev/null; }
  e=$(gsq "$@") && [ -z "$e" ] || for f; do
    e=$(gsq "$f") || e="exit $? $e"
    say "$f" ghostscript "$e"
  done
  rm -rf "$w"' "$tmp" <"$tmp/all" >"$tmp/failures"
check "files read" "$(($(for l in $LANGS; do "$F" app builtins "$l" | jq length; done | paste -sd+) + $(kinds | wc -l) + 1))" \
  "$(wc -l <"$tmp/all")"
check readers "" "$(sort "$tmp/failures")"

# ---- 4. MuPDF draws the glyphs ----------------------------------------------------------
# Ink (pixels darker than 200 of 255: the engines turn colours into grey a
# little differently) of MuPDF's and poppler's first pages at 30 dpi,
# within 10% of each other for the font-kind documents and the Japanese
# certificates (large title and name).
mkdir -p "$tmp/ink"
for f in "$tmp"/kinds/*.pdf "$tmp"/pdf/ja/custom/certificate-*.pdf; do
  echo "$(basename "$(dirname "$f")")-$(basename "$f" .pdf) $f"
done >"$tmp/ink.list"
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 bash -c 'mutool draw -q -N -r 30 -c gray -o "$0/$1.mu.pgm" "$2" 1
  pdftoppm -r 30 -gray -singlefile -f 1 -l 1 "$2" "$0/$1.pp"' "$tmp/ink" <"$tmp/ink.list" >/dev/null 2>&1
while read -r n _; do
  ok=$(/usr/bin/python3 - "$tmp/ink/$n.mu.pgm" "$tmp/ink/$n.pp.pgm" <<'EOF'
import re, sys
def ink(path):
    try:
        d = open(path, "rb").read()
    except OSError:
        return 0
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", d)
    return sum(1 for b in d[m.end():] if b < 200) if m else 0
mu, pp = ink(sys.argv[1]), ink(sys.argv[2])
print("ok" if pp > 0 and abs(mu - pp) <= 0.10 * pp else "mupdf %d poppler %d" % (mu, pp))
EOF
)
  check "ink $n" ok "$ok"
done <"$tmp/ink.list"

echo "pdf_viewers_cli_test: $(wc -l <"$tmp/all") files, $fails failed checks"
[ "$fails" -eq 0 ]
