#!/usr/bin/env bash
# peltrix-dist in shards under GNU parallel, as the README shows it: eight
# parts counted at once, each given its K by parallel, then the merge, which
# must be the whole run's output byte for byte.
#
# Usage: dist_shard_parallel_test.sh PELTRIX_DIST
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v parallel >/dev/null || {
  echo "skipped: parallel is not installed (scripts/setup test installs it)" >&2
  exit 77
}
PELTRIX_DIST=$(realpath "$1")
PELTRIX_SHARD_INPUT=aln.fasta
export PELTRIX_DIST PELTRIX_SHARD_INPUT
work=$(mktemp -d "${TMPDIR:-/tmp}/peltrix-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$here/make_alignment.sh" 80 1500 29 >aln.fasta

# shellcheck disable=SC2016
parallel --will-cite -j 8 \
  '"$PELTRIX_DIST" --shard {}/8 --format report --quiet -o part{}.shard aln.fasta' \
  ::: $(seq 8) </dev/null
"$here/dist_shard_check.sh" 8
