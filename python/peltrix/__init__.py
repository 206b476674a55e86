"""Pairwise distances of aligned nucleotide sequences, as peltrix-dist gives them.

For every pair of sequences i < j of an alignment: the compared sites, the
transitions, transversions and gap runs, the percentage difference, and
Kimura's two-parameter estimates A, B and K = A + B with their standard
errors, by the rules and arithmetic of the command ``peltrix-dist``: its
table (``--format tsv``) holds the same doubles, bit for bit.

    >>> import peltrix
    >>> d = peltrix.distances("woodmouse.fasta", gap="N-")
    >>> d.names[:2], d.K[:2]
    >>> d.square("K")          # the n x n matrix of K
    >>> d.to_pandas()          # the command's table (needs pandas)

The figures of all pairs are numpy arrays in the condensed order of
scipy.spatial.distance: (0,1), (0,2), ..., (0,n-1), (1,2), ..., (n-2,n-1),
as ``squareform`` reads them. ``pairs`` hands them out in batches instead,
for alignments whose arrays of every pair would not fit in memory.

The counting runs without the interpreter lock on ``threads`` threads
(default: every core the process may use); Ctrl-C stops it with
KeyboardInterrupt. A refused input raises ValueError with the command's
message, a file that cannot be read OSError.
"""

import math
import numbers
import operator
import os

import numpy as np

from . import _peltrix

__all__ = [
    "Alignment",
    "Distances",
    "PairBatch",
    "read_alignment",
    "as_alignment",
    "distances",
    "pairs",
    "OK",
    "SATURATED",
    "NO_SITES",
    "FEW_SITES",
    "STATUS_NAMES",
    "COLUMNS",
]

#: An alignment as read: ``names``, ``length``, ``len()`` sequences, and
#: the ``gap`` characters it was read with (None: the command's default).
Alignment = _peltrix.Alignment

#: The values of ``status``: every figure defined; sites compared but the
#: estimate does not exist; no compared site; fewer sites than min_sites.
OK, SATURATED, NO_SITES, FEW_SITES = 0, 1, 2, 3
#: The names of the status values, as the command's table writes them.
STATUS_NAMES = tuple(_peltrix.STATUS_NAMES)

#: The figures of a pair, in the order of the command's table.
COLUMNS = (
    "sites",
    "transitions",
    "transversions",
    "gap_runs",
    "percent_difference",
    "A",
    "se_A",
    "B",
    "se_B",
    "K",
    "se_K",
    "status",
)

try:  # Biopython is optional.
    from Bio.Align import MultipleSeqAlignment as _MultipleSeqAlignment
except ImportError:  # pragma: no cover - depends on the installation
    _MultipleSeqAlignment = None


def _raise(fault, path=None):
    kind, error, message = fault
    if kind == "file":
        if error:
            raise OSError(error, os.strerror(error), path)
        raise OSError(message)
    raise ValueError(message)


def _gap(gap):
    if gap is None:
        return None
    if not isinstance(gap, str):
        raise TypeError(f"gap must be a str of gap characters or None, not {type(gap).__name__}")
    if not gap:
        raise ValueError("gap needs at least one character")
    return gap


def _threads(threads):
    if threads is None:
        return 0
    threads = operator.index(threads)
    if not 1 <= threads <= 4096:
        raise ValueError(f"threads must be a number of threads from 1 to 4096, not {threads}")
    return threads


def _count(value, name):
    value = operator.index(value)
    if value < 0:
        raise ValueError(f"{name} must be a whole number of 0 or more, not {value}")
    return value


def _range(positions):
    if positions is None:
        return None, None
    try:
        first, last = (operator.index(p) for p in positions)
    except (TypeError, ValueError):
        raise ValueError(
            f"range needs (FROM, TO), two whole positions, not {positions!r}"
        ) from None
    if first < 1 or last < first:
        raise ValueError(
            "range needs (FROM, TO), two positions counted from 1 with FROM "
            f"at most TO, not {positions!r}"
        )
    return first, last


