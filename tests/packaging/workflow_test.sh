#!/usr/bin/env bash
# Runs the Snakemake cohort workflow on small tables made from the example
# data, on one machine and through the Slurm profile (with a stand-in sbatch
# that runs the job script at once), and checks that every expected file is
# there, that each table's files equal levelmap-cli's own output for that
# table, that the cohort table gathers every sample, that a table that fails
# leaves the cohort table of the others and is listed with its error, that a
# second run has nothing to do, that no text of a file name reaches a shell
# as code through the profile, and that the job sizes and their documentation
# agree with sizing.py.
#
# Usage: workflow_test.sh SOURCE_DIR LEVELMAP_CLI [LEVELMAP_PLOT]
set -euo pipefail

source=$(cd "$1" && pwd)
cli=$(realpath "$2")
plot=${3:+$(realpath "$3")}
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
    config+=(plots=true levelmap_plot="$plot")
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

# Checks a list of failed tables: LIST, then "NAME<tab>PATH<tab>TEXT" for
# every table that it must name with an error containing TEXT, and no more.
check_failed() {
    local list=$1 entry
    shift
    if [ ! -f "$list" ]; then
        problem "$list is missing"
        return
    fi
    [ "$(head -n 1 "$list")" = "$(printf 'Table\tInput\tError')" ] || problem "$list: header $(head -n 1 "$list")"
    [ "$(tail -n +2 "$list" | wc -l)" -eq $# ] || problem "$list: expected $# tables: $(cat "$list")"
    for entry; do
        awk -F'\t' -v n="${entry%%$'\t'*}" -v rest="${entry#*$'\t'}" \
            'NR > 1 && $1 == n && index($2 "\t" $3, rest) == 1 { found = 1 } END { exit !found }' \
            "$list" || problem "$list does not give $entry: $(cat "$list")"
    done
}

# One table that cannot be loaded: the local profile keeps going, the run
# fails, the cohort table holds the others and the failed one is listed.
echo "== one machine: profiles/local, one table that fails"
printf 'not a table\n' >tables/bad.txt
if snakemake --snakefile "$snakefile" --profile "$source/workflows/snakemake/profiles/local" \
    --cores 2 --config "${config[@]}" >run1.log 2>&1; then
    problem "the run succeeded although tables/bad.txt cannot be loaded"
fi
grep -q -- '--jobs 2 ' run1.log || problem "levelmap-cli did not get --jobs 2"
check_results results "$([ -n "$plot" ] && echo yes || echo no)"
check_failed results/cohort.failed.txt \
    $'bad\ttables/bad.txt\tError: Data not loaded; tables/bad.txt: the header has fewer than 5 fields'
grep -q '1 of 4 tables gave no result (bad): see results/cohort.failed.txt' run1.log ||
    { cat run1.log; problem "the run did not name the failed table"; }

# Without the bad table the cohort table is made again, by its rule, and
# then there is nothing to do.
rm tables/bad.txt
snakemake --snakefile "$snakefile" --cores 2 --config "${config[@]}" >run2.log 2>&1 ||
    { cat run2.log; problem "the second run failed"; }
grep -q 'rule cohort_summary:' run2.log || problem "the second run did not make the cohort table again"
check_results results "$([ -n "$plot" ] && echo yes || echo no)"
check_failed results/cohort.failed.txt
snakemake --snakefile "$snakefile" --cores 2 --config "${config[@]}" >run3.log 2>&1 ||
    { cat run3.log; problem "the third run failed"; }
grep -q 'Nothing to be done' run3.log || { cat run3.log; problem "the third run did something"; }

# Pictures are drawn above already; here each job costs a Snakemake start.
# The tables have names that a shell would take for code, options or several
# words, one cannot be loaded, one is removed before its job starts and one
# has a name that Snakemake cannot hand to a cluster job safely.
echo "== Slurm profile, awkward names from a sample sheet, no pictures"
mkdir bin jobs
cat >bin/sbatch <<'SBATCH'
#!/bin/sh
# Stands in for Slurm: keeps the arguments (one a line) as JOBS/ID.args, runs
# the job script at once, keeps its outcome for scontrol as JOBS/ID.state and
# prints the job ID. The job of the table "gone" finds its table removed.
id=$(($(ls "$JOBS" | grep -c '\.args$') + 1))
printf '%s\n' "$@" >"$JOBS/$id.args"
for jobscript; do :; done
case "$*" in *--job-name=levelmap-gone*) rm -f gone.txt ;; esac
if sh "$jobscript" >>"$JOBS/out" 2>&1; then state=COMPLETED; else state=FAILED; fi
echo "$state" >"$JOBS/$id.state"
echo "$id"
SBATCH
cat >bin/scontrol <<'SCONTROL'
#!/bin/sh
# Stands in for "scontrol show job -o ID".
echo "JobId=$4 JobState=$(cat "$JOBS/$4.state")"
SCONTROL
chmod +x bin/sbatch bin/scontrol
awkward=("my table" 'x$(touch PWNED)' "a'b" -lead)
refused="it's \$(touch PWNED)"
for name in "${awkward[@]}" gone "$refused"; do cp -- tables/first.txt "$name.txt"; done
printf 'not a table\n' >bad.txt
{
    printf 'path\tnote\n'
    for name in "${awkward[@]}" bad gone "$refused"; do printf '%s.txt\tawkward\n' "$name"; done
} >sheet.tsv
# What each job must ask for (sizing.py's figures for its table).
safe() { printf '%s' "$1" | sed 's/[^A-Za-z0-9.+_-]/_/g'; }
declare -A mem=() minutes=() submitted=()
while IFS=$'\t' read -r _ _ m _ t path; do
    job=levelmap-$(safe "${path%.txt}")
    mem[$job]=$m minutes[$job]=$t
