#!/usr/bin/env bash
# CPU of the stopped, untouched tracker against two peer trackers, in interleaved rounds under
# one virtual X server with SDL's silent audio driver: each program is started, left alone for
# the settling time (longer than the 5 s after which q4's sound output sleeps) and measured.
#   tools/q4-idle-vs-peers.sh [build] [rounds] [seconds]     (from the project's root)
set -eu
build=$(cd "${1:-build}" && pwd)
rounds=${2:-5}
secs=${3:-20}
settle=8.5
for p in schismtracker milkytracker xvfb-run; do
  command -v $p >/dev/null || apt-get install -y -qq schismtracker milkytracker xvfb >/dev/null
done
if [ -z "${Q4_IDLE_INNER:-}" ]; then
  exec env Q4_IDLE_INNER=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build" "$rounds" "$secs"
fi
# One program's share of a core over $secs s after $settle s; $1 names it, the rest runs it.
one() {
  local what=$1; shift
  local tmp; tmp=$(mktemp -d)
  SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=$tmp HOME=$tmp "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep $settle
  local t0 t1; t0=$(awk '{print $14 + $15}' /proc/$pid/stat)
  sleep "$secs"
  t1=$(awk '{print $14 + $15}' /proc/$pid/stat)
  kill $pid 2>/dev/null || true; sleep 0.5; kill -9 $pid 2>/dev/null || true; wait $pid 2>/dev/null || true
  rm -rf "$tmp"
  awk -v a=$t0 -v b=$t1 -v h=$(getconf CLK_TCK) -v s=$secs -v w="$what" 'BEGIN {printf "%s %.2f\n", w, 100 * (b - a) / h / s}'
}
out=$(mktemp)
for r in $(seq 1 "$rounds"); do
  (cd "$build/run" && one q4 ./q4 songs/demo1.q4s) | tee -a "$out"
  one schismtracker schismtracker | tee -a "$out"
  one milkytracker milkytracker | tee -a "$out"
done
for w in q4 schismtracker milkytracker; do
  grep "^$w " "$out" | awk '{print $2}' | sort -g | awk -v w=$w '{a[NR]=$1} END {printf "%s: median %.2f %% of a core (%d rounds, %.2f to %.2f)\n", w, a[int((NR+1)/2)], NR, a[1], a[NR]}'
done
rm -f "$out"
