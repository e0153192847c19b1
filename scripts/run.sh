#!/usr/bin/env bash
# Builds Levelmap (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$jobs"
if [ -x build/release/app/levelmap ]; then
    exec build/release/app/levelmap "$@"
fi
exec build/release/cli/levelmap-cli --help
