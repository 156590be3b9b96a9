#!/bin/bash
# Checks the settings store and the confined file store through fvdev from
# the outside: JSON with jq, modes and inodes with stat(1).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"

# 1. Settings: defaults without a file, the written form, replacement writes,
#    quarantine of a broken file.
S="$tmp/settings.json"
check defaults-theme system "$("$F" settings --file "$S" get | jq -r .ui.theme)"
check defaults-nothing-created no "$([ -e "$S" ] && echo yes || echo no)"
(umask 077; "$F" settings --file "$S" set-ui '{"theme":"dark","language":"de"}' >/dev/null)
check keys "editor,export,ui,diagnostics,recent_files" "$(jq -r 'keys_unsorted|join(",")' "$S")"
check ui-keys "theme,sidebar_width,property_width,show_toolbar,language" \
  "$(jq -r '.ui|keys_unsorted|join(",")' "$S")"
check theme dark "$(jq -r .ui.theme "$S")"
check mode 644 "$(stat -c %a "$S")"
check no-final-newline '}' "$(tail -c 1 "$S")"
check indent '  "editor": {' "$(sed -n 2p "$S")"
inode=$(stat -c %i "$S")
"$F" settings --file "$S" set-all '{"diagnostics":{"error_reporting":"local"}}' >/dev/null
check new-inode yes "$([ "$(stat -c %i "$S")" != "$inode" ] && echo yes || echo no)"
check set-all-merged "dark local" "$(jq -r '.ui.theme + " " + .diagnostics.error_reporting' "$S")"
check no-temporaries 1 "$(ls -A "$tmp" | wc -l)"

printf 'not json' > "$S"
stderr=$("$F" settings --file "$S" get 2>&1 >"$tmp/out.json")
check corrupt-defaults system "$(jq -r .ui.theme "$tmp/out.json")"
check corrupt-kept 'not json' "$(cat "$S.corrupt")"
check corrupt-moved no "$([ -e "$S" ] && echo yes || echo no)"
case "$stderr" in
  *"settings: reset to defaults after load failure: "*) ;;
  *) echo "FAIL corrupt-log: $stderr" >&2; fails=$((fails + 1)) ;;
esac
printf '{"ui":{"theme":"dark"},"editor":{"grid_size":"5"}}' > "$S"
"$F" settings --file "$S" get 2>/dev/null > "$tmp/out.json"
check wrong-type-all-default "system 5" "$(jq -r '.ui.theme + " " + (.editor.grid_size|tostring)' "$tmp/out.json")"
check wrong-type-quarantined yes "$([ -e "$S.corrupt" ] && [ ! -e "$S" ] && echo yes || echo no)"

# 2. Recent files.
rm -f "$S"
for i in $(seq 1 11); do
  "$F" settings --file "$S" add-recent "{\"path\":\"/docs/f$i.pdf\",\"name\":\"f$i\",\"type\":\"pdf\",\"opened_at\":$i}" >/dev/null
done
check recent-ten 10 "$(jq '.recent_files|length' "$S")"
check recent-first-gone null "$(jq '.recent_files|map(select(.path=="/docs/f1.pdf"))[0]' "$S")"
check recent-newest /docs/f11.pdf "$(jq -r '.recent_files[0].path' "$S")"
check recent-no-thumbnail false "$(jq '.recent_files[0]|has("thumbnail")' "$S")"
"$F" settings --file "$S" add-recent '{"path":"/docs/f5.pdf","name":"again","type":"pdf","opened_at":99}' >/dev/null
check recent-moved "/docs/f5.pdf again 10" \
  "$(jq -r '.recent_files[0].path + " " + .recent_files[0].name + " " + (.recent_files|length|tostring)' "$S")"
check recent-unique 1 "$(jq '[.recent_files[]|select(.path=="/docs/f5.pdf")]|length' "$S")"
before=$(stat -c '%i %Y.%y' "$S")
"$F" settings --file "$S" remove-recent /docs/none.pdf >/dev/null
check remove-unlisted-untouched "$before" "$(stat -c '%i %Y.%y' "$S")"
"$F" settings --file "$S" remove-recent /docs/f5.pdf >/dev/null
check removed 9 "$(jq '.recent_files|length' "$S")"
"$F" settings --file "$S" clear-recent >/dev/null
check cleared '[]' "$(jq -c .recent_files "$S")"

# 3. Installer language from a file.
printf ' pt-BR \n' > "$tmp/lang"
check installer-language '" pt-BR "' "$("$F" settings installer-language "$tmp/lang" | jq .language)"
check installer-language-missing '""' "$("$F" settings installer-language "$tmp/none" | jq .language)"

# 4. Confined file store.
D="$tmp/base"
mkdir -p "$D" "$tmp/outside"
Dr=$(realpath "$D")
check outside "path \"$(dirname "$Dr")/x\" is outside the permitted directory \"$Dr\"" \
  "$(echo hi | err files --base "$D" write ../x)"
ln -s "$tmp/outside" "$D/link"
check link-refused yes "$(echo hi | "$F" files --base "$D" write link/a/b/f >/dev/null 2>&1 && echo no || echo yes)"
check link-nothing-outside 0 "$(ls -A "$tmp/outside" | wc -l)"
check list-missing '[]' "$("$F" files --base "$D" list nope)"
echo -n hello | "$F" files --base "$D" write a/b/one.txt >/dev/null
check written hello "$(cat "$D/a/b/one.txt")"
check written-mode 644 "$(stat -c %a "$D/a/b/one.txt")"
check read hello "$("$F" files --base "$D" read a/b/one.txt)"
check exists true "$("$F" files --base "$D" exists a/b/one.txt | jq .exists)"
check exists-outside false "$("$F" files --base "$D" exists ../outside | jq .exists)"
"$F" files --base "$D" copy a/b/one.txt a/two.txt >/dev/null
"$F" files --base "$D" mkdir a/c/d >/dev/null
check list '["two.txt"]' "$("$F" files --base "$D" list a)"
check dirs '["b","c"]' "$("$F" files --base "$D" dirs a)"
check fullpath "$Dr/a/two.txt" "$("$F" files --base "$D" fullpath a/./two.txt)"
check fullpath-outside "" "$("$F" files --base "$D" fullpath ../x)"
"$F" files --base "$D" delete a/two.txt >/dev/null
check deleted false "$("$F" files --base "$D" exists a/two.txt | jq .exists)"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "all storage fvdev checks passed"
