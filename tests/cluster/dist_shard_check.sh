#!/usr/bin/env bash
# Checks the shards of a run in the working directory: exactly N files
# part1.shard .. partN.shard, and their merge in every format byte for byte
# the output of the whole run of peltrix-dist (PELTRIX_DIST) on
# PELTRIX_SHARD_INPUT.
#
# Usage: dist_shard_check.sh N
set -euo pipefail
n=$1
failed=0
for i in $(seq "$n"); do
  [ -s "part$i.shard" ] || { echo "part$i.shard is missing" >&2; failed=1; }
done
found=$(find . -maxdepth 1 -name 'part*.shard' | wc -l)
if [ "$found" -ne "$n" ]; then
  echo "expected $n shard files, found $found" >&2
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
# What the tasks of a job array said (slurm-INDEX.out), in part order.
for i in $(seq "$n"); do
  [ ! -s "slurm-$i.out" ] || cat "slurm-$i.out"
done
for format in tsv phylip-lower mat report; do
  extra=()
  [ "$format" = phylip-lower ] && extra=(--undefined -1)
  "$PELTRIX_DIST" --format "$format" "${extra[@]}" --quiet \
    -o "whole.$format" "$PELTRIX_SHARD_INPUT"
  # shellcheck disable=SC2046
  "$PELTRIX_DIST" merge --format "$format" "${extra[@]}" --quiet \
    -o "merged.$format" $(ls part*.shard)
  if ! cmp "whole.$format" "merged.$format"; then
    echo "the merge of the $n shards differs from the whole run in $format" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] &&
  echo "the merge of $n shards is the whole run in tsv, phylip-lower, mat and report" \
    "($(grep -c . whole.tsv) lines of tsv)"
exit "$failed"
