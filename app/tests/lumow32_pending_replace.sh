#!/usr/bin/env bash
# A library that the installer could not replace while it was in use is
# swapped in by the next start of LumoW32, before the program does anything
# else: a copy of the program in a folder of its own, with a replacement
# listed in its rename.ini, started for automation where no bus answers (so
# it ends at once). Run by CTest: lumow32_pending_replace.sh LUMOW32.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/LumoW32"
echo old > "$work/libgauge.so"
echo new > "$work/libgauge.\$\$\$"
printf '[rename]\nlibgauge.so=libgauge.$$$\n' > "$work/rename.ini"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM TMPDIR="$work" \
  LUMO_REGISTRY_ROOT="$work/registry" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  timeout 30 "$work/LumoW32" -Automation > "$work/out.txt" 2>&1 || status=$?
[[ $status -ne 124 ]] || { echo "LumoW32 did not end"; exit 1; }
[[ $(cat "$work/libgauge.so") == new ]] || { echo "libgauge.so was not replaced"; exit 1; }
[[ ! -e $work/libgauge.\$\$\$ && ! -e $work/rename.ini ]] || { echo "the list or the copy stayed"; exit 1; }
echo "pending replacement: applied at the start"
