#!/bin/bash
# Drives one application object on the scripted shell through `fvdev app run`
# and checks its output, logs and files from the outside (jq, stat).
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
run() {  # CONFIG_DIR ARGS... (script on stdin): output to $tmp/out, logs to $tmp/err
  local c=$1
  shift
  XDG_CONFIG_HOME="$c" "$F" app run "$@" - >"$tmp/out" 2>"$tmp/err"
}
step() {  # NAME [N]: the Nth (from 1) output line of that step
  jq -c --arg s "$1" 'select(.step == $s)' "$tmp/out" | sed -n "${2:-1}p"
}
logmsg() {  # LEVEL: the messages logged at that level, one a line
  jq -r --arg l "$1" 'select(.level == $l) | .msg' "$tmp/err"
}

# 1. A healthy start and shutdown.
C="$tmp/c1"
run "$C" <<<'[["startup"],["wait","templates:ready"],["GetBuildInfo"],["GetGpuStatus"],["ConsumeStartupSplash"],["shutdown"]]'
check version "$("$F" base version)" "$(step GetBuildInfo | jq -r .ok.version)"
check gpu '{"enabled":true,"reason":"","profile_recovered":false}' "$(step GetGpuStatus | jq -c .ok)"
check splash-query false "$(step ConsumeStartupSplash | jq -c .ok)"
check no-degraded 0 "$(grep -c '"event":"app:degraded"' "$tmp/out")"
check folders "recovery templates" "$(cd "$C/Folivant" && ls -d templates recovery | sort | tr '\n' ' ' | sed 's/ $//')"
check started 1 "$(logmsg INFO | grep -c '^Folivant started successfully$')"
check last-log "Folivant shutting down" "$(tail -n 1 "$tmp/err" | jq -r .msg)"

# 2. Missing core services.
C="$tmp/c2"
run "$C" --fail templates,settings <<<'[["startup"],["wait","templates:ready"],["UpdateSettings",{}],["GetSettings"],["shutdown"]]'
check degraded-once 1 "$(grep -c '"event":"app:degraded"' "$tmp/out")"
check degraded-payload "Core services unavailable: template repository, settings" \
  "$(jq -r 'select(.event == "app:degraded") | .payload' "$tmp/out")"
check init-errors "Failed to initialize template repository: injected failure
Failed to initialize settings: injected failure" "$(logmsg ERROR | grep '^Failed to initialize')"
check update-error 'FOLIVANT_ERROR:{"version":1,"code":"service_unavailable","category":"unavailable","message":"A required service is unavailable. Restart Folivant and try again."}' \
  "$(step UpdateSettings | jq -r .error)"
check update-cause "Settings storage is unavailable because it failed to start; check the application log and restart Folivant" \
  "$(step UpdateSettings | jq -r .cause)"
check defaults "[] en" "$(step GetSettings | jq -r '(.ok.recent_files|tojson) + " " + .ok.ui.language')"
check ready-still 1 "$(grep -c '"event":"templates:ready"' "$tmp/out")"
# Without settings the language and recent-file operations answer as documented.
run "$C" --fail settings <<<'[["SetLanguage","de"],["ClearRecentFiles"],["RemoveRecentFile","/x"],["GetRecentFiles"],["GetLanguage"]]'
for op in SetLanguage ClearRecentFiles RemoveRecentFile; do
  check "$op-unavailable" service_unavailable "$(step $op | jq -r '.error | sub("^FOLIVANT_ERROR:"; "") | fromjson | .code')"
done
check recent-none '[]' "$(step GetRecentFiles | jq -c .ok)"
check language-none '"en"' "$(step GetLanguage | jq -c .ok)"

# 3. The installer's language is adopted once.
C="$tmp/c3"
echo de_DE >"$tmp/installer-language"
run "$C" --installer-language "$tmp/installer-language" <<<'[["startup"],["GetAdoptedInstallerLanguage"],["shutdown"]]'
check adopted de "$(step GetAdoptedInstallerLanguage | jq -r .ok)"
check stored "de de" "$(jq -r '.ui.language + " " + .ui.installer_language' "$C/Folivant/settings.json")"
run "$C" --installer-language "$tmp/installer-language" <<<'[["startup"],["SetLanguage","fr"],["shutdown"]]'
run "$C" --installer-language "$tmp/installer-language" <<<'[["startup"],["GetLanguage"],["GetAdoptedInstallerLanguage"],["SetLanguage","EN-us"],["GetLanguage"],["SetLanguage","xx"],["GetLanguage"],["shutdown"]]'
check keeps-fr fr "$(step GetLanguage 1 | jq -r .ok)"
check adopts-nothing '""' "$(step GetAdoptedInstallerLanguage | jq -c .ok)"
check en-US en-US "$(step GetLanguage 2 | jq -r .ok)"
check xx en "$(step GetLanguage 3 | jq -r .ok)"
check ready-per-set-language yes "$([ "$(grep -c '"event":"templates:ready"' "$tmp/out")" -ge 2 ] && echo yes || echo no)"

