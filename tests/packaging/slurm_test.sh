#!/usr/bin/env bash
# Runs the cohort workflow through profiles/slurm on a real one-node Slurm
# that the test starts in a temporary folder (munged, slurmctld and slurmd,
# with a slurm.conf for this machine's host name, cores and memory, on
# loopback ports), on three tables: a good one, one with an awkward name and
# one that fails to load. It checks that every job went through Slurm (its
# Slurm log, its name and its memory), that the results are byte-identical to
# a run on this machine, that the cohort table holds the good tables and the
# list of failed tables names the bad one, that no text of a file name was run
# as a command, and that nothing was created outside the test folder. The
# daemons are stopped when the test ends, however it ends, and run under a
# time limit of their own.
#
# Usage: slurm_test.sh SOURCE_DIR LEVELMAP_CLI [LEVELMAP_PLOT]
# Exit status 77 (skipped) when the machine cannot run the daemons.
set -euo pipefail

source=$(cd "$1" && pwd)
cli=$(realpath "$2")
plot=${3:+$(realpath "$3")}
workflow=$source/workflows/snakemake
export PATH=$PATH:/usr/sbin:/sbin
# Longest that the daemons may live, and that one Snakemake run may take.
daemon_seconds=360
run_seconds=240

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: starting munged, slurmctld and slurmd needs root (CI runs as root)"
    exit 77
fi
for program in munged mungekey slurmctld slurmd sbatch scontrol squeue sinfo scancel snakemake; do
    command -v "$program" >/dev/null || {
        echo "FAIL: $program is not installed (scripts/setup.sh installs slurmctld, slurmd, slurm-client and munge)" >&2
        exit 1
    }
done

fail=0
problem() {
    echo "FAIL: $*" >&2
    fail=1
}

start_dir=$(pwd)
tmp=$(mktemp -d)
# munged wants every folder above its socket open to all (not writable).
chmod 755 "$tmp"
pids=()

