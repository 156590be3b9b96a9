#!/usr/bin/env bash
# Checks `fvdev pdf cmyk` and `fvdev pdf text-string` against independent
# tools: mutool (content), ghostscript (inkcov, rendering), pdfimages,
# pdftoppm and qpdf (--check, --json). Fixtures come from
# testdata/make_cmyk_fixtures.py. Run by ctest with FOLIVANT_BIN set.
set -euo pipefail

. "$(dirname "$0")/../../../tests/shlib/fvcheck.sh"
HERE="$(cd "$(dirname "$0")" && pwd)"
/usr/bin/python3 "$HERE/testdata/make_cmyk_fixtures.py" "$WORK/fx"
cd "$WORK/fx"
ICC=/usr/share/color/icc/ghostscript

has() { case "$2" in *"$1"*) echo yes ;; *) echo no ;; esac; }
ok_check() { qpdf --check "$1" >/dev/null 2>&1 && echo ok || echo failed; }
content() { mutool show "$1" "pages/$2/Contents" | sed -n '/^stream$/,/^endstream$/p' | sed '1d;$d' | tr -d '\n'; }
obj() { qpdf --show-object="$2" "$1"; }

# 1. Content operators.
r=$("$FV" pdf cmyk content.pdf c.pdf)
c=$(content c.pdf 1)
check rg-to-k yes "$(has '0.0000 1.0000 1.0000 0.0000 k 0.0000 0.0000 0.0000 0.7500 K 0 0 50 50 re B' "$c")"
check icc-n3 yes "$(has '/CS0 cs 0.6667 0.3333 0.0000 0.4000 k 10 10' "$c")"
check icc-n4-kept yes "$(has '/CS1 cs 0.1 0.2 0.3 0.4 scn' "$c")"
check comment-gone no "$(has 'comment' "$c")"
check content-counts "4 2" "$(jq -r '"\(.fillsConverted) \(.strokesConverted)"' <<<"$r")"
check content-qpdf ok "$(ok_check c.pdf)"

# 2. Grey strokes and fills carry black ink only.
"$FV" pdf cmyk grey.pdf g.pdf >/dev/null
check inkcov-grey-cmy "0.00000 0.00000 0.00000" \
  "$(gs -q -o - -sDEVICE=inkcov g.pdf 2>/dev/null | head -1 | awk '{print $1, $2, $3}')"

# 3. Images.
r=$("$FV" pdf cmyk images.pdf i.pdf)
check images-converted 4 "$(jq .imagesConverted <<<"$r")"
check image-16bit yes "$(jq -r '.warnings | index("image 8: 16 bits per component is not supported") != null' <<<"$r" | sed 's/true/yes/')"
# An Indexed RGB image keeps its indices and gets a CMYK lookup table.
check image-indexed-silent 0 "$(jq '[.warnings[] | select(startswith("image 9"))] | length' <<<"$r")"
check image-indexed-cmyk yes "$(qpdf --show-object=9 i.pdf | grep -q '/ColorSpace \[ /Indexed /DeviceCMYK 0 ' && echo yes)"
check image-cmyk-silent 0 "$(jq '[.warnings[] | select(startswith("image 10"))] | length' <<<"$r")"
check pdfimages-cmyk "cmyk 8" "$(pdfimages -list i.pdf 2>/dev/null | awk 'NR>2 && $1==1 && $4==8 && $5==8 {print $6, $8; exit}')"
check pdfimages-rgb-cmyk "cmyk 8" "$(pdfimages -list i.pdf 2>/dev/null | awk 'NR>2 && $1==1 && $4==2 && $5==2 && $6=="cmyk" {print $6, $8; exit}')"
check image-16-unchanged yes "$(has '/BitsPerComponent 16' "$(obj i.pdf 8)")"
# The Decode-inverted black image is white on screen, and stays white.
pdftoppm -r 72 -f 1 -l 1 -x 10 -y 10 -W 1 -H 1 -png i.pdf px >/dev/null 2>&1 || true
pdftoppm -r 72 -f 1 -l 1 -x 10 -y 10 -W 1 -H 1 i.pdf px
check decode-white yes "$(tail -c 3 px-1.ppm | od -An -tu1 | awk '{print ($1>=250 && $2>=250 && $3>=250) ? "yes" : "no"}')"
check images-qpdf ok "$(ok_check i.pdf)"

# 4. Shadings.
r=$("$FV" pdf cmyk shadings.pdf s.pdf)
check shadings-converted 3 "$(jq .shadingsConverted <<<"$r")"
check gradient-warning yes "$(jq -r '.warnings | index("gradient left in its original colour space: unsupported function type") != null' <<<"$r" | sed 's/true/yes/')"
j=$(qpdf --json s.pdf)
check type2-c0-range yes "$(jq '[.. | objects | select(."/FunctionType" == 2 and ."/C0" == [0,1,1,0] and ."/Range" == [0,1,0,1,0,1,0,1])] | length > 0' <<<"$j" | sed 's/true/yes/')"
# Sampled function: that shading keeps RGB; the two sharing a type 2
# function both end in DeviceCMYK.
check shading-spaces '["/DeviceCMYK","/DeviceCMYK","/DeviceCMYK","/DeviceRGB"]' \
  "$(jq -c '[.. | objects | select(has("/ShadingType")) | ."/ColorSpace"] | sort' <<<"$j")"
