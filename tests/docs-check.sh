#!/usr/bin/env bash
# What make docs makes, checked: q4-docs runs on a copy of the guide; every picture the guide
# names must then exist as a PNG of the tracker's size, and the key table it writes into the
# guide must be the one the repository holds (a changed keyft2.cfg without make docs fails).
# Usage: docs-check.sh Q4_DOCS RUNTIME_FOLDER DOCS_FOLDER WORK_FOLDER
set -u
docs_tool=$1 run=$2 docs=$3 work=$4
rm -rf "$work"
mkdir -p "$work/docs"
cp "$docs/guide.md" "$work/docs/guide.md"
"$docs_tool" "$run" "$work/docs" >"$work/q4-docs.log" 2>&1 || { cat "$work/q4-docs.log"; echo "q4-docs failed"; exit 1; }
bad=0
pictures=$(grep -o '(img/[^)]*\.png)' "$docs/guide.md" | tr -d '()' | sort -u)
[ -n "$pictures" ] || { echo "the guide names no picture"; exit 1; }
for p in $pictures; do
    f="$work/docs/$p"
    if [ ! -f "$f" ]; then
        echo "missing after make docs: $p"
        bad=1
        continue
    fi
    # The PNG signature, then the IHDR's width and height: 800 x 600.
    head=$(od -An -tx1 -N24 "$f" | tr -d ' \n')
    [ "$head" = 89504e470d0a1a0a0000000d494844520000032000000258 ] || { echo "not an 800 x 600 PNG: $p ($head)"; bad=1; }
done
if ! cmp -s "$docs/guide.md" "$work/docs/guide.md"; then
    echo "docs/guide.md's key table is not the one keyft2.cfg gives; run make docs:"
    diff "$docs/guide.md" "$work/docs/guide.md" | head -20
    bad=1
fi
[ $bad = 0 ] && echo "$(echo $pictures | wc -w) pictures made, the key table up to date"
exit $bad
