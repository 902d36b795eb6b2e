#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the program.
#   ./run.sh          build, set up the development account server, start halvo
#   ./run.sh bench    build and run the benchmarks (results in build/release/bench-*.txt)
#
# On the first run the program folder gets a halvo.ini with a random account
# key and IV (owner-only), a development CA and a certificate for 127.0.0.1
# are made, and the CA is added to the system's trust store. The development
# account server (tools/devserver) then runs in the background while halvo
# runs. Set HALVO_DEVSERVER=0, or point serverIP in halvo.ini at another
# address, to use an account server of your own. The local person
# segmentation service (tools/segserver, bin/segment/segment.exe) runs beside
# it on 127.0.0.1:12000 unless something listens there already;
# HALVO_SEGSERVER=0 leaves it out.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

if [ "${1:-}" = "bench" ]; then
  shift
  for b in "$BUILD"/bin/bench_* "$BUILD"/benchapp/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@" | tee "$BUILD/$(basename "$b").txt"
  done
  exit 0
fi

BIN=$BUILD/bin
if [ ! -x "$BIN/halvo" ]; then
  echo "The halvo program is not part of this build yet; the engine libraries were built in $BUILD/lib."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: halvo is built in $BIN but needs a graphical session to start"
  echo "(set DISPLAY, or run under Xvfb: xvfb-run -a ./run.sh)."
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
DEV=$BUILD/devserver
INI=$BIN/halvo.ini
DEFAULT_SERVER=127.0.0.1:8443

# halvo.ini: the account server's address and a random request key and IV.
umask 077
touch "$INI"
chmod 600 "$INI"
if ! grep -q '^accountKey=' "$INI" || ! grep -q '^accountIV=' "$INI"; then
  grep -q '^\[setting\]' "$INI" || printf '[setting]\n' >>"$INI"
  lines=""
  grep -q '^serverIP=' "$INI" || lines+="serverIP=$DEFAULT_SERVER\n"
  lines+="accountKey=$(openssl rand -hex 32)\naccountIV=$(openssl rand -hex 16)\n"
  sed -i "/^\[setting\]/a $(printf '%s' "$lines" | sed 's/\\n$//')" "$INI"
  echo "Wrote $INI: serverIP, a random accountKey and accountIV (mode 0600)."
fi
umask 022
SERVER=$(sed -n 's/^serverIP=//p' "$INI" | head -n1)

PID=""
SEG_PID=""
stop_servers() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
    kill "$PID" 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
    echo "Development account server stopped."
  fi
  if [ -n "$SEG_PID" ]; then
    # halvo ends "segment.exe" itself when it closes; what is left goes here.
    kill "$SEG_PID" 2>/dev/null || true
    wait "$SEG_PID" 2>/dev/null || true
    echo "Person segmentation service stopped."
  fi
}
trap stop_servers EXIT

# wait_for <pid> <log> <text> <tenths of a second>: until the log shows the
# text, the process ends or the time is up.
wait_for() {
  for _ in $(seq "$4"); do
    grep -q "$3" "$2" 2>/dev/null && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  grep -q "$3" "$2" 2>/dev/null
}

if [ "${HALVO_DEVSERVER:-1}" != "0" ] && [[ "$SERVER" =~ ^(127\.0\.0\.1|localhost):([0-9]+)$ ]]; then
  PORT=${BASH_REMATCH[2]}
  mkdir -p "$DEV"
  ./scripts/make-dev-certs.sh "$DEV/tls"
  # Qt reads the system's trust store only: the development CA goes there.
  ANCHOR=/usr/local/share/ca-certificates/halvo-dev-ca.crt
  if ! cmp -s "$DEV/tls/ca.crt" "$ANCHOR" 2>/dev/null; then
    echo "Adding the development CA $DEV/tls/ca.crt to the system trust store as $ANCHOR"
    $SUDO install -m 644 "$DEV/tls/ca.crt" "$ANCHOR"
    $SUDO update-ca-certificates >/dev/null
    echo "  (to undo: ${SUDO:+$SUDO }rm $ANCHOR && ${SUDO:+$SUDO }update-ca-certificates --fresh)"
  fi
  "$BIN/halvo-devserver" --settings "$INI" --cert "$DEV/tls/server.crt" --key "$DEV/tls/server.key" \
    --store "$DEV/accounts.json" --port "$PORT" >"$DEV/devserver.log" 2>&1 &
  PID=$!
  wait_for "$PID" "$DEV/devserver.log" 'seeded accounts' 50 || true
  if ! kill -0 "$PID" 2>/dev/null; then
    echo "The development account server did not start:"
    cat "$DEV/devserver.log"
    exit 1
  fi
  sleep 0.3
  cat "$DEV/devserver.log"
  echo "(accounts are kept in $DEV/accounts.json; log in with one of them)"
fi

# The person segmentation service the program asks at 127.0.0.1:12000.
SEG_PORT=12000
SEG_LOG=$BUILD/segserver.log
if [ "${HALVO_SEGSERVER:-1}" != "0" ] && [ -x "$BIN/segment/segment.exe" ]; then
  if (exec 3<>"/dev/tcp/127.0.0.1/$SEG_PORT") 2>/dev/null; then
    echo "Person segmentation service: something already listens on 127.0.0.1:$SEG_PORT; using it."
  else
    "$BIN/segment/segment.exe" --port "$SEG_PORT" >"$SEG_LOG" 2>&1 &
    SEG_PID=$!
    # It loads the face models first (a few seconds); halvo starts meanwhile.
    if wait_for "$SEG_PID" "$SEG_LOG" 'segmentation service on' 300 || kill -0 "$SEG_PID" 2>/dev/null; then
      echo "Person segmentation service on 127.0.0.1:$SEG_PORT ($BIN/segment/segment.exe, log $SEG_LOG;" \
        "HALVO_SEGSERVER=0 leaves it out)."
    else
      echo "The person segmentation service did not start (person recognition will fail):"
      cat "$SEG_LOG"
      SEG_PID=""
    fi
  fi
fi

status=0
"$BIN/halvo" "$@" || status=$?
exit $status
