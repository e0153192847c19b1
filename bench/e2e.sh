#!/usr/bin/env bash
# End-to-end benchmark: levelmap-cli on a generated 1,000,000 x 10 table, with
# one job and with all cores. Reports load, segmentation and writing times and
# peak memory. Usage: bench/e2e.sh [BUILD_DIR] [PROBES] [SAMPLES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
probes=${2:-1000000}
samples=${3:-10}

if [ ! -x "$build/cli/levelmap-cli" ] || [ ! -x "$build/bench/levelmap-gentable" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target levelmap-cli levelmap-gentable
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table="$work/table.txt"
echo "Generating a ${probes} x ${samples} table..."
"$build/bench/levelmap-gentable" "$probes" "$samples" "$table" 2026
echo "Input: $(du -h "$table" | cut -f1)"

cores=$(nproc)
for jobs in 1 "$cores"; do
    echo "== --jobs $jobs" >&2
    "$build/cli/levelmap-cli" --quiet --timings --jobs "$jobs" --output-dir "$work" "$table"
done
