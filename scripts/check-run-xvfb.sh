#!/usr/bin/env bash
# Start-up check on a virtual display: runs ./run.sh under Xvfb, waits for the
# login page, signs in with the user account the development server prints,
# and saves screenshots of both pages in build/release/:
#   run-login.png   the login page
#   run-work.png    the work page after signing in
# halvo is then closed, which stops the development server.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=build/release
mkdir -p "$OUT"
DISP=":${HALVO_XVFB_DISPLAY:-97}"
FB=$OUT/xvfb-fb
mkdir -p "$FB"
Xvfb "$DISP" -screen 0 1920x1080x24 -fbdir "$FB" -nolisten tcp >/dev/null 2>&1 &
XPID=$!
RPID=""
cleanup() {
  [ -n "$RPID" ] && kill "$RPID" 2>/dev/null && wait "$RPID" 2>/dev/null
  kill "$XPID" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=$DISP
sleep 1

./run.sh >"$OUT/run-check.log" 2>&1 &
RPID=$!
WID=""
for _ in $(seq 1200); do  # the first run builds: up to 10 minutes
  WID=$(xdotool search --onlyvisible --name 'Brevant' 2>/dev/null | head -n1 || true)
  [ -n "$WID" ] && break
  kill -0 "$RPID" 2>/dev/null || { cat "$OUT/run-check.log"; echo "run.sh ended before the window showed"; exit 1; }
  sleep 0.5
done
[ -n "$WID" ] || { echo "no halvo window"; exit 1; }
sleep 3
shot() { /usr/bin/python3 tests/app/smoke/xwd_to_png.py "$FB/Xvfb_screen0" "$1" >/dev/null; }
shot "$OUT/run-login.png"

read -r PHONE PASSWORD < <(awk '$1 == "user" && NF == 3 {print $2, $3; exit}' "$OUT/run-check.log")
[ -n "${PASSWORD:-}" ] || { echo "no user account printed"; cat "$OUT/run-check.log"; exit 1; }
# Focus order of the login form: role, phone, password, "登录".
xdotool windowfocus --sync "$WID"
sleep 0.5
xdotool key --window "$WID" Tab
xdotool key --window "$WID" ctrl+a BackSpace
xdotool type --window "$WID" --delay 20 "$PHONE"
xdotool key --window "$WID" Tab
xdotool type --window "$WID" --delay 20 "$PASSWORD"
xdotool key --window "$WID" Tab space
sleep 15  # the engine loads behind the busy dialog
shot "$OUT/run-work.png"
HPID=$(xdotool getwindowpid "$WID" 2>/dev/null || true)  # the halvo this script started
[ -n "$HPID" ] && kill "$HPID" 2>/dev/null || true
wait "$RPID" 2>/dev/null || true
RPID=""
grep -q 'Development account server stopped' "$OUT/run-check.log" && echo "development server stopped with halvo"
echo "screenshots: $OUT/run-login.png $OUT/run-work.png"
