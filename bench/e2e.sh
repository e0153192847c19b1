#!/usr/bin/env bash
# End-to-end benchmark of levelmap-cli on generated tables. For each table it
# runs the default search and --reference-scan, with each --jobs value, prints
# load, segmentation and writing times, CPU time, peak memory and that memory
# in bytes per probe and sample, and checks that every run wrote the same
# files as the first (cmp). After two or more of the SNP-shaped tables it fits
# their peak memory (default search, all cores) as a fixed part plus a part
# per value (probe x sample).
#
# "formats" measures the reading of the other input formats beside the
# Levelmap table: the 1,800,000 x 4 table gzip-compressed, whose load is
# compared with the plain table's load plus its decompression alone
# (zcat > /dev/null), and cnvkit and GATK files of 3,000,000 bins, whose load
# time per byte is compared with the plain table's. Each is run three times,
# side by side, and the fastest time of each counts.
#
# Usage: bench/e2e.sh [BUILD_DIR] [TABLES]
#   TABLES (default "snp wide formats quality"), any of:
#     snp          1,800,000 x 4 shaped like a SNP array (23 chromosome runs
#                  sized like the human ones, the largest about 148,000
#                  probes; sigma 0.2; a few gains, losses and nested amplicons
#                  per sample; 1 % missing)
#     snp16 snp64  the same probes with 16 and 64 samples (the 64-sample
#                  table is a file of about 0.9 GB, made and removed here)
#     wide         1,000,000 x 10 with values of 4 to 6 decimals (broad and
#                  focal events, sigma 0.1-0.3)
#     short        the same 1,000,000 x 10 with the values 0, 1 and NA only
#                  (a small file for its size in memory)
#     zeronoise    the same with 0, 1 and NA as drawn (mostly 0: every noise
#                  estimate is 0, so the threshold is 0 and every deviation
#                  counts)
#     tumour       1,800,000 x 4 tumour-like (50-400 segments a sample:
#                  whole-chromosome, arm, sub-arm and nested focal events,
#                  purity 0.5-0.95, sigma 0.1-0.3, 1 % missing, median-centred)
#     tumour-wide  1,000,000 x 10 tumour-like
#     bins-1m bins-3m bins-10m
#                  one tumour-like sample in 1M, 3M or 10M bins over 24
#                  chromosomes (the same genome at 3.1 kb, 1 kb, 310 bp)
#     run-1m run-3m
#                  one chromosome run of 1M or 3M values with a fixed handful
#                  of breakpoints
#     ramp walk stairs plateaus
#                  one run of 1M values: a slow ramp, a random walk of small
#                  steps, 50 stairs, four stacks of six nested plateaus
#     formats      the input formats alone (see above)
#     join200 join2000
#                  200 or 2,000 one-sample cnvkit files of 20,000 bins joined
#                  into one table: the peak memory of the joined run against
#                  one file's run plus 9.3 bytes per further value, 16 bytes
#                  per bin and 3 MiB (the figure of docs/cohorts.md); NO and a failure
#                  status when it is above
#     cohort200 cohort2000
#                  200 or 2,000 one-sample cnvkit files of 20,000 bins as a
#                  cohort, each run once: one joined levelmap-cli run, one
#                  levelmap-cli --each run, and the Snakemake workflow on this
#                  machine (local profile, batches of 100, no pictures), wall
#                  and CPU time against the joined run (the workflow's goal:
#                  at most 2x); then the Slurm profile's dry run of the same
#                  tables (the fastest of three; goal: at most 10 s and
#                  N / 100 + 2 jobs). Needs snakemake; left out without it
#     quality      segment counts, single-bin shares and (for the synthetic
#                  genome) breakpoint recall and precision beside the times:
#                  the synthetic whole genome (levelmap-gentable ... genome:
#                  10 kb bins, t-distributed noise, arm-level, focal and
#                  homozygous events, centromere gaps without coverage, a
#                  male X) always, and cnvkit's example .cnr files where the
#                  cnvkit package is installed, each with --outliers keep and
#                  the default (smoothed); with E2E_CBS=1 also cnvkit's CBS
#                  (cnvkit segment) on the same files (slow)
#     smoothing    the tumour table (1,800,000 x 4) with --outliers keep and
#                  smooth: the share of the end-to-end time smoothing costs
#     memory       the peak resident memory of whole runs (/usr/bin/time -v
#                  where installed, else the run's own figure), with --jobs 1
#                  and all cores: the tumour table (1,800,000 x 4) and one
#                  tumour-like sample of 10,000,000 bins, as a Levelmap table
#                  and as a cnvkit .cnr file (identifiers made from the
#                  places, gene names, depths, weights), in bytes per probe;
#                  then the tumour table gzip-compressed, its load with
#                  --jobs 1 against zcat > /dev/null of the same file, taken
#                  in turn three times (the fastest of each counts)
#   Environment:
#     E2E_JOBS="1 2"      the --jobs values (default: 1 and all cores)
#     E2E_NO_REFERENCE=1  leave out the --reference-scan runs (they are slow)
#     E2E_DNACOPY=1       also time DNAcopy's CBS (bench/cbs.R, its segment()
#                         with default parameters, runs in parallel on the
#                         largest --jobs value) where Rscript and DNAcopy are
#                         installed (Debian: r-base-core r-bioc-dnacopy)
#   The memory fit of the three SNP-shaped tables:
#       E2E_NO_REFERENCE=1 bench/e2e.sh build/release "snp snp16 snp64"
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
tables=${2:-snp wide formats quality}

