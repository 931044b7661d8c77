#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the installed lumo (through its link
# in bin) finds its converters and dxf.h in the program directory and
# vectorizes the sample scan into every format, draws a picture with the
# drawing module beside it; the manual page is there and
# carries the help of every command.
# Usage: install_test.sh BUILD-DIR SAMPLE.tif
set -euo pipefail
build=$1 sample=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
export TMPDIR="$prefix"
unset LUMO_BIN_DIR
cmake --install "$build" --prefix "$prefix/p" > /dev/null
lumo="$prefix/p/bin/lumo"
for program in lumo Tracer Chainer dxf.h liblumo_render_qt.so; do
  [[ -e "$prefix/p/lib/lumo/$program" ]] || { echo "not installed: lib/lumo/$program"; exit 1; }
done
for format in vec dxf svg; do
  (cd "$prefix" && "$lumo" vectorize "$sample" -o "out.$format" -q)
  [[ -s "$prefix/out.$format" ]] || { echo "no out.$format"; exit 1; }
done
# A picture: lumo's drawing module is found in the program directory.
(cd "$prefix" && "$lumo" render out.vec -o out.png)
[[ -s "$prefix/out.png" ]] || { echo "no out.png"; exit 1; }
page="$prefix/p/share/man/man1/lumo.1"
for command in vectorize binarize convert info render; do
  grep -q "^\.SH lumo $command" "$page" || { echo "man page lacks $command"; exit 1; }
done
if command -v man >/dev/null; then man -l "$page" > /dev/null; fi
echo "install: ok"
