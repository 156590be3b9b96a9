#!/bin/bash
# Display recovery, the interface's files and the navigation rule through
# fvdev, checked from the outside with jq and stat(1).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
umask 077  # modes must come out exact whatever the umask

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
mode() { stat -c %a "$1" 2>/dev/null; }
recover() {  # MARKER FLAG ROOT GENFILE: stdout to $tmp/out, log to $tmp/err
  "$F" app display-recovery "$@" >"$tmp/out" 2>"$tmp/err"
}

# A crash with generation 3 and a mix of profile folders.
D="$tmp/d1"
mkdir -p "$D/webview2"/profile-{0,2,3,9,x}
echo data >"$D/webview2/profile-1"
printf running >"$D/.gpu_starting"
printf 3 >"$D/.webview_profile_generation"
recover "$D/.gpu_starting" "$D/.gpu_disabled" "$D/webview2" "$D/.webview_profile_generation"
check crash-line "[Folivant] WebView crash sentinel detected — disabling GPU acceleration" "$(head -n 1 "$tmp/out")"
check crash-answer "{\"gpuDisabled\":true,\"profilePath\":\"$D/webview2/profile-4\",\"freshProfile\":true,\"generation\":4}" \
  "$(tail -n 1 "$tmp/out")"
check crash-kept "profile-1 profile-3 profile-9 profile-x" "$(ls "$D/webview2" | tr '\n' ' ' | sed 's/ $//')"
check crash-generation 4 "$(cat "$D/.webview_profile_generation")"
check crash-generation-mode 600 "$(mode "$D/.webview_profile_generation")"
check crash-flag auto "$(cat "$D/.gpu_disabled")"
check crash-flag-mode 644 "$(mode "$D/.gpu_disabled")"
check crash-marker-mode 644 "$(mode "$D/.gpu_starting")"

# A manual flag and a left-over marker: the flag stays, the generation rises.
D="$tmp/d2"
mkdir -p "$D"
printf manual >"$D/.gpu_disabled"
printf running >"$D/.gpu_starting"
recover "$D/.gpu_starting" "$D/.gpu_disabled" "" "$D/.webview_profile_generation"
check manual-lines "[Folivant] GPU disabled flag found — starting with software rendering" "$(head -n -1 "$tmp/out")"
check manual-flag manual "$(cat "$D/.gpu_disabled")"
check manual-generation 1 "$(cat "$D/.webview_profile_generation")"
check empty-root "$D/webview2/profile-1" "$(tail -n 1 "$tmp/out" | jq -r .profilePath)"
check empty-root-mode 700 "$(mode "$D/webview2")"

# Generation file forms.
D="$tmp/d3"
mkdir -p "$D/webview2/profile-0"
printf ' 7\n' >"$D/gen"
recover "$D/m" "$D/f" "$D/webview2" "$D/gen"
check spaced-generation 7 "$(tail -n 1 "$tmp/out" | jq .generation)"
check first-start-fresh false "$(tail -n 1 "$tmp/out" | jq .freshProfile)"
printf abc >"$D/gen"
mkdir -p "$D/webview2/profile-0"  # the run above at generation 7 removed it
recover "$D/m" "$D/f" "$D/webview2" "$D/gen"
check letter-generation 1 "$(tail -n 1 "$tmp/out" | jq .generation)"
check letter-generation-written 1 "$(cat "$D/gen")"
check nothing-removed yes "$([ -d "$D/webview2/profile-0" ] && echo yes)"

# Failures are logged and the answer is still given.
D="$tmp/d4"
mkdir -p "$D"
echo x >"$D/file"
printf running >"$D/m"
recover "$D/m" "$D/f" "$D/file/webview2" "$D/file/sub/gen"
check failed-answer "true 1 $D/file/webview2/profile-1" "$(tail -n 1 "$tmp/out" | jq -r '"\(.gpuDisabled) \(.generation) \(.profilePath)"')"
check failed-profile-log "ERROR true" \
  "$(jq -r 'select(.msg == "Could not create WebView2 profile directory") | .level + " " + (has("error")|tostring)' "$tmp/err")"
check failed-generation-log "ERROR true" \
  "$(jq -r 'select(.msg == "Could not persist WebView2 recovery generation") | .level + " " + (has("error")|tostring)' "$tmp/err")"

# The start page: HEAD answers GET's status and headers without a body.
get=$("$F" shell asset /)
head=$("$F" shell asset --method HEAD /)
check get-status 200 "$(jq .status <<<"$get")"
check head-headers "$(jq -c .headers <<<"$get")" "$(jq -c .headers <<<"$head")"
check head-status 200 "$(jq .status <<<"$head")"
check csp-present true "$(jq '.headers | has("Content-Security-Policy")' <<<"$get")"
check get-body "$(stat -c %s frontend/out/index.html)" "$(jq .bodyBytes <<<"$get")"
check head-body 0 "$(jq .bodyBytes <<<"$head")"
check lower-head-body "$(stat -c %s frontend/out/index.html)" "$("$F" shell asset --method head / | jq .bodyBytes)"
check missing 404 "$("$F" shell asset /nope.js | jq .status)"
# A release build ignores the development server's variable.
if ! grep -q 'FOLIVANT_DEVELOPMENT_BUILD:BOOL=ON' "$FOLIVANT_BIN/../CMakeCache.txt" 2>/dev/null; then
  check release-no-eval false \
    "$(FRONTEND_DEVSERVER_URL=x "$F" shell asset / | jq '.headers["Content-Security-Policy"] | contains("unsafe-eval")')"
fi

# Navigation.
for pair in "folivant://app/dialog/?id=1 load" "https://example.com/ browser" "file:///etc/passwd refuse" \
  "javascript:alert(1) refuse"; do
  url=${pair% *}
  check "navigation $url" "${pair##* }" "$("$F" shell navigation "$url")"
done

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "window shell (fvdev): all checks passed"
