#!/usr/bin/env bash
# LumoW32 started with the automation switch, on a private session bus, as a
# script meets it: no window, the object answers gdbus (a client we did not
# write), and the program ends by itself once its last client is gone.
# Run by CTest under dbus-run-session: lumow32_automation.sh LUMOW32.
set -euo pipefail
program=$1
work=$(mktemp -d)
export TMPDIR=$work LUMO_REGISTRY_ROOT=$work/registry
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
service=com.marlowtessera.Lumo.VecTransformer
path=/com/marlowtessera/Lumo/VecTransformer
call() {
  gdbus call --session --dest "$service" --object-path "$path" \
    --method "$service.$1" "${@:2}"
}

convert -size 64x32 gradient: -depth 8 -type Grayscale -compress none "$work/gray.tif"

# As the bus starts it: no display and no Qt platform named.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" -Automation > "$work/out.txt" 2>&1 &
pid=$!
owned=false
for _ in $(seq 100); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner "$service" | grep -q true; then
    owned=true
    break
  fi
  sleep 0.1
done
$owned || { echo "the automation object never came on the bus"; cat "$work/out.txt"; exit 1; }

# It serves without a window.
[[ $(call Vectorize "$work/gray.tif" "$work/out.vec") == "(5,)" ]]
[[ $(call Binarize "$work/gray.tif" "$work/out.tif") == "(0,)" ]]
[[ -s $work/out.tif ]]
[[ $(call Binarize "$work/gray.tif" "$work/out.bmp") == "(3,)" ]]
[[ $(call Binarize "$work/missing.tif" "$work/out.pcx") == "(3,)" ]]
[[ $(gdbus call --session --dest "$service" --object-path "$path" \
      --method org.freedesktop.DBus.Properties.Get "$service" BinThreshold) == "(<int16 128>,)" ]]

# Every gdbus call was a client of its own that has gone: the program ends.
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then echo "LumoW32 -Automation did not end"; exit 1; fi
wait "$pid"
echo "automation: served Binarize, Vectorize and BinThreshold, ended when released"
