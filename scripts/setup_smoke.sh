#!/usr/bin/env bash
# Smoke test of setup as a user meets it: on a real X server the installer
# is driven with the Return key through every dialog, from the installation
# media into temporary roots; the installed files, the log and a screenshot
# of the main window's blue ramp are checked. Exit 77 (skipped) without the
# X tools.
set -euo pipefail

if [[ "${1:-}" == "--inside" ]]; then
  media=$2 work=$3
  "$media/setup" >"$work/setup.out" 2>&1 &
  pid=$!
  xdotool search --sync --name '^LumoW32 Setup$' >/dev/null
  sleep 1
  import -window root "$work/shot.png"
  for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    xdotool key Return
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    echo "setup did not finish" >&2
    exit 1
  fi
  wait "$pid"
  exit $?
fi

media=$(cd "$1" && pwd)
for tool in xvfb-run xdotool import convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool missing: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export LUMO_REGISTRY_ROOT=$work/registry XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 800x600x24" "$0" --inside "$media" "$work"

folder="$XDG_DATA_HOME/Lumo Works"
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -f "$folder/Uninst.inf" ]] || fail "no log in $folder"
[[ -x "$folder/Tracer" ]] || fail "Tracer not installed"
[[ -f "$folder/Samples/scan.tif" ]] || fail "samples not installed"
[[ -L "$HOME/.local/bin/LumoW32" ]] || fail "no launcher"
[[ -f "$XDG_DATA_HOME/applications/lumo-lumow32.desktop" ]] || fail "no desktop entry"
grep -q '^grp  Lumo Works$' "$folder/Uninst.inf" || fail "group not logged"

# The ramp: black at the bottom row, bright blue near the top.
pixel() { convert "$work/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }
bottom=$(pixel 790 599)
top=$(pixel 790 70)
[[ "$bottom" == "0,0,0" ]] || fail "bottom row is $bottom, not black"
IFS=, read -r r g b <<<"$top"
(( r == 0 && g == 0 && b > 200 )) || fail "top is $top, not bright blue"

# The uninstaller removes what the log lists.
"$folder/Uninst"
[[ ! -e "$folder" && ! -e "$HOME/.local/bin" && ! -e "$XDG_DATA_HOME/applications" ]] ||
  fail "uninstall left files"
echo "setup smoke test passed"
