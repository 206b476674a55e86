"""What the tests of the module share: the command it must agree with, the
example alignment and a synthetic one with every kind of pair."""

import math
import os
import shutil
import subprocess

import numpy as np
import pytest

import peltrix

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.environ.get("PELTRIX_EXAMPLES", os.path.join(REPOSITORY, "examples"))
WOODMOUSE = os.path.join(EXAMPLES, "woodmouse.fasta")

FLOAT_COLUMNS = ("percent_difference", "A", "se_A", "B", "se_B", "K", "se_K")
COUNT_COLUMNS = ("sites", "transitions", "transversions", "gap_runs")


def program(variable, name):
    path = os.environ.get(variable) or shutil.which(name)
    if not path:
        pytest.skip(f"{name} is not built (set {variable})")
    return path


@pytest.fixture(scope="session")
def dist():
    return program("PELTRIX_DIST", "peltrix-dist")


@pytest.fixture(scope="session")
def pack():
    return program("PELTRIX_PACK", "peltrix-pack")


def command_table(dist, path, *options):
    """The command's tsv of `path`: header, names and columns as arrays."""
    out = subprocess.run(
        [dist, "--quiet", *options, path], check=True, capture_output=True
    ).stdout.decode("utf-8", "surrogateescape")
    lines = out.split("\n")
    header = lines[0].split("\t")
    rows = [line.split("\t") for line in lines[1:] if line]
    columns = {name: [row[k] for row in rows] for k, name in enumerate(header)}
    table = {}
    for name in ("i", "j") + COUNT_COLUMNS:
        table[name] = np.array([int(v) for v in columns[name]], dtype=np.int64)
    for name in FLOAT_COLUMNS:
        table[name] = np.array(
            [math.nan if v == "NA" else float(v) for v in columns[name]]
        )
    table["status"] = np.array(
        [peltrix.STATUS_NAMES.index(v) for v in columns["status"]], dtype=np.uint8
    )
    table["name_i"] = columns["name_i"]
    table["name_j"] = columns["name_j"]
    return header, table


def assert_same_doubles(got, expected, what=""):
    """Equal bit for bit, not-a-number where the other is."""
    got = np.asarray(got, dtype=np.float64)
    expected = np.asarray(expected, dtype=np.float64)
    assert got.shape == expected.shape, what
    nan = np.isnan(expected)
    assert np.array_equal(np.isnan(got), nan), what
    assert np.array_equal(got[~nan].view(np.uint64), expected[~nan].view(np.uint64)), what


def assert_same_figures(got, expected, what=""):
    """Every column of `got` (Distances or PairBatch) as in the command's
    table `expected`."""
    for name in FLOAT_COLUMNS:
        assert_same_doubles(getattr(got, name), expected[name], f"{what} {name}")
    for name in COUNT_COLUMNS + ("status",):
        values = getattr(got, name)
        assert values.dtype == expected[name].dtype, f"{what} {name}"
        assert np.array_equal(values, expected[name]), f"{what} {name}"


def synthetic_sequences(n=40, length=1500, seed=7):
    """(name, sequence) pairs of related sequences with every kind of pair:
    close and distant ones, saturated ones, gaps in runs, N, ambiguity
    codes and lower case, two sequences of gaps but one site, and one of N
    alone."""
    rng = np.random.default_rng(seed)
    letters = np.frombuffer(b"ACGT", dtype=np.uint8)
    root = rng.integers(0, 4, length)
    sequences = []
    for k in range(n - 3):
        rate = 0.9 if k % 9 == 8 else rng.uniform(0.0, 0.3)
        codes = root.copy()
        changed = rng.random(length) < rate
        codes[changed] = rng.integers(0, 4, int(changed.sum()))
        text = letters[codes].copy()
        for _ in range(int(rng.integers(0, 6))):
            start = int(rng.integers(0, length - 12))
            text[start : start + int(rng.integers(1, 12))] = ord("-")
        for mark in b"NNRY":
            text[rng.random(length) < 0.004] = mark
        lower = rng.random(length) < 0.05
        text[lower] |= 0x20  # letters to lower case; '-' stays
        sequences.append((f"seq{k:02d} sample", text.tobytes().decode()))
    # One site against most, none against each other, nor with N a gap
    # against the N sequence.
    for name, at in (("gaps", 5), ("gaps too", 9)):
        gaps = ["-"] * length
        gaps[at] = "A"
        sequences.append((name, "".join(gaps)))
    sequences.append(("unknown", "N" * length))
    return sequences


def write_fasta(path, sequences):
    with open(path, "w", encoding="utf-8") as out:
        for name, sequence in sequences:
            out.write(f">{name}\n{sequence}\n")
    return str(path)


@pytest.fixture(scope="session")
def synthetic(tmp_path_factory):
    """The synthetic alignment: its sequences and its FASTA file."""
    sequences = synthetic_sequences()
    path = write_fasta(tmp_path_factory.mktemp("synthetic") / "synth.fasta", sequences)
    return sequences, path
