#!/usr/bin/env python3
"""Runs the examples of the README as written and checks what they show.

    readme_examples_test.py README BIN_DIR

The README marks its examples with HTML comments, invisible when it is
rendered, each in front of a fenced block:

    <!-- readme-test: run NAME -->       shell commands, run with bash -e
    <!-- readme-test: expect FILE -->    lines that FILE holds after the run
                                          before it ("..." skips lines)
    <!-- readme-test: files FILE... -->  files that exist after that run

The runs go one after another as if typed into one shell: the first
starts in the top directory of the source tree (where README lies), as a
reader does after building, and each later one starts in the directory
and with the EX variable the run before it left. HOME is a scratch
directory, and every run must end inside it. The whole sequence runs
twice, so every example must be re-runnable where an earlier round has
run. BIN_DIR comes first on PATH. Each run is started without a
controlling terminal (setsid), with its standard input, output and error
on pipes; the examples send every screen to a file, so a run must print
nothing. Exits with 77 (skipped) when PHYLIP's neighbor or GNU parallel,
which the examples run, is not installed.
"""

import os
import re
import shlex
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


def run_example(script, cwd, env, state_path):
    """Runs one example in `cwd`; gives the process and, when it ended
    well, the directory and EX it left."""
    # The directory and EX are kept after the example's own commands.
    script += ('printf "%s\\0%s" "$PWD" "${EX-}" > ' +
               shlex.quote(state_path) + "\n")
    done = subprocess.run(
        ["setsid", "-w", "bash", "-e", "-u", "-o", "pipefail", "-c", script],
        cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
        timeout=120)
    left = None
    if done.returncode == 0 and os.path.isfile(state_path):
        with open(state_path, encoding="utf-8") as f:
            left = f.read().split("\0")
        os.remove(state_path)
    return done, left


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: readme_examples_test.py README BIN_DIR")
    readme_path, bin_dir = (os.path.abspath(a) for a in sys.argv[1:])
    source_dir = os.path.dirname(readme_path)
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

    failures = []
    with tempfile.TemporaryDirectory(prefix="peltrix-readme.") as scratch:
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        state_path = os.path.join(scratch, "state")
        env = dict(os.environ)
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        env["HOME"] = home
        env.pop("EX", None)
        for round_number in (1, 2):
            run_name = None
            cwd = source_dir
            ex = None
            for kind, argument, lines in blocks:
                where = f"round {round_number}, example {run_name}"
                if kind == "run":
                    run_name = argument
                    where = f"round {round_number}, example {run_name}"
                    run_env = dict(env)
                    if ex:
                        run_env["EX"] = ex
                    try:
                        done, left = run_example("\n".join(lines) + "\n", cwd,
                                                 run_env, state_path)
                    except subprocess.TimeoutExpired:
                        failures.append(f"{where}: did not end within 120 s")
                        break
                    if done.returncode != 0:
                        failures.append(f"{where}: exit status {done.returncode}")
                    printed = done.stdout + done.stderr
                    if printed:
                        failures.append(f"{where}: printed "
                                        f"{printed[:600].decode('latin-1')!r}")
                    if left is None:
                        break
                    cwd, ex = left
                    if os.path.commonpath([cwd, home]) != home:
                        failures.append(f"{where}: ended in {cwd}, not in a "
                                        f"directory under HOME")
                        break
                elif kind == "expect":
                    for problem in check_expected(os.path.join(cwd, argument),
                                                  lines):
                        failures.append(f"{where}: {problem}")
                else:
                    for name in argument.split():
                        if not os.path.isfile(os.path.join(cwd, name)):
                            failures.append(f"{where}: {name} was not written")
            if failures:
                break
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print(f"{len(runs)} examples ran twice as the README shows")
    return 0


if __name__ == "__main__":
    sys.exit(main())
