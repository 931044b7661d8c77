#!/usr/bin/env bash
# Shows where the C++ sources differ from .clang-format. Advice only: prints
# the diff and always succeeds, so formatting never blocks a build.
# Format-sensitive files (the DXF template, the string table) are left out.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang-format >/dev/null 2>&1 || { echo "clang-format not installed; format not checked"; exit 0; }
files=$(git ls-files '*.cpp' '*.h' | grep -v -e '^data/dxf.h$' -e 'string_table.cpp$')
changed=0
for file in $files; do
  if ! diff -q <(clang-format --style=file "$file") "$file" >/dev/null; then
    changed=$((changed + 1))
    diff -u "$file" <(clang-format --style=file "$file") --label "$file" --label "$file (formatted)" | head -n 40
  fi
done
echo "format check: $changed file(s) differ from .clang-format"
exit 0
