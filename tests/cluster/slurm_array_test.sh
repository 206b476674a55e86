#!/usr/bin/env bash
# Runs a job array on a single-node Slurm cluster of its own and checks what
# the jobs left.
#
# Usage: slurm_array_test.sh JOB_SCRIPT N [CHECK [ARG...]]
#
# Starts a cluster (slurm_cluster start) in a new temporary directory, submits
# JOB_SCRIPT as the array 1-N (`sbatch --array=1-N --wait`) and waits for all
# its tasks, then runs CHECK ARG... if given. The tasks and CHECK run in the
# same fresh working directory; the tasks see the caller's environment (so
# paths to programs and inputs can be handed over in variables) and
# SLURM_ARRAY_TASK_ID 1..N. The cluster is stopped on every way out.
#
# Exit code: 0 when every task and CHECK succeeded; 77 when Slurm's daemons
# cannot run on this machine, with the line "skipped: REASON" on stderr; 1
# otherwise, with the tasks' output and the daemons' logs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -lt 2 ] || ! [[ "$2" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: slurm_array_test.sh JOB_SCRIPT N [CHECK [ARG...]]" >&2
  exit 1
fi
job=$(realpath "$1")
size=$2
shift 2
if [ $# -gt 0 ] && [[ "$1" == */* ]]; then
  set -- "$(realpath "$1")" "${@:2}"
fi

top=$(mktemp -d "${TMPDIR:-/tmp}/peltrix-slurm.XXXXXX")
cluster=$top/cluster
work=$top/work
mkdir -p "$work"
status=1

finish() {
  "$here/slurm_cluster" stop "$cluster" || true
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    local f
    for f in "$work"/slurm-*.out "$cluster"/log/*.log; do
      [ -e "$f" ] || continue
      echo "== $f"
      tail -n 20 "$f"
    done
  fi
  rm -rf "$top"
  exit "$status"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

set +e
reason=$("$here/slurm_cluster" start "$cluster" 2>&1 >/dev/null)
started=$?
set -e
if [ "$started" -eq 77 ]; then
  echo "skipped: ${reason#slurm_cluster: }" >&2
  status=77
  exit
elif [ "$started" -ne 0 ]; then
  echo "$reason" >&2
  exit
fi
# shellcheck source=/dev/null
. "$cluster/env"

echo "sbatch --array=1-$size --wait $job"
if ! timeout "${SLURM_ARRAY_TIMEOUT:-240}" \
    sbatch --quiet --array="1-$size" --wait --chdir="$work" \
    --output="$work/slurm-%a.out" --job-name=peltrix-test "$job"; then
  echo "the job array failed" >&2
  exit
fi
if [ $# -gt 0 ]; then
  (cd "$work" && "$@") || exit
fi
status=0