# 4. Recent files: a gone file is pruned, removal compares exactly.
C="$tmp/c4"
touch "$tmp/Kept.pdf"
run "$C" <<EOS
[["startup"],
 ["UpdateSettings",{"recent_files":[{"path":"$tmp/gone.pdf","name":"gone.pdf","type":"pdf","opened_at":2},
                                    {"path":"$tmp/Kept.pdf","name":"Kept.pdf","type":"pdf","opened_at":1}]}],
 ["GetRecentFiles"],["RemoveRecentFile","$tmp/kept.pdf"],["GetRecentFiles"],["shutdown"]]
EOS
check pruned "$tmp/Kept.pdf" "$(step GetRecentFiles 1 | jq -r '.ok | map(.path) | join(",")')"
check pruned-stored "$tmp/Kept.pdf" "$(jq -r '.recent_files | map(.path) | join(",")' "$C/Folivant/settings.json")"
check case-sensitive 1 "$(step GetRecentFiles 2 | jq '.ok | length')"

# 5. The GPU switch.
C="$tmp/c5"
run "$C" <<<'[["DisableGpuAcceleration"]]'
check flag "6 644 manual" "$(stat -c '%s %a' "$C/Folivant/.gpu_disabled") $(cat "$C/Folivant/.gpu_disabled")"
run "$C" --gpu-disabled <<<'[["GetGpuStatus"],["ResetGpuAcceleration"],["GetGpuStatus"],["ResetGpuAcceleration"]]'
check manual "manually disabled" "$(step GetGpuStatus 1 | jq -r .ok.reason)"
check reset-removes no "$([ -e "$C/Folivant/.gpu_disabled" ] && echo yes || echo no)"
check still-disabled false "$(step GetGpuStatus 2 | jq -r .ok.enabled)"
check second-reset null "$(step ResetGpuAcceleration 2 | jq -c .ok)"
printf auto >"$C/Folivant/.gpu_disabled"
run "$C" --gpu-disabled --profile-recovered <<<'[["GetGpuStatus"]]'
check auto '{"enabled":false,"reason":"auto-detected crash","profile_recovered":true}' "$(step GetGpuStatus | jq -c .ok)"

# 6. The quit guard.
C="$tmp/c6"
snap='{"id":"tab-1","title":"t","template":{"id":"t1"},"savedAt":"2026-03-01T09:30:15Z"}'
run "$C" <<<'[["startup"],["SetUnsavedChanges",true],["answer","Cancel"],["beforeClose"],["shutdown"]]'
mkdir -p "$C/Folivant/recovery"
printf '%s' "$snap" >"$C/Folivant/recovery/x.json"
run "$C" <<<'[["startup"],["SetUnsavedChanges",true],["answer","Cancel"],["beforeClose"],["shutdown"]]'
check keep-open true "$(step beforeClose | jq -c .ok)"
check question '{"dialog":"question","title":"Unsaved Changes","message":"You have unsaved changes. Close Folivant anyway?","buttons":["Discard and Close","Cancel"],"default":"Cancel","answer":"Cancel"}' \
  "$(grep '"dialog"' "$tmp/out")"
check snapshot-stays 1 "$(ls "$C/Folivant/recovery" | wc -l)"
run "$C" <<<'[["startup"],["SetUnsavedChanges",true],["answer","Discard and Close"],["beforeClose"],["shutdown"]]'
check discard false "$(step beforeClose | jq -c .ok)"
check snapshots-gone 0 "$(ls "$C/Folivant/recovery" | wc -l)"
run "$C" <<<'[["startup"],["beforeClose"],["shutdown"]]'
check clean-close false "$(step beforeClose | jq -c .ok)"
check no-question 0 "$(grep -c '"dialog"' "$tmp/out")"

