#!/bin/bash
# The error boundary, the font-name list and event emission through fvdev,
# checked from the outside with jq; and a corrupt numbering file at start-up.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
boundary() {  # DESCRIPTION [ARGS...]: text on $tmp/out, log on $tmp/err, status in $rc
  local d=$1
  shift
  printf '%s' "$d" | "$F" app boundary "$@" - >"$tmp/out" 2>"$tmp/err"
  rc=$?
}
payload() {  # [-r] [FILTER]: the printed payload through jq
  local raw=()
  if [ "${1:-}" = -r ]; then raw=(-r); shift; fi
  sed 's/^FOLIVANT_ERROR://' "$tmp/out" | jq -c "${raw[@]}" "${1:-.}"
}
records() { grep -c '"msg":"Boundary binding failed"' "$tmp/err"; }

internal='{"version":1,"code":"internal_error","category":"internal","message":"The operation could not be completed."}'

# 1. A plain error is internal: one redacted record with the operation.
boundary '"disk on fire"' --op export_pdf
check internal-text "FOLIVANT_ERROR:$internal" "$(cat "$tmp/out")"
check internal-records 1 "$(records)"
check internal-keys '["time","level","msg","operation","category","code","error"]' "$(jq -c keys_unsorted "$tmp/err")"
check internal-record '["ERROR","export_pdf","internal","internal_error","disk on fire"]' \
  "$(jq -c '[.level,.operation,.category,.code,.error]' "$tmp/err")"
boundary '"login failed for password=hunter2"'
check redacted 0 "$(grep -c hunter2 "$tmp/err")"
check default-op test_op "$(jq -r .operation "$tmp/err")"

# 2. Cancellation behind the operation's text, and a time-out: not logged.
boundary '{"wrap":"could not render the document: %w","cause":{"sentinel":"context canceled"}}'
check cancelled '{"version":1,"code":"operation_cancelled","category":"cancelled","message":"The operation was cancelled."}' "$(payload)"
check cancelled-records 0 "$(records)"
boundary '{"sentinel":"context deadline exceeded"}'
check timed-out '{"version":1,"code":"operation_timed_out","category":"unavailable","message":"The operation timed out. Please try again."}' "$(payload)"

# 3. Fonts blocking an export: three names, eight details, long names cut.
fonts=$(jq -cn '{type:"export_font",warnings:[range(1;11) | {requested:"F\(.)",level:"missing"}]}')
boundary "$fonts"
check export-fonts-message "Cannot export PDF because these fonts are unavailable: F1, F2, F3 and 7 more. Reopen the original PDF to recover embedded fonts, install missing fonts, or choose available replacements." "$(payload -r .message)"
check export-fonts-details '{"F1":"missing","F2":"missing","F3":"missing","F4":"missing","F5":"missing","F6":"missing","F7":"missing","F8":"missing"}' "$(payload .details)"
check export-fonts-sorted-keys '"details":{"F1":"missing","F2"' "$(grep -o '"details":{"F1":"missing","F2"' "$tmp/out")"
long=$(printf 'L%.0s' $(seq 200))
boundary "$(jq -cn --arg l "$long" '{type:"export_font",warnings:[{requested:$l,level:"missing"}]}')"
check long-name "Cannot export PDF because these fonts are unavailable: ${long:0:64}…. Reopen the original PDF to recover embedded fonts, install missing fonts, or choose available replacements." "$(payload -r .message)"
check long-name-details null "$(payload .details)"
boundary '{"type":"export_font","warnings":[{"requested":"A","level":"substituted"},{"requested":"A","level":"missing"}]}'
check later-key-replaces '{"A":"missing"}' "$(payload .details)"

# 4. The remote service's own error classifies by its kind, first.
boundary '{"type":"remote","code":"draft_conflict","kind":"conflict","message":"Someone else changed it.","http_status":409,"cause":{"sentinel":"context canceled"}}'
check remote '{"version":1,"code":"draft_conflict","category":"conflict","message":"Someone else changed it.","details":{"http_status":"409","orvane_kind":"conflict"}}' "$(payload)"
check remote-records 0 "$(records)"
boundary '{"type":"remote","code":"odd","kind":"","message":"Odd."}'
check remote-empty-kind '["internal",{"orvane_kind":""}]' "$(payload '[.category,.details]')"
check remote-empty-kind-records 1 "$(records)"
for pair in invalid_url:invalid_input invalid_input:invalid_input not_found:not_found cancelled:cancelled \
  server:unavailable tls_trust:unavailable unreachable:unavailable incompatible:unavailable \
  authorization:unavailable authentication:unavailable invalid_response:unavailable Conflict:internal; do
  boundary "$(jq -cn --arg k "${pair%%:*}" '{type:"remote",code:"c",kind:$k,message:"m"}')"
  check "remote-kind-${pair%%:*}" "${pair#*:}" "$(payload -r .category)"
done

