#!/usr/bin/env bash
# Runs the Snakemake cohort workflow on small tables made from the example
# data, on one machine and through the Slurm profile (with a stand-in sbatch
# that runs the job script at once), and checks that every expected file is
# there, that each table's files equal levelmap-cli's own output for that
# table (a gzip table's named as levelmap-cli names them), that the tables go
# in batches of batch_size per job, that the cohort table gathers every
# sample, that a table that fails leaves the cohort table of the others and
# is listed with its error, that a second run has nothing to do, that no text
# of a file name or a setting reaches a shell as code, that wrong settings
# are refused at the start in one message, and that the job sizes and their
# documentation agree with sizing.py.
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

# Checks the cohort files over all tables of RESULTS: one SEG file of every
# table's segments whose rows never overlap within a sample (a sample that
# two tables have is told apart by its table), the union of the markers, the
# penetrance table over all samples, the MultiQC table that multiqc finds
# and shows, and the pictures when PICTURES is yes.
check_cohort_files() {
    local results=$1 pictures=$2 name union
    [ "$(head -n 1 "$results/cohort.seg")" = "$(head -n 1 "reference/both.seg")" ] ||
        problem "$results/cohort.seg: header $(head -n 1 "$results/cohort.seg")"
    for name in "${names[@]}"; do
        diff <(tail -n +2 "$results/$name.seg" | cut -f2,3,5,6) \
            <(grep -F -- "$name/" "$results/cohort.seg" | cut -f2,3,5,6) >/dev/null ||
            problem "$results/cohort.seg: the segments of $name differ from $name.seg"
    done
    [ "$(tail -n +2 "$results/cohort.seg" | cut -f1 | sort -u | tr '\n' ' ')" = \
        "both/Coriell.05296 both/Coriell.13330 first/Coriell.05296 swapped/Coriell.05296 swapped/Coriell.13330 " ] ||
        problem "$results/cohort.seg: unexpected IDs $(tail -n +2 "$results/cohort.seg" | cut -f1 | sort -u)"
    tail -n +2 "$results/cohort.seg" | sort -t$'\t' -k1,1 -k2,2 -k3,3n |
        awk -F'\t' '$1 == id && $2 == chr && $3 <= end { bad = 1; print } { id = $1; chr = $2; end = $4 } END { exit bad }' ||
        problem "$results/cohort.seg: rows of one sample overlap"
    union=$(for name in "${names[@]}"; do tail -n +2 "$results/$name.markers.txt"; done | cut -f2,3 | sort -u | wc -l)
    [ "$(tail -n +2 "$results/cohort.markers.txt" | wc -l)" -eq "$union" ] ||
        problem "$results/cohort.markers.txt is not the union of the tables' markers"
    [ "$(head -n 1 "$results/cohort.markers.txt")" = "$(head -n 1 "$results/both.markers.txt")" ] ||
        problem "$results/cohort.markers.txt: header $(head -n 1 "$results/cohort.markers.txt")"
    awk -F'\t' 'NR == 1 { ok = $0 == "Chr\tStart\tEnd\tSamples\tGained\tLost\tGainedFraction\tLostFraction"; next }
        $4 != 5 || $5 > 5 || $6 > 5 { ok = 0 } $5 > 0 { gains = 1 } $6 > 0 { losses = 1 }
        END { exit !(ok && gains && losses) }' "$results/cohort.penetrance.txt" ||
        problem "$results/cohort.penetrance.txt: not a penetrance table of 5 samples with gains and losses"
    grep -qx "# plot_type: 'table'" "$results/levelmap_mqc.tsv" && grep -qx "# id: 'levelmap'" "$results/levelmap_mqc.tsv" &&
        [ "$(grep -vc '^#' "$results/levelmap_mqc.tsv")" -eq 6 ] ||
        problem "$results/levelmap_mqc.tsv is not a MultiQC table of 5 samples"
    if command -v multiqc >/dev/null; then
        multiqc --quiet --force --outdir "$results-multiqc" "$results" >multiqc.log 2>&1 ||
            { cat multiqc.log; problem "multiqc failed on $results"; }
        [ "$(tail -n +2 "$results-multiqc/multiqc_data/multiqc_levelmap_table.txt" 2>/dev/null | wc -l)" -eq 5 ] &&
            grep -q 'Gained fraction' "$results-multiqc/multiqc_report.html" ||
            problem "multiqc did not show the Levelmap table of 5 samples"
    else
        problem "multiqc is not installed (scripts/setup.sh installs it)"
    fi
    if [ "$pictures" = yes ]; then
        for f in cohort.heatmap.png cohort.penetrance.png; do
            [ -s "$results/plots/cohort/$f" ] || problem "no cohort picture $results/plots/cohort/$f"
        done
    fi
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
# Two tables per job: two batches, the second with the bad table.
if snakemake --snakefile "$snakefile" --profile "$source/workflows/snakemake/profiles/local" \
    --cores 2 --config "${config[@]}" batch_size=2 >run1.log 2>&1; then
    problem "the run succeeded although tables/bad.txt cannot be loaded"
fi
[ "$(grep -c '^rule levelmap_batch:' run1.log)" -eq 2 ] ||
    problem "not two batch jobs for four tables of batch_size 2: $(grep -c '^rule levelmap_batch:' run1.log)"
grep -q -- "--jobs 2 .*--each -- tables/bad.txt tables/both.txt\$" results/logs/batch-0.log ||
    { cat results/logs/batch-0.log; problem "the first batch did not run levelmap-cli --jobs 2 --each on bad and both"; }
check_results results "$([ -n "$plot" ] && echo yes || echo no)"
check_failed results/cohort.failed.txt \
    $'bad\ttables/bad.txt\tError: Data not loaded; tables/bad.txt: the header has fewer than 5 fields'
grep -q '1 of 4 tables gave no result (bad): see results/cohort.failed.txt' run1.log ||
    { cat run1.log; problem "the run did not name the failed table"; }

# Without the bad table the cohort table is made again, by its rule, and
# then there is nothing to do.
rm tables/bad.txt
snakemake --snakefile "$snakefile" --cores 2 --config "${config[@]}" batch_size=2 >run2.log 2>&1 ||
    { cat run2.log; problem "the second run failed"; }
grep -q 'rule cohort_summary:' run2.log || problem "the second run did not make the cohort table again"
check_results results "$([ -n "$plot" ] && echo yes || echo no)"
check_failed results/cohort.failed.txt
check_cohort_files results "$([ -n "$plot" ] && echo yes || echo no)"
snakemake --snakefile "$snakefile" --cores 2 --config "${config[@]}" batch_size=2 >run3.log 2>&1 ||
    { cat run3.log; problem "the third run failed"; }
grep -q 'Nothing to be done' run3.log || { cat run3.log; problem "the third run did something"; }

# Pictures are drawn above already; here each job costs a Snakemake start.
# The tables have names that a shell would take for code, options or several
# words, one is gzip-compressed, one cannot be loaded and one is removed
# before its job starts; three tables go to a job.
echo "== Slurm profile, awkward names from a sample sheet, no pictures"
mkdir bin jobs
cat >bin/sbatch <<'SBATCH'
#!/bin/sh
# Stands in for Slurm: keeps the arguments (one a line) as JOBS/ID.args, runs
# the job script at once, keeps its outcome for scontrol as JOBS/ID.state and
# prints the job ID. The batch of the table "gone" finds its table removed.
id=$(($(ls "$JOBS" | grep -c '\.args$') + 1))
printf '%s\n' "$@" >"$JOBS/$id.args"
for jobscript; do :; done
case "$*" in *--job-name=levelmap-batch-1\ *) rm -f gone.txt ;; esac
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
awkward=("my table" 'x$(touch PWNED)' "a'b" -lead "it's \$(touch PWNED)" "back\\slash, comma")
for name in "${awkward[@]}" gone; do cp -- tables/first.txt "$name.txt"; done
gzip -c tables/first.txt >zipped.txt.gz
printf 'not a table\n' >bad.txt
sheet_paths=("${awkward[@]:0:4}" bad gone "${awkward[@]:4}")
sheet_paths=("${sheet_paths[@]/%/.txt}" zipped.txt.gz)
{
    printf 'path\tnote\n'
    printf '%s\tawkward\n' "${sheet_paths[@]}"
} >sheet.tsv
# What each batch job must ask for (sizing.py's figures for its tables).
declare -A mem=() minutes=() submitted=()
for b in 0 1 2; do
    read -r _ m t < <(/usr/bin/python3 "$source/workflows/snakemake/sizing.py" --cli "$cli" --batch 2 \
        "${sheet_paths[@]:$((3 * b)):3}" | tail -n +2)
    mem[levelmap-batch-$b]=$m minutes[levelmap-batch-$b]=$t