def _rna(rna):
    if rna:
        raise ValueError(
            "rna=True is not available yet: peltrix-dist has no --rna; "
            "write U as T in the sequences"
        )


def _pairs_of(data):
    """(name, sequence) pairs from a dict, a list of pairs or an MSA."""
    if isinstance(data, dict):
        return list(data.items())
    if _MultipleSeqAlignment is not None and isinstance(data, _MultipleSeqAlignment):
        return [(record.id, str(record.seq)) for record in data]
    items = []
    for number, item in enumerate(data, 1):
        try:
            name, sequence = item
        except (TypeError, ValueError):
            raise TypeError(
                f"item {number} of the sequences must be a (name, sequence) pair"
            ) from None
        for what, value in (("name", name), ("sequence", sequence)):
            if not isinstance(value, (str, bytes)):
                raise TypeError(
                    f"the {what} of item {number} must be str or bytes, not "
                    f"{type(value).__name__}"
                )
        items.append((name, sequence))
    return items


def read_alignment(path, gap=None, threads=None):
    """Reads an alignment file as peltrix-dist does: aligned FASTA, plain or
    gzip-compressed, or a save file. ``gap``: the gap characters (each one;
    letters in either case), None for the command's default."""
    return _read(path, _gap(gap), _threads(threads))


def as_alignment(data, gap=None, threads=None):
    """An Alignment from an Alignment (returned as it is), a file name, a
    dict of name -> sequence, a list of (name, sequence) pairs, or a
    Biopython MultipleSeqAlignment (names from the records' ids). Names and
    sequences may be str or bytes. Sequences are read as a FASTA file
    holding them is: blanks inside are passed over; the names are kept.
    The Alignment keeps their text (a byte a position) besides their bit
    planes, to read them again for a run with other gap characters."""
    return _held(data, _gap(gap), _threads(threads))


def _read(path, gap, threads):
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError("path must be a str or os.PathLike of str")
    result = _peltrix.read_file(path, gap, threads)
    if isinstance(result, tuple):
        _raise(result, path)
    return result


def _held(data, gap, threads):
    if isinstance(data, Alignment):
        return data
    if isinstance(data, (str, os.PathLike)):
        return _read(data, gap, threads)
    result = _peltrix.read_sequences(_pairs_of(data), gap, threads)
    if isinstance(result, tuple):
        _raise(result)
    return result


def _table(names, i, j, arrays):
    import pandas as pd

    names = np.asarray(names, dtype=object)
    columns = {"i": i + 1, "j": j + 1, "name_i": names[i], "name_j": names[j]}
    for column in COLUMNS[:-1]:
        columns[column] = arrays[column]
    columns["status"] = pd.Categorical.from_codes(arrays["status"], STATUS_NAMES)
    return pd.DataFrame(columns)


class _Figures:
    """The figures of pairs, one numpy array a column (see COLUMNS)."""

    def __init__(self, names, arrays):
        self.names = names
        for column in COLUMNS:
            setattr(self, column, arrays[column])

    def __len__(self):
        return len(self.status)

    def _arrays(self):
        return {column: getattr(self, column) for column in COLUMNS}


