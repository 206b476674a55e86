#!/usr/bin/env bash
# A job array task: writes its index into a file of its own.
set -euo pipefail
echo "$SLURM_ARRAY_TASK_ID" >"task.$SLURM_ARRAY_TASK_ID"
