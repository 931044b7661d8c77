#!/usr/bin/env bash
# Builds the system with warnings as errors and runs the whole test suite.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
if [[ "${CI:-}" == "true" ]]; then scripts/check-format.sh | tail -n 200; fi
cmake --preset ci
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"
scripts/gui-smoke.sh build/ci
scripts/gui-smoke-clipboard.sh build/ci