done < <(/usr/bin/python3 "$source/workflows/snakemake/sizing.py" "${awkward[@]/%/.txt}" bad.txt gone.txt | tail -n +2)
JOBS=$tmp/jobs PATH=$tmp/bin:$PATH snakemake --snakefile "$snakefile" \
    --profile "$source/workflows/snakemake/profiles/slurm" --latency-wait 2 \
    --config "${config[@]}" sample_sheet=sheet.tsv results_dir=results-profile plots=false \
    >slurm.log 2>&1 && problem "the run through the profile succeeded with three tables that fail"
[ -z "$(find "$tmp" -name PWNED)" ] || problem "text of a table's name was run as a command"
for name in "${awkward[@]}"; do
    for f in reference/first.*; do
        f=${f#reference/first}
        cmp -s "reference/first$f" "results-profile/$name$f" ||
            problem "results-profile/$name$f is missing or differs from levelmap-cli's own"
    done
done
[ "$(tail -n +2 results-profile/cohort.summary.txt | cut -f1 | sort)" = "$(printf '%s\n' "${awkward[@]}" | sort)" ] ||
    problem "the cohort table does not hold just the four good tables: $(cut -f1 results-profile/cohort.summary.txt)"
check_failed results-profile/cohort.failed.txt \
    $'bad\tbad.txt\tError: Data not loaded; bad.txt: the header has fewer than 5 fields' \
    $'gone\tgone.txt\tthe table was removed or renamed during the run' \
    "$refused"$'\t'"$refused.txt"$'\tError: a file name that cannot be handed safely to a cluster job'
# Every sbatch call: the seven arguments below, the job script last; each
# table's job named after it, in a form safe for a shell and a queue; its
# memory and time what sizing.py gives for the table; the bad table tried
# twice, the second time with twice as much. The refused table never reaches
# sbatch.
calls=(jobs/*.args)
for ((id = 1; id <= ${#calls[@]}; id++)); do
    mapfile -t args <"jobs/$id.args"
    job=${args[1]#--job-name=}
    submitted[$job]=$((${submitted[$job]:-0} + 1))
    times=${submitted[$job]}
    expect=(--parsable "--job-name=$job" --cpus-per-task=2 "--mem=$((times * ${mem[$job]:-0}))"
        "--time=$((times * ${minutes[$job]:-0}))" "--output=logs/slurm/$job-%j.out")
    # The retry of "gone" is sized for a table that is no longer there.
    [ "$job" = levelmap-gone ] && [ "$times" -eq 2 ] && expect[3]=${args[3]} expect[4]=${args[4]}
    [ "${#args[@]}" -eq 7 ] && [ "${args[*]:0:6}" = "${expect[*]}" ] && [[ ${args[6]} == /*.sh ]] ||
        problem "unexpected sbatch call: $(printf '[%s] ' "${args[@]}") (expected $(printf '[%s] ' "${expect[@]}"))"
done
expected="levelmap--lead:1 levelmap-a_b:1 levelmap-bad:2 levelmap-gone:2 levelmap-my_table:1 levelmap-x__touch_PWNED_:1"
got=$(for job in "${!submitted[@]}"; do echo "$job:${submitted[$job]}"; done | sort | tr '\n' ' ')
[ "$got" = "$expected " ] || problem "sbatch calls per job: $got, expected $expected"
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

# sizing.py counts a small table's probes and estimates a large one's (plain
# or gzip) from lines sampled across it; samples are the header's fields
# after the first four; a table it cannot read counts as empty.
echo "== job sizes: probes and samples"
{
    cat "$example"
    for _ in $(seq 50); do tail -n +2 "$example"; done
} >large.txt
gzip -c large.txt >large.txt.gz
probes=$(($(wc -l <large.txt) - 1))
/usr/bin/python3 "$source/workflows/snakemake/sizing.py" tables/first.txt large.txt large.txt.gz no-such.txt |
    tail -n +2 | cut -f1,2 >counts.txt
mapfile -t counts <counts.txt
[ "${counts[0]}" = "$(($(wc -l <tables/first.txt) - 1))"$'\t1' ] || problem "tables/first.txt counted as ${counts[0]}"
for i in 1 2; do
    awk -F'\t' -v n="$probes" '$2 == 2 && $1 > 0.98 * n && $1 < 1.02 * n { ok = 1 } END { exit !ok }' \
        <<<"${counts[i]}" || problem "large table $i (of $probes probes x 2) estimated as ${counts[i]}"
done
[ "${counts[3]}" = $'0\t0' ] || problem "a missing table counted as ${counts[3]}"

# sizing.py holds the measured figures; the profile's comments and the
# README quote the formulas that they give.
echo "== job sizes: the profile and the README quote sizing.py"
while IFS= read -r formula; do
    formula=$(tr -s ' ' <<<"$formula")
    for doc in "$source/workflows/snakemake/profiles/slurm/config.yaml" "$source/README.md"; do
        [[ "$(tr -s ' ' <"$doc")" == *"$formula"* ]] || problem "$doc does not give: $formula"
    done
done < <(/usr/bin/python3 "$source/workflows/snakemake/sizing.py" --help | grep ' = ')

if [ "$fail" -ne 0 ]; then
    echo "workflow test FAILED" >&2
    exit 1
fi
echo "workflow test passed"