# 7. A task deaf to cancellation holds shutdown for the deadline only; the
#    splash closes once, 2.2 s after it appeared.
C="$tmp/c7"
mkdir -p "$C/Folivant"
touch "$C/Folivant/.gpu_starting"
run "$C" <<<'[["startup"],["stall",8],["shutdown"]]'
ms=$(step shutdown | jq .ms)
check shutdown-deadline yes "$([ "$ms" -ge 5000 ] && [ "$ms" -le 6500 ] && echo yes || echo "no ($ms)")"
check deadline-warning 1 "$(logmsg WARN | grep -c '^Background tasks did not finish before shutdown deadline$')"
check marker-removed no "$([ -e "$C/Folivant/.gpu_starting" ] && echo yes || echo no)"
run "$C" --splash <<<'[["sleep",1000],["domReady"],["domReady"],["sleep",2000]]'
check splash-once 1 "$(grep -c '"splash":"closed"' "$tmp/out")"
ms=$(jq 'select(.splash == "closed") | .ms' "$tmp/out")
check splash-time yes "$([ "$ms" -ge 2200 ] && [ "$ms" -le 2600 ] && echo yes || echo "no ($ms)")"
check show-main 2 "$(grep -c '"shell":"show-main"' "$tmp/out")"

# Script plumbing: a step's result as a later argument, steps side by side.
C="$tmp/c10"
run "$C" <<<'[["startup"],["SetLanguage","de"],["GetLanguage"],["SetLanguage","$3"],["parallel",["GetLanguage"],["GetGpuStatus"]],["shutdown"]]'
check dollar-result "de 2" "$(echo $(step GetLanguage 1 | jq -r .ok) $(grep -c '"step":"SetLanguage","ok":null' "$tmp/out"))"
check parallel-steps "de true null" \
  "$(echo $(step GetLanguage 2 | jq -r .ok) $(step GetGpuStatus | jq -r .ok.enabled) $(step parallel | jq -c .ok))"

# 8. Dialog kinds.
check confirm '{"width":460,"height":260,"contentSized":true}' "$("$F" app dialog-size confirm)"
check settings '{"width":1040,"height":760,"contentSized":false}' "$("$F" app dialog-size settings)"
check progress-600 240 "$("$F" app dialog-size progress --content 600 | jq .height)"
check progress-100 160 "$("$F" app dialog-size progress --content 100 | jq .height)"
check confirm-170.2 171 "$("$F" app dialog-size confirm --content 170.2 | jq .height)"

# Bad input.
for kind in Settings ""; do
  out=$("$F" app dialog-size "$kind" 2>&1 >/dev/null)
  check "kind-[$kind]" "unknown dialog kind \"$kind\" 1" "$out $("$F" app dialog-size "$kind" >/dev/null 2>&1; echo $?)"
done
for script in '[["Frobnicate"]]' '{}' '[1]' '[[]]' '[["startup"],["parallel",["Frobnicate"]]]'; do
  out=$(echo "$script" | XDG_CONFIG_HOME="$tmp/bad" "$F" app run - 2>"$tmp/err")
  check "refused-$script" "1 " "$? $out"
done
check unknown-op 'unknown operation "Frobnicate"' "$(echo '[["Frobnicate"]]' | "$F" app run - 2>&1)"
check nothing-ran no "$([ -e "$tmp/bad" ] && echo yes || echo no)"
C="$tmp/c9"
mkdir -p "$C"
echo file >"$C/Folivant"
run "$C" <<<'[["startup"],["DisableGpuAcceleration"],["shutdown"]]'
check fallback-log 1 "$(logmsg ERROR | grep -c "^Cannot use $C/Folivant (.*); falling back to ")"
check gpu-internal internal_error "$(step DisableGpuAcceleration | jq -r '.error | sub("^FOLIVANT_ERROR:"; "") | fromjson | .code')"
check boundary-record disable_gpu_acceleration \
  "$(jq -r 'select(.msg == "Boundary binding failed") | .operation' "$tmp/err")"
fallback=$(logmsg ERROR | sed -n 's/^Cannot use .* falling back to //p')
check fallback-private 700 "$(stat -c %a "$fallback")"
rm -rf "$fallback"

[ "$fails" -eq 0 ] && echo "app fvdev acceptance: all passed"
exit "$fails"
