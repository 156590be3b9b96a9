#!/bin/bash
# fvdev folv from the outside: packages checked with od, zipinfo, unzip,
# python3's zipfile, sha256sum and fc-query; readers fed hand-made archives;
# font sidecars against sha256sum and unzip. Fonts resolve among the
# machine's fonts (fonts-liberation stands in for Helvetica) and the built-in
# Japanese faces, cached in the test's own folder.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
cd "$tmp" || exit 1
export FOLIVANT_FONT_CACHE_DIR="$tmp/font-cache"

errin() {  # FILE OP...: the same with FILE on standard input
  local f=$1 out
  shift
  if out=$("$F" "$@" < "$f" 2>&1 >/dev/null); then echo "exit 0"; else echo "$out"; fi
}
py() { /usr/bin/python3 -c "$@"; }

"$F" template new --id t1 --name Offer --category invoice --locale en > new.json
with_elements() {  # ELEMENTS-JSON OUT
  jq --argjson els "$1" '.pages=[{"id":"p1","order":0,"elements":$els}]' new.json > "$2"
}
text_el() {  # ID FAMILY
  echo "{\"id\":\"$1\",\"type\":\"text\",\"size\":{\"width\":50,\"height\":10},\"content\":\"x\",\"style\":{\"font_family\":\"$2\"}}"
}

# 1. Layout of a version 3 package.
with_elements "[$(text_el e1 Helvetica),$(text_el e2 'DejaVu Sans')]" t.json
"$F" folv write t.json out.folv || { echo "FAIL write" >&2; exit 1; }
check header 464f4c56030d0a1a0a "$(head -c 9 out.folv | od -An -tx1 | tr -d ' \n')"
tail -c +10 out.folv > a.zip
check first-entries "mimetype stor 33|template.json defN|fonts.json defN" \
  "$(zipinfo a.zip | awk '$NF ~ /^(mimetype|template.json|fonts.json)$/ {print $NF, $(NF-3) ($NF=="mimetype" ? " " $4 : "")}' | paste -sd'|')"
check entry-order "mimetype template.json fonts.json" "$(unzip -Z1 a.zip | head -3 | paste -sd' ')"
fonts=$(unzip -Z1 a.zip | tail -n +4)
check fonts-sorted "$(echo "$fonts" | sort)" "$fonts"
check fonts-only "$(echo "$fonts" | grep -c '^fonts/[0-9a-f]\{64\}\.ttf$')" "$(echo "$fonts" | wc -l)"
unzip -tq a.zip > /dev/null || { echo "FAIL unzip -t" >&2; fails=$((fails + 1)); }
check python-zipfile "{((1980, 0, 0, 0, 0, 0), b'')}" \
  "$(py "import zipfile; print(set((i.date_time, i.extra) for i in zipfile.ZipFile('a.zip').infolist()))")"
mkdir x && (cd x && unzip -q ../a.zip)
bad=0
for n in $fonts; do
  [ "$(sha256sum "x/$n" | cut -c1-64)" = "$(basename "$n" .ttf)" ] || bad=$((bad + 1))
done
check font-hashes 0 "$bad"
helv_face=$(jq -r '.fonts[] | select(.requested=="Helvetica") | .faces.regular' x/template.json)
helv_path=$(jq -r --arg id "$helv_face" '.faces[$id].path' x/fonts.json)
check helvetica-is-liberation 'Liberation Sans' "$(fc-query -f '%{family[0]}\n' "x/$helv_path" | head -1)"
check read-back '["t1",2,true]' \
  "$("$F" folv read out.folv | jq -c '[.id, (.fonts|length), (.default_font_ref == (.fonts[0].ref))]')"
check read-stdin "$("$F" folv read out.folv)" "$("$F" folv read - < out.folv)"