if [ ! -x "$build/cli/levelmap-cli" ] || [ ! -x "$build/bench/levelmap-gentable" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build "$build" --target levelmap-cli levelmap-gentable
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
jobsList=${E2E_JOBS:-1 $cores}
kernels=("default")
if [ "${E2E_NO_REFERENCE:-0}" != 1 ]; then
    kernels+=("--reference-scan")
fi
dnacopy=0
if [ "${E2E_DNACOPY:-0}" = 1 ]; then
    if command -v Rscript >/dev/null && Rscript -e 'library(DNAcopy)' >/dev/null 2>&1; then
        dnacopy=1
    else
        echo "E2E_DNACOPY=1: Rscript with DNAcopy is not installed; CBS is left out" >&2
    fi
fi
status=0
# "values peak-MiB" of each SNP-shaped table, for the fit.
peaks="$work/peaks"
: >"$peaks"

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
        printf "gzip load / zcat > /dev/null alone = %.2f (the decoding and the parse on one thread each)\n",
            gz / zcat
        printf "cnvkit 3,000,000 bins %d bytes: load %.3f s (%.2f ns/byte, %.2f x the Levelmap table per byte)\n",
            cnrBytes, cnr, cnr * 1e9 / cnrBytes, (cnr / cnrBytes) / (plain / tableBytes)
        printf "GATK 3,000,000 bins %d bytes: load %.3f s (%.2f ns/byte, %.2f x the Levelmap table per byte)\n",
            gatkBytes, gatk, gatk * 1e9 / gatkBytes, (gatk / gatkBytes) / (plain / tableBytes)
    }'
    rm -f "$table" "$packed" "$cnr" "$gatk"
}

