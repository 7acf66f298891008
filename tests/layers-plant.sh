#!/usr/bin/env bash
# Plants one layer violation at a time in a scratch tree; the check must refuse each.
check=$1 tree=$2
plant() { # file, line
    rm -rf "$tree" && mkdir -p "$tree/$(dirname "$1")" && echo "$2" > "$tree/$1"
    out=$(bash "$check" "$tree"); rc=$?
    if [ $rc -ne 1 ] || ! grep -q "layer violation: $1" <<< "$out"; then
        echo "not refused: $1: $2 (exit $rc) $out"; exit 1
    fi
}
plant src/player/bad.cpp '#include "skin/spr.h"'
plant src/sampler/bad.h '#  include "app/cfg_settings.h"'
plant src/vst/bad.cpp '#include "screen/scr.h"'
plant src/base/bad.cpp '#include "song/song.h"'
plant src/song/bad.cpp '#include "player/play.h"'
plant src/plugins/bad.h '#include "vst/vst.h"'
plant src/screen/bad.cpp '#include "app/app.h"'
plant src/app/bad.cpp '#include <SDL.h>'
plant src/skin/bad.cpp '#include <SDL2/SDL_ttf.h>'
plant tests/bad.cpp '#include <X11/Xlib.h>'
plant tools/bad.cpp '#include "SDL.h"'
# two folders that include each other, and three round a circle
circle() { # folder:include ...
    rm -rf "$tree"
    for pair in "$@"; do
        mkdir -p "$tree/src/${pair%%:*}"
        echo "#include \"${pair#*:}\"" >> "$tree/src/${pair%%:*}/bad.cpp"
    done
    out=$(bash "$check" "$tree"); rc=$?
    if [ $rc -ne 1 ] || ! grep -q "layer violation: circle" <<< "$out"; then
        echo "circle not refused: $* (exit $rc) $out"; exit 1
    fi
}
circle song:plugins/plug.h plugins:song/song.h
circle plugins:player/play.h player:edit/edit.h edit:plugins/plug.h
circle app:screen/scr.h screen:app/app.h
# and a clean tree passes, a chain of folders included one way included
rm -rf "$tree" && mkdir -p "$tree/src/player" "$tree/src/plugins" "$tree/src/song"
echo '#include "base/mem.h"' > "$tree/src/player/ok.cpp"
echo '#include "plugins/plug.h"' >> "$tree/src/player/ok.cpp"
echo '#include "song/song.h"' > "$tree/src/plugins/ok.cpp"
echo '#include "song/song.h"' > "$tree/src/player/ok2.cpp"
bash "$check" "$tree" || { echo "a clean tree was refused"; exit 1; }
echo "every planted violation was refused"
