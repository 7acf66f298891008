#!/usr/bin/env bash
# The Windows build's checks under Wine (make test-win): the cross-built unit tests through the
# emulator, then the Windows q4-render's output compared byte for byte with the Linux one's on
# the demo songs and the test songs. test-win.sh LINUX_BUILD WINDOWS_BUILD JOBS
set -u
linux=$(realpath "$1") win=$(realpath "$2") jobs=${3:-4}
here=$(cd "$(dirname "$0")/.." && pwd)
run="$here/tools/wine-run.sh $win/wine"
# Wine's server and services first, with their handles on /dev/null (wine-run.sh does that),
# so no test's output pipe is held by them.
$run "$win/run/q4-render.exe" --help </dev/null >/dev/null 2>&1
fail=0
# Tests that do not pass under Wine yet: each line of tests/wine-pending.txt is a ctest name
# pattern and why.
pending=$(grep -v '^#' "$here/tests/wine-pending.txt" | awk 'NF {print $1}' | paste -sd'|')
(cd "$win" && ctest -j"$jobs" --timeout 300 --output-on-failure ${pending:+-E "$pending"}) || fail=1
# The real window: q4.exe under Wine and a virtual X server (the Linux build's test drives it).
Q4_WIN_BUILD=$win xvfb-run -a -s "-screen 0 1024x768x24" "$linux/tests/test_wine_xvfb" >"$win/wine-window.log" 2>&1 \
  || { grep -v '^ALSA' "$win/wine-window.log" | tail -n 40; echo "test-win: the real-window test under Wine failed"; fail=1; }
grep -a '^\[  PASSED  \]\|^\[  FAILED  \]' "$win/wine-window.log" | sed 's/^/test-win: window: /'
songs=("$linux/run/songs/demo1.q4s" "$linux/run/songs/demo2.q4s" "$here"/fuzz/seeds/fuzz_song/*)
same=0
for s in "${songs[@]}"; do
  "$linux/run/q4-render" -q "$s" - >"$win/render-linux.wav" 2>/dev/null
  l=$?
  $run "$win/run/q4-render.exe" -q "$s" - >"$win/render-win.wav" 2>/dev/null
  w=$?
  if [ $l -ne $w ] || ! cmp -s "$win/render-linux.wav" "$win/render-win.wav"; then
    echo "test-win: $(basename "$s"): the Windows render differs from the Linux one (exit $w, Linux $l)"
    fail=1
  else
    same=$((same + 1))
  fi
done
echo "test-win: $same of ${#songs[@]} songs render the same bytes on Windows as on Linux"
rm -f "$win/render-linux.wav" "$win/render-win.wav"
exit $fail
