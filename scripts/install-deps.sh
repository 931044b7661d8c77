#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running the system
# need, when they are missing: with apt-get when running as root, otherwise it
# prints the apt-get command to run and fails.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6svg6 libtiff-dev libjpeg-dev libdxflib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # Independent readers and writers that the tests compare against.
  python3 python3-ezdxf libtiff-tools imagemagick netpbm libjpeg-turbo-progs
  # The main program in a real X server: scripts/gui-smoke.sh.
  xvfb xauth xdotool x11-utils
  # Clients of the DXF and SVG exports: a CAD program printing to PDF, an SVG
  # checker and renderer, and a PDF rasterizer to read the printouts back
  # (also for measuring printed pages).
  librecad libxml2-utils librsvg2-bin poppler-utils
  # The archive scripts' test runs GNU parallel.
  parallel
  # The automation tests: a private session bus and a client we did not write.
  dbus-daemon libglib2.0-bin
  # The clipboard under a real X server, read back by other programs.
  xvfb xauth xclip
  # Scanning: the scanner library loaded at run time, its test backend.
  libsane1 sane-utils
  # The end-to-end benchmark of lumo vectorize (bench/vectorize_a4.sh, outside
  # CI) measures against an outline tracer.
  potrace
  # The Sifter quality benchmark (bench/sifter_quality.py, outside CI).
  python3-numpy python3-scipy python3-pil python3-opencv
  # The desktop's own tools that read what the installer registers.
  desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
