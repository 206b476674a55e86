/*
 * Builds the name fields that stand in front of the matrix rows, and the table that leads from
 * numbered names back to the full ones. MakeNameFields either numbers the sequences or sends their
 * printable names through one loop that pads them, cuts them to ten characters unless they are
 * relaxed, and refuses duplicates. It and NamesTable both call NumberedName with the total count,
 * so the table and the matrix agree.
 */
#include "phylip/phylip_names.h"

#include <algorithm>
#include <map>

#include "store/sequence_table.h"

namespace peltrix::phylip {
namespace {

std::size_t DigitCount(std::size_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

}  // namespace

std::string NumberedName(std::size_t number, std::size_t count) {
  const std::string digits = std::to_string(number);
  // The width follows the count, not the number: sequence 7 of 120 becomes S007, and sequence 1 of
  // 3 becomes S01.
  const std::size_t width = std::max<std::size_t>(2, DigitCount(count));
  std::string name = "S";
  if (digits.size() < width) name.append(width - digits.size(), '0');
  return name + digits;
}

bool MakeNameFields(std::span<const std::string> names, const NameRules& rules,
                    std::vector<std::string>& fields, NameProblem& problem) {
  fields.clear();
  const std::size_t count = names.size();
  if (rules.number_names) {
    // S and nine digits fill the ten characters; with a tenth digit the unsigned subtraction in
    // the padding below would wrap around.
    if (count > kMaxNumberedNames) {
      problem = {kMaxNumberedNames + 1, "numbered names serve at most " +
                                            std::to_string(kMaxNumberedNames) +
                                            " sequences"};
      return false;
    }
    for (std::size_t k = 1; k <= count; ++k) {
      std::string field = NumberedName(k, count);
      field.append(kStrictNameWidth - field.size(), ' ');
      fields.push_back(std::move(field));
    }
    return true;
  }
  std::vector<std::string> shown;
  shown.reserve(count);
  std::size_t width = kStrictNameWidth;
  if (rules.relaxed_names) width = 0;
  for (const std::string& name : names) {
    shown.push_back(store::PrintableName(name));
    if (rules.relaxed_names) width = std::max(width, name.size());
  }
  // Maps each finished field to the first sequence that has it. The key is the cut and padded
  // text, so names that differ only after the tenth character collide.
  std::map<std::string, std::size_t> first_with;
  fields.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t number = k + 1;
    const std::string& name = shown[k];
    if (rules.relaxed_names) {
      if (name.empty()) {
        problem = {number, "sequence " + std::to_string(number) +
                               " has an empty name, which relaxed names "
                               "cannot write"};
        return false;
      }
      // Programs read a relaxed name up to its first blank, so the rest of the name would be taken
      // for distances.
      if (name.find(' ') != std::string::npos) {
        problem = {number, "the name of " + DescribeSequence(number, name) +
                               " holds a blank, which relaxed names cannot "
                               "write; leave out --relaxed-names"};
        return false;
      }
    }
    // "Escherichia coli" becomes "Escherichi" at width 10. After substr the field is no longer
    // than the width, so the subtraction cannot wrap.
    std::string field = name.substr(0, width);
    field.append(width - field.size(), ' ');
    // emplace leaves an existing entry alone, so on a clash at->second is the earlier sequence and
    // `number` the later one, where the problem is reported.
    const auto [at, inserted] = first_with.emplace(field, number);
    if (!inserted) {
      const std::size_t other = at->second;
      std::string reason = DescribeSequence(other, shown[other - 1]) + " and " +
                           DescribeSequence(number, name) + " ";
      // Relaxed names cannot tell identical names apart, so this message suggests numbered names
      // only.
      if (shown[other - 1] == name) {
        reason +=
            "have the same name; tree programs need distinct names "
            "(--number-names writes S01, S02, ... instead, and "
            "--names-table FILE the table of the full names)";
      } else {
        reason += "both become \"" + field + "\" when cut to " +
                  std::to_string(kStrictNameWidth) +
                  " characters; rename them, or use --number-names (S01, "
                  "S02, ... for programs that read 10-character names, such "
                  "as PHYLIP's neighbor; --names-table FILE keeps the full "
                  "names) or --relaxed-names (for programs that read "
                  "relaxed names)";
      }
      problem = {number, reason};
      return false;
    }
    fields.push_back(std::move(field));
  }
  return true;
}

std::string NamesTable(std::span<const std::string> names) {
  std::string table;
  for (std::size_t k = 0; k < names.size(); ++k) {
    table += NumberedName(k + 1, names.size());
    table += '\t';
    table += store::PrintableName(names[k]);
    table += '\n';
  }
  return table;
}

}  // namespace peltrix::phylip
