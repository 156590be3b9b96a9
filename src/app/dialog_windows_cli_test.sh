#!/bin/bash
# Dialog windows on the scripted shell and the splash's picture work through
# fvdev, checked from the outside with jq and python3.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME="$tmp/config"

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"

A=0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5d6e7f
B=1c9b4d2f-6a3e-4d8b-8f22-3b4c5d6e7f80
P=2d0c5e30-7b4f-4e9c-9033-4c5d6e7f8091
cat >"$tmp/s1.json" <<JSON
[["OpenDialogWindow","$A","settings","Settings"],
 ["OpenDialogWindow","$B","confirm","Confirm"],
 ["OpenDialogWindow","$A","settings","Settings"],
 ["as","dialog-$A"],
 ["OpenDialogWindow","$P","confirm","C"],
 ["CloseDialogWindow","$B"],
 ["ShowDialogWindow","$B"],
 ["DialogWindowMessage","$B",{"type":"x"}],
 ["as","main"],
 ["OpenDialogWindow","$P","Settings","S"],
 ["OpenDialogWindow","x","settings","S"],
 ["ShowDialogWindow","$B"],
 ["DialogWindowMessage","$P",{"type":"x"}],
 ["CloseDialogWindow","$P"],
 ["as","dialog-$B"],
 ["ShowDialogWindow","$B"],
 ["DialogWindowMessage","$B",{"type":"layout","contentHeight":130,"viewport":[460,220,1]}],
 ["as","dialog-$A"],
 ["DialogWindowMessage","$A",{"type":"layout","contentHeight":130,"viewport":[460,220,1]}],
 ["user-close","dialog-$B"],
 ["as","main"],
 ["CloseDialogWindow","$A"],
 ["DialogWindowMessage","$A",{"type":"ping"}],
 ["OpenDialogWindow","$P","progress","Working"]]
JSON
"$F" app run "$tmp/s1.json" >"$tmp/out1" 2>"$tmp/err1"
lines() { jq -c "$1" "$tmp/out1"; }
check create-a "{\"shell\":\"create\",\"window\":\"dialog-$A\",\"title\":\"Settings\",\"url\":\"/dialog/?id=$A&kind=settings\",\"width\":1040,\"height\":760,\"min_width\":360,\"min_height\":200,\"frameless\":true,\"hidden\":true,\"closable\":true}" \
  "$(lines "select(.shell==\"create\" and .window==\"dialog-$A\")")"
check create-b "460 260 360 160" "$(lines "select(.shell==\"create\" and .window==\"dialog-$B\") | \"\(.width) \(.height) \(.min_width) \(.min_height)\"" | tr -d '"')"
check progress-closable "false" "$(lines "select(.shell==\"create\" and .window==\"dialog-$P\") | .closable")"
# The window lines and relayed events in order, shortened.
short='select(.shell or (.event // "" | startswith("dialog:"))) | if .shell then "\(.shell) \(.window)\(if .width and .shell=="size" then " \(.width)x\(.height)" else "" end)\(if .shell=="move" then " \(.x),\(.y)" else "" end)" else "\(.event) \(.window) \(.payload.type)" end'
jq -r "$short" "$tmp/out1" >"$tmp/short1"
expected="create dialog-$A
disable main
create dialog-$B
disable dialog-$A
focus dialog-$A
show dialog-$B
focus dialog-$B
size dialog-$B 460x170
move dialog-$B 730,435
dialog:$B main layout
dialog:$A main layout
dialog:$B main close
close dialog-$B
dialog:$B main closed
close dialog-$A
dialog:$A main closed
enable main
focus main
create dialog-$P
disable main"
check order "$expected" "$(cat "$tmp/short1")"
errs=$(jq -r 'select(.step and .error) | .error' "$tmp/out1")
check errors "only the editor may open dialog windows
only the editor may close dialog windows
invalid dialog session
dialog window does not own this session
invalid dialog window
invalid dialog window
invalid dialog session
dialog window is closed
dialog window is closed" "$errs"
check close-unknown-ok "null" "$(jq -c "select(.step==\"CloseDialogWindow\" and (.error|not))|.ok" "$tmp/out1" | head -1)"
check user-close-cancelled "true" "$(lines 'select(.step=="user-close") | .ok')"

# Content sizing through dialog-height.
printf '{"contentHeight":5000,"viewport":[480,260,1]}' >"$tmp/m.json"
check height-max '{"ok":true,"height":300}' "$("$F" app dialog-height "$tmp/m.json" 300 300)"
check height-min '{"ok":true,"height":160}' "$(printf '{"contentHeight":10,"viewport":[480,260,1]}' | "$F" app dialog-height - 300 300)"
check height-none '{"ok":false}' "$(printf '{"contentHeight":10,"viewport":[480,260,1]}' | "$F" app dialog-height - 300 159)"
check height-bad '{"ok":false}' "$(printf '{"contentHeight":' | "$F" app dialog-height - 300 300)"

# The splash's picture work.
check fit-1920 '{"width":1000,"height":600,"x":460,"y":220}' "$("$F" shell splash-fit 1000 600 0 0 1920 1040)"
check fit-1280 '{"width":680,"height":408,"x":300,"y":136}' "$("$F" shell splash-fit 1000 600 0 0 1280 680)"
check fade '[239,223,207,191,175,159,143,127,111,95,79,63,47,31,15,0]' "$("$F" shell fade)"
alphas=$(python3 -c 'print(" ".join("255" if 4 <= r < 12 and 4 <= c < 12 else "0" for r in range(16) for c in range(16)))')
got=$("$F" shell frost-mask 16 16 $alphas)
want=$(python3 - <<'PY'
w = h = 16
a = [[255 if 4 <= r < 12 and 4 <= c < 12 else 0 for c in range(w)] for r in range(h)]
m = [[255 if v >= 32 else 0 for v in row] for row in a]
rad = max(w // 48, 1)
def cl(v, lo, hi): return max(lo, min(hi, v))
for _ in range(2):
    t = [[sum(m[r][cl(c + k, 0, w - 1)] for k in range(-rad, rad + 1)) // (2 * rad + 1) for c in range(w)] for r in range(h)]
    m = [[sum(t[cl(r + k, 0, h - 1)][c] for k in range(-rad, rad + 1)) // (2 * rad + 1) for c in range(w)] for r in range(h)]
out = []
for row in m:
    for v in row:
        t = int(255 * (v - 128) / 127)
        t = cl(t, 0, 255)
        out.append((765 - 2 * t) * t * t // 65025)
print("[" + ",".join(map(str, out)) + "]")
PY
)
check frost-mask "$want" "$got"
check frost-mask-bad "" "$("$F" shell frost-mask 2 2 1 2 3 2>/dev/null)"

if [ "$fails" -ne 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo ok