# N one-sample cnvkit files of 20,000 bins joined: the joined run's peak
# memory within one file's peak + 9.3 bytes per further value + 16 bytes per
# bin + 3 MiB.
join_files() {
    local n=$1 dir="$work/join$1" i peak one bins values
    mkdir -p "$dir/out"
    echo "== Join: generating $n cnvkit files of 20,000 bins..."
    for ((i = 1; i <= n; i++)); do
        "$build/bench/levelmap-gentable" 20000 1 "$dir/s$i.cnr" "$i" cnr >/dev/null
    done
    bins=$(($(wc -l <"$dir/s1.cnr") - 1))
    values=$((bins * n))
    "$build/cli/levelmap-cli" --quiet --timings --output-dir "$dir/out" "$dir/s1.cnr" 2>"$dir/one.log"
    one=$(sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' "$dir/one.log")
    TIMEFORMAT='    wall %R s, CPU %U s user + %S s system'
    printf 'levelmap-cli --name joined, %d files: ' "$n"
    time "$build/cli/levelmap-cli" --quiet --timings --output-dir "$dir/out" --name joined \
        $(for ((i = 1; i <= n; i++)); do echo "$dir/s$i.cnr"; done) 2>"$dir/joined.log"
    cat "$dir/joined.log"
    peak=$(sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' "$dir/joined.log")
    if ! awk -v peak="$peak" -v one="$one" -v bins="$bins" -v values="$values" 'BEGIN {
        allowed = one + (9.3 * (values - bins) + 16 * bins) / 1048576 + 3
        printf "%d values of %d bins: peak %.1f MiB; one file %.1f MiB + 9.3 B per further value + 16 B per bin + 3 MiB = %.1f MiB: %s (%.2f bytes per value)\n",
            values, bins, peak, one, allowed, peak <= allowed ? "within" : "NO", (peak - one) * 1048576 / (values - bins)
        exit !(peak <= allowed) }'; then
        status=1
    fi
    rm -rf "$dir"
}

# The wall and CPU seconds of one command (its output and messages in
# $dir/LABEL.log), printed and kept in $wall and $cpu.
timed_once() {
    local label=$1 times
    shift
    times=$({
        TIMEFORMAT='%R %U %S'
        time "$@" >"$dir/$label.log" 2>&1
    } 2>&1) || {
        echo "$label failed; its messages:"
        tail -n 20 "$dir/$label.log"
        status=1
    }
    read -r wall user system <<<"$(tail -n 1 <<<"$times")"
    cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    printf '%-28s wall %8.2f s, CPU %8.2f s\n' "$label" "$wall" "$cpu"
}

# N one-sample cnvkit files as a cohort: the joined run, --each and the
# workflow on this machine, then the Slurm profile's dry run.
cohort_files() {
    local n=$1 dir="$work/cohort$1" i cli joinedWall joinedCpu planned best
    local wall cpu user system
    if ! command -v snakemake >/dev/null; then
        echo "cohort$n: snakemake is not installed (Debian: snakemake); left out" >&2
        return
    fi
    mkdir -p "$dir/tables"
    echo "== Cohort: generating $n cnvkit files of 20,000 bins..."
    for ((i = 1; i <= n; i++)); do
        "$build/bench/levelmap-gentable" 20000 1 "$(printf '%s/tables/s%04d.cnr' "$dir" "$i")" \
            "$i" cnr >/dev/null
    done
    cli=$(realpath "$build/cli/levelmap-cli")
    # The options the workflow gives every table by default, all cores.
    local options=(--threshold 8 --min-diff 0.1 --max-intervals 2000 --markers --summary
        --jobs "$cores")
    local workflow=(snakemake --snakefile "$PWD/workflows/snakemake/Snakefile" --directory "$dir")
    local settings=(input_dir=tables input_suffix=.cnr plots=false "levelmap_cli=$cli"
        "threads=$cores" batch_size=100)
    timed_once "joined ($n files)" "$cli" "${options[@]}" --output-dir "$dir/joined" \
        --name joined "$dir"/tables/*.cnr
    joinedWall=$wall joinedCpu=$cpu
    timed_once "levelmap-cli --each" "$cli" "${options[@]}" --output-dir "$dir/each" \
        --log-dir "$dir/each/logs" --each "$dir"/tables/*.cnr
    awk -v w="$wall" -v c="$cpu" -v jw="$joinedWall" -v jc="$joinedCpu" 'BEGIN {
        printf "    --each / joined: wall %.2f, CPU %.2f\n", w / jw, c / jc }'
    timed_once "workflow (local profile)" "${workflow[@]}" \
        --profile "$PWD/workflows/snakemake/profiles/local" --config "${settings[@]}" \
        results_dir=results
    awk -v w="$wall" -v c="$cpu" -v jw="$joinedWall" -v jc="$joinedCpu" 'BEGIN {
        printf "    workflow / joined: wall %.2f (at most 2: %s), CPU %.2f\n", w / jw,
            w <= 2 * jw ? "yes" : "NO", c / jc }'
    # The Slurm profile's dry run: Snakemake plans the batch jobs and sizes
    # them (levelmap-cli --plan on every table) without submitting any.
    best=""
    for _ in 1 2 3; do
        timed_once "Slurm dry run" "${workflow[@]}" -n \
            --profile "$PWD/workflows/snakemake/profiles/slurm" --config "${settings[@]}" \
            results_dir=dry
        if [ -z "$best" ] || awk -v a="$wall" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$wall
        fi
    done
    planned=$(awk '$1 == "total" { print $2; exit }' "$dir/Slurm dry run.log")
    awk -v t="$best" -v j="$planned" -v n="$n" 'BEGIN {
        most = int((n + 99) / 100) + 2
        printf "    Slurm dry run: fastest %.2f s (at most 10: %s), %d jobs (at most %d: %s)\n",
            t, t <= 10 ? "yes" : "NO", j, most, j <= most ? "yes" : "NO" }'
    rm -rf "$dir"
}

# The end-to-end wall time of one levelmap-cli run, in seconds: the fastest
# of three.
cli_seconds() {
    command_seconds "'$build/cli/levelmap-cli' --quiet --output-dir '$work/out' $* 2>/dev/null"
}

# One line per segmentation of a bin file: time, segments, single-bin share
# and, given a truth file, breakpoint recall and precision.
score_line() {
    local label=$1 bins=$2 segments=$3 truth=${4:-} seconds=$5
    printf '%-34s %7.3f s  %s\n' "$label" "$seconds" \
        "$(python3 bench/segment_scores.py "$bins" "$segments" $truth)"
}

quality() {
    mkdir -p "$work/out"
    local files=() genome="$work/genome.cnr" f stem mode t
    echo "== Segmentation quality: the synthetic genome and cnvkit's example bins"
    "$build/bench/levelmap-gentable" 0 1 "$genome" 2026 genome
    files+=("$genome")
    for f in p2-20_1 p2-20_2 wgs-chr17; do
        for d in /usr/share/doc/cnvkit/examples/test/formats /usr/share/doc/cnvkit/examples; do
            [ -f "$d/$f.cnr" ] && { files+=("$d/$f.cnr"); break; }
        done
    done
    for f in "${files[@]}"; do
        stem=$(basename "$f" .cnr)
        truth=""
        [ -f "$f.truth" ] && truth="$f.truth"
        for mode in keep smooth; do
            t=$(cli_seconds --seg --jobs 1 --outliers $mode --name "$stem-$mode" "'$f'")
            local warned
            warned=$("$build/cli/levelmap-cli" --seg --jobs 1 --outliers $mode \
                --output-dir "$work/out" --name "$stem-$mode" "$f" 2>&1 | grep -c 'max-intervals' || true)
            score_line "$stem --outliers $mode" "$f" "$work/out/$stem-$mode.seg" "$truth" "$t"
            [ "$warned" = 0 ] || echo "    (a limit warning: the run was cut short)"
        done
        if [ "${E2E_CBS:-0}" = 1 ] && command -v cnvkit >/dev/null; then
            t=$(command_seconds "cnvkit segment -p 1 '$f' -o '$work/out/$stem.cns' >/dev/null 2>&1")
            score_line "$stem cnvkit CBS" "$f" "$work/out/$stem.cns" "$truth" "$t"
        fi
    done
    rm -f "$genome" "$genome.truth"
}

smoothing() {
    mkdir -p "$work/out"
    local table="$work/tumour.txt" keep smooth
    echo "== Smoothing cost: the 1,800,000 x 4 tumour-like table"
    "$build/bench/levelmap-gentable" 1800000 4 "$table" 2026 tumour
    keep=$(cli_seconds --outliers keep "'$table'")
    smooth=$(cli_seconds --outliers smooth "'$table'")
    awk -v k="$keep" -v s="$smooth" 'BEGIN {
        printf "--outliers keep %.3f s, smooth %.3f s: smoothing costs %.1f %% of the end-to-end time (at most 10: %s)\n",
            k, s, 100 * (s - k) / s, (s - k) <= 0.1 * s ? "yes" : "NO" }'
    rm -f "$table"
}

# The peak resident memory of one levelmap-cli run, in KiB: /usr/bin/time's
# maximum resident set size where it is installed, else the run's own
# getrusage figure (--timings).
peak_kib() {
    local log="$work/peak.log"
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v "$build/cli/levelmap-cli" --quiet "$@" 2>"$log" >/dev/null
        sed -n 's/.*Maximum resident set size (kbytes): *\([0-9]*\).*/\1/p' "$log"
    else
        "$build/cli/levelmap-cli" --quiet --timings "$@" 2>"$log" >/dev/null
        sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' "$log" | awk '{ printf "%d\n", $1 * 1024 }'
    fi
}

# Wall seconds of one shell command.
once_seconds() {
    local start end
    start=$(date +%s.%N)
    bash -c "$1"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

memory() {
    mkdir -p "$work/out"
    local table="$work/tumour.txt" bins="$work/bins10m.txt" cnr="$work/bins10m.cnr"
    local packed="$work/tumour.txt.gz"
    local f probes samples jobs kib gz zcat bestGz="" bestZcat=""
    echo "== Memory: peak resident size of whole runs"
    "$build/bench/levelmap-gentable" 1800000 4 "$table" 2026 tumour
    "$build/bench/levelmap-gentable" 10000000 1 "$bins" 2026 bins
    "$build/bench/levelmap-gentable" 10000000 1 "$cnr" 2026 cnr
    for f in "$table" "$bins" "$cnr"; do
        probes=$(($(wc -l <"$f") - 1))
        samples=$(($(head -1 "$f" | awk -F'\t' '{ print NF }') - 4))
        # A cnvkit file holds one sample in its log2 column.
        case $f in *.cnr) samples=1 ;; esac
        for jobs in $jobsList; do
            kib=$(peak_kib --jobs "$jobs" --output-dir "$work/out" "$f")
            awk -v kib="$kib" -v p="$probes" -v s="$samples" -v j="$jobs" -v n="$(basename "$f")" 'BEGIN {
                printf "%-14s %9d probes x %d, --jobs %-2s peak %7.1f MiB (%.1f MB): %.1f bytes per probe\n",
                    n, p, s, j, kib / 1024, kib * 1024 / 1e6, kib * 1024 / p }'
        done
        rm -rf "$work/out"/*
    done
    rm -f "$bins" "$cnr"
    echo "== gzip: the tumour table's load (--jobs 1) against zcat > /dev/null, in turn"
    gzip -6 -c "$table" >"$packed"
    for _ in 1 2 3; do
        gz=$("$build/cli/levelmap-cli" --quiet --timings --jobs 1 --output-dir "$work/out" "$packed" 2>&1 |
            sed -n 's/^Timings: load \([0-9.]*\) s.*/\1/p')
        zcat=$(once_seconds "zcat '$packed' >/dev/null")
        if [ -z "$bestGz" ] || awk -v a="$gz" -v b="$bestGz" 'BEGIN { exit !(a < b) }'; then bestGz=$gz; fi
        if [ -z "$bestZcat" ] || awk -v a="$zcat" -v b="$bestZcat" 'BEGIN { exit !(a < b) }'; then bestZcat=$zcat; fi
    done
    kib=$(peak_kib --jobs 1 --output-dir "$work/out" "$packed")
    awk -v gz="$bestGz" -v z="$bestZcat" -v kib="$kib" -v bytes="$(stat -c %s "$packed")" 'BEGIN {
        printf "gzip %d bytes: load %.3f s (--jobs 1), zcat > /dev/null %.3f s: load / zcat = %.2f (at most 1.0: %s); peak %.1f MiB\n",
            bytes, gz, z, gz / z, gz <= z ? "yes" : "NO", kib / 1024 }'
    rm -rf "$table" "$packed" "$work/out"
}