stop_daemons() {
    set +e
    if [ -n "${SLURM_CONF:-}" ] && [ -f "$SLURM_CONF" ]; then
        local jobs
        mapfile -t jobs < <(squeue -h -o %i 2>/dev/null)
        [ ${#jobs[@]} -eq 0 ] || scancel --quiet --full "${jobs[@]}" 2>/dev/null
        for _ in $(seq 20); do
            [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.5
        done
    fi
    # Last started, first stopped: slurmd, slurmctld, munged. Each runs under
    # timeout, which hands the signal on to the daemon.
    local i pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill -TERM "$pid" 2>/dev/null || continue
        for _ in $(seq 20); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    pids=()
}
# Runs a command under the time limit, in the background so that a signal to
# the test stops it at once (bash runs a trap only once a foreground command
# has ended).
child=""
run_bounded() {
    local status=0
    timeout -k 5 "$run_seconds" "$@" &
    child=$!
    wait "$child" || status=$?
    child=""
    return "$status"
}
cleanup() {
    # A failing step must not cut the cleaning short.
    set +e
    if [ -n "$child" ]; then
        kill -TERM "$child" 2>/dev/null
        wait "$child" 2>/dev/null
    fi
    stop_daemons
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# Prints the daemons' logs, for a failure.
show_logs() {
    local f
    for f in "$tmp"/munge/munged.log "$tmp"/slurm/*.log "$tmp"/slurm/*.out; do
        [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }
    done
}

# Paths that the daemons or the workflow could create outside the test folder
# when told nothing: Slurm's and munge's own places, and whatever a file
# name's text could make; and new entries in the folder the test was started
# in and in the source folder.
stamp=$tmp/stamp
touch "$stamp"
ls -A "$start_dir" "$source" >"$tmp/entries.before"
sleep 1
outside_new() {
    local slurmish=(\( -iname '*slurm*' -o -iname '*munge*' -o -ipath '*slurm*/*' -o -ipath '*munge*/*'
        -o -name PWNED \) -newer "$stamp" -print)
    find /etc /var /run "${HOME:-/root}" -xdev -maxdepth 4 "${slurmish[@]}" 2>/dev/null
    # Only /tmp itself: other tests keep their own folders there.
    find /tmp -mindepth 1 -maxdepth 1 ! -path "$tmp" "${slurmish[@]}"
    ls -A "$start_dir" "$source" | diff "$tmp/entries.before" - | sed -n 's/^> //p'
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

mkdir -p "$tmp/work"
cd "$tmp/work"
# Snakemake's cache stays in the test folder too.
export XDG_CACHE_HOME=$tmp/cache

mkdir tables
awkward="-lead my table \$(touch PWNED) \`touch PWNED\`"
cp "$source/examples/coriell.txt" tables/good.txt
cut -f1-5 "$source/examples/coriell.txt" >"tables/$awkward.txt"
printf 'not a table\n' >tables/bad.txt
good_tables=(good "$awkward")
samples=3 # 2 + 1

# Two tables a job: the awkward and the bad table in one, good in another.
config=(levelmap_cli="$cli" threads=1 seg=true batch_size=2)
if [ -n "$plot" ] && [ -x "$plot" ]; then
    config+=(plots=true levelmap_plot="$plot")
else
    plot=""
    config+=(plots=false)
    echo "levelmap-plot is not built; no pictures are drawn"
fi

echo "== on this machine (profiles/local)"
if run_bounded snakemake --snakefile "$workflow/Snakefile" \
    --profile "$workflow/profiles/local" --cores 2 \
    --config "${config[@]}" results_dir=local >local.log 2>&1; then
    problem "the local run succeeded although tables/bad.txt cannot be loaded"
fi
[ -f local/cohort.summary.txt ] || {
    cat local.log
    problem "the local run made no cohort table"
}

echo "== starting munged, slurmctld and slurmd in $tmp"
mkdir -p "$tmp/munge" "$tmp/run" "$tmp/slurm/state" "$tmp/slurm/spool"
chmod 700 "$tmp/munge"
chmod 755 "$tmp/run"
mungekey --create --keyfile="$tmp/munge/munge.key"
timeout -k 5 "$daemon_seconds" munged --foreground --key-file="$tmp/munge/munge.key" \
    --socket="$tmp/run/munge.socket" --pid-file="$tmp/munge/munged.pid" \
    --log-file="$tmp/munge/munged.log" --seed-file="$tmp/munge/munged.seed" \
    >"$tmp/munge/munged.out" 2>&1 &
pids+=($!)

ctld_port=$(free_port)
d_port=$(free_port)
while [ "$d_port" = "$ctld_port" ]; do d_port=$(free_port); done
# This machine as slurmd sees it: NodeName=HOST CPUs=... RealMemory=...
node=$(slurmd -C | head -n 1)
host=$(sed -n 's/^NodeName=\([^ ]*\) .*/\1/p' <<<"$node")
cat >"$tmp/slurm/slurm.conf" <<EOF
ClusterName=levelmaptest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$d_port
AuthType=auth/munge
AuthInfo=socket=$tmp/run/munge.socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$tmp/slurm/state
SlurmdSpoolDir=$tmp/slurm/spool
SlurmctldPidFile=$tmp/slurm/slurmctld.pid
SlurmdPidFile=$tmp/slurm/slurmd.pid
SlurmctldLogFile=$tmp/slurm/slurmctld.log
SlurmdLogFile=$tmp/slurm/slurmd.log
PlugStackConfig=$tmp/slurm/plugstack.conf
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
MpiDefault=none
ReturnToService=2
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP
EOF
: >"$tmp/slurm/plugstack.conf"
export SLURM_CONF=$tmp/slurm/slurm.conf

for _ in $(seq 20); do
    [ -S "$tmp/run/munge.socket" ] && break
    sleep 0.5
done
[ -S "$tmp/run/munge.socket" ] || {
    show_logs
    echo "FAIL: munged did not start" >&2
    exit 1
}
timeout -k 5 "$daemon_seconds" slurmctld -D -i >"$tmp/slurm/slurmctld.out" 2>&1 &
pids+=($!)
timeout -k 5 "$daemon_seconds" slurmd -D >"$tmp/slurm/slurmd.out" 2>&1 &
pids+=($!)
state=""
for _ in $(seq 60); do
    state=$(sinfo -h -n "$host" -o %t 2>/dev/null || true)
    [ "$state" = idle ] && break
    sleep 0.5
done
if [ "$state" != idle ]; then
    show_logs
    echo "FAIL: the Slurm node did not come up (state '$state')" >&2
    exit 1
fi

echo "== through Slurm (profiles/slurm)"
status=0
run_bounded snakemake --snakefile "$workflow/Snakefile" \
    --profile "$workflow/profiles/slurm" --latency-wait 5 \
    --config "${config[@]}" results_dir=results >slurm.log 2>&1 || status=$?
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    cat slurm.log
    show_logs
    problem "the run through Slurm did not end within $run_seconds s"
elif [ "$status" -eq 0 ]; then
    problem "the run through Slurm succeeded although tables/bad.txt cannot be loaded"
fi

# Every job: submitted with sbatch, known to slurmctld under its name, with
# the memory that sizing.py gives, and with a Slurm log of its own.
expected=(levelmap-batch-0 levelmap-batch-1)
mapfile -t ids < <(sed -n "s/.*with external jobid '\([0-9]*\)'.*/\1/p" slurm.log)
names=()
for id in "${ids[@]}"; do
    info=$(scontrol show job -o "$id" 2>&1) || {
        problem "slurmctld does not know job $id: $info"
        continue
    }
    name=$(sed -n 's/.*JobName=\(.*\) UserId=.*/\1/p' <<<"$info")
    names+=("$name")
    log=$(ls logs/slurm/"$name-$id".out 2>/dev/null || true)
    if [ -z "$log" ]; then
        problem "job $id ($name) has no Slurm log logs/slurm/$name-$id.out"
    elif ! grep -q 'Building DAG of jobs' "$log"; then
        problem "$log does not show the job's Snakemake: $(head -c 500 "$log")"
    fi
done
for name in "${expected[@]}"; do
    printf '%s\n' "${names[@]}" | grep -qxF -- "$name" || problem "no Slurm job named $name (jobs: ${names[*]:-none})"
done
# The batch of the bad table is tried twice (restart-times: 1), the second
# time with twice the memory.
[ "$(printf '%s\n' "${names[@]}" | grep -cxF levelmap-batch-0)" -eq 2 ] ||
    problem "levelmap-batch-0 was not submitted twice: ${names[*]:-none}"
[ "$(printf '%s\n' "${names[@]}" | grep -cxF levelmap-batch-1)" -eq 1 ] ||
    problem "levelmap-batch-1 was not submitted once: ${names[*]:-none}"
mem=$(/usr/bin/python3 "$workflow/sizing.py" --cli "$cli" --batch 1 ${plot:+--plots} tables/good.txt | awk -F'\t' 'NR == 2 { print $2 }')
for id in "${ids[@]}"; do
    info=$(scontrol show job -o "$id" 2>/dev/null) || continue
    if [[ $info == *"JobName=levelmap-batch-1 "* ]]; then
        [[ $info == *"mem=${mem}M"* ]] || problem "levelmap-batch-1 asked for other than ${mem}M: $info"
    fi
done

if [ -n "$(find "$tmp" -name PWNED)" ]; then
    problem "text of a table's name was run as a command (PWNED exists)"
fi

# The results are the local run's, byte for byte; the logs are left out.
(cd local && find . -path ./logs -prune -o -type f -print | sort) >local.files
(cd results && find . -path ./logs -prune -o -type f -print | sort) >results.files
diff local.files results.files >/dev/null ||
    problem "the runs wrote different files: $(diff local.files results.files | tr '\n' ' ')"
while IFS= read -r f; do
    [ -f "results/$f" ] && ! cmp -s "local/$f" "results/$f" && problem "results/$f differs from the local run's"
done <local.files
[ "$(grep -c . local.files)" -ge $((2 * 4 + 2)) ] || problem "too few result files: $(cat local.files)"

cohort=results/cohort.summary.txt
if [ -f "$cohort" ]; then
    [ "$(tail -n +2 "$cohort" | cut -f1 | sort -u)" = "$(printf '%s\n' "${good_tables[@]}" | sort)" ] ||
        problem "$cohort does not list just the good tables: $(cut -f1 "$cohort" | tr '\n' ' ')"
    [ "$(wc -l <"$cohort")" -eq $((samples + 1)) ] || problem "$cohort: $(wc -l <"$cohort") lines"
else
    problem "$cohort is missing"
fi
failed=results/cohort.failed.txt
if [ -f "$failed" ]; then
    [ "$(tail -n +2 "$failed" | cut -f1-2)" = "$(printf 'bad\ttables/bad.txt')" ] ||
        problem "$failed does not name just tables/bad.txt: $(cat "$failed")"
    grep -q 'the header has fewer than 5 fields' "$failed" ||
        problem "$failed does not give levelmap-cli's error: $(cat "$failed")"
else
    problem "$failed is missing"
fi
grep -q "1 of 3 tables gave no result (bad)" slurm.log || problem "the run did not name the failed table"

cd "$start_dir"
stop_daemons
created=$(outside_new)
[ -z "$created" ] || problem "created outside the test folder: $created"

if [ "$fail" -ne 0 ]; then
    echo "--- snakemake's output"
    tail -n 60 "$tmp/work/slurm.log"
    show_logs
    echo "Slurm workflow test FAILED" >&2
    exit 1
fi
echo "Slurm workflow test passed: ${#ids[@]} jobs went through Slurm"
