#!/usr/bin/env bash
# Runs the real halvo binary from a program folder of its own, with its own
# TMPDIR and launch directory, and checks what start-up does.
#   halvo_smoke.sh offscreen <halvo> <work dir>
#       the temporary folder is emptied (hidden names kept), log/ is created
#       in the launch directory, messages land in application.log, and the
#       process is ended by its own pid.
#   halvo_smoke.sh xvfb <halvo> <work dir> <screenshot.png>
#       the window shows on a virtual X screen (xcb platform); a screenshot is
#       written and must not be blank.
set -euo pipefail
mode=$1
halvo=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)
bin=$(dirname "$halvo")

rm -rf "$work"
mkdir -p "$work/program" "$work/tmp" "$work/launch"
cp "$halvo" "$work/program/halvo"
ln -s "$(readlink -f "$bin/resource")" "$work/program/resource"
cp "$bin/halvo.ico" "$work/program/"
mkdir -p "$work/program/QDarkStyleSheet/qdarkstyle"
ln -s "$(readlink -f "$bin/QDarkStyleSheet/qdarkstyle/dark")" "$work/program/QDarkStyleSheet/qdarkstyle/dark"

# Leftovers of an earlier run in the temporary folder.
mkdir -m 700 -p "$work/tmp/halvo/person"
echo x > "$work/tmp/halvo/api_src.jpg"
echo x > "$work/tmp/halvo/person/1mask_temp.jpg"
echo keep > "$work/tmp/halvo/.hidden"

export TMPDIR=$work/tmp
export ASAN_OPTIONS=detect_leaks=0
pid=
xvfb=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

fail() { echo "FAILED: $*"; exit 1; }

wait_for() {  # wait_for <seconds> <command...>
  local t=$1; shift
  for _ in $(seq 1 $((t * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

if [ "$mode" = offscreen ]; then
  (cd "$work/launch" && QT_QPA_PLATFORM=offscreen exec "$work/program/halvo") >"$work/stderr.txt" 2>&1 &
  pid=$!
  wait_for 60 grep -q "Info: halvo .* started" "$work/program/application.log" 2>/dev/null ||
    fail "no start line in application.log"
  kill -0 "$pid" || fail "halvo is not running"
  [ -d "$work/launch/log" ] || fail "log/ not created in the launch directory"
  left=$(cd "$work/tmp/halvo" && ls -A)
  [ "$left" = ".hidden" ] || fail "temporary folder holds: $left"
  grep -q "Info: halvo .* started" "$work/stderr.txt" || fail "the start line is not echoed to standard error"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  echo "offscreen start-up: 1 passed, 0 failed"
elif [ "$mode" = xvfb ]; then
  shot=$4
  mkdir -p "$work/fb"
  exec 5> "$work/display"
  Xvfb -displayfd 5 -screen 0 1600x900x24 -fbdir "$work/fb" -nolisten tcp >"$work/xvfb.txt" 2>&1 &
  xvfb=$!
  wait_for 20 test -s "$work/display" || fail "Xvfb did not start"
  display=:$(head -n1 "$work/display")
  (cd "$work/launch" && DISPLAY=$display QT_QPA_PLATFORM=xcb exec "$work/program/halvo") >"$work/stderr.txt" 2>&1 &
  pid=$!
  wait_for 60 grep -q "Info: halvo .* started" "$work/program/application.log" 2>/dev/null ||
    fail "halvo did not start on the X screen"
  # The window maps and paints in its own time on a loaded machine: look at
  # the screen until it shows more than the empty root window.
  colours=0
  for _ in $(seq 1 60); do
    kill -0 "$pid" || fail "halvo is not running"
    colours=$(/usr/bin/python3 "$here/xwd_to_png.py" "$work/fb/Xvfb_screen0" "$shot")
    [ "$colours" -ge 3 ] && break
    sleep 1
  done
  [ "$colours" -ge 3 ] || fail "the screen is blank ($colours colours)"
  echo "screenshot: $shot ($colours colours)"
  echo "xvfb window: 1 passed, 0 failed"
else
  fail "unknown mode $mode"
fi
