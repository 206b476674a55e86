"""The counting runs on threads of its own, without the interpreter lock,
gives the same for every number of threads and stops at Ctrl-C."""

import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import peltrix
from conftest import assert_same_figures, synthetic_sequences

# An alignment that takes a while: n sequences of `length`, a few percent
# apart.
BIG = """
import numpy as np
import pytest
import peltrix
def big(n, length):
    rng = np.random.default_rng(3)
    letters = np.frombuffer(b"ACGT", dtype=np.uint8)
    root = rng.integers(0, 4, length)
    sequences = []
    for k in range(n):
        codes = root.copy()
        changed = rng.random(length) < 0.05
        codes[changed] = rng.integers(0, 4, int(changed.sum()))
        sequences.append((f"s{k}", letters[codes].tobytes()))
    return peltrix.as_alignment(sequences)
"""


def big(n, length):
    scope = {}
    exec(BIG, scope)
    return scope["big"](n, length)


def test_every_number_of_threads_gives_the_same():
    sequences = synthetic_sequences(n=150, length=700, seed=11)
    one = peltrix.distances(sequences, threads=1)
    for threads in (2, 5, 16):
        assert_same_figures(peltrix.distances(sequences, threads=threads), one.__dict__)
        batches = list(peltrix.pairs(sequences, batch=333, threads=threads))
        assert np.array_equal(np.concatenate([b.K for b in batches]), one.K, equal_nan=True)


def test_another_python_thread_runs_meanwhile():
    alignment = big(800, 20000)
    counted = [0]
    running = threading.Event()
    done = threading.Event()

    def count():
        running.set()
        while not done.is_set():
            counted[0] += 1

    counter = threading.Thread(target=count)
    counter.start()
    running.wait()
    # How fast it counts while this thread sleeps, and while it computes.
    start, before = time.monotonic(), counted[0]
    time.sleep(0.1)
    rate = (counted[0] - before) / (time.monotonic() - start)
    start, before = time.monotonic(), counted[0]
    peltrix.distances(alignment, threads=1)
    during = (counted[0] - before) / (time.monotonic() - start)
    done.set()
    counter.join()
    # Held by the call throughout, the lock would have let the other thread
    # count only at the few moments the call waits for it.
    assert during > 0.3 * rate


@pytest.mark.parametrize(
    "call",
    ["peltrix.distances(alignment, threads=1)",
     "list(peltrix.pairs(alignment, threads=1, batch=10**9))"],
)
def test_ctrl_c_stops_a_long_call_within_a_second(call):
    # Another process sends the signal, as a terminal does, so that no
    # thread of this one needs the interpreter to send it.
    script = BIG + textwrap.dedent(
        """
        import os, subprocess, time
        # 10^11 positions of pairs: about 2 s on one thread here.
        alignment = peltrix.as_alignment([(f"s{k}", b"ACGT" * 50000) for k in range(1000)])
        subprocess.Popen(["/bin/sh", "-c", f"sleep 0.2; kill -INT {os.getpid()}"])
        started = time.monotonic()
        try:
            CALL
            print("completed", time.monotonic() - started)
        except KeyboardInterrupt:
            print("interrupted", time.monotonic() - started)
        """
    ).replace("CALL", call)
    run = subprocess.run(
        [sys.executable, "-c", script],
        capture_output=True,
        text=True,
        timeout=300,
        env=dict(os.environ),
    )
    assert run.returncode == 0, run.stderr
    what, seconds = run.stdout.split()
    assert what == "interrupted"
    # The signal came 0.2 s after the start.
    assert float(seconds) < 0.2 + 1.0
