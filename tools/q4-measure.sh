#!/usr/bin/env bash
# CPU use of the tracker under a virtual X server, stopped and while playing a demo song, and
# the driver's underruns over the playing time. Run inside xvfb-run:
#   xvfb-run -a -s "-screen 0 1024x768x24" tools/q4-measure.sh [build] [idle-s] [play-s]
set -eu
build=${1:-build}
idle=${2:-20}
play=${3:-60}
export XDG_CONFIG_HOME=$(mktemp -d)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
cd "$build/run"
out=$(mktemp)
./q4 songs/demo1.q4s >"$out" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --name '^q4 0\.1\.90' | head -1)
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 3
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
hz=$(getconf CLK_TCK)
t0=$(ticks); sleep "$idle"; t1=$(ticks)
echo "stopped: $(awk -v a=$t0 -v b=$t1 -v h=$hz -v s=$idle 'BEGIN{printf "%.2f", 100*(b-a)/h/s}') % of a core over $idle s"
xdotool key Return
sleep 1
t0=$(ticks); sleep "$play"; t1=$(ticks)
echo "playing: $(awk -v a=$t0 -v b=$t1 -v h=$hz -v s=$play 'BEGIN{printf "%.2f", 100*(b-a)/h/s}') % of a core over $play s"
xwd -silent -id "$win" -out /tmp/q4-measure.xwd || true
xdotool key ctrl+q
sleep 1.5
xdotool key n
wait $pid || true
grep -E "underruns|Memory|no sound" "$out" || true
echo "audio driver: SDL $SDL_AUDIODRIVER"
rm -f "$out"
