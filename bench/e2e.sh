#!/usr/bin/env bash
# End-to-end benchmark of levelmap-cli on two generated tables: 1,800,000 x 4
# shaped like a SNP array (23 chromosome runs sized like the human ones, the
# largest about 148,000 probes; sigma 0.2; a few gains, losses and nested
# amplicons per sample; 1 % missing) and 1,000,000 x 10. For each table it runs
# the default (fast) search and --reference-scan, each with --jobs 1 and with
# all cores, prints load, segmentation and writing times and peak memory, and
# checks that every run wrote the same files as the first (cmp).
#
# "formats" measures the reading of the other input formats beside the
# Levelmap table: the 1,800,000 x 4 table gzip-compressed, whose load is
# compared with the plain table's load plus its decompression alone
# (zcat > /dev/null), and cnvkit and GATK files of 3,000,000 bins, whose load
# time per byte is compared with the plain table's. Each is run three times,
# side by side, and the fastest time of each counts.
#
# Usage: bench/e2e.sh [BUILD_DIR] [TABLES]
#   TABLES: "snp", "wide", "formats" or several of them (default all three).
#   E2E_NO_REFERENCE=1 leaves out the reference runs (they take several
#   minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
tables=${2:-snp wide formats}

if [ ! -x "$build/cli/levelmap-cli" ] || [ ! -x "$build/bench/levelmap-gentable" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target levelmap-cli levelmap-gentable
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
kernels=("default")
if [ "${E2E_NO_REFERENCE:-0}" != 1 ]; then
    kernels+=("--reference-scan")
fi
status=0

# The load time levelmap-cli reports (--timings) for its arguments, in
# seconds: the fastest of three runs.
load_seconds() {
    local best="" t
    for _ in 1 2 3; do
        t=$("$build/cli/levelmap-cli" --quiet --timings --output-dir "$work/out" "$@" 2>&1 |
            sed -n 's/^Timings: load \([0-9.]*\) s.*/\1/p')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
        fi
    done
    echo "$best"
}

# The wall time of a shell command, in seconds: the fastest of three runs.
command_seconds() {
    local best="" start end t
    for _ in 1 2 3; do
        start=$(date +%s.%N)
        bash -c "$1"
        end=$(date +%s.%N)
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
        if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$t
        fi
    done
    echo "$best"
}

formats() {
    mkdir -p "$work/out"
    local table="$work/formats.txt" packed="$work/formats.txt.gz"
    local cnr="$work/bins.cnr" gatk="$work/bins.denoisedCR.tsv"
    echo "== Input formats: generating the 1,800,000 x 4 table, its gzip and 3,000,000 bins..."
    "$build/bench/levelmap-gentable" 1800000 4 "$table" 2026 snp
    gzip -6 -c "$table" >"$packed"
    "$build/bench/levelmap-gentable" 3000000 1 "$cnr" 2026 cnr
    "$build/bench/levelmap-gentable" 3000000 1 "$gatk" 2026 gatk
    local plain gz zcat cnrLoad gatkLoad
    plain=$(load_seconds "$table")
    gz=$(load_seconds "$packed")
    zcat=$(command_seconds "zcat '$packed' >/dev/null")
    cnrLoad=$(load_seconds "$cnr")
    gatkLoad=$(load_seconds "$gatk")
    awk -v plain="$plain" -v gz="$gz" -v zcat="$zcat" -v cnr="$cnrLoad" -v gatk="$gatkLoad" \
        -v tableBytes="$(stat -c %s "$table")" -v packedBytes="$(stat -c %s "$packed")" \
        -v cnrBytes="$(stat -c %s "$cnr")" -v gatkBytes="$(stat -c %s "$gatk")" 'BEGIN {
        ratio = gz / (plain + zcat)
        printf "Levelmap table %d bytes: load %.3f s (%.2f ns/byte)\n", tableBytes, plain, plain * 1e9 / tableBytes
        printf "gzip %d bytes: load %.3f s; zcat > /dev/null %.3f s; load / (plain load + zcat) = %.2f (at most 1.5: %s)\n",
            packedBytes, gz, zcat, ratio, ratio <= 1.5 ? "yes" : "NO"
        printf "cnvkit 3,000,000 bins %d bytes: load %.3f s (%.2f ns/byte, %.2f x the Levelmap table per byte)\n",
            cnrBytes, cnr, cnr * 1e9 / cnrBytes, (cnr / cnrBytes) / (plain / tableBytes)
        printf "GATK 3,000,000 bins %d bytes: load %.3f s (%.2f ns/byte, %.2f x the Levelmap table per byte)\n",
            gatkBytes, gatk, gatk * 1e9 / gatkBytes, (gatk / gatkBytes) / (plain / tableBytes)
    }'
    rm -f "$table" "$packed" "$cnr" "$gatk"
}

for t in $tables; do
    if [ "$t" = formats ]; then
        formats
        continue
    fi
    case "$t" in
    snp)
        probes=1800000 samples=4 kind=snp
        ;;
    wide)
        probes=1000000 samples=10 kind=plain
        ;;
    *)
        echo "unknown table '$t' (snp, wide or formats)" >&2
        exit 2
        ;;
    esac
    table="$work/$t.txt"
    echo "== Generating the ${probes} x ${samples} table ($t)..."
    if [ "$kind" = snp ]; then
        "$build/bench/levelmap-gentable" "$probes" "$samples" "$table" 2026 snp
    else
        "$build/bench/levelmap-gentable" "$probes" "$samples" "$table" 2026
    fi
    echo "Input: $(du -h "$table" | cut -f1) ($(stat -c %s "$table") bytes)"
    first=""
    for kernel in "${kernels[@]}"; do
        for jobs in 1 "$cores"; do
            out="$work/$t-${kernel#--}-$jobs"
            mkdir -p "$out"
            args=(--quiet --timings --jobs "$jobs" --output-dir "$out")
            [ "$kernel" = default ] || args+=("$kernel")
            printf '%-18s --jobs %-3s ' "$kernel" "$jobs"
            # CPU time beside wall time: on a shared machine the wall times
            # depend on the other load, the CPU times much less.
            TIMEFORMAT='    wall %R s, CPU %U s user + %S s system'
            time "$build/cli/levelmap-cli" "${args[@]}" "$table"
            if [ -z "$first" ]; then
                first="$out"
            else
                for f in "$t.intrvl.txt" "$t.step.txt"; do
                    if ! cmp -s "$first/$f" "$out/$f"; then
                        echo "DIFFERENT: $out/$f differs from $first/$f" >&2
                        status=1
                    fi
                done
            fi
        done
    done
    [ "$status" = 0 ] && echo "Files identical across all runs of $t."
    rm -f "$table"
done
exit "$status"
