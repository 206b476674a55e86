#!/usr/bin/env python3
"""Runs the examples of the README as written and checks what they show.

    readme_examples_test.py README BIN_DIR EXAMPLES_DIR

The README marks its examples with HTML comments, invisible when it is
rendered, each in front of a fenced block:

    <!-- readme-test: run NAME -->       shell commands, run with bash -e
    <!-- readme-test: expect FILE -->    lines that FILE holds after the run
                                          before it ("..." skips lines)
    <!-- readme-test: files FILE... -->  files that exist after that run

All runs go one after another in one scratch directory, and the whole
sequence runs twice there, so every example must be re-runnable in a
directory that an earlier run has used. BIN_DIR comes first on PATH and
EX names EXAMPLES_DIR. Each run is started without a controlling terminal
(setsid), with its standard input, output and error on pipes; the
examples send every screen to a file, so a run must print nothing.
Exits with 77 (skipped) when PHYLIP's neighbor or GNU parallel, which
the examples run, is not installed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^<!-- readme-test: (run|expect|files) (.+?) -->$")


def examples(readme):
    """The marked blocks: (kind, argument, lines of the block)."""
    lines = readme.split("\n")
    found = []
    i = 0
    while i < len(lines):
        m = MARKER.match(lines[i])
        if not m:
            i += 1
            continue
        kind, argument = m.group(1), m.group(2)
        if kind == "files":
            found.append((kind, argument, []))
            i += 1
            continue
        if i + 1 >= len(lines) or not lines[i + 1].startswith("```"):
            sys.exit(f"README line {i + 1}: a fenced block must follow {lines[i]}")
        end = i + 2
        while end < len(lines) and lines[end] != "```":
            end += 1
        if end == len(lines):
            sys.exit(f"README line {i + 2}: the block is not closed")
        found.append((kind, argument, lines[i + 2:end]))
        i = end + 1
    return found


def segments(expected):
    """The expected lines split at the "..." lines."""
    parts, part = [], []
    for line in expected:
        if line == "...":
            if part:
                parts.append(part)
            part = []
        else:
            part.append(line)
    if part:
        parts.append(part)
    return parts


def check_expected(path, expected):
    """Each segment occurs as consecutive lines of the file, in order."""
    if not os.path.isfile(path):
        return [f"{path} was not written"]
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    actual = text.replace("\r\n", "\n").split("\n")
    at = 0
    for part in segments(expected):
        n = len(part)
        start = at
        while at + n <= len(actual) and actual[at:at + n] != part:
            at += 1
        if at + n > len(actual):
            return [f"{path} does not hold, after line {start}:\n  " +
                    "\n  ".join(repr(line) for line in part)]
        at += n
    return []


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: readme_examples_test.py README BIN_DIR EXAMPLES_DIR")
    readme_path, bin_dir, examples_dir = (os.path.abspath(a) for a in sys.argv[1:])
    for program, package in (("phylip", "PHYLIP (Debian package phylip)"),
                             ("parallel", "GNU parallel (Debian package parallel)")):
        if shutil.which(program) is None:
            print(f"skipped: {package} is not installed")
            return 77
    with open(readme_path, encoding="utf-8") as f:
        blocks = examples(f.read())
    runs = [b for b in blocks if b[0] == "run"]
    if not any(b[1] == name for b in runs for name in ("session", "pipeline")):
        sys.exit("the README marks no session or pipeline example")

    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    env["EX"] = examples_dir
    failures = []
    with tempfile.TemporaryDirectory(prefix="peltrix-readme.") as scratch:
        for round_number in (1, 2):
            run_name = None
            for kind, argument, lines in blocks:
                where = f"round {round_number}, example {run_name}"
                if kind == "run":
                    run_name = argument
                    where = f"round {round_number}, example {run_name}"
                    script = "\n".join(lines) + "\n"
                    try:
                        done = subprocess.run(
                            ["setsid", "-w", "bash", "-e", "-u", "-o", "pipefail",
                             "-c", script],
                            cwd=scratch, env=env, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=120)
                    except subprocess.TimeoutExpired:
                        failures.append(f"{where}: did not end within 120 s")
                        break
                    if done.returncode != 0:
                        failures.append(f"{where}: exit status {done.returncode}")
                    printed = done.stdout + done.stderr
                    if printed:
                        failures.append(f"{where}: printed "
                                        f"{printed[:600].decode('latin-1')!r}")
                elif kind == "expect":
                    for problem in check_expected(os.path.join(scratch, argument),
                                                  lines):
                        failures.append(f"{where}: {problem}")
                else:
                    for name in argument.split():
                        if not os.path.isfile(os.path.join(scratch, name)):
                            failures.append(f"{where}: {name} was not written")
            if failures:
                break
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{len(runs)} examples ran twice in one directory as the README shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