# 2. Image assets.
png1024=$(py "import base64; print(base64.b64encode(b'\x89PNG\r\n\x1a\n' + bytes((i*7)%256 for i in range(1016))).decode())")
png1023=$(py "import base64; print(base64.b64encode(b'\x89PNG\r\n\x1a\n' + bytes((i*7)%256 for i in range(1015))).decode())")
img() { echo "{\"id\":\"$1\",\"type\":\"image\",\"size\":{\"width\":20,\"height\":20},\"source\":\"$2\"}"; }
big="data:image/png;base64,$png1024"
small="data:image/png;base64,$png1023"
param="data:image/png;charset=x;base64,$png1024"
with_elements "[$(img i1 "$big"),$(img i2 "$big"),$(img i3 "$big"),$(img i4 "$small"),$(img i5 "$param")]" img.json
jq --arg u "$big" '.metadata.thumbnail=$u' img.json > img2.json
"$F" folv write img2.json img.folv
tail -c +10 img.folv > img.zip
key=$(py "import base64,hashlib; print(hashlib.sha256(base64.b64decode('$png1024')).hexdigest())")
check asset-entries "assets.json assets/$key.png" "$(unzip -Z1 img.zip | grep '^assets' | paste -sd' ')"
check asset-stored stor "$(zipinfo img.zip "assets/$key.png" | awk '{print $(NF-3)}')"
check asset-refs 4 "$(unzip -p img.zip template.json | grep -o "folv:asset/$key" | wc -l)"
check asset-inline-small true "$(unzip -p img.zip template.json | jq --arg u "$small" '.pages[0].elements[3].source == $u')"
check asset-inline-param true "$(unzip -p img.zip template.json | jq --arg u "$param" '.pages[0].elements[4].source == $u')"
"$F" folv read img.folv > img.read.json
check asset-restored '[true,true,true,true,true,true]' \
  "$(jq -c --arg b "$big" --arg s "$small" --arg p "$param" \
     '[.metadata.thumbnail==$b, (.pages[0].elements|map(.source)|.[0]==$b,.[1]==$b,.[2]==$b,.[3]==$s,.[4]==$p)]' img.read.json)"

# 3. Fonts that cannot be packed.
printf 'old bytes' > keep.folv
with_elements "[$(text_el e1 'A Sans'),$(text_el e2 'B Serif')]" ab.json
check blocked "template cannot be packaged: A Sans, B Serif could not be embedded" "$(err folv write ab.json keep.folv)"
with_elements '[{"id":"e1","type":"text","size":{"width":5,"height":5},"style":{"font_family":"X","font_ref":"r1"}}]' ref.json
check exact-font 'folv package is missing a font it requires: element "e1" needs the exact font "X"; reopen its source document and copy it again' \
  "$(err folv write ref.json keep.folv)"
check kept-bytes 'old bytes' "$(cat keep.folv)"
check no-temp '' "$(ls -A | grep '^\.folv-.*\.tmp$')"
"$F" template new --id j1 --name Mitsumori --category invoice --locale ja > ja.json
jq '.pages=[{"id":"p1","order":0,"elements":[]}]' ja.json > ja1.json
"$F" folv write ja1.json ja.folv
check ja-check-fonts '{"ok":true}' "$("$F" folv check-fonts ja.folv)"
jq '.pages=[{"id":"p1","order":0,"elements":[]}]' new.json > bare.json
py "import zipfile; z=zipfile.ZipFile('bare.zip','w'); z.write('bare.json','template.json'); z.close()"
check bare-check-fonts "folv package is missing a font it requires: portable font package is required" \
  "$(err folv check-fonts bare.zip)"

