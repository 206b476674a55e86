#!/usr/bin/env bash
# Prints a random aligned FASTA file: SEQUENCES rows of LENGTH positions
# drawn from SEED, each row a common ancestor changed at about a fifth of
# its sites, with gap runs and N.
#
# Usage: make_alignment.sh SEQUENCES LENGTH SEED
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: make_alignment.sh SEQUENCES LENGTH SEED" >&2
  exit 1
fi
awk -v n="$1" -v length_="$2" -v seed="$3" 'BEGIN {
  srand(seed)
  split("A C G T", base, " ")
  for (p = 1; p <= length_; ++p) ancestor[p] = base[int(rand() * 4) + 1]
  for (s = 1; s <= n; ++s) {
    printf ">sample_%d\n", s
    row = ""
    gap = 0
    for (p = 1; p <= length_; ++p) {
      if (gap == 0 && rand() < 0.01) gap = int(rand() * 12) + 1
      if (gap > 0) {
        c = "-"
        --gap
      } else if (rand() < 0.01) {
        c = "N"
      } else if (rand() < 0.2) {
        c = base[int(rand() * 4) + 1]
      } else {
        c = ancestor[p]
      }
      row = row c
      if (p % 60 == 0 || p == length_) {
        print row
        row = ""
      }
    }
  }
}'
