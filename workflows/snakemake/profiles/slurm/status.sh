#!/bin/sh
# Tells Snakemake how a Slurm job is doing: prints "running", "success" or
# "failed" for the job ID that sbatch --parsable gave (ID or ID;CLUSTER).
# Without it Snakemake would wait for ever on a job that Slurm stopped (at its
# time limit, or when its node failed), as such a job never reports back.
id=${1%%;*}
case $id in
'' | *[!0-9_]*)
    echo "status.sh: not a Slurm job ID: '$1'" >&2
    echo failed
    exit 0
    ;;
esac

if out=$(scontrol show job -o "$id" 2>&1); then
    state=$(printf '%s\n' "$out" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1)
elif printf '%s\n' "$out" | grep -qi 'invalid job id'; then
    # Slurm forgets finished jobs after a while (MinJobAge); the accounting
    # database, where there is one, still knows them.
    state=$(sacct -j "$id" -X -n -P -o State 2>/dev/null | head -n 1 | cut -d' ' -f1)
    if [ -z "$state" ]; then
        # Unknown to both: the job finished long ago. Snakemake checks that
        # its output files are there before it counts it a success.
        echo success
        exit 0
    fi
else
    # The controller is out of reach for the moment: ask again later.
    printf 'status.sh: %s\n' "$out" >&2
    echo running
    exit 0
fi

case $state in
COMPLETED) echo success ;;
PENDING | RUNNING | CONFIGURING | COMPLETING | SUSPENDED | REQUEUED | REQUEUE_FED | \
    REQUEUE_HOLD | RESIZING | SIGNALING | STAGE_OUT | STOPPED | RESV_DEL_HOLD) echo running ;;
*) echo failed ;;
esac