for t in $tables; do
    if [ "$t" = formats ] || [ "$t" = quality ] || [ "$t" = smoothing ] || [ "$t" = memory ]; then
        "$t"
        continue
    fi
    if [ "$t" = join200 ] || [ "$t" = join2000 ]; then
        join_files "${t#join}"
        continue
    fi
    if [ "$t" = cohort200 ] || [ "$t" = cohort2000 ]; then
        cohort_files "${t#cohort}"
        continue
    fi
    case "$t" in
    snp | snp16 | snp64)
        samples=${t#snp}
        probes=1800000 samples=${samples:-4} kind=snp
        ;;
    wide) probes=1000000 samples=10 kind="" ;;
    short) probes=1000000 samples=10 kind=short ;;
    zeronoise) probes=1000000 samples=10 kind=zeronoise ;;
    tumour) probes=1800000 samples=4 kind=tumour ;;
    tumour-wide) probes=1000000 samples=10 kind=tumour ;;
    bins-1m) probes=1000000 samples=1 kind=bins ;;
    bins-3m) probes=3000000 samples=1 kind=bins ;;
    bins-10m) probes=10000000 samples=1 kind=bins ;;
    run-1m) probes=1000000 samples=1 kind=onerun ;;
    run-3m) probes=3000000 samples=1 kind=onerun ;;
    ramp | walk | stairs | plateaus) probes=1000000 samples=1 kind=$t ;;
    *)
        echo "unknown table '$t'" >&2
        exit 2
        ;;
    esac
    table="$work/$t.txt"
    echo "== Generating the ${probes} x ${samples} table ($t)..."
    "$build/bench/levelmap-gentable" "$probes" "$samples" "$table" 2026 $kind
    echo "Input: $(du -h "$table" | cut -f1) ($(stat -c %s "$table") bytes)"
    first=""
    for kernel in "${kernels[@]}"; do
        for jobs in $jobsList; do
            out="$work/$t-${kernel#--}-$jobs"
            mkdir -p "$out"
            args=(--quiet --timings --jobs "$jobs" --output-dir "$out")
            [ "$kernel" = default ] || args+=("$kernel")
            printf '%-18s --jobs %-3s ' "$kernel" "$jobs"
            # CPU time beside wall time: on a shared machine the wall times
            # depend on the other load, the CPU times much less.
            TIMEFORMAT='    wall %R s, CPU %U s user + %S s system'
            time "$build/cli/levelmap-cli" "${args[@]}" "$table" 2>"$out.log"
            cat "$out.log"
            # The peak per probe and sample (the table's probes are counted,
            # the generator's count is approximate).
            rows=$(($(wc -l <"$table") - 1))
            awk -v cells="$((rows * samples))" '/peak memory/ {
                for (i = 1; i < NF; i++) if ($(i + 1) == "MiB") mib = $i
                printf "    %.1f bytes per probe and sample\n", mib * 1048576 / cells }' "$out.log"
            if [ "$kind" = snp ] && [ "$kernel" = default ] && [ "$jobs" = "$cores" ]; then
                peak=$(sed -n 's/.*peak memory \([0-9.]*\) MiB.*/\1/p' "$out.log")
                echo "$((probes * samples)) $peak" >>"$peaks"
            fi
            if [ -z "$first" ]; then
                first="$out"
            else
                for f in "$t.intrvl.txt" "$t.step.txt"; do
                    if ! cmp -s "$first/$f" "$out/$f"; then
                        echo "DIFFERENT: $out/$f differs from $first/$f" >&2
                        status=1
                    fi
                done
                rm -rf "$out"
            fi
        done
    done
    if [ "$dnacopy" = 1 ]; then
        most=1
        for jobs in $jobsList; do [ "$jobs" -gt "$most" ] && most=$jobs; done
        printf '%-18s --jobs %-3s ' "DNAcopy CBS" "$most"
        Rscript bench/cbs.R "$table" "$most"
    fi
    [ "$status" = 0 ] && echo "Files identical across all runs of $t."
    rm -rf "$table" "$first"
done

# The least-squares line through the peaks: fixed MB + bytes per value.
if [ "$(wc -l <"$peaks")" -ge 2 ]; then
    awk '{ x = $1; y = $2 * 1048576; n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
        END {
            b = (n * sxy - sx * sy) / (n * sxx - sx * sx); a = (sy - b * sx) / n
            printf "Peak memory of 1,800,000 probes (all cores): %.0f MB + %.2f bytes per value\n", a / 1e6, b
            printf "  (1,800,000 x 1,000 would peak at %.1f GB = %.1f GiB)\n", (a + b * 1.8e9) / 1e9, (a + b * 1.8e9) / 1073741824
        }' "$peaks"
fi
exit "$status"
