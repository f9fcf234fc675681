#!/usr/bin/env bash
# Sets up, builds the release preset and starts the program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
if [ -x build/release/bin/zidazivav ]; then
  exec build/release/bin/zidazivav "$@"
else
  echo "Built the libraries; the desktop program is not part of this build yet."
fi
