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
ticks() { awk '{print $14 + $15}' /proc/$pid/stat; }
hz=$(getconf CLK_TCK)
share() { awk -v a=$1 -v b=$2 -v h=$hz -v s=$3 'BEGIN{printf "%.2f", 100*(b-a)/h/s}'; }
# The first seconds after the last input the sound output is still awake; it sleeps once the
# tracker has been left alone for 5 s with nothing able to sound.
sleep 0.5
t0=$(ticks); sleep 4; t1=$(ticks)
echo "stopped, just touched (sound output awake): $(share $t0 $t1 4) % of a core over 4 s"
sleep 4
t0=$(ticks); sleep "$idle"; t1=$(ticks)
echo "stopped: $(share $t0 $t1 $idle) % of a core over $idle s"
xdotool key Return
sleep 1
t0=$(ticks); sleep "$play"; t1=$(ticks)
echo "playing: $(share $t0 $t1 $play) % of a core over $play s"
xwd -silent -id "$win" -out /tmp/q4-measure.xwd || true
xdotool key ctrl+q
sleep 1.5
xdotool key n
wait $pid || true
grep -E "underruns|Memory|no sound" "$out" || true
echo "audio driver: SDL $SDL_AUDIODRIVER"
rm -f "$out"
