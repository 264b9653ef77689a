#!/usr/bin/env bash
# Fails when a file of one layer of src/ includes a header of a layer above it. The order is the
# one the build links in (NYVORA_LAYERS in CMakeLists.txt), lowest first.
set -euo pipefail
cd "$(dirname "$0")/.."
read -r -a order < <(sed -n 's/^set(NYVORA_LAYERS \(.*\))$/\1/p' CMakeLists.txt)
[ ${#order[@]} -gt 1 ] || { echo "check-layers: no layer order found in CMakeLists.txt" >&2; exit 2; }
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done
bad=0
for dir in src/*/; do
    layer=$(basename "$dir")
    [ -n "${rank[$layer]+x}" ] || { echo "check-layers: src/$layer is not in the layer order" >&2; bad=1; continue; }
    while IFS=: read -r file line target; do
        to=${target%%/*}
        if [ -z "${rank[$to]+x}" ]; then
            echo "$file:$line: includes $target, which is in no layer"; bad=1
        elif [ "${rank[$to]}" -gt "${rank[$layer]}" ]; then
            echo "$file:$line: $layer includes $target from the higher layer $to"; bad=1
        fi
    done < <(grep -rHno '^#include "[a-z]*/[^"]*"' "$dir" | sed 's/#include "\(.*\)"/\1/')
done
[ $bad -eq 0 ] && echo "check-layers: every include of src/ points down (${order[*]})"
exit $bad
