#!/usr/bin/env bash
# Runs the Snakemake cohort workflow on three small tables made from the
# example data, on one machine and through the Slurm profile (with a stand-in
# sbatch that runs the job script at once), and checks that every expected
# file is there, that each table's files equal levelmap-cli's own output for
# that table, that the cohort table gathers every sample, and that a second
# run has nothing to do.
#
# Usage: workflow_test.sh SOURCE_DIR LEVELMAP_CLI [LEVELMAP_PLOT]
set -euo pipefail

source=$(cd "$1" && pwd)
cli=$(realpath "$2")
plot=${3:-}
snakefile=$source/workflows/snakemake/Snakefile
fail=0
problem() {
    echo "FAIL: $*" >&2
    fail=1
}

command -v snakemake >/dev/null || {
    echo "FAIL: snakemake is not installed (scripts/setup.sh installs it)" >&2
    exit 1
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

# Three tables: the example as it is, its first sample alone, and chromosomes
# 1 to 12 with the two samples in the other order.
mkdir tables
example=$source/examples/coriell.txt
cp "$example" tables/both.txt
cut -f1-5 "$example" >tables/first.txt
awk -F'\t' -v OFS='\t' 'NR == 1 || $3 <= 12 { print $1, $2, $3, $4, $6, $5 }' "$example" >tables/swapped.txt
names=(both first swapped)
samples=5 # 2 + 1 + 2

# Non-default settings, so that a workflow that dropped them would not match
# levelmap-cli's own files below.
cli_options=(--threshold 6 --min-diff 0.2 --no-penetrance --seg --summary --max-intervals 3000)
config=(levelmap_cli="$cli" threshold=6 min_diff=0.2 penetrance=false seg=true summary=true threads=2 max_intervals=3000)
if [ -n "$plot" ] && [ -x "$plot" ]; then
    config+=(plots=true levelmap_plot="$(realpath "$plot")")
else
    plot=""
    config+=(plots=false)
    echo "SKIPPED: levelmap-plot is not built; no pictures are drawn"
fi

mkdir reference
for name in "${names[@]}"; do
    "$cli" --quiet "${cli_options[@]}" --output-dir reference "tables/$name.txt"
done

# Checks RESULTS against the reference files and the cohort table, and that
# there are pictures when PICTURES is yes.
check_results() {
    local results=$1 pictures=$2 name f
    for name in "${names[@]}"; do
        for f in reference/"$name".*; do
            f=$(basename "$f")
            if [ ! -f "$results/$f" ]; then
                problem "$results/$f is missing"
            elif ! cmp -s "reference/$f" "$results/$f"; then
                problem "$results/$f differs from levelmap-cli's own"
            fi
        done
        if [ "$pictures" = yes ] && [ -z "$(ls -A "$results/plots/$name" 2>/dev/null)" ]; then
            problem "no picture in $results/plots/$name"
        fi
    done
    local cohort=$results/cohort.summary.txt
    if [ ! -f "$cohort" ]; then
        problem "$cohort is missing"
        return
    fi
    [ "$(head -n1 "$cohort")" = "$(printf 'Table\t%s' "$(head -n1 reference/both.summary.txt)")" ] ||
        problem "$cohort: unexpected header $(head -n1 "$cohort")"
    [ "$(wc -l <"$cohort")" -eq $((samples + 1)) ] ||
        problem "$cohort: $(wc -l <"$cohort") lines, expected $((samples + 1))"
    for name in "${names[@]}"; do
        diff <(tail -n +2 "reference/$name.summary.txt") \
            <(awk -F'\t' -v t="$name" '$1 == t' "$cohort" | cut -f2-) >/dev/null ||
            problem "$cohort: the lines of $name differ from $name.summary.txt"
    done
}

echo "== one machine: snakemake --cores 2"
snakemake --snakefile "$snakefile" --cores 2 --printshellcmds --config "${config[@]}" \
    >run1.log 2>&1 || { cat run1.log; problem "the first run failed"; }
grep -q -- '--jobs 2 ' run1.log || problem "levelmap-cli did not get --jobs 2"
check_results results "$([ -n "$plot" ] && echo yes || echo no)"

snakemake --snakefile "$snakefile" --cores 2 --config "${config[@]}" >run2.log 2>&1 ||
    { cat run2.log; problem "the second run failed"; }
grep -q 'Nothing to be done' run2.log || { cat run2.log; problem "the second run did something"; }

# Pictures are drawn above already; here each job costs a Snakemake start.
echo "== Slurm profile, tables from a sample sheet, no pictures"
mkdir bin
cat >bin/sbatch <<'SBATCH'
#!/bin/sh
# Stands in for Slurm: records the request and runs the job script at once.
echo "$*" >>"$SBATCH_LOG"
for jobscript; do :; done
sh "$jobscript" >>"$SBATCH_LOG.out" 2>&1
echo $$
SBATCH
chmod +x bin/sbatch
{
    printf 'path\tnote\n'
    for name in "${names[@]}"; do printf 'tables/%s.txt\tfrom the example\n' "$name"; done
} >sheet.tsv
SBATCH_LOG=$tmp/sbatch.log PATH=$tmp/bin:$PATH snakemake --snakefile "$snakefile" \
    --profile "$source/workflows/snakemake/profiles/slurm" --latency-wait 5 \
    --config "${config[@]}" sample_sheet=sheet.tsv results_dir=results-slurm plots=false \
    >slurm.log 2>&1 || { cat slurm.log sbatch.log.out; problem "the run through the profile failed"; }
check_results results-slurm no
[ "$(grep -c -- '--job-name=levelmap-levelmap-' sbatch.log)" -eq 3 ] ||
    problem "expected one sbatch per table: $(cat sbatch.log)"
grep -- '--job-name=levelmap-levelmap-both ' sbatch.log | grep -q -- '--cpus-per-task=2 --mem=200 --time=10 ' ||
    problem "unexpected resources: $(grep levelmap-both sbatch.log)"
[ -d logs/slurm ] || problem "the profile did not make logs/slurm for sbatch's logs"

echo "== refusals"
mkdir dup
cp tables/first.txt dup/first.txt
printf 'path\ntables/first.txt\ndup/first.txt\n' >dup.tsv
cp tables/first.txt dup/.txt
printf 'path\ndup/.txt\n' >noname.tsv
for case in "sample_sheet=dup.tsv:would both write results named first" \
    "sample_sheet=noname.tsv:the file name has nothing before its extension" \
    "input_dir=no-such-folder:no such folder" \
    "input_dir=reference:no input tables found"; do
    setting=${case%%:*}
    message=${case#*:}
    if snakemake --snakefile "$snakefile" --cores 1 -n --config "${config[@]}" "$setting" \
        >refusal.log 2>&1; then
        problem "$setting was accepted"
    elif ! grep -qF "$message" refusal.log; then
        cat refusal.log
        problem "$setting: no message '$message'"
    fi
done

if [ "$fail" -ne 0 ]; then
    echo "workflow test FAILED" >&2
    exit 1
fi
echo "workflow test passed"
