#!/usr/bin/env bash
# The layers of the program, as the build keeps them apart:
#   base      includes only base (and the C/C++ library);
#   platform  includes base and itself; the only code that may include SDL or OS window headers;
#   sound     (engine, plugins, sampler, songfile, audio, vst) never an interface-side header;
#   interface (skin, keyboard, resources, shell, screen, app) anything but SDL and OS window
#             headers;
# and no folder of src/ includes, directly or round a circle, a folder that includes it.
# Usage: check-layers.sh [ROOT] (default: the repository this script is in). Lists every
# offending include and exits 1 when there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

sound="audio song dsp plugins sampler vst player edit songfile session"
ui="skin keyboard resources shell screen app"
bad=0

report() { # file:line:text, rule
    echo "layer violation: $1  ($2)"
    bad=1
}

# Project includes of files under the given folders that name one of the listed folders.
scan() { # rule, "dirs", regex of forbidden include targets
    local rule=$1 dirs=$2 pattern=$3 d
    for d in $dirs; do
        [ -d "$d" ] || continue
        while IFS= read -r hit; do
            [ -n "$hit" ] && report "$hit" "$rule"
        done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' \
                      "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$d" 2>/dev/null)
    done
}

ui_re=$(echo $ui | sed 's/ /|/g; s/[a-z]*/&\\\//g')
sound_re=$(echo $sound | sed 's/ /|/g; s/[a-z]*/&\\\//g')

src_dirs() { local out="" d; for d in $*; do out="$out src/$d"; done; echo $out; }

# The sound side never includes an interface-side header.
scan "sound side includes an interface header" "$(src_dirs $sound)" "$ui_re"
# Base uses nothing of the program.
scan "base includes another part" "src/base" "platform/|q4/|$ui_re|$sound_re"
# The platform layer knows nothing of the program above it.
scan "platform includes a part above it" "src/platform" "$ui_re|$sound_re"

# SDL and the OS windowing headers only inside src/platform/.
os_re='SDL|SDL2/|X11/|xcb/|wayland-|GL/|EGL/|windows\.h|winuser\.h|Cocoa/|AppKit/|gtk/|gdk/'
others=$(ls -d src/*/ include tools tests bench fuzz modules 2>/dev/null | sed 's:/$::' | grep -v '^src/platform$')
scan "SDL or an OS window header outside src/platform" "$others" "$os_re"

# The folders in their order, bottom to top: each includes only folders before it. A folder
# not named here is held to the circle rule below alone.
stack="base platform audio song dsp plugins sampler vst player edit songfile session skin keyboard resources shell screen app"
below=""
for d in $stack; do
    above=$(for a in $stack; do echo "$below $d" | grep -qw "$a" || echo "$a"; done | tr '\n' '|' | sed 's/|$//; s/|/\\\/|/g')
    [ -n "$above" ] && scan "$d includes a folder above it" "src/$d" "${above}\\/"
    below="$below $d"
done

# The folders of src/ as a graph (a folder that includes another folder's header depends on
# it) must have no circle: tsort names the folders of one when there is.
edges=$(for d in src/*/; do
    d=${d%/}; d=${d#src/}
    grep -rhoE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"[a-z_0-9]+/" "src/$d" 2>/dev/null |
        sed -E 's/.*"([a-z_0-9]+)\/$/\1/' | sort -u |
        while read -r t; do [ "$t" != "$d" ] && [ -d "src/$t" ] && echo "$t $d"; done
done)
if [ -n "$edges" ]; then
    loop=$(tsort <<< "$edges" 2>&1 >/dev/null | grep -v 'input contains a loop' | sed 's/^tsort: //' | tr '\n' ' ')
    if [ -n "$loop" ]; then
        # Name each include that closes the circle, so the reader sees where to cut it.
        for a in $loop; do for b in $loop; do
            [ "$a" = "$b" ] && continue
            hit=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' \
                  "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$b/" "src/$a" 2>/dev/null | head -n 1)
            [ -n "$hit" ] && echo "  $a -> $b: $hit"
        done; done > "${TMPDIR:-/tmp}/q4-layers-$$"
        report "circle: $loop" "folders that include each other, directly or round a circle"
        cat "${TMPDIR:-/tmp}/q4-layers-$$"; rm -f "${TMPDIR:-/tmp}/q4-layers-$$"
    fi
fi

exit $bad
