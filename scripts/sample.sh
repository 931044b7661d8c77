#!/usr/bin/env bash
# Builds the programs into build/bin and runs the main job on the bundled
# sample drawing: the results land in build/sample/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release
cmake --build --preset release -j "$jobs"
out=build/sample
mkdir -p "$out"
lumo=build/bin/lumo
sample=data/samples/sample.vec
"$lumo" info "$sample"
"$lumo" render "$sample" -o "$out/sample.png"
"$lumo" convert "$sample" "$out/sample.dxf"
"$lumo" convert "$sample" "$out/sample.svg"
echo "Wrote $out/sample.png, $out/sample.dxf and $out/sample.svg"
