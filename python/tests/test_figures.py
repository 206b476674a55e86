"""The module's figures are the command's, bit for bit, with the same
options."""

import numpy as np
import pytest

import peltrix
from conftest import (
    WOODMOUSE,
    assert_same_doubles,
    assert_same_figures,
    command_table,
)

# (keyword arguments, the command's options) giving the same run.
RUNS = [
    ({}, []),
    ({"gap": "N"}, ["--gap", "N"]),
    ({"gap": "-n?"}, ["--gap", "-n?"]),
    ({"complete_deletion": True}, ["--complete-deletion"]),
    ({"gap": "N-", "complete_deletion": True}, ["--gap", "N-", "--complete-deletion"]),
    ({"range": (30, 700)}, ["--range", "30-700"]),
    ({"range": (900, 99999), "gap": "N"}, ["--range", "900-99999", "--gap", "N"]),
    ({"min_sites": 960}, ["--min-sites", "960"]),
]


@pytest.mark.parametrize("arguments, options", RUNS)
def test_every_column_is_the_commands(dist, synthetic, arguments, options):
    sequences, synthetic_path = synthetic
    for path in (WOODMOUSE, synthetic_path):
        header, expected = command_table(dist, path, *options)
        got = peltrix.distances(path, **arguments)
        assert_same_figures(got, expected, f"{path} {arguments}")
        assert got.names[0] == expected["name_i"][0]
        # The sequences held in memory give the same.
        if path == synthetic_path:
            assert_same_figures(peltrix.distances(sequences, **arguments), expected)


def test_the_synthetic_alignment_has_every_status(dist, synthetic):
    _, path = synthetic
    statuses = set(peltrix.distances(path, min_sites=1400).status)
    assert statuses == {peltrix.OK, peltrix.SATURATED, peltrix.NO_SITES, peltrix.FEW_SITES}


def test_undefined_figures_are_nan_by_status(synthetic):
    sequences, _ = synthetic
    d = peltrix.distances(sequences, min_sites=1400)
    ok = d.status == peltrix.OK
    no_sites = d.status == peltrix.NO_SITES
    for name in ("A", "se_A", "B", "se_B", "K", "se_K"):
        assert np.array_equal(np.isnan(getattr(d, name)), ~ok), name
    assert np.array_equal(np.isnan(d.percent_difference), no_sites)
    assert (d.sites[no_sites] == 0).all()
    assert (d.sites[d.status == peltrix.FEW_SITES] < 1400).all()


def test_pairs_in_batches_are_the_whole_run(dist, synthetic):
    sequences, path = synthetic
    whole = peltrix.distances(path)
    for batch in (1, 97, 100_000):
        batches = list(peltrix.pairs(sequences, batch=batch))
        assert all(len(b) == batch for b in batches[:-1])
        n = len(whole.names)
        i, j = np.triu_indices(n, 1)
        assert np.array_equal(np.concatenate([b.i for b in batches]), i)
        assert np.array_equal(np.concatenate([b.j for b in batches]), j)
        for name in peltrix.COLUMNS:
            joined = np.concatenate([getattr(b, name) for b in batches])
            assert_same_doubles(joined, getattr(whole, name), name)
    # --max-distance keeps the pairs the command writes.
    _, expected = command_table(dist, path, "--max-distance", "0.05", "--gap", "N")
    batches = list(peltrix.pairs(path, max_distance=0.05, batch=10, gap="N"))
    assert 0 < sum(len(b) for b in batches) < len(whole)
    for name in ("i", "j"):
        joined = np.concatenate([getattr(b, name) for b in batches])
        assert np.array_equal(joined + 1, expected[name])
    joined = peltrix.PairBatch(
        batches[0].names,
        {
            name: np.concatenate([getattr(b, name) for b in batches])
            for name in peltrix.COLUMNS + ("i", "j")
        },
    )
    assert_same_figures(joined, expected)


def test_an_abandoned_stream_stops_its_run(synthetic):
    sequences, _ = synthetic
    stream = peltrix.pairs(sequences * 3, batch=5)
    first = next(stream)
    assert len(first) == 5
    stream.close()
    assert list(stream) == []


def test_square_and_the_table(dist, synthetic):
    from scipy.spatial.distance import squareform

    d = peltrix.distances(WOODMOUSE, gap="N")
    for name in peltrix.COLUMNS:
        square = d.square(name)
        assert square.dtype == getattr(d, name).dtype
        assert np.array_equal(square, squareform(getattr(d, name), checks=False))
    with pytest.raises(ValueError, match="no column 'k'"):
        d.square("k")

    pandas = pytest.importorskip("pandas")
    _, path = synthetic
    header, expected = command_table(dist, path, "--gap", "N")
    frame = peltrix.distances(path, gap="N").to_pandas()
    assert list(frame.columns) == header
    assert list(frame["name_i"]) == expected["name_i"]
    assert list(frame["name_j"]) == expected["name_j"]
    assert np.array_equal(frame["i"].to_numpy(), expected["i"])
    assert np.array_equal(frame["j"].to_numpy(), expected["j"])
    status = [peltrix.STATUS_NAMES[s] for s in expected["status"]]
    assert list(frame["status"].astype(str)) == status
    for name in ("percent_difference", "A", "se_K"):
        assert_same_doubles(frame[name].to_numpy(), expected[name], name)
    assert isinstance(frame, pandas.DataFrame)


def test_one_sequence_has_no_pair():
    d = peltrix.distances([("only", "ACGT")])
    assert d.names == ["only"] and len(d) == 0
    assert d.square("K").shape == (1, 1)
    assert list(peltrix.pairs([("only", "ACGT")])) == []
