#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqscintilla2-qt6-dev libgl-dev
  libpugixml-dev libzip-dev zipcmp zipmerge ziptool nlohmann-json3-dev libssl-dev uuid-dev libstb-dev
  libcairo2-dev libpoppler-glib-dev libpoppler-glib8 libpng-dev
  pandoc nodejs librsvg2-bin
  locales xvfb xauth poppler-utils
  # The export tests open the DOCX and ODT files in LibreOffice Writer; without its formula module
  # LibreOffice drops every equation, and OpenSymbol is the font of the symbols it draws.
  libreoffice-writer-nogui libreoffice-math fonts-opensymbol
  # The documents, plots and dialogs are set in DejaVu Sans.
  fonts-dejavu-core
  # The test command builds the fuzzing harnesses with clang and its libFuzzer and runs them briefly.
  clang libclang-rt-14-dev
)
# Left to the speed comparison, which is not part of building or testing: octave (GNU Octave as the
# speed reference of bench/compare_octave.sh, installed with libopenblas0 by its --install-octave).

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if ! command -v npm >/dev/null 2>&1; then
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm
fi

# A comma-decimal locale for the formatting tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen >/dev/null
fi

# The typst command's Node.js packages, exactly as locked.
if [ -f tools/typst/package-lock.json ]; then
  lock_sum=$(sha256sum tools/typst/package-lock.json | cut -d' ' -f1)
  if [ "$(cat tools/typst/node_modules/.lock-sum 2>/dev/null)" != "$lock_sum" ]; then
    (cd tools/typst && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" > tools/typst/node_modules/.lock-sum
  fi
fi
