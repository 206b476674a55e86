#!/usr/bin/env bash
# A job array task: part SLURM_ARRAY_TASK_ID of PELTRIX_SHARD_PARTS of the
# run of peltrix-dist (PELTRIX_DIST) on PELTRIX_SHARD_INPUT, written as
# part<index>.shard in the working directory. The part comes from the array
# index through --shard auto/N, as a user's job script takes it.
set -euo pipefail
echo "part $SLURM_ARRAY_TASK_ID of $PELTRIX_SHARD_PARTS: task" \
  "$SLURM_ARRAY_JOB_ID.$SLURM_ARRAY_TASK_ID on ${SLURMD_NODENAME:-?}"
exec "$PELTRIX_DIST" --shard "auto/$PELTRIX_SHARD_PARTS" --format report \
  -t 1 --quiet -o "part$SLURM_ARRAY_TASK_ID.shard" "$PELTRIX_SHARD_INPUT"