# 5. Fonts that cannot be packed; the extra sentence once.
boundary '{"type":"font_packaging","blocked":[{"requested":"A","reason":"regular-face-missing"},{"requested":"B","reason":"restricted"},{"requested":"C","reason":"regular-face-missing"}]}'
check packaging-message "Cannot save a portable template because these fonts are unavailable or cannot be embedded: A, B, C. Install missing fonts or choose embeddable replacements, then try again. A styled face is installed without its regular face; install the regular face or choose another listed font." "$(payload -r .message)"
check packaging-details '{"A":"regular-face-missing","B":"restricted","C":"regular-face-missing"}' "$(payload .details)"
boundary '{"sentinel":"folv package is missing a font it requires"}'
check exact-missing font_exact_missing "$(payload -r .code)"
boundary '{"type":"blocked","requested":"  Serif  ","reason":"regular-face-missing"}'
check blocked-regular '["The font Serif has no regular face installed. Install it or choose another listed font, then try again.",{"Serif":"regular-face-missing"}]' "$(payload '[.message,.details]')"
boundary '{"type":"blocked","requested":"Serif","reason":"embedding-restricted"}'
check blocked "The font Serif cannot be embedded. Choose an embeddable replacement, then try again." "$(payload -r .message)"

# 6. The font-name list.
check names-one-empty "A and 1 more" "$("$F" app font-names A "")"
check names-blank "one or more fonts" "$("$F" app font-names "" "  ")"
check names-one A "$("$F" app font-names A)"
check names-control AB "$("$F" app font-names "$(printf 'A\aB')")"
check names-c1 AB "$("$F" app font-names "$(printf 'A\u0085B')")"
check names-more "A, B, C and 2 more" "$("$F" app font-names A B C D E)"

# 7. A boundary error wrapped again passes unchanged, without a new record;
#    events carry their first payload only.
boundary '{"wrap":"again: %w","cause":{"type":"boundary","op":"x","cause":{"type":"invalid_input","reason":"r"}}}'
check passthrough '{"version":1,"code":"invalid_input","category":"invalid_input","message":"The provided information is invalid."}' "$(payload)"
check passthrough-records 0 "$(records)"
boundary '{"type":"boundary","op":"x","cause":"boom"}'
check passthrough-internal-records 1 "$(records)"
check passthrough-op x "$(jq -r .operation "$tmp/err")"
check emit-first '{"event":"x","payload":1}' "$("$F" app emit x 1 2)"
check emit-none '{"event":"x"}' "$("$F" app emit x)"

# The rows' sentinels and types.
while IFS='|' read -r desc code; do
  boundary "$desc"
  check "row $desc" "$code" "$(payload -r .code)"
done <<'EOF'
{"sentinel":"template not found"}|not_found
{"sentinel":"orvane credential not found"}|not_found
{"sentinel":"Orvane instance profile not found"}|not_found
{"type":"not_exist"}|not_found
{"type":"resource_not_found","resource":"page"}|not_found
{"sentinel":"invalid print input"}|invalid_input
{"sentinel":"invalid IDML file"}|invalid_input
{"sentinel":"invalid PDF file"}|invalid_input
{"sentinel":"invalid Orvane instance profile"}|invalid_input
{"type":"validation","errors":[{"field":"name","message":"required"}]}|invalid_input
{"sentinel":"printing is not supported on this platform"}|service_unavailable
{"sentinel":"in-app updates are unavailable"}|service_unavailable
{"type":"svg_import","reason":"No drawable content."}|svg_import_invalid
EOF
boundary '{"type":"export_destination_unavailable","filename":"out.pdf","cause":"busy"}'
check destination '["export_destination_unavailable",{"filename":"out.pdf"}]' "$(payload '[.code,.details]')"
boundary '{"type":"service_unavailable","service":"anything at all"}'
check service-unavailable '{"version":1,"code":"service_unavailable","category":"unavailable","message":"A required service is unavailable. Restart Folivant and try again."}' "$(payload)"
check service-unavailable-records 0 "$(records)"
boundary null
check null-nothing "0 0" "$rc $(wc -c <"$tmp/out")"

# Bad input.
boundary '{"sentinel":"x"}'
check unknown-sentinel "1 unknown sentinel \"x\"" "$rc $(tail -n 1 "$tmp/err")"
boundary '{'
check unreadable 1 "$rc"

# 8. A corrupt numbering file is moved aside, logged once and numbering works.
C="$tmp/c"
mkdir -p "$C/Folivant"
printf '{' >"$C/Folivant/sequences.json"
XDG_CONFIG_HOME="$C" "$F" app run - >"$tmp/out" 2>"$tmp/err" <<<'[["startup"],["wait","templates:ready"],["shutdown"]]'
check quarantined "{" "$(cat "$C/Folivant/sequences.json.corrupt")"
check numbering-record 1 "$(jq -r .msg "$tmp/err" | grep -c '^Document numbering: sequences file was corrupt and has been moved to ')"
check numbering-not-degraded 0 "$(grep -c '"event":"app:degraded"' "$tmp/out")"
check numbering-list '[]' "$("$F" seq --file "$C/Folivant/sequences.json" list)"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "all boundary checks passed"