# 4. Readers.
printf 'FOLV\003abcd' > h1.folv
check bad-header-file "invalid Folivant package header" "$(err folv read h1.folv)"
check bad-header-stdin "invalid Folivant package header" "$(errin h1.folv folv read -)"
printf 'FOLV\004' > v4.folv
check version-4 "unsupported .folv format version: 4" "$(err folv read v4.folv)"
printf 'FOL' > s3
check short-stream "failed to read folv header: " "$(errin s3 folv read - | cut -c1-28)"
mkzip() {  # OUT PYTHON-BODY (z is an open ZipFile)
  py "import zipfile; z=zipfile.ZipFile('$1','w')
$2
z.close()"
}
mkzip unsafe.zip "z.write('bare.json','template.json'); z.writestr('../x', b'')"
check unsafe-name 'folv package holds an unsafe entry name: "../x"' "$(err folv read unsafe.zip)"
mkzip many.zip "z.write('bare.json','template.json')
for i in range(4096): z.writestr('e%d' % i, b'')"
check too-many "folv package holds 4097 entries, limit is 4096" "$(err folv read many.zip)"
declared() {  # OUT SIZE: a package whose entry big.bin declares SIZE bytes
  mkzip "$1" "z.write('bare.json','template.json'); z.writestr('big.bin', b'x')"
  py "import struct
b = bytearray(open('$1','rb').read())
i = b.find(b'PK\x01\x02', b.find(b'PK\x01\x02') + 1)
struct.pack_into('<I', b, i + 24, $2)
open('$1','wb').write(bytes(b))"
}
declared big1.zip 134217729
check entry-limit 'entry "big.bin" exceeds the 134217728 byte limit' "$(err folv read big1.zip)"
declared big0.zip 134217728
check entry-at-limit t1 "$("$F" folv read big0.zip | jq -r .id)"
mkzip none.zip "z.writestr('mimetype', 'x')"
check no-template "folv package is missing template.json" "$(err folv read none.zip)"
py "import zipfile
src = zipfile.ZipFile('img.zip'); dst = zipfile.ZipFile('alt.zip', 'w')
for i in src.infolist():
    data = src.read(i.filename)
    if i.filename.startswith('assets/') and i.filename != 'assets.json':
        data = data[:-1] + bytes([data[-1] ^ 1])
    dst.writestr(i, data)
dst.close()"
check altered-asset "asset \"$key\" does not match its content hash" "$(err folv read alt.zip)"

# 5. Font sidecars.
mkdir store
"$F" folv sidecar-save out.folv store > saved.json || { echo "FAIL sidecar-save" >&2; fails=$((fails + 1)); }
hash=$(sha256sum store/t1.json | cut -c1-64)
check sidecar-name "store/t1.$hash.folvfonts" "$(jq -r .sidecar saved.json | sed "s|^.*/store/|store/|")"
side="store/t1.$hash.folvfonts"
check sidecar-entries "fonts.json bindings.json template-link.json" "$(unzip -Z1 "$side" | head -3 | paste -sd' ')"
check sidecar-fonts "$(unzip -Z1 "$side" | tail -n +4 | sort | paste -sd' ')" \
  "$(unzip -Z1 "$side" | tail -n +4 | grep '^fonts/' | paste -sd' ')"
check sidecar-load "$(jq -c '[.fonts[].ref] | sort' store/t1.json)" "$("$F" folv sidecar-load store/t1.json)"
mkdir moved
jq --tab . store/t1.json > moved/t1.json
h2=$(sha256sum moved/t1.json | cut -c1-64)
cp "$side" "moved/t1.$h2.folvfonts"
check sidecar-mismatch "font sidecar does not match the saved template" "$("$F" folv sidecar-load moved/t1.json 2>&1 >/dev/null)"
mkdir extra
cp store/t1.json extra/
cp "$side" "extra/t1.$hash.folvfonts"
py "import zipfile; z=zipfile.ZipFile('extra/t1.$hash.folvfonts','a'); z.writestr('x.txt', 'x'); z.close()"
check sidecar-extra 'font sidecar contains unexpected entry "x.txt"' "$(err folv sidecar-load extra/t1.json)"
mkdir link dir
cp store/t1.json link/; cp store/t1.json dir/
ln -s "$tmp/$side" "link/t1.$hash.folvfonts"
mkdir "dir/t1.$hash.folvfonts"
check sidecar-link "font sidecar \"t1.$hash.folvfonts\" is not a bounded regular file" "$(err folv sidecar-load link/t1.json)"
check sidecar-dir "font sidecar \"t1.$hash.folvfonts\" is not a bounded regular file" "$(err folv sidecar-load dir/t1.json)"

# 6. folv is.
check is-bare true "$("$F" folv is bare.zip)"
head -c 9 out.folv > header.folv
check is-header false "$("$F" folv is header.folv)"
check read-header "failed to open folv package: " "$(err folv read header.folv | cut -c1-29)"
echo "just text" > text.txt
check is-text false "$("$F" folv is text.txt)"

[ $fails -eq 0 ] && echo "all folv checks passed"
exit $((fails > 0))
