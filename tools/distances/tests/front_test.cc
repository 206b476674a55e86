/*
 * Checks the path from sequences to pair figures: text held in memory or in a FASTA file is read
 * into an Alignment, a PairCounter is made over it, and RunPairs or BackgroundPairs formats the
 * counted pairs in blocks and emits them in order. The same sequences from memory and from a file
 * must give equal counts, and a refused input must carry its kind and its message. The run tests
 * compare small blocks on several threads with a one-thread run, and hold a background run inside
 * its first emit while it is being stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "distances/front/pair_run.h"
#include "distances/front/sequence_input.h"
#include "distances/pairs/pair_engine.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;

struct Named {
  std::string name;
  std::string sequence;
};

// Returns the first fault, be it from adding a sequence or from reading them all together, and
// nothing when `alignment` was read. The SequenceText is new on each call, so one call's sequences
// do not reach the next.
std::optional<InputFault> ReadHeld(const std::vector<Named>& sequences,
                                   const InputRules& rules,
                                   Alignment& alignment) {
  SequenceText text;
  for (const Named& s : sequences) {
    if (auto fault = text.Add(s.name, s.sequence)) return fault;
  }
  return text.Read(rules, alignment);
}

// Every pair's counts, in pair order.
std::vector<SiteCounts> AllCounts(Alignment& alignment,
                                  const RunChoices& choices) {
  const PairCounter counter = CounterFor(alignment, choices);
  std::vector<SiteCounts> counts;
  // CountPairs also wants a place for gap runs; they are dropped here, as only the counts are
  // compared.
  std::vector<std::int64_t> runs;
  counter.CountPairs(0, PairCount(alignment.size()), counts, runs);
  return counts;
}

TEST(SequenceText, ReadsAsTheSameFastaFileReads) {
  // Blanks inside the sequences, lower case, a name with a line break and an empty name all have
  // to pass; without blanks each sequence has 11 positions, as in the file. Only the '>' that
  // opens the second sequence is at fault.
  const std::vector<Named> held = {{" one\t", "ACGT-NNa cgt"},
                                   {">two\n", ">ACGTTNN-cgt"},
                                   {"", "TTGT--NAC g t"}};
  // The names go to a file without what FASTA would not keep.
  const std::string fasta =
      ">one\nACGT-NNacgt\n>two\nACGTTNN-cgt\n>x\nTTGT--NACgt\n";
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("a.fasta"), fasta));
  // Both choices are tried because the sequences hold N as well as '-', so the two gap settings
  // may count different sites.
  for (const char* gap : {"-", "N-"}) {
    SCOPED_TRACE(gap);
    RunChoices choices;
    choices.gap = gap;
    const InputRules rules = ReadingRulesFor(choices);
    Alignment from_memory;
    Alignment from_file;
    std::optional<InputFault> fault = ReadHeld(held, rules, from_memory);
    // A '>' inside a sequence line is refused, as in a file.
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, InputFault::Kind::kAlignment);
    EXPECT_EQ(fault->message,
              "sequence 2 (\">two\n\"): column 1 holds a '>' inside a "
              "sequence line; a header must begin with '>' in column 1");
    std::vector<Named> fixed = held;
    // Without the leading '>' the second sequence is the one in the file, so the same text can now
    // be read both ways.
    fixed[1].sequence.erase(0, 1);
    ASSERT_FALSE(ReadHeld(fixed, rules, from_memory));
    ASSERT_FALSE(ReadAlignmentFile(dir.File("a.fasta"), rules, from_file));
    // The names stay as given.
    EXPECT_EQ(from_memory.names,
              (std::vector<std::string>{" one\t", ">two\n", ""}));
    EXPECT_EQ(from_memory.length, from_file.length);
    EXPECT_EQ(AllCounts(from_memory, choices), AllCounts(from_file, choices));
  }
}

// Positions are counted from 1, for sequences as for columns: the line break in "AC\nGT" is column
// 3 of sequence 2. A sequence of one blank is empty, since blanks take no position. The names with
// brackets and quotes show that a name enters the message unchanged.
TEST(SequenceText, NamesTheSequenceAndColumnOfAFault) {
  struct Case {
    std::vector<Named> sequences;
    std::string message;
  };
  const Case cases[] = {
      {{}, "there is no sequence"},
      {{{"a", "ACGT"}, {"b", "AC\nGT"}},
       "sequence 2 (\"b\"): column 3 holds the byte 0x0A, a line break, which "
       "is not a sequence character"},
      {{{"a", "ACGT"}, {"b", "ACG\x01"}},
       "sequence 2 (\"b\"): column 4 holds the byte 0x01"},
      {{{"a", "ACGT"}, {"b", "AC\xe9T"}},
       "sequence 2 (\"b\"): column 3 holds the byte 0xE9, which is not a "
       "sequence character"},
      {{{"a", "ACGT"}, {"b (2)", "ACG"}},
       "sequence 2 (\"b (2)\") has 3 positions, but sequence 1 (\"a\") has 4; "
       "the sequences of an alignment must all have the same length"},
      {{{"a", "ACGT"}, {"(\"1\")", " "}},
       "sequence 2 (\"(\"1\")\") is empty: it has no position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Alignment alignment;
    const std::optional<InputFault> fault =
        ReadHeld(c.sequences, InputRules{}, alignment);
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, InputFault::Kind::kAlignment);
    EXPECT_EQ(fault->message, c.message);
  }
}

TEST(ReadAlignmentFile, TellsFileFaultsFromAlignmentFaults) {
  TempDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.File("bad.fasta"), ">a\nACGT\n>b\nAC\n"));
  Alignment alignment;
  std::optional<InputFault> fault =
      ReadAlignmentFile(dir.File("missing"), InputRules{}, alignment);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, InputFault::Kind::kFile);
  EXPECT_EQ(fault->error, ENOENT);
  // A directory is there but cannot be read as a file, so the fault is still one of the file and
  // carries the system's error number.
  fault = ReadAlignmentFile(dir.path(), InputRules{}, alignment);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, InputFault::Kind::kFile);
  EXPECT_EQ(fault->error, EISDIR);
  fault = ReadAlignmentFile(dir.File("bad.fasta"), InputRules{}, alignment);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->kind, InputFault::Kind::kAlignment);
  EXPECT_EQ(fault->message.rfind(dir.File("bad.fasta") + ":3: sequence 2", 0),
            0u)
      << fault->message;
}

TEST(FiguresOf, LeavesUndefinedWhatTheStatusSays) {
  struct Case {
    SiteCounts counts;
    std::uint64_t min_sites;
    PairStatus status;
  };
  // In the saturated case half of the 4 sites are transitions and half transversions, so the
  // two-parameter model would take logarithms of 1 - 2(0.5) - 0.5 = -0.5 and of 1 - 2(0.5) = 0. In
  // the last case 100 sites fall one short of the minimum of 101.
  const Case cases[] = {
      {{100, 5, 2, 0}, 0, PairStatus::kOk},
      {{4, 2, 2, 0}, 0, PairStatus::kSaturated},
      {{0, 0, 0, 1}, 0, PairStatus::kNoSites},
      {{100, 5, 2, 0}, 101, PairStatus::kFewSites},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StatusName(c.status));
    const PairResult pair = MakePairResult(0, 1, c.counts, c.min_sites);
    ASSERT_EQ(pair.status, c.status);
    const TableFigures figures = FiguresOf(pair);
    const bool ok = c.status == PairStatus::kOk;
    // The casts give the doubles and long doubles one type, which the braced list needs. All six
    // figures must be NaN together or numbers together.
    for (const long double value :
         {static_cast<long double>(figures.A),
          static_cast<long double>(figures.B),
          static_cast<long double>(figures.K), figures.error_A, figures.error_B,
          figures.error_K})
      EXPECT_EQ(std::isnan(value), !ok);
    // The share of differing sites needs sites but no logarithm, so saturated pairs and pairs with
    // few sites keep it.
    EXPECT_EQ(std::isnan(figures.percent_difference),
              c.status == PairStatus::kNoSites);
    if (ok) {
      EXPECT_EQ(figures.K, pair.estimate.K);
      EXPECT_EQ(figures.error_K, pair.estimate.ErrorK);
    }
    if (!std::isnan(figures.percent_difference)) {
      EXPECT_EQ(figures.percent_difference,
                static_cast<double>(pair.percent_difference));
    }
  }
}

// An alignment of `n` sequences of `length` positions, each a little
// different from the first.
Alignment Related(std::size_t n, std::size_t length) {
  SequenceText text;
  std::string sequence(length, 'A');
  const char bases[] = "ACGT";
  for (std::size_t p = 0; p < length; ++p) sequence[p] = bases[(p * 7) % 4];
  for (std::size_t s = 0; s < n; ++s) {
    // The change stays in `sequence`, so later sequences carry the earlier ones too. Some changes
    // put back the base already there: with 512 positions, s = 1 turns the T at position 13 into
    // C, while s = 2 writes G over G at 26.
    sequence[(s * 13) % length] = bases[s % 4];
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns an Alignment.
    EXPECT_FALSE(text.Add("s" + std::to_string(s), sequence));
  }
  Alignment alignment;
  EXPECT_FALSE(text.Read(InputRules{}, alignment));
  return alignment;
}

// The blocks of a run cut inside rows give the same pairs, gap runs and
// text as whole row blocks, on every number of threads, and no block has
// more pairs than the bound.
TEST(RunPairs, BlocksCutInsideRowsGiveTheSameBytes) {
  std::mt19937 random(7);
  std::vector<Named> sequences;
  for (int s = 0; s < 45; ++s) {
    std::string bases;
    // The '-' stands twice among the seven characters, so gap runs are frequent and the runs in
    // the text have something to show.
    for (int p = 0; p < 30; ++p) bases += "ACGT--N"[random() % 7];
    sequences.push_back({"s" + std::to_string(s), bases});
  }
  InputRules rules = ReadingRulesFor(RunChoices{});
  rules.keep_codes = true;
  Alignment alignment;
  ASSERT_FALSE(ReadHeld(sequences, rules, alignment));
  const ColumnChoice columns{0, alignment.length, false};
  const std::uint64_t total = PairCount(alignment.size());
  // Runs all pairs in blocks of at most `most_pairs` and returns the emitted text, which takes in
  // every count but gap_runs, the status and, where the batch has them, the gap runs themselves.
  // Equal strings therefore mean equal pairs in equal order.
  const auto run = [&](const PairCounter& counter, unsigned threads,
                       std::uint64_t most_pairs) {
    std::string out;
    std::uint64_t done = 0;
    const bool completed = RunPairs(
        counter, 3, FigureChoice{}, threads,
        [](const PairBatch& batch, std::string& text) {
          for (const PairResult& pair : batch.pairs) {
            text += std::to_string(pair.i) + ' ' + std::to_string(pair.j) +
                    ' ' + std::to_string(pair.counts.sites) + ' ' +
                    std::to_string(pair.counts.transitions) + ' ' +
                    std::to_string(pair.counts.transversions) + ' ' +
                    std::string(StatusName(pair.status)) + ':';
            // The pairs of a batch share one list of gap runs: a pair's own begin at runs_begin
            // and number counts.gap_runs. The list is empty for a counter that does not collect
            // them, and must not be indexed then.
            if (!batch.gap_runs.empty()) {
              for (std::uint64_t r = 0; r < pair.counts.gap_runs; ++r)
                text +=
                    ' ' + std::to_string(batch.gap_runs[pair.runs_begin + r]);
            }
            text += '\n';
          }
        },
        [&](std::string_view text, std::uint64_t pairs_done) {
          // pairs_done is the total so far, so its growth since the last call is the size of the
          // block just emitted.
          EXPECT_GT(pairs_done, done);
          EXPECT_LE(pairs_done - done, most_pairs);
          done = pairs_done;
          out += text;
          return true;
        },
        most_pairs);
    EXPECT_TRUE(completed);
    EXPECT_EQ(done, total);
    return out;
  };
  const PairCounter kernel(alignment, columns);
  const PairCounter walk = PairCounter::WithGapRuns(alignment, columns);
  for (const PairCounter* counter : {&kernel, &walk}) {
    const std::string whole = run(*counter, 1, kMostBlockPairs);
    ASSERT_EQ(std::count(whole.begin(), whole.end(), '\n'),
              static_cast<std::ptrdiff_t>(total));
    // 45 sequences make 990 pairs, 44 of them in the first row. So 1 puts each pair in its own
    // block, 7 cuts inside rows, 44 just holds the longest row and 300 is more than any row has.
    for (const std::uint64_t most_pairs : {1u, 7u, 44u, 300u}) {
      for (const unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(std::to_string(most_pairs) + " pairs, " +
                     std::to_string(threads) + " threads");
        EXPECT_EQ(run(*counter, threads, most_pairs), whole);
      }
    }
  }
  // With gap runs the walk writes them, the kernel does not.
  EXPECT_NE(run(walk, 1, kMostBlockPairs), run(kernel, 1, kMostBlockPairs));
}

TEST(BackgroundPairs, EmitsEveryPairInOrderOrStopsWhenAsked) {
  Alignment alignment = Related(300, 512);
  const PairCounter counter = CounterFor(alignment, RunChoices{});
  const std::uint64_t pairs = PairCount(alignment.size());
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop);
    // One byte for each pair keeps batches formatted on different threads from writing to the same
    // memory, which the packed bits of vector<bool> would not.
    std::vector<unsigned char> seen(pairs, 0);
    std::uint64_t emitted = 0;
    int emits = 0;
    // `emitting` tells this thread that the first block is being emitted, and `stopped` lets that
    // emit go on once Stop has returned. Stop must therefore not wait for the running emit, or
    // neither side would move.
    std::promise<void> emitting;
    std::promise<void> stopped;
    std::shared_future<void> stopped_seen = stopped.get_future().share();
    BackgroundPairs run(
        counter, 0, FigureChoice{}, 4,
        [&](const PairBatch& batch, std::string&) {
          for (const PairResult& pair : batch.pairs)
            ++seen[IndexOfPair(alignment.size(), pair.i, pair.j)];
        },
        [&](std::string_view, std::uint64_t done) {
          // With `stop`, the first block waits for Stop, which then ends
          // the run however many blocks are done.
          if (stop && emits == 0) {
            emitting.set_value();
            stopped_seen.wait();
          }
          emitted = done;
          ++emits;
          return true;
        });
    if (stop) {
      emitting.get_future().wait();
      run.Stop();
      stopped.set_value();
    }
    // Waits in steps until the run has ended; only then are the variables written by the callbacks
    // read.
    while (!run.WaitFor(kWaitStep)) {
    }
    EXPECT_EQ(run.completed(), !stop);
    if (stop) {
      // The block in hand when Stop was called is still counted, but no other may follow it.
      EXPECT_EQ(emits, 1);
      EXPECT_LT(emitted, pairs);
    } else {
      EXPECT_EQ(emitted, pairs);
      for (const unsigned char times : seen) EXPECT_EQ(times, 1);
    }
  }
}

}  // namespace
}  // namespace peltrix::dist
