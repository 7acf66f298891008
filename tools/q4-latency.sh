#!/usr/bin/env bash
# Underruns with a chosen buffer layout: the tracker plays a demo song for a while, its screen
# redrawing the moving pattern, with the layout kept in fresh settings as the configuration
# dialog keeps it. Without a sound card SDL's dummy audio driver plays; it waits whole
# milliseconds between pulls, so with a small device period it plays faster than real time
# (64 frames: about 1.35 times) and its figures are on the hard side. Run inside xvfb-run:
#   xvfb-run -a -s "-screen 0 1024x768x24" tools/q4-latency.sh [--load N] [build] [segments] [bytes] [play-s] [song]
# --load N runs N busy loops beside the tracker for the whole run (the machine under load).
# Q4_PLAY=0 leaves the song stopped (what start-up alone costs). Reported: the layout, the
# underruns, and the worst render of one segment against its budget (the segment's playing time).
set -eu
load=0
while [ $# -gt 0 ]; do
  case $1 in
    --load) load=${2:?--load takes a number of busy loops}; shift 2 ;;
    --load=*) load=${1#--load=}; shift ;;
    *) break ;;
  esac
done
case $load in ''|*[!0-9]*) echo "q4-latency: --load takes a number of busy loops, not \"$load\"" >&2; exit 2 ;; esac
busy=()
stop_load() { if [ ${#busy[@]} -gt 0 ]; then kill "${busy[@]}" 2>/dev/null || true; fi; busy=(); }
trap stop_load EXIT
for _ in $(seq 1 "$load"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
build=${1:-build}
segments=${2:-7}
bytes=${3:-256}
play=${4:-40}
song=${5:-songs/demo1.q4s}
# The layouts the configuration dialog offers; the tracker replaces any other by the default.
layouts="8x2048 4x1024 4x512 7x256"
case " $layouts " in
*" ${segments}x${bytes} "*) ;;
*) offered=$(echo $layouts | sed 's/x/ x /g; s/ \([0-9]* x\)/, \1/g')
   echo "q4-latency: $segments x $bytes bytes is not a buffer layout the tracker takes ($offered)" >&2
   exit 1 ;;
esac
export XDG_CONFIG_HOME=$(mktemp -d)
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
mkdir -p "$XDG_CONFIG_HOME/q4"
printf '[SOFTWARE]\n[SOFTWARE\\q4]\naudio_device=\naudio_segments=%s\naudio_segment_bytes=%s\n' \
    "$segments" "$bytes" >"$XDG_CONFIG_HOME/q4/settings"
cd "$build/run"
out=$(mktemp)
./q4 "$song" >"$out" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --name '^q4 0\.1\.90' | head -1)
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 2
[ "${Q4_PLAY:-1}" = 1 ] && xdotool key Return
sleep "$play"
xdotool key ctrl+q
sleep 1.5
xdotool key n
wait $pid || true
stop_load
grep -E "sound output|underruns|render of one segment|real-time priority|no sound|could not be opened|not a buffer layout" "$out" || true
echo "played $play s of $song with $load busy loops; audio driver: SDL $SDL_AUDIODRIVER"
rm -rf "$out" "$XDG_CONFIG_HOME"
