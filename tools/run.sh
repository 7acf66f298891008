#!/usr/bin/env bash
# Starts the tracker from the runtime folder with the first demo song.
set -eu
build=${1:-build}
cd "$build/run"
if [ -x ./q4 ]; then
  exec ./q4 songs/demo1.q4s
fi
echo "q4 is not built; run make build first" >&2
exit 1
