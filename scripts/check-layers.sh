#!/usr/bin/env bash
# Checks the library graph of src/ against the table in ARCHITECTURE.md ("| `library` | holds |
# uses | Qt Widgets |"): every folder of src/ is a library of the table; a file includes headers
# of its own library and of the libraries its row uses only; the graph has no cycle; the build
# links each library against exactly those (nyvora_uses_<library> in CMakeLists.txt); and a
# library whose Qt Widgets column says "no" includes no Qt Widgets header and links neither
# Qt6::Widgets nor Qt6::PrintSupport.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A uses widgets
while IFS='|' read -r _ name _ used wid _; do
    name=$(echo "$name" | tr -d ' `')
    used=$(echo "$used" | tr -d '`,' | sed 's/nothing of ours//; s/^ *//; s/ *$//; s/  */ /g')
    uses[$name]=$used
    widgets[$name]=$(echo "$wid" | tr -d ' ')
done < <(grep -E '^\| `[a-z]+` \|' ARCHITECTURE.md)
[ ${#uses[@]} -gt 1 ] || { echo "check-layers: no library table found in ARCHITECTURE.md" >&2; exit 2; }

headers=""
for d in /usr/include/*/qt6/QtWidgets /usr/include/qt6/QtWidgets; do [ -d "$d" ] && headers=$d && break; done
[ -n "$headers" ] || { echo "check-layers: Qt Widgets headers not found" >&2; exit 2; }
declare -A widget_header
for h in "$headers"/Q*; do b=$(basename "$h"); [[ $b == *.h ]] || widget_header[$b]=1; done

bad=0
for dir in src/*/; do
    lib=$(basename "$dir")
    if [ -z "${uses[$lib]+x}" ]; then echo "check-layers: src/$lib is no library of the table in ARCHITECTURE.md"; bad=1; continue; fi
    while IFS=: read -r file line target; do
        to=${target%%/*}
        [ "$to" = "$lib" ] && continue
        if [ -z "${uses[$to]+x}" ]; then
            echo "$file:$line: includes $target, which is in no library"; bad=1
        elif ! [[ " ${uses[$lib]} " == *" $to "* ]]; then
            echo "$file:$line: $lib includes $target, but $lib does not use $to"; bad=1
        fi
    done < <(grep -rHno '^#include "[a-z]*/[^"]*"' "$dir" | sed 's/#include "\(.*\)"/\1/')
    cmake_uses=$(sed -n "s/^set(nyvora_uses_$lib \?\(.*\))$/\1/p" CMakeLists.txt | tr -d '"')
    if [ "$(echo $cmake_uses | tr ' ' '\n' | sort | xargs)" != "$(echo ${uses[$lib]} | tr ' ' '\n' | sort | xargs)" ]; then
        echo "check-layers: CMakeLists.txt links $lib with '$cmake_uses', ARCHITECTURE.md says '${uses[$lib]}'"; bad=1
    fi
    links=$(sed -n "s/^set(nyvora_links_$lib \(.*\))$/\1/p" CMakeLists.txt)
    case "${widgets[$lib]}" in
    no)
        while IFS=: read -r file line target; do
            base=${target#QtWidgets/}
            if [[ $target == QtWidgets* ]] || [ -n "${widget_header[$base]+x}" ]; then
                echo "$file:$line: $lib is below the window layer but includes the Qt Widgets header <$target>"; bad=1
            fi
        done < <(grep -rHno '^#include <Q[^>]*>' "$dir" | sed 's/#include <\(.*\)>/\1/')
        if [[ " $links " == *" Qt6::Widgets "* || " $links " == *" Qt6::PrintSupport "* ]]; then
            echo "check-layers: $lib is below the window layer but CMakeLists.txt links it with Qt Widgets ($links)"; bad=1
        fi
        ;;
    yes) ;;
    *) echo "check-layers: the Qt Widgets column of $lib says '${widgets[$lib]}' (no or yes)"; bad=1 ;;
    esac
done
for lib in "${!uses[@]}"; do
    [ -d "src/$lib" ] || { echo "check-layers: ARCHITECTURE.md names $lib, which is no folder of src/"; bad=1; }
done
pairs=$(for lib in "${!uses[@]}"; do for u in ${uses[$lib]}; do echo "$u $lib"; done; echo "$lib $lib"; done)
if ! echo "$pairs" | tsort > /dev/null 2>&1; then echo "check-layers: the library graph has a cycle"; bad=1; fi
if [ $bad -eq 0 ]; then
    echo "check-layers: every include of src/ follows the library graph of ARCHITECTURE.md"
fi
exit $bad
