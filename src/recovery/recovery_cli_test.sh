#!/bin/bash
# Checks the crash-recovery operations of fvdev from the outside: file names
# with sha256sum, modes with stat(1), JSON with jq, times with date(1).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
tpl() {  # ID VERSION: a small template (schema 1.1.0 had no format_locale)
  local fl=de-DE
  [ "$2" = 1.1.0 ] && fl=
  printf '{"id":"%s","name":"T","category":"invoice","version":"%s","locale":"de","format_locale":"%s",
    "created_at":"2024-01-01T00:00:00Z","updated_at":"2024-01-01T00:00:00Z",
    "metadata":{"author":"","description":"","tags":[]},"settings":{"page_size":"A4"},"pages":[]}' "$1" "$2" "$fl"
}
hash() { printf %s "$1" | sha256sum | cut -d' ' -f1; }

D="$tmp/data"
R="$D/recovery"

# 1. Two tabs.
echo "[{\"id\":\"tab-1\",\"title\":\"One\",\"template\":$(tpl t1 1.4.0)},
      {\"id\":\"tab-2\",\"title\":\"Two\",\"template\":$(tpl t2 1.4.0)}]" > "$tmp/two.json"
"$F" recovery --dir "$D" sync "$tmp/two.json" > "$tmp/synced.json"
f1="$R/$(hash tab-1).json"
check file-exists yes "$([ -f "$f1" ] && [ -f "$R/$(hash tab-2).json" ] && echo yes || echo no)"
check folder-mode 700 "$(stat -c %a "$R")"
check file-mode 600 "$(stat -c %a "$f1")"
check one-line 0 "$(tr -cd '\n' < "$f1" | wc -c)"
check keys "id,title,template,savedAt" "$(jq -r 'keys_unsorted|join(",")' "$f1")"
saved=$(jq -r .savedAt "$f1")
check saved-utc Z "${saved: -1}"
date -d "$saved" >/dev/null || { echo "FAIL savedAt unreadable: $saved" >&2; fails=$((fails + 1)); }
check one-stamp 1 "$(jq '[.[].savedAt]|unique|length' "$tmp/synced.json")"

# 2. Refusals change nothing.
jq -n --argjson t "$(tpl t 1.4.0)" '[range(51)|{id:("t\(.)"),title:"",template:$t}]' > "$tmp/51.json"
check limit "recovery snapshot limit exceeded: 51 tabs (maximum 50)" "$(err recovery --dir "$D" sync "$tmp/51.json")"
check limit-nothing-changed 2 "$(ls "$R" | wc -l)"
echo "[{\"id\":\" \",\"template\":$(tpl t 1.4.0)}]" > "$tmp/blank.json"
check blank-id "recovery snapshot has no id" "$(err recovery --dir "$D" sync "$tmp/blank.json")"
echo "[{\"id\":\"x\",\"template\":$(tpl ' ' 1.4.0)}]" > "$tmp/blank-t.json"
check blank-template-id 'recovery snapshot "x" has no template id' "$(err recovery --dir "$D" sync "$tmp/blank-t.json")"
echo "[{\"id\":\"dup\",\"template\":$(tpl t 1.4.0)},{\"id\":\"dup\",\"template\":$(tpl t 1.4.0)}]" > "$tmp/dup.json"
check duplicate 'duplicate recovery snapshot id "dup"' "$(err recovery --dir "$D" sync "$tmp/dup.json")"
check duplicate-first-written yes "$([ -f "$R/$(hash dup).json" ] && echo yes || echo no)"
check duplicate-nothing-removed 3 "$(ls "$R" | wc -l)"

# 3. Listing: stale, missing source, migration.
echo '{}' > "$tmp/source.json"
echo "[{\"id\":\"stale\",\"title\":\"\",\"sourcePath\":\"$tmp/source.json\",\"template\":$(tpl s 1.4.0)},
      {\"id\":\"gone\",\"title\":\"\",\"sourcePath\":\"$tmp/missing.json\",\"template\":$(tpl g 1.4.0)},
      {\"id\":\"old\",\"title\":\"\",\"template\":$(tpl o 1.1.0)}]" > "$tmp/three.json"
"$F" recovery --dir "$D" sync "$tmp/three.json" >/dev/null
touch -d '+1 minute' "$tmp/source.json"
"$F" recovery --dir "$D" list > "$tmp/list.json"
check listed '["gone","old"]' "$(jq -c '[.[].id]|sort' "$tmp/list.json")"
check stale-deleted no "$([ -e "$R/$(hash stale).json" ] && echo yes || echo no)"
check migrated "1.4.0 de-DE" "$(jq -r '.[]|select(.id=="old")|.template.version + " " + .template.format_locale' "$tmp/list.json")"
echo '{}' > "$R/$(hash empty).json"
"$F" recovery --dir "$D" list >/dev/null
check empty-object-deleted no "$([ -e "$R/$(hash empty).json" ] && echo yes || echo no)"

# 4. Discard, and an empty sync.
"$F" recovery --dir "$D" discard gone nobody " " >/dev/null
check discarded '["old"]' "$("$F" recovery --dir "$D" list | jq -c '[.[].id]')"
echo 'keep' > "$R/notes.txt"
echo '[]' | "$F" recovery --dir "$D" sync - >/dev/null
check empty-sync "notes.txt" "$(ls "$R")"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "all recovery fvdev checks passed"
