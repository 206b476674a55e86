#ifndef PELTRIX_TOOLS_PHYLIP_PHYLIP_NAMES_H_
#define PELTRIX_TOOLS_PHYLIP_PHYLIP_NAMES_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/fasta_rules.h"

// The names in front of the rows of a PHYLIP distance matrix, as
// peltrix-phylip and peltrix-dist write them: cut or padded to 10
// characters (what PHYLIP's own programs read), whole and padded to the
// longest (relaxed names), or numbered S01, S02, ... with a table of the
// names beside the matrix. Every name is written as store::PrintableName
// gives it.
namespace peltrix::phylip {

inline constexpr std::size_t kStrictNameWidth = 10;

struct NameRules {
  // Each name whole, padded to the longest one, instead of cut or padded
  // to exactly kStrictNameWidth characters.
  bool relaxed_names = false;
  // NumberedName(k, n) for sequence k of n instead of its name.
  bool number_names = false;
};

// "S01" for sequence 1 of 21: S and the number with as many digits as
// `count` has, two at least, so that all the names of a matrix are as
// wide. Any count that fits in 10 characters this way (below 10^9).
std::string NumberedName(std::size_t number, std::size_t count);

// The most sequences numbered names serve.
inline constexpr std::size_t kMaxNumberedNames = 999999999;

// Why the names cannot be written: the sequence (numbered from 1) the
// problem shows at, and what it is.
struct NameProblem {
  std::size_t sequence = 0;
  std::string reason;
};

// The field of each sequence's name, in `names` order, all as wide. False,
// with `problem` set, when two fields are equal (suggesting numbered names
// or, for names cut to 10 characters, relaxed names), or, with relaxed
// names, for an empty name or one holding a blank; or when there are more
// than kMaxNumberedNames names to number. Numbered names are never refused
// otherwise.
bool MakeNameFields(std::span<const std::string> names, const NameRules& rules,
                    std::vector<std::string>& fields, NameProblem& problem);

// The table of numbered names: for each sequence a line of NumberedName, a
// tab and its name as PrintableName gives it, ending with LF.
std::string NamesTable(std::span<const std::string> names);

// "sequence 3 ("name")", the name as PrintableName gives it: how every
// command's messages name a sequence, numbered from 1.
using tools::DescribeSequence;

}  // namespace peltrix::phylip

#endif  // PELTRIX_TOOLS_PHYLIP_PHYLIP_NAMES_H_
