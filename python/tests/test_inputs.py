"""Every kind of input gives the same alignment; refusals raise ValueError
with the command's message, or OSError for a file."""

import gzip
import os
import pathlib
import subprocess

import numpy as np
import pytest

import peltrix
from conftest import WOODMOUSE, assert_same_figures, write_fasta


def woodmouse_sequences():
    with open(WOODMOUSE, encoding="ascii") as text:
        lines = text.read().split("\n")
    return [(lines[k][1:], lines[k + 1]) for k in range(0, len(lines) - 1, 2)]


def test_every_kind_of_input_gives_the_same(tmp_path, pack):
    sequences = woodmouse_sequences()
    expected = peltrix.distances(WOODMOUSE, gap="N")
    gzipped = tmp_path / "woodmouse.fasta.gz"
    with open(WOODMOUSE, "rb") as plain, gzip.open(gzipped, "wb") as packed:
        packed.write(plain.read())
    save_file = tmp_path / "woodmouse.sav"
    subprocess.run([pack, WOODMOUSE, "-o", str(save_file)], check=True)
    inputs = {
        "path": pathlib.Path(WOODMOUSE),
        "gzip": str(gzipped),
        "save file": str(save_file),
        "read": peltrix.read_alignment(WOODMOUSE, gap="N"),
        "read with another gap": peltrix.read_alignment(WOODMOUSE),
        "list": sequences,
        "tuple of bytes": tuple((n.encode(), s.encode()) for n, s in sequences),
        "dict": dict(sequences),
        "held": peltrix.as_alignment(sequences, gap="-"),
    }
    bio = pytest.importorskip("Bio.Align")
    from Bio.Seq import Seq
    from Bio.SeqRecord import SeqRecord

    inputs["MultipleSeqAlignment"] = bio.MultipleSeqAlignment(
        [SeqRecord(Seq(s), id=n) for n, s in sequences]
    )
    for what, data in inputs.items():
        got = peltrix.distances(data, gap="N")
        assert got.names == expected.names, what
        assert_same_figures(got, expected.__dict__, what)


def test_names_are_kept_as_given():
    names = ["two words", " padded ", "tab\there", "é", "\udce9"]
    d = peltrix.distances([(name, "ACGT") for name in names])
    assert d.names == names
    alignment = peltrix.as_alignment([(b"\xff", b"AC")])
    assert alignment.names == ["\udcff"] and alignment.length == 2


def test_an_alignment_knows_its_reading():
    alignment = peltrix.read_alignment(WOODMOUSE, gap="n")
    assert (len(alignment), alignment.length) == (15, 965)
    assert alignment.gap == "n" and alignment.path == WOODMOUSE
    assert peltrix.as_alignment(alignment) is alignment
    assert peltrix.as_alignment([("a", "A")]).path is None


def test_a_refused_alignment_raises_the_commands_message(dist, tmp_path):
    broken = write_fasta(tmp_path / "broken.fasta", [("a", "ACGT"), ("b", "ACG")])
    command = subprocess.run([dist, "--quiet", broken], capture_output=True, text=True)
    assert command.returncode == 1
    message = command.stderr.strip().removeprefix("peltrix-dist: ")
    for call in (peltrix.distances, peltrix.read_alignment, peltrix.pairs):
        with pytest.raises(ValueError) as refused:
            call(broken)
        assert str(refused.value) == message
    cases = [
        ([("a", "ACGT"), ("b", "ACG")],
         'sequence 2 ("b") has 3 positions, but sequence 1 ("a") has 4; the '
         "sequences of an alignment must all have the same length"),
        ([("a", "AC\nGT")],
         'sequence 1 ("a"): column 3 holds the byte 0x0A, a line break, which '
         "is not a sequence character"),
        ([("a", "ACGT"), ("b", "AC>T")],
         "sequence 2 (\"b\"): column 3 holds a '>' inside a sequence line; a "
         "header must begin with '>' in column 1"),
        ([("a", "ACGT"), ("b", "")], 'sequence 2 ("b") is empty: it has no position'),
        ([], "there is no sequence"),
    ]
    for sequences, message in cases:
        with pytest.raises(ValueError) as refused:
            peltrix.distances(sequences)
        assert str(refused.value) == message


def test_a_file_that_cannot_be_read_raises_oserror(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        peltrix.distances(tmp_path / "missing.fasta")
    assert missing.value.filename == str(tmp_path / "missing.fasta")
    with pytest.raises(IsADirectoryError):
        peltrix.read_alignment(tmp_path)
    unreadable = tmp_path / "unreadable.fasta"
    unreadable.write_text(">a\nACGT\n")
    unreadable.chmod(0)
    if os.access(unreadable, os.R_OK):
        pytest.skip("files are readable whatever their mode (running as root)")
    with pytest.raises(PermissionError):
        peltrix.distances(unreadable)


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ({"gap": ""}, ValueError, "gap needs at least one character"),
        ({"gap": 5}, TypeError, "gap must be a str"),
        ({"range": (0, 5)}, ValueError, "range needs \\(FROM, TO\\), two positions counted from 1"),
        ({"range": (6, 5)}, ValueError, "with FROM at most TO"),
        ({"range": "1-5"}, ValueError, "two whole positions"),
        ({"min_sites": -1}, ValueError, "min_sites must be a whole number of 0 or more"),
        ({"min_sites": 1.5}, TypeError, ""),
        ({"threads": 0}, ValueError, "threads must be a number of threads from 1 to 4096"),
        ({"rna": True}, ValueError, "rna=True is not available yet"),
    ],
)
def test_arguments_are_checked(arguments, error, message):
    with pytest.raises(error, match=message):
        peltrix.distances([("a", "ACGT"), ("b", "ACGA")], **arguments)


def test_pairs_checks_its_own_arguments():
    with pytest.raises(ValueError, match="batch must be 1 or more"):
        peltrix.pairs([("a", "A")], batch=0)
    with pytest.raises(ValueError, match="max_distance must be a finite number"):
        peltrix.pairs([("a", "A")], max_distance=float("inf"))
    with pytest.raises(TypeError, match="item 2 of the sequences"):
        peltrix.distances([("a", "A"), "B"])
    with pytest.raises(TypeError, match="the sequence of item 1 must be str or bytes"):
        peltrix.distances([("a", np.zeros(3))])
