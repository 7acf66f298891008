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
plant src/engine/bad.cpp '#include "skin/spr.h"'
plant src/sampler/bad.h '#  include "app/cfg_settings.h"'
plant src/vst/bad.cpp '#include "screen/scr.h"'
plant src/base/bad.cpp '#include "engine/song.h"'
plant src/app/bad.cpp '#include <SDL.h>'
plant src/skin/bad.cpp '#include <SDL2/SDL_ttf.h>'
plant tests/bad.cpp '#include <X11/Xlib.h>'
plant tools/bad.cpp '#include "SDL.h"'
# and a clean tree passes
rm -rf "$tree" && mkdir -p "$tree/src/engine" && echo '#include "base/mem.h"' > "$tree/src/engine/ok.cpp"
bash "$check" "$tree" || { echo "a clean tree was refused"; exit 1; }
echo "every planted violation was refused"
