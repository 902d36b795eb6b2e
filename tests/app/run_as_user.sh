#!/bin/sh
# Runs a test program as an ordinary user (nobody), with a temporary folder
# of that user's own, when the super-user starts it: the super-user may
# write into read-only folders, so cases about them need someone who may
# not. Started by anyone else, the program just runs.
set -eu
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chown 65534:65534 "$tmp"
status=0
TMPDIR=$tmp HOME=$tmp setpriv --reuid=65534 --regid=65534 --clear-groups "$@" || status=$?
exit $status