check shadings-render ok "$(gs -q -o /dev/null -sDEVICE=nullpage s.pdf >/dev/null 2>&1 && echo ok || echo failed)"

# 5. Output intent.
r=$("$FV" pdf cmyk shared.pdf d.pdf --default-intent)
oi() { qpdf --json "$1" | jq -r '[.. | objects | select(has("/OutputConditionIdentifier"))] | first | ."'"$2"'" // "none"' | sed 's/^u://'; }
intents() { qpdf --json "$1" | jq '[.. | objects | select(has("/OutputIntents")) | ."/OutputIntents"] | first | length'; }
check intent-one 1 "$(intents d.pdf)"
check intent-id "CGATS TR 001" "$(oi d.pdf /OutputConditionIdentifier)"
check intent-condition "U.S. Web Coated (SWOP) v2" "$(oi d.pdf /OutputCondition)"
check intent-info "U.S. Web Coated (SWOP) v2" "$(oi d.pdf /Info)"
check intent-s /GTS_PDFX "$(oi d.pdf /S)"
check intent-registry yes "$([ "$(oi d.pdf /RegistryName)" != none ] && echo yes || echo no)"
check intent-no-profile none "$(oi d.pdf /DestOutputProfile)"
echo "{\"conditionIdentifier\":\" FOGRA39 \",\"profilePath\":\"$ICC/default_cmyk.icc\"}" >cmyk.json
r=$("$FV" pdf cmyk shared.pdf p.pdf --intent cmyk.json)
check profile-embedded true "$(jq .profileEmbedded <<<"$r")"
check profile-n4 yes "$(has '/N 4' "$(qpdf --show-object="$(oi p.pdf /DestOutputProfile | cut -d' ' -f1)" p.pdf)")"
check intent-trimmed FOGRA39 "$(oi p.pdf /OutputConditionIdentifier)"
echo "{\"profilePath\":\"$ICC/default_rgb.icc\"}" >rgb.json
r=$("$FV" pdf cmyk content.pdf q.pdf --intent rgb.json)
check rgb-profile "output intent: $ICC/default_rgb.icc is not a CMYK ICC profile" "$(jq -r '.warnings[0]' <<<"$r")"
check rgb-no-intent 0 "$(qpdf --json q.pdf | jq '[.. | objects | select(has("/OutputIntents"))] | length')"
head -c 19 "$ICC/default_cmyk.icc" >short.icc
echo "{\"profilePath\":\"$WORK/fx/short.icc\"}" >short.json
check short-profile "output intent: $WORK/fx/short.icc is not a CMYK ICC profile" \
  "$("$FV" pdf cmyk content.pdf q.pdf --intent short.json | jq -r '.warnings[0]')"
truncate -s 16777217 big.icc
echo "{\"profilePath\":\"$WORK/fx/big.icc\"}" >big.json
check big-profile "output intent: file \"$WORK/fx/big.icc\" exceeds the 16777216 byte limit" \
  "$("$FV" pdf cmyk content.pdf q.pdf --intent big.json | jq -r '.warnings[0]')"
rm -f big.icc
check text-string 28feff004100e9005c2829 "$("$FV" pdf text-string 'Aé(' | xxd -p)"

# 6. A content stream shared by two pages.
r=$("$FV" pdf cmyk shared.pdf sh.pdf)
check shared-pages "2 []" "$(jq -c '"\(.pagesConverted) \(.warnings)"' <<<"$r" | tr -d '"\\')"
check shared-page2 yes "$(has '1.0000 1.0000 0.0000 0.0000 k' "$(content sh.pdf 2)")"
check shared-qpdf ok "$(ok_check sh.pdf)"

# 7. Forms and inline images.
"$FV" pdf cmyk forms.pdf f.pdf >/dev/null
qpdf --qdf --object-streams=disable f.pdf f.qdf
check forms-13-converted 13 "$(grep -c '^0.0000 1.0000 1.0000 0.0000 k 0 0 10 10 re f' f.qdf || true)"
check form-14-kept 1 "$(grep -c '^1 0 0 rg 0 0 10 10 re f' f.qdf || true)"
r=$("$FV" pdf cmyk inline.pdf n.pdf)
check inline-warning yes "$(jq -r '.warnings | index("inline image left in its original colour space") != null' <<<"$r" | sed 's/true/yes/')"
qpdf --qdf --object-streams=disable n.pdf n.qdf
check inline-bytes yes "$(grep -qF '1.0000 0.0000 1.0000 0.0000 k BI /W 4 /H 1 /CS /G /BPC 8 ID  EI EI Q' n.qdf && echo yes || echo no)"
r=$("$FV" pdf cmyk inline_bad.pdf nb.pdf)
check inline-bad "page 1: " "$(jq -r '.warnings[0]' <<<"$r" | cut -c1-8)"

# Bad input.
check missing yes "$(err_of pdf cmyk nothere.pdf x.pdf | grep -q '^open PDF for CMYK conversion: ' && echo yes || echo no)"
echo "plain text" >t.txt
check text-input yes "$(err_of pdf cmyk t.txt x.pdf | grep -q '^read pdf: ' && echo yes || echo no)"
check unwritable yes "$(err_of pdf cmyk content.pdf /nonexistent/dir/x.pdf | grep -q '^write converted pdf: ' && echo yes || echo no)"
check exit-status 1 "$("$FV" pdf cmyk nothere.pdf x.pdf >/dev/null 2>&1; echo $?)"

exit $fail
