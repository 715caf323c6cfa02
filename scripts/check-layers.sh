#!/usr/bin/env bash
# Fails when a file includes a folder above its own. The folders of
# source/commons in layer order, lowest first; a file may include its own
# folder, the folders below it and the host API (platform/...).
set -euo pipefail
cd "$(dirname "$0")/.."
layers=(values foundation parsers forms math framework graphics algorithms buffers)
rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}
status=0
while IFS= read -r file; do
  rel=${file#source/commons/}
  if [ "$rel" = "$file" ]; then own=${#layers[@]}; else own=$(rank "${rel%%/*}"); fi
  while IFS= read -r inc; do
    folder=${inc%%/*}
    [ "$folder" = "platform" ] && continue
    [ "$folder" = "$inc" ] && { echo "$file: include \"$inc\" names no folder"; status=1; continue; }
    r=$(rank "$folder")
    if [ "$r" -lt 0 ]; then echo "$file: include \"$inc\": no such layer"; status=1
    elif [ "$r" -gt "$own" ]; then echo "$file: includes \"$inc\", a layer above its own"; status=1; fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find source -name '*.cpp' -o -name '*.h' | sort)
exit $status
