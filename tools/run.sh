#!/usr/bin/env bash
# Runs the most complete program there is from the runtime folder.
set -eu
build=${1:-build}
cd "$build/run"
if [ -x ./q4 ]; then
  exec ./q4
fi
if [ -x ./q4-render ] && [ -f songs/demo1.q4s ]; then
  ./q4-render songs/demo1.q4s demo1.wav
  echo "rendered $(pwd)/demo1.wav"
  exit 0
fi
echo "the engine is built; there is no program to run yet" >&2
