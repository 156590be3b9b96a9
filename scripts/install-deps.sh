#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent: when
# everything is present it does nothing, otherwise it refreshes the package
# lists once and installs what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # coverage-guided fuzzing (make fuzz): clang with libFuzzer and the sanitizers
  clang-16 libclang-rt-16-dev
  # base
  nlohmann-json3-dev libssl-dev libsecret-1-dev uuid-dev libicu-dev libre2-dev
  # expressions: decimal arithmetic of merge values (IEEE 754 decimal128)
  libintelrdfpmath-dev
  # documents, archives, markup
  libqpdf-dev libzip-dev zlib1g-dev libexpat1-dev libgumbo-dev
  # fonts and text
  libharfbuzz-dev libfreetype-dev libfribidi-dev libbrotli-dev libwoff-dev
  # images, colour, barcodes
  libpng-dev libjpeg62-turbo-dev libgif-dev libwebp-dev libtiff-dev libopenjp2-7-dev libstb-dev
  liblcms2-dev libzxing-dev libqrencode-dev
  # data sources and network
  libsqlite3-dev libpq-dev libmariadb-dev libcurl4-openssl-dev
  # updates and printing
  libcups2-dev
  # PDF import: the predefined CMaps and CID-to-Unicode tables of the Adobe collections, read at run time
  poppler-data
  # window shell
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth
  libx11-dev libxinerama-dev imagemagick
  xdotool x11-utils
  # fixtures used in place by tests
  fonts-dejavu-core fonts-liberation fonts-noto-cjk gsfonts
  fonts-dejavu-extra fonts-urw-base35 fonts-liberation2 fontconfig python3-fonttools fonttools woff2
  fonts-crosextra-carlito wamerican
  # real drawings the SVG reader is compared on against rsvg-convert
  adwaita-icon-theme papirus-icon-theme breeze-icon-theme
  hyphen-de hyphen-fr hyphen-nl hyphen-es hyphen-hu hyphen-en-us
  # independent checkers used by tests
  qpdf poppler-utils mupdf-tools python3 python3-numpy liblcms2-utils jq librsvg2-bin unzip zip
  webp libimage-exiftool-perl libtiff-tools
  # the load check beside a busy machine (scripts/stress-test.sh)
  stress-ng
  python3-shapely ghostscript libharfbuzz-bin libfribidi-bin imagemagick file time
  zbar-tools dmtx-utils python3-zxing-cpp
  libxml2-utils
  # the layering check's second reading of where each function ends
  universal-ctags
  # the Orvane token store: a keyring in a private session bus, the sealed file decrypted independently
  gnome-keyring dbus python3-cryptography
  # peer benchmark beside bench/folivant-bench (ReportLab; perf and callgrind for profiling)
  python3-reportlab python3-reportlab-accel linux-perf valgrind
  # loopback servers for update, printing and interface-header tests
  openssl curl cups-daemon cups-client chromium
  # throwaway database servers and workbook fixtures for the data-source tests
  postgresql-15 postgresql-client-15 mariadb-server mariadb-client sqlite3 python3-openpyxl
  # PDF pages made for the content-stream tests
  python3-reportlab python3-pil
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
