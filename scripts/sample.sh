#!/usr/bin/env bash
# Builds the programs into build/bin and runs the main job on the bundled
# sample scan: vectorizes it into VEC, DXF and SVG and draws the result over
# the scan. The results land in build/sample/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset release
cmake --build --preset release -j "$jobs"
out=build/sample
mkdir -p "$out"
lumo=build/bin/lumo
scan=data/samples/scan.tif
"$lumo" info "$scan"
"$lumo" vectorize "$scan" -o "$out/scan.vec"
"$lumo" vectorize "$scan" -o "$out/scan.dxf"
"$lumo" vectorize "$scan" -o "$out/scan.svg"
"$lumo" info "$out/scan.vec"
"$lumo" render "$out/scan.vec" --raster "$scan" -o "$out/scan.png"
# The bundled VEC drawing, rendered and exported as it stands.
"$lumo" render data/samples/sample.vec -o "$out/sample.png"
"$lumo" convert data/samples/sample.vec "$out/sample.dxf"
echo "Wrote $out/scan.vec, $out/scan.dxf, $out/scan.svg and $out/scan.png (the result over the scan)"
