// peltrix-dist summary as a user runs it: every figure of its tables
// against a plain walk over the whole matrix of the command's own pairs
// table, the same bytes on any number of threads and from merged shards,
// the figure, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "run_command.h"
#include "support/temp_dir.h"

namespace peltrix::dist {
namespace {

using peltrix::testing::FileIsPresent;
using peltrix::testing::ReadFileBytes;
using peltrix::testing::TempDir;
using peltrix::testing::WriteFileBytes;
using tools::testing::CommandResult;
using tools::testing::JoinedWords;
using tools::testing::RunInDirectory;
using tools::testing::ShellQuoted;

// Quoted for the shell, because the tests paste it into command lines that a shell runs.
const std::string kDist = ShellQuoted(PELTRIX_DIST_BINARY);
// Each summary file is named by the prefix, a dot and one of these. Files() joins them in this
// order.
const std::string kFiles[] = {"nearest.tsv", "groups.tsv", "clusters.tsv",
                              "cluster_groups.tsv", "gap.svg"};

std::vector<std::string> Split(std::string_view text, char at) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(at, begin);
    // At the last part the end is npos, and substr limits the length to what is left. Empty fields
    // are kept, so "a,b," gives three parts, and an empty text gives one.
    parts.emplace_back(text.substr(begin, end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

// The lines of a table, less the empty one after its last line end.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines = Split(text, '\n');
  // Only one empty line is dropped, so a stray blank line at the end of a table still shows up as
  // a difference.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A library shaped like a barcode library: species of one to a dozen
// sequences with few differences within, identical sequences, partial ones
// with '-' ends, two sequences that share no compared site, an outlier
// saturated against the rest, a species split in two lineages, two
// species hardly apart, and a few N, R and Y.
struct Library {
  // The three vectors run in parallel: entry s of each belongs to the same sequence.
  std::vector<std::string> names;
  std::vector<std::string> groups;
  std::vector<std::string> rows;

  std::string Fasta() const {
    std::string text;
    for (std::size_t s = 0; s < rows.size(); ++s) {
      text += ">" + names[s] + "\n" + rows[s] + "\n";
    }
    return text;
  }
  std::string Table() const {
    std::string text = "name\tspecies\n";
    for (std::size_t s = 0; s < rows.size(); ++s) {
      text += names[s] + "\t" + groups[s] + "\n";
    }
    return text;
  }
};

// The seed alone decides the library. It has 41 sequences from the twelve species below, then two
// halves and an outlier, 44 in all.
Library MakeLibrary(std::uint64_t seed) {
  constexpr std::size_t kLength = 320;
  std::mt19937_64 random(seed);
  const auto unit = [&random] {
    // The upper 53 bits scaled by 2^-53 give an exact double from 0 up to but not including 1,
    // computed alike with every standard library.
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
  };
  const auto mutate = [&](std::string row, double rate) {
    for (char& c : row) {
      // The drawn letter equals the old one in a quarter of the cases, so a rate of 0.15 changes
      // about 11 % of the sites. With a rate of 0 the comparison never holds and the row stays an
      // exact copy.
      if (unit() < rate) c = "ACGT"[random() % 4];
    }
    return row;
  };
  std::string root(kLength, 'A');
  for (char& c : root) c = "ACGT"[random() % 4];
  Library library;
  const auto add = [&](const std::string& group, const std::string& row) {
    // Numbered by the count so far, so the names run BC1, BC2 and so on in the order of the rows.
    library.names.push_back("BC" + std::to_string(library.names.size() + 1));
    library.groups.push_back(group);
    library.rows.push_back(row);
  };
  const std::size_t sizes[] = {1, 3, 1, 6, 2, 12, 1, 4, 2, 1, 5, 3};
  std::string previous;
  for (std::size_t g = 0; g < std::size(sizes); ++g) {
    const std::string group = "Genus species" + std::to_string(g + 1);
    // Species 5 is hardly apart from species 4.
    const std::string ancestor =
        g == 4 ? mutate(previous, 0.004) : mutate(root, 0.15);
    // Set only after the ancestor is chosen, so that species 5 starts from the ancestor of species
    // 4.
    previous = ancestor;
    // Species 6 has two lineages 8 % apart.
    const std::string second = mutate(ancestor, 0.08);
    for (std::size_t k = 0; k < sizes[g]; ++k) {
      // Every third sequence, from k = 0 on, is an exact copy of its ancestor. In species 6 the
      // odd k take the second lineage, so 0 and 6 are copies of one lineage and 3 and 9 of the
      // other. Such ties at K = 0 test which of several equal neighbours is reported.
      std::string row = mutate(g == 5 && k % 2 == 1 ? second : ancestor,
                               k % 3 == 0 ? 0 : 0.01);
      if (unit() < 0.25) {
        // Takes 20 to 119 of the 320 sites off one end, so at least 201 are left.
        const std::size_t cut = 20 + random() % 100;
        if (unit() < 0.5) {
          std::fill(row.begin(), row.begin() + cut, '-');
        } else {
          std::fill(row.end() - cut, row.end(), '-');
        }
      }
      if (unit() < 0.2) row[random() % kLength] = "NRY"[random() % 3];
      add(group, row);
    }
  }
  // No compared site between these two: each covers what the other lacks.
  std::string front = mutate(root, 0.15);
  std::string back = front;
  // The first row keeps sites 0 to 149 and the second keeps 150 to 319. Both can still be compared
  // with full-length sequences.
  std::fill(front.begin() + 150, front.end(), '-');
  std::fill(back.begin(), back.begin() + 150, '-');
  add("Genus halves", front);
  add("Genus halves", back);
  std::string outlier(kLength, 'A');
  // Drawn without regard to the root, so about three sites in four differ from any other sequence.
  for (char& c : outlier) c = "ACGT"[random() % 4];
  add("Genus outlier", outlier);
  return library;
}

// The figures of every pair, from the command's own pairs table.
struct Matrix {
  // The vectors below, apart from the names, are n by n tables, with each pair entered in both
  // directions.
  std::size_t n = 0;
  std::vector<std::string> names;
  std::vector<bool> ok;
  std::vector<double> k;
  // The text as the command printed it. The expected tables repeat it as it stands, so no second
  // number formatting gets in the way.
  std::vector<std::string> k_text;
  std::vector<std::string> se_text;
  std::vector<std::string> sites;
  // Counts each pair once, although the tables hold it twice.
  std::map<std::string, std::uint64_t> statuses;

  std::size_t At(std::size_t a, std::size_t b) const { return a * n + b; }
};

Matrix ReadMatrix(const std::string& tsv, std::size_t n) {
  Matrix m;
  m.n = n;
  m.names.resize(n);
  // The diagonal stays false, so a sequence is never taken for its own neighbour.
  m.ok.assign(n * n, false);
  m.k.assign(n * n, 0);
  m.k_text.resize(n * n);
  m.se_text.resize(n * n);
  m.sites.resize(n * n);
  const std::vector<std::string> lines = Lines(tsv);
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::vector<std::string> f = Split(lines[l], '\t');
    // The table numbers sequences from 1, the matrix from 0.
    const std::size_t i = std::stoul(f[0]) - 1;
    const std::size_t j = std::stoul(f[1]) - 1;
    m.names[i] = f[2];
    m.names[j] = f[3];
    ++m.statuses[f[15]];
    for (const std::size_t at : {m.At(i, j), m.At(j, i)}) {
      m.ok[at] = f[15] == "ok";
      // K is parsed only for a pair of status ok, since std::stod throws on a text that is not a
      // number.
      m.k[at] = m.ok[at] ? std::stod(f[13]) : 0;
      m.k_text[at] = f[13];
      m.se_text[at] = f[14];
      m.sites[at] = f[4];
    }
  }
  return m;
}

// The plain walks: every pair of the matrix looked at, for each figure.
struct Reference {
  std::string nearest;
  // Kept as fields rather than as one text, because the mean needs a tolerance while the other
  // fields must match exactly.
  std::vector<std::vector<std::string>> groups;  // fields of each line
  std::vector<long double> means;                // NaN: NA
  std::string clusters;
  std::string cluster_groups;
};

Reference Walk(const Matrix& m, const Library& library, double threshold) {
  const std::size_t n = m.n;
  std::vector<std::string> group_names;
  std::vector<std::size_t> group(n);
  for (std::size_t s = 0; s < n; ++s) {
    const auto at =
        std::find(group_names.begin(), group_names.end(), library.groups[s]);
    // For a new group the search ends at end(), whose distance is the index the group gets in the
    // next step. Groups are thus numbered by first appearance, which is also the order of the
    // groups table.
    group[s] = static_cast<std::size_t>(at - group_names.begin());
    if (at == group_names.end()) group_names.push_back(library.groups[s]);
  }
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The first t of `candidates` with the least (most, with `most`) K.
  const auto best = [&](std::size_t s, bool most, auto wanted) {
    std::size_t found = kNone;
    for (std::size_t t = 0; t < n; ++t) {
      if (t == s || !m.ok[m.At(s, t)] || !wanted(t)) continue;
      const double k = m.k[m.At(s, t)];
      // Both comparisons are strict, so among equal values of K the sequence that comes first is
      // kept.
      if (found == kNone ||
          (most ? k > m.k[m.At(s, found)] : k < m.k[m.At(s, found)])) {
        found = t;
      }
    }
    return found;
  };
  const auto name = [&](std::size_t s) {
    return s == kNone ? std::string("NA") : m.names[s];
  };
  const auto k_text = [&](std::size_t s, std::size_t t) {
    return t == kNone ? std::string("NA") : m.k_text[m.At(s, t)];
  };
  Reference r;
  r.nearest =
      "name\tgroup\tnearest\tnearest_group\tK\tse_K\tsites\tsame_group\t"
      "nearest_other\tK_other\tfarthest_own\tK_farthest\n";
  for (std::size_t s = 0; s < n; ++s) {
    const std::size_t near = best(s, false, [](std::size_t) { return true; });
    const std::size_t other =
        best(s, false, [&](std::size_t t) { return group[t] != group[s]; });
    const std::size_t far =
        best(s, true, [&](std::size_t t) { return group[t] == group[s]; });
    r.nearest += m.names[s] + "\t" + group_names[group[s]] + "\t" + name(near);
    // Five fields describe the nearest sequence: its group, K, the standard error, the sites and
    // whether the group is the same. Without a neighbour they are NA together.
    if (near == kNone) {
      r.nearest += "\tNA\tNA\tNA\tNA\tNA";
    } else {
      r.nearest += "\t" + group_names[group[near]] + "\t" + k_text(s, near) +
                   "\t" + m.se_text[m.At(s, near)] + "\t" +
                   m.sites[m.At(s, near)] + "\t" +
                   (group[near] == group[s] ? "yes" : "no");
    }
    // These stand on their own: a sequence alone in its group has no farthest_own but may well
    // have a nearest_other.
    r.nearest += "\t" + name(other) + "\t" + k_text(s, other) + "\t" +
                 name(far) + "\t" + k_text(s, far) + "\n";
  }

  // Single linkage over every pair at K <= threshold, numbered by first.
  std::vector<std::size_t> cluster(n, kNone);
  std::size_t clusters = 0;
  for (std::size_t s = 0; s < n; ++s) {
    if (cluster[s] != kNone) continue;
    // Counted up before use, so clusters are numbered from 1 in the order of their first sequence.
    cluster[s] = ++clusters;
    std::vector<std::size_t> stack = {s};
    while (!stack.empty()) {
      const std::size_t a = stack.back();
      stack.pop_back();
      for (std::size_t b = 0; b < n; ++b) {
        // A sequence is marked when it is pushed, so it is stacked only once. Links chain: with a
        // threshold of 0.02, K of 0.015 from a to b and from b to c puts all three together even
        // if a and c are 0.03 apart. A pair that is not ok never links.
        if (b != a && cluster[b] == kNone && m.ok[m.At(a, b)] &&
            m.k[m.At(a, b)] <= threshold) {
          cluster[b] = clusters;
          stack.push_back(b);
        }
      }
    }
  }

  for (std::size_t g = 0; g < group_names.size(); ++g) {
    std::size_t size = 0;
    // The first two hold the pair farthest apart within the group, the last two the closest pair
    // that leads out of it.
    std::size_t wa = kNone, wb = kNone, ca = kNone, cb = kNone;
    long double sum = 0;
    std::size_t pairs = 0;
    std::vector<std::size_t> in_clusters;
    for (std::size_t a = 0; a < n; ++a) {
      if (group[a] != g) continue;
      ++size;
      in_clusters.push_back(cluster[a]);
      for (std::size_t b = 0; b < n; ++b) {
        if (b == a || !m.ok[m.At(a, b)]) continue;
        const double k = m.k[m.At(a, b)];
        // A pair within the group turns up from both sides, and b > a takes it once. A pair
        // leading out is met only from its member inside, so there every b has to be looked at.
        if (group[b] == g && b > a) {
          sum += k;
          ++pairs;
          // Only a larger K replaces the pair, so the first of equal pairs in scan order is named.
          if (wa == kNone || k > m.k[m.At(wa, wb)]) wa = a, wb = b;
        } else if (group[b] != g && (ca == kNone || k < m.k[m.At(ca, cb)])) {
          ca = a, cb = b;
        }
      }
    }
    std::sort(in_clusters.begin(), in_clusters.end());
    // std::unique drops only neighbours that are equal, so the numbers must be sorted first.
    in_clusters.erase(std::unique(in_clusters.begin(), in_clusters.end()),
                      in_clusters.end());
    std::string list;
    for (const std::size_t c : in_clusters) {
      list += (list.empty() ? "" : ",") + std::to_string(c);
    }
    const bool within = wa != kNone;
    const bool between = ca != kNone;
    std::string gap = "NA";
    // A group of one is a singleton whatever its distances are. A larger group keeps NA if no pair
    // within it, or none leading out of it, is ok.
    std::string status = size == 1 ? "singleton" : "NA";
    if (within && between) {
      // The closest outsider less the widest pair inside: 0.05 and 0.02 make a gap, while a
      // difference of exactly 0 counts as an overlap.
      const double value = m.k[m.At(ca, cb)] - m.k[m.At(wa, wb)];
      char text[64];
      // Without a format, to_chars writes the shortest text that reads back as the same double.
      // The match with the command relies on the printed K also reading back exactly.
      const auto [end, error] = std::to_chars(text, text + 64, value);
      gap = std::string(text, end);
      if (size > 1) status = value > 0 ? "gap" : "overlap";
    }
    // The fields follow the column order of the groups table. The word "mean" holds the place of
    // the sixth, whose value is kept in means.
    r.groups.push_back({group_names[g], std::to_string(size),
                        within ? m.k_text[m.At(wa, wb)] : "NA", name(wa),
                        name(wb), "mean",
                        between ? m.k_text[m.At(ca, cb)] : "NA", name(ca),
                        name(cb), between ? group_names[group[cb]] : "NA", gap,
                        status, std::to_string(in_clusters.size()), list});
    r.means.push_back(pairs == 0 ? std::nanl("") : sum / pairs);
  }

  r.clusters = "name\tgroup\tcluster\n";
  for (std::size_t s = 0; s < n; ++s) {
    r.clusters += m.names[s] + "\t" + group_names[group[s]] + "\t" +
                  std::to_string(cluster[s]) + "\n";
  }
  r.cluster_groups = "cluster\tsize\tgroups\tgroup\tsequences\n";
  for (std::size_t c = 1; c <= clusters; ++c) {
    // Keyed by group number, so the lines of a cluster follow the first appearance of the groups.
    std::map<std::size_t, std::size_t> of_group;
    std::size_t size = 0;
    for (std::size_t s = 0; s < n; ++s) {
      if (cluster[s] == c) ++of_group[group[s]], ++size;
    }
    for (const auto& [g, count] : of_group) {
      // One line for each group in a cluster, with the cluster's size and group count repeated. A
      // cluster of 6 and 2 sequences from two groups gives two lines, both with size 8 and 2
      // groups.
      r.cluster_groups += std::to_string(c) + "\t" + std::to_string(size) +
                          "\t" + std::to_string(of_group.size()) + "\t" +
                          group_names[g] + "\t" + std::to_string(count) + "\n";
    }
  }

  return r;
}

// The bars of the figure: the start of each and its count, by kind; and
// how many bins of 1/4096 a bar takes, from the first bar's range.
struct Bars {
  std::size_t per_bar = 0;
  // Keyed by the start of the bar as printed, with five decimals, so that both ways of filling it
  // give the same keys.
  std::map<std::string, std::uint64_t> within;
  std::map<std::string, std::uint64_t> between;

  friend bool operator==(const Bars&, const Bars&) = default;
};

Bars ReadBars(const std::string& svg) {
  Bars bars;
  std::size_t at = 0;
  while ((at = svg.find("<title>K ", at)) != std::string::npos) {
    // Skips the nine characters of the text searched for, which also lets the next search move on.
    at += 9;
    // "FROM to TO: N pairs within groups"
    const std::vector<std::string> words =
        Split(svg.substr(at, svg.find("</title>", at) - at), ' ');
    if (bars.per_bar == 0) {
      // Labels have five decimals, so rounding is needed: 0.00000 to 0.00195 gives 7.99, which is
      // 8 bins. The colon after the upper end does not matter, as std::stod stops there.
      bars.per_bar = static_cast<std::size_t>(
          std::lround((std::stod(words[2]) - std::stod(words[0])) * 4096));
    }
    (words[5] == "within" ? bars.within : bars.between)[words[0]] +=
        std::stoull(words[3]);
  }
  return bars;
}

// Every pair of status ok of the matrix into bars of `per_bar` bins.
Bars BarsOf(const Matrix& m, const Library& library, std::size_t per_bar) {
  Bars bars;
  bars.per_bar = per_bar;
  for (std::size_t a = 0; a < m.n; ++a) {
    for (std::size_t b = a + 1; b < m.n; ++b) {
      if (!m.ok[m.At(a, b)]) continue;
      // Cuts to a bin first and then to a bar. With 8 bins a bar, K = 0.03 falls in bin 122 and
      // bar 15, which starts at 120/4096 and is printed as 0.02930.
      const std::size_t bar =
          static_cast<std::size_t>(m.k[m.At(a, b)] * 4096) / per_bar;
      char text[64];
      const auto [end, error] = std::to_chars(
          text, text + sizeof text, static_cast<double>(bar * per_bar) / 4096,
          std::chars_format::fixed, 5);
      const bool same = library.groups[a] == library.groups[b];
      // Only bars that hold a pair get an entry here, so a bar titled with 0 pairs in the figure
      // would make the two differ.
      ++(same ? bars.within : bars.between)[std::string(text, end)];
    }
  }
  return bars;
}

class SummaryCommand : public ::testing::Test {
 protected:
  CommandResult Run(const std::string& command) {
    // Commands run inside the temporary directory, so the tests can use bare file names.
    return RunInDirectory(dir_.path(), command);
  }

  CommandResult Run(std::initializer_list<std::string_view> words) {
    return Run(JoinedWords(words));
  }

  void WriteLibrary(const Library& library) {
    ASSERT_TRUE(WriteFileBytes(dir_.File("lib.fasta"), library.Fasta()));
    ASSERT_TRUE(WriteFileBytes(dir_.File("lib.tsv"), library.Table()));
  }

  // The files of the summary with `prefix`, joined.
  std::string Files(const std::string& prefix) {
    std::string all;
    for (const std::string& file : kFiles) {
      // The file name goes before each content, so text that moved from one file to the next would
      // still show as a difference.
      all += "== ";
      all += file;
      all += '\n';
      std::string name = prefix;
      name += '.';
      name += file;
      all += ReadFileBytes(dir_.File(name));
    }
    return all;
  }

  TempDir dir_;
};

TEST_F(SummaryCommand, EveryFigureIsThatOfThePlainWalkOverTheMatrix) {
  struct Case {
    std::uint64_t seed;
    std::string options;
    double threshold;
  };
  // The same options go to the pairs run and the summary, so both leave out the same pairs.
  const Case runs[] = {
      {1, "", 0.02},
      {2, "--min-sites 200", 0.012},
      {3, "--gap '-N' --range 30-290", 0.03},
  };
  for (const Case& run : runs) {
    SCOPED_TRACE(run.options);
    const Library library = MakeLibrary(run.seed);
    WriteLibrary(library);
    const CommandResult pairs =
        Run(kDist + " " + run.options + " -o pairs.tsv lib.fasta");
    ASSERT_EQ(pairs.exit_code, 0) << pairs.err;
    const CommandResult summary = Run(
        kDist + " summary " + run.options + " --groups lib.tsv --clusters " +
        std::to_string(run.threshold) + " lib.fasta");
    ASSERT_EQ(summary.exit_code, 0) << summary.err;
    const Matrix m =
        ReadMatrix(ReadFileBytes(dir_.File("pairs.tsv")), library.names.size());
    // The threshold takes the same way through six decimals as on the command line, so both sides
    // compare K with the same double.
    const Reference r =
        Walk(m, library, std::stod(std::to_string(run.threshold)));

    // The library holds the cases: a singleton, groups with a gap and
    // with an overlap, a group split by the threshold, a cluster that joins
    // groups, pairs without sites and saturated ones.
    std::map<std::string, int> seen;
    for (const std::vector<std::string>& fields : r.groups) {
      // Field 11 is the status, field 1 the size and field 12 the number of clusters that the
      // group falls into.
      ++seen[fields[11]];
      if (fields[1] != "1" && fields[12] != "1") ++seen["split"];
    }
    for (const std::string& line : Lines(r.cluster_groups)) {
      // The third field is the number of groups in the cluster. The heading has a word there and
      // is not counted.
      if (Split(line, '\t')[2] == "2") ++seen["joined"];
    }
    for (const std::string kind :
         {"singleton", "gap", "overlap", "split", "joined"}) {
      EXPECT_GT(seen[kind], 0) << kind;
    }
    // Each count on a map is 0 or 1, so the sum exceeds 1 only if both statuses occur.
    EXPECT_GT(m.statuses.count("no_sites") + m.statuses.count("saturated"), 1u);

    // No -o is given, so the files take their prefix from lib.fasta.
    EXPECT_EQ(ReadFileBytes(dir_.File("lib.nearest.tsv")), r.nearest);
    EXPECT_EQ(ReadFileBytes(dir_.File("lib.clusters.tsv")), r.clusters);
    EXPECT_EQ(ReadFileBytes(dir_.File("lib.cluster_groups.tsv")),
              r.cluster_groups);
    const std::vector<std::string> lines =
        Lines(ReadFileBytes(dir_.File("lib.groups.tsv")));
    ASSERT_EQ(lines.size(), r.groups.size() + 1);
    EXPECT_EQ(lines[0],
              "group\tsize\tmax_within\tmax_within_a\tmax_within_b\t"
              "mean_within\tmin_between\tmin_between_a\tmin_between_b\t"
              "min_between_group\tgap\tstatus\tclusters\tcluster_list");
    for (std::size_t g = 0; g < r.groups.size(); ++g) {
      std::vector<std::string> fields = Split(lines[g + 1], '\t');
      ASSERT_EQ(fields.size(), r.groups[g].size()) << lines[g + 1];
      // The mean is an exact sum's: near any order's plain sum.
      if (std::isnan(r.means[g])) {
        EXPECT_EQ(fields[5], "NA");
      } else {
        const auto mean = static_cast<double>(r.means[g]);
        // The tolerance is relative to the mean, so a mean of 0 has to match exactly.
        EXPECT_NEAR(std::stod(fields[5]), mean, 1e-14 * mean) << lines[g + 1];
      }
      // Puts in the placeholder that Walk left, so that the remaining fields can be compared in
      // one go.
      fields[5] = "mean";
      EXPECT_EQ(fields, r.groups[g]);
    }

    // The histograms hold every pair of status ok, a pair counted once.
    const Bars bars = ReadBars(ReadFileBytes(dir_.File("lib.gap.svg")));
    // Zero would mean that no bar was found, and BarsOf divides by this number.
    ASSERT_GT(bars.per_bar, 0u);
    // The width of the bars is taken from the figure itself. What is checked is that each pair
    // lies in the right bar and kind.
    EXPECT_TRUE(bars == BarsOf(m, library, bars.per_bar));

    // The left out pairs, by status, on standard error.
    std::string left_out;
    std::uint64_t total = 0;
    // The message lists the statuses in this fixed order and leaves out those without pairs, not
    // in the alphabetical order of the map.
    for (const std::string status : {"saturated", "no_sites", "few_sites"}) {
      const auto found = m.statuses.find(status);
      if (found == m.statuses.end()) continue;
      total += found->second;
      left_out += (left_out.empty() ? "" : ", ") +
                  std::to_string(found->second) + " " + status;
    }
    ASSERT_GT(total, 0u);
    EXPECT_EQ(summary.err, "peltrix-dist: " + std::to_string(total) +
                               " pairs left out of the summary: " + left_out +
                               "\n");
  }
}

TEST_F(SummaryCommand, ThreadsAndMergedShardsGiveTheBytesOfOneRun) {
  WriteLibrary(MakeLibrary(4));
  const std::string options = "--groups lib.tsv --clusters 0.015 --quiet";
  ASSERT_EQ(
      Run(kDist + " summary " + options + " -t 1 -o one lib.fasta").exit_code,
      0);
  // The run on one thread is the measure for all the others, including the merged ones.
  const std::string one = Files("one");
  for (const std::string threads : {"2", "7"}) {
    ASSERT_EQ(
        Run({kDist, "summary", options, "-t", threads, "-o many lib.fasta"})
            .exit_code,
        0);
    EXPECT_TRUE(Files("many") == one) << threads << " threads differ";
  }
  for (const int parts : {1, 3, 7}) {
    SCOPED_TRACE(std::to_string(parts) + " parts");
    const std::string n = std::to_string(parts);
    // The removal clears the parts of the round before, since the merge takes whatever part*
    // matches. Without the exit, a failed part would be hidden by a later one that succeeds, as a
    // loop returns the status of its last command.
    const CommandResult made = Run(
        {"rm -f part*; for k in $(seq", n, "); do", kDist, "summary", options,
         "-t 2 --shard", "$k/" + n, "-o part$k lib.fasta || exit 9; done"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // In another order than their parts; the prefix from the input.
    const CommandResult merged = Run(kDist + " merge $(ls -r part*)");
    ASSERT_EQ(merged.exit_code, 0) << merged.err;
    EXPECT_TRUE(Files("lib") == one) << "the merge differs from the run";
    // Removed so that the next round cannot pass on the files of this one.
    ASSERT_EQ(Run("rm lib.*.tsv lib.gap.svg").exit_code, 0);
  }
}

TEST_F(SummaryCommand, TheFigureRendersInABrowsersLibrary) {
  if (Run("command -v rsvg-convert").exit_code != 0) {
    GTEST_SKIP() << "rsvg-convert is missing (librsvg2-bin; scripts/setup "
                    "test installs it)";
  }
  WriteLibrary(MakeLibrary(5));
  // A single sequence has no pair at all, so its figure must still be a valid picture and say that
  // it is empty.
  ASSERT_TRUE(WriteFileBytes(dir_.File("one.fasta"), ">only\nACGT\n"));
  ASSERT_TRUE(WriteFileBytes(dir_.File("one.tsv"), "only\tAlone\n"));
  ASSERT_EQ(Run(kDist +
                " summary --groups lib.tsv --clusters 0.02 lib.fasta "
                "&& " +
                kDist + " summary --groups one.tsv one.fasta")
                .exit_code,
            0);
  for (const std::string prefix : {"lib", "one"}) {
    const CommandResult drawn =
        Run({"rsvg-convert -o", prefix + ".png", prefix + ".gap.svg"});
    EXPECT_EQ(drawn.exit_code, 0) << drawn.err;
    // A PNG file starts with the byte 0x89 followed by these three letters.
    EXPECT_EQ(ReadFileBytes(dir_.File(prefix + ".png")).substr(1, 3), "PNG");
  }
  EXPECT_NE(
      ReadFileBytes(dir_.File("one.gap.svg")).find("no pair of status ok"),
      std::string::npos);
}

TEST_F(SummaryCommand, RefusesATableOrCommandLineNamingTheFault) {
  WriteLibrary(MakeLibrary(6));
  ASSERT_EQ(Run("head -n 30 lib.tsv > short.tsv && "
                "sed '4s/.*/&/; 9p' lib.tsv > twice.tsv && "
                "sed '7s/\\t.*/\\t/' lib.tsv > empty.tsv")
                .exit_code,
            0);
  struct Case {
    std::string options;
    int exit_code;
    std::string message;
  };
  // Faults in a table end with exit code 1, faults in the command line with 2. The last case ends
  // in "<", so the lib.fasta added below becomes standard input, claimed by both dashes.
  const Case cases[] = {
      {"--groups short.tsv", 1,
       "short.tsv: no line for sequence 30 (\"BC30\") nor for 14 more "
       "sequences: every sequence needs its group"},
      {"--groups twice.tsv", 1,
       "twice.tsv:10: \"BC8\" is listed again (first on line 9)"},
      {"--groups empty.tsv", 1, "empty.tsv:7: the group of \"BC6\" is empty"},
      {"--groups none.tsv", 1, "cannot open none.tsv"},
      {"", 2, "summary needs --groups TABLE, the group of each sequence"},
      {"--groups lib.tsv --format phylip", 2,
       "option --format does not apply to summary (it writes its own files)"},
      {"--groups lib.tsv --relaxed-names", 2,
       "option --relaxed-names does not apply to summary (it writes its own "
       "files)"},
      {"--groups lib.tsv --clusters -1", 2,
       "option --clusters needs a distance of 0 or more, not \"-1\""},
      {"--groups - - <", 2,
       "the alignment and the groups table cannot both be standard input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CommandResult result =
        Run(kDist + " summary " + c.options + " lib.fasta");
    EXPECT_EQ(result.exit_code, c.exit_code);
    // Compares the first line only up to the length of the expected text. The 14 is the length of
    // "peltrix-dist: ", and whatever follows the message is left open.
    EXPECT_EQ(result.err.substr(0, result.err.find('\n'))
                  .substr(0, 14 + c.message.size()),
              "peltrix-dist: " + c.message);
    EXPECT_FALSE(FileIsPresent(dir_.File("lib.nearest.tsv")));
  }
}

TEST_F(SummaryCommand, MergeRefusesPartsThatAreNotOneRun) {
  WriteLibrary(MakeLibrary(7));
  // Moves the sequences of species 2 into species 3, so the table still lists each sequence but
  // groups them differently.
  ASSERT_EQ(Run("sed 's/species2$/species3/' lib.tsv > other.tsv").exit_code,
            0);
  const std::string make = kDist + " summary --groups lib.tsv --shard ";
  // Makes a full set p1 to p3 and three other versions of part 2: q2 with the changed groups
  // table, c2 with --clusters and m2 with --min-sites.
  ASSERT_EQ(
      Run(make + "1/3 -o p1 lib.fasta && " + make + "2/3 -o p2 lib.fasta && " +
          make + "3/3 -o p3 lib.fasta && " + kDist +
          " summary --groups other.tsv --shard 2/3 -o q2 "
          "lib.fasta && " +
          make + "2/3 --clusters 0.01 -o c2 lib.fasta && " + make +
          "2/3 --min-sites 9 -o m2 lib.fasta")
          .exit_code,
      0);
  struct Case {
    std::string parts;
    std::string message;
  };
  const Case cases[] = {
      {"p1 p3", "part 2 of 3 is missing"},
      {"p1 p2 p3 p2", "p2: part 2 of 3 again, already in p2"},
      {"p1 q2 p3", "q2: made with another groups table than p1"},
      {"p1 c2 p3",
       "c2: made with other options than p1 (--clusters 0.01, not no "
       "--clusters)"},
      {"p1 m2 p3",
       "m2: made with other options than p1 (--min-sites: 9, not 0)"},
      {"p1 lib.fasta p3",
       "lib.fasta: not a partial summary of peltrix-dist summary --shard"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts);
    const CommandResult merged = Run(kDist + " merge -o out " + c.parts);
    EXPECT_EQ(merged.exit_code, 1);
    // Searched for rather than compared whole, since other problems may be reported besides this
    // one.
    EXPECT_NE(merged.err.find("peltrix-dist: " + c.message + "\n"),
              std::string::npos)
        << merged.err;
    EXPECT_NE(merged.err.find("peltrix-dist: nothing written\n"),
              std::string::npos);
    EXPECT_FALSE(FileIsPresent(dir_.File("out.nearest.tsv")));
  }
  // The same three parts merge when nothing is wrong with the set, in any order. This shows that
  // the refusals above come from the file put in, left out or repeated.
  EXPECT_EQ(Run(kDist + " merge -o out p3 p1 p2").exit_code, 0);
  EXPECT_TRUE(FileIsPresent(dir_.File("out.groups.tsv")));
}

}  // namespace
}  // namespace peltrix::dist