class Distances(_Figures):
    """The figures of every pair i < j of an alignment, in condensed order:
    ``names``, and one numpy array a column of the command's table (K, se_K,
    A, se_A, B, se_B and percent_difference as float64, NaN where the
    status leaves them undefined; sites, transitions, transversions and
    gap_runs as int64; status as uint8, see OK ... FEW_SITES)."""

    def square(self, name):
        """The n x n symmetric matrix of column ``name``, 0 on the diagonal
        (as scipy's squareform makes it)."""
        if name not in COLUMNS:
            raise ValueError(f"no column {name!r}; the columns are {', '.join(COLUMNS)}")
        values = getattr(self, name)
        n = len(self.names)
        square = np.zeros((n, n), dtype=values.dtype)
        at = 0
        for i in range(n - 1):
            row = values[at : at + n - 1 - i]
            square[i, i + 1 :] = row
            square[i + 1 :, i] = row
            at += n - 1 - i
        return square

    def to_pandas(self):
        """The command's table as a pandas DataFrame: i and j counted from 1,
        name_i, name_j, the figures (NaN for NA) and status by name."""
        i, j = np.triu_indices(len(self.names), 1)
        return _table(self.names, i, j, self._arrays())

    def __repr__(self):
        return f"<peltrix.Distances of {len(self.names)} sequences, {len(self)} pairs>"


class PairBatch(_Figures):
    """Consecutive pairs of a run in pair order: ``i`` and ``j`` (int64,
    counted from 0, index ``names``) and the columns as in Distances."""

    def __init__(self, names, arrays):
        super().__init__(names, arrays)
        self.i = arrays["i"]
        self.j = arrays["j"]

    def to_pandas(self):
        """The batch's lines of the command's table (see Distances.to_pandas)."""
        return _table(self.names, self.i, self.j, self._arrays())

    def __repr__(self):
        return f"<peltrix.PairBatch of {len(self)} pairs>"


def _run(alignment_or_path, gap, rna, complete_deletion, range, min_sites, threads):
    """The alignment of a run, and its checked options in the order the
    module takes them."""
    _rna(rna)
    gap = _gap(gap)
    threads = _threads(threads)
    first, last = _range(range)
    min_sites = _count(min_sites, "min_sites")
    alignment = _held(alignment_or_path, gap, threads)
    return alignment, (gap, bool(complete_deletion), first, last, min_sites, threads)


def distances(
    alignment_or_path,
    gap=None,
    rna=False,
    complete_deletion=False,
    range=None,
    min_sites=0,
    threads=None,
):
    """The figures of every pair, as peltrix-dist computes them with the
    same options: ``gap`` (--gap; None: the command's default),
    ``complete_deletion`` (--complete-deletion), ``range`` = (FROM, TO),
    positions counted from 1 (--range FROM-TO), ``min_sites``
    (--min-sites), ``threads`` (-t; None: every core). Gives Distances."""
    alignment, run = _run(alignment_or_path, gap, rna, complete_deletion, range, min_sites, threads)
    result = _peltrix.distances(alignment, *run)
    if isinstance(result, tuple):
        _raise(result, alignment.path)
    names = result.pop("names")
    return Distances(names, result)


def pairs(
    alignment_or_path,
    max_distance=None,
    batch=100_000,
    gap=None,
    rna=False,
    complete_deletion=False,
    range=None,
    min_sites=0,
    threads=None,
):
    """Yields the pairs of a run in batches of up to ``batch`` pairs
    (PairBatch), in pair order, with the options of ``distances``;
    ``max_distance`` keeps only the pairs of status OK with K at or below
    it (--max-distance). The counting runs ahead by a few batches, so the
    memory does not grow with the number of pairs."""
    batch = operator.index(batch)
    if batch < 1:
        raise ValueError(f"batch must be 1 or more pairs, not {batch}")
    if max_distance is not None:
        if not isinstance(max_distance, numbers.Real) or not math.isfinite(max_distance):
            raise ValueError(f"max_distance must be a finite number, not {max_distance!r}")
        max_distance = float(max_distance)
    alignment, run = _run(alignment_or_path, gap, rna, complete_deletion, range, min_sites, threads)
    stream = _peltrix.PairStream(alignment, *run, max_distance, batch)
    if stream.fault is not None:
        _raise(stream.fault, alignment.path)
    return _batches(stream)


def _batches(stream):
    names = stream.names
    try:
        while True:
            arrays = stream.next()
            if arrays is None:
                return
            yield PairBatch(names, arrays)
    finally:
        stream.close()
