#!/usr/bin/env bash
# make install into a temporary prefix, then the installed programs used from a folder of
# their own: q4-render finds its plug-ins and the demo songs in PREFIX/share/q4 and renders
# the same bytes as the build's; the tracker finds its runtime folder there too; the guide,
# the desktop entry and the icon are in place.
# Usage: install-check.sh BUILD_FOLDER WORK_FOLDER
set -u
build=$1 work=$2
prefix=$work/prefix elsewhere=$work/elsewhere
rm -rf "$work"
mkdir -p "$elsewhere"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
bad=0
for f in bin/q4 bin/q4-render bin/q4-vst-probe bin/q4-vst-host share/q4/keyft2.cfg share/q4/skins/screen.sdl \
         share/q4/plugins/synth.so share/q4/plugins/echo.so share/q4/songs/demo1.q4s share/q4/samples/bass.xi \
         share/doc/q4/guide.md share/applications/q4.desktop share/icons/hicolor/32x32/apps/q4.png; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; bad=1; }
done
for f in share/q4/q4 share/q4/q4-render share/q4/q4-vst-probe share/q4/q4-vst-host; do
    [ -e "$prefix/$f" ] && { echo "a program in the runtime folder: $f"; bad=1; }
done
grep -qx "Exec=q4 %f" "$prefix/share/applications/q4.desktop" || { echo "the desktop entry does not start q4"; bad=1; }
grep -qx "Icon=q4" "$prefix/share/applications/q4.desktop" || { echo "the desktop entry names no icon q4"; bad=1; }
# the icon: a 32 x 32 PNG
head=$(od -An -tx1 -N24 "$prefix/share/icons/hicolor/32x32/apps/q4.png" | tr -d ' \n')
[ "$head" = 89504e470d0a1a0a0000000d494844520000002000000020 ] || { echo "the icon is no 32 x 32 PNG ($head)"; bad=1; }

# From a folder of its own, the demo songs named as the runtime folder names them.
(cd "$elsewhere" && "$prefix/bin/q4-render" -q songs/demo1.q4s installed.wav) || { echo "the installed q4-render failed"; bad=1; }
(cd "$build/run" && ./q4-render -q songs/demo1.q4s "$work/built.wav") || { echo "the build's q4-render failed"; bad=1; }
cmp -s "$elsewhere/installed.wav" "$work/built.wav" || { echo "the installed q4-render renders other bytes than the build's"; bad=1; }
# The tracker: no display here, but its runtime folder is found before it looks for one.
out=$(cd "$elsewhere" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_CONFIG_HOME="$work/settings" \
      timeout 30 "$prefix/bin/q4" 2>&1)
case "$out" in
*"no runtime folder"*) echo "the installed q4 found no runtime folder: $out"; bad=1 ;;
esac
case "$out" in
*"no display"*) ;;
*) echo "the installed q4 did not get as far as the display: $out"; bad=1 ;;
esac
[ $bad = 0 ] && echo "installed into $prefix; q4-render from $elsewhere renders the build's bytes"
exit $bad
