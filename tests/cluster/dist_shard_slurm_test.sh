#!/usr/bin/env bash
# peltrix-dist in shards on a real single-node Slurm cluster: a job array of
# N tasks, each taking its part with --shard auto/N, then the merge, which
# must be the whole run's output byte for byte.
#
# Usage: dist_shard_slurm_test.sh PELTRIX_DIST N
# Exit code as slurm_array_test.sh gives it: 77 (skipped) when Slurm's
# daemons cannot run here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
PELTRIX_DIST=$(realpath "$1")
PELTRIX_SHARD_PARTS=$2
input_dir=$(mktemp -d "${TMPDIR:-/tmp}/peltrix-shards.XXXXXX")
trap 'rm -rf "$input_dir"' EXIT
PELTRIX_SHARD_INPUT=$input_dir/aln.fasta
"$here/make_alignment.sh" 60 2000 17 >"$PELTRIX_SHARD_INPUT"
export PELTRIX_DIST PELTRIX_SHARD_PARTS PELTRIX_SHARD_INPUT
"$here/slurm_array_test.sh" "$here/dist_shard_job.sh" "$PELTRIX_SHARD_PARTS" \
  "$here/dist_shard_check.sh" "$PELTRIX_SHARD_PARTS"
