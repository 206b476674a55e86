#!/usr/bin/env bash
# Checks that the tasks 1..N of an array each wrote their own index into
# task.INDEX, and that no other task file is there.
set -euo pipefail
n=$1
failed=0
for i in $(seq "$n"); do
  if [ "$(cat "task.$i" 2>/dev/null)" != "$i" ]; then
    echo "task.$i: expected \"$i\", found \"$(cat "task.$i" 2>&1)\"" >&2
    failed=1
  fi
done
found=$(find . -maxdepth 1 -name 'task.*' | wc -l)
if [ "$found" -ne "$n" ]; then
  echo "expected $n task files, found $found" >&2
  failed=1
fi
[ "$failed" -eq 0 ] && echo "all $n tasks wrote their index"
exit "$failed"
