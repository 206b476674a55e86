#!/usr/bin/env bash
# GNU parallel runs one job per argument, each with {} replaced by it: the
# way the shards of a run are started without a scheduler.
set -euo pipefail
command -v parallel >/dev/null || {
  echo "skipped: parallel is not installed (scripts/setup test installs it)" >&2
  exit 77
}
work=$(mktemp -d "${TMPDIR:-/tmp}/peltrix-parallel.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck disable=SC2016
parallel --will-cite -j 4 'echo part {}/4 > part{}.out' ::: $(seq 4) </dev/null
for i in 1 2 3 4; do
  [ "$(cat "part$i.out")" = "part $i/4" ] || {
    echo "part$i.out holds \"$(cat "part$i.out")\"" >&2
    exit 1
  }
done
[ "$(find . -name 'part*.out' | wc -l)" -eq 4 ] || { echo "not 4 outputs" >&2; exit 1; }
# A failing job makes parallel fail.
if parallel --will-cite 'test {} -ne 3' ::: $(seq 4) </dev/null; then
  echo "parallel succeeded although job 3 failed" >&2
  exit 1
fi
echo "parallel ran 4 jobs"