done
JOBS=$tmp/jobs PATH=$tmp/bin:$PATH snakemake --snakefile "$snakefile" \
    --profile "$source/workflows/snakemake/profiles/slurm" --latency-wait 2 \
    --config "${config[@]}" sample_sheet=sheet.tsv results_dir=results-profile plots=false \
    batch_size=3 >slurm.log 2>&1 && problem "the run through the profile succeeded with two tables that fail"
[ -z "$(find "$tmp" -name PWNED)" ] || problem "text of a table's name was run as a command"
for f in reference/first.*; do
    f=${f#reference/first}
    cmp -s "reference/first$f" "results-profile/zipped$f" ||
        problem "results-profile/zipped$f (of zipped.txt.gz) is missing or differs from levelmap-cli's own"
done
[ -z "$(ls results-profile/zipped.txt.* 2>/dev/null)" ] || problem "the gzip table's files are named zipped.txt.*"
for name in "${awkward[@]}"; do
    for f in reference/first.*; do
        f=${f#reference/first}
        cmp -s "reference/first$f" "results-profile/$name$f" ||
            problem "results-profile/$name$f is missing or differs from levelmap-cli's own"
    done
done
[ "$(tail -n +2 results-profile/cohort.summary.txt | cut -f1 | sort)" = "$(printf '%s\n' "${awkward[@]}" zipped | sort)" ] ||
    problem "the cohort table does not hold just the seven good tables: $(cut -f1 results-profile/cohort.summary.txt)"
check_failed results-profile/cohort.failed.txt \
    $'bad\tbad.txt\tError: Data not loaded; bad.txt: the header has fewer than 5 fields' \
    $'gone\tgone.txt\tthe table was removed or renamed during the run'
# Every sbatch call: the seven arguments below, the job script last; each
# batch's job named after its number; its memory and time what sizing.py
# gives for its tables; the batch with the bad table tried twice, the second
# time with twice as much.
calls=(jobs/*.args)
for ((id = 1; id <= ${#calls[@]}; id++)); do
    mapfile -t args <"jobs/$id.args"
    job=${args[1]#--job-name=}
    submitted[$job]=$((${submitted[$job]:-0} + 1))
    times=${submitted[$job]}
    expect=(--parsable "--job-name=$job" --cpus-per-task=2 "--mem=$((times * ${mem[$job]:-0}))"
        "--time=$((times * ${minutes[$job]:-0}))" "--output=logs/slurm/$job-%j.out")
    # The retry of gone's batch is sized without the table that is no
    # longer there.
    [ "$job" = levelmap-batch-1 ] && [ "$times" -eq 2 ] && expect[3]=${args[3]} expect[4]=${args[4]}
    [ "${#args[@]}" -eq 7 ] && [ "${args[*]:0:6}" = "${expect[*]}" ] && [[ ${args[6]} == /*.sh ]] ||
        problem "unexpected sbatch call: $(printf '[%s] ' "${args[@]}") (expected $(printf '[%s] ' "${expect[@]}"))"
done
expected="levelmap-batch-0:1 levelmap-batch-1:2 levelmap-batch-2:1"
got=$(for job in "${!submitted[@]}"; do echo "$job:${submitted[$job]}"; done | sort | tr '\n' ' ')
[ "$got" = "$expected " ] || problem "sbatch calls per job: $got, expected $expected"
[ -d logs/slurm ] || problem "the profile did not make logs/slurm for sbatch's logs"

echo "== refusals"
mkdir dup
cp tables/first.txt dup/first.txt
printf 'path\ntables/first.txt\ndup/first.txt\n' >dup.tsv
cp tables/first.txt dup/.txt
printf 'path\ndup/.txt\n' >noname.tsv
gzip -c tables/first.txt >dup/both.txt.gz
printf 'path\ntables/both.txt\ndup/both.txt.gz\n' >gzdup.tsv
for case in "sample_sheet=dup.tsv:would both write results named first" \
    "sample_sheet=gzdup.tsv:would both write results named both" \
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

# Wrong settings stop the run before any job, all of them in one message;
# options go to the programs as words, never through a shell.
echo "== settings checked at the start"
if snakemake --snakefile "$snakefile" --cores 1 --config "${config[@]}" threshold=200 \
    min_diff=abc batch_size=0 plot_view='heatmap; touch PWNED' plot_format=gif \
    >settings.log 2>&1; then
    problem "wrong settings were accepted"
fi
for message in "threshold: 200 is outside 0 to 100" "min_diff: 'abc' is not a number" \
    "batch_size: '0' is not a whole number of at least 1" \
    "plot_view: 'heatmap; touch PWNED' is none of heatmap, penetrance, genome, chromosome" \
    "plot_format: 'gif' is none of png, svg, pdf"; do
    grep -qF "$message" settings.log || { cat settings.log; problem "no message '$message'"; }
done
[ "$(grep -c 'the settings are not usable' settings.log)" -eq 1 ] || problem "not one message for the settings"
if snakemake --snakefile "$snakefile" --cores 1 --config "${config[@]}" \
    extra_options='--seg; touch PWNED' >settings.log 2>&1; then
    problem "extra_options that levelmap-cli does not take were accepted"
fi
grep -qF "unknown option '--seg;'" settings.log || { cat settings.log; problem "extra_options: no message from levelmap-cli"; }
[ -z "$(find "$tmp" -name PWNED)" ] || problem "text of a setting was run as a command"
grep -q "^rule levelmap_batch" settings.log && problem "a job ran with wrong settings"

# 250 tables in batches of 100 are three jobs and the cohort table; the dry
# run through the Slurm profile plans just these.
echo "== batches: the plan of 250 tables"
mkdir many
head -n 30 tables/first.txt >many/t0.txt
for i in $(seq 249); do ln many/t0.txt "many/t$i.txt"; done
snakemake --snakefile "$snakefile" --profile "$source/workflows/snakemake/profiles/slurm" -n \
    --config "${config[@]}" input_dir=many results_dir=results-many batch_size=100 >many.log 2>&1 ||
    { cat many.log; problem "the dry run of 250 tables failed"; }
grep -qE '^levelmap_batch +3 ' many.log && grep -qE '^total +5 ' many.log ||
    { cat many.log; problem "250 tables in batches of 100 are not 3 batch jobs of 5 in all"; }

# sizing.py takes the bins and samples of levelmap-cli --plan, which reads
# every format as a run does: a plain or gzip table's rows (estimated beyond
# its first 256 KiB), one sample of a
# cnvkit or GATK file, the Log R Ratio columns of an Illumina export (not its
# other columns); a table it cannot read plans as empty.
echo "== job sizes: bins and samples from levelmap-cli --plan"
{
    cat "$example"
    for _ in $(seq 50); do tail -n +2 "$example"; done
} >large.txt
gzip -c large.txt >large.txt.gz
probes=$(($(wc -l <large.txt) - 1))
formats=$source/tests/data/formats
/usr/bin/python3 "$source/workflows/snakemake/sizing.py" --cli "$cli" tables/first.txt large.txt \
    large.txt.gz "$formats/cohort-a.cnr" "$formats/tumor.denoisedCR.tsv" "$formats/FullDataTable.txt" \
    no-such.txt | tail -n +2 | cut -f1,2 >counts.txt
expected=("$(($(wc -l <tables/first.txt) - 1))"$'\t1' large large $'5\t1' $'6\t1' $'7\t2' $'0\t0')
mapfile -t counts <counts.txt
for i in "${!expected[@]}"; do
    if [ "${expected[i]}" = large ]; then
        # Over 256 KiB: estimated from the first 256 KiB.
        awk -F'\t' -v n="$probes" '$2 == 2 && $1 > 0.98 * n && $1 < 1.02 * n { ok = 1 } END { exit !ok }' \
            <<<"${counts[i]:-}" || problem "sizing.py line $((i + 1)): ${counts[i]:-none}, expected about $probes x 2"
    else
        [ "${counts[i]:-}" = "${expected[i]}" ] || problem "sizing.py line $((i + 1)): ${counts[i]:-none}, expected ${expected[i]}"
    fi
done
/usr/bin/python3 "$source/workflows/snakemake/sizing.py" --cli "$cli" --batch 2 tables/first.txt large.txt >batch.txt
awk -F'\t' 'NR == 2 && $1 == 2 && $2 > 168 && $3 >= 5 { ok = 1 } END { exit !ok }' batch.txt ||
    problem "sizing.py --batch: $(cat batch.txt)"

# sizing.py holds the measured figures; the profile's comments and the
# cohorts page (docs/cohorts.md) quote the formulas that they give.
echo "== job sizes: the profile and docs/cohorts.md quote sizing.py"
while IFS= read -r formula; do
    formula=$(tr -s ' ' <<<"$formula")
    for doc in "$source/workflows/snakemake/profiles/slurm/config.yaml" "$source/docs/cohorts.md"; do
        [[ "$(tr -s ' ' <"$doc")" == *"$formula"* ]] || problem "$doc does not give: $formula"
    done
done < <(/usr/bin/python3 "$source/workflows/snakemake/sizing.py" --help | grep ' = ')

if [ "$fail" -ne 0 ]; then
    echo "workflow test FAILED" >&2
    exit 1
fi
echo "workflow test passed"
