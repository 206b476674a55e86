#include "phylip/phylip_matrix.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace peltrix::phylip {
namespace {

constexpr std::size_t kValueWidth = 8;  // a blank, then 7 characters
constexpr std::string_view kDiagonal = "0.000";

std::string Describe(const MatFile& mat, int number) {
  return "sequence " + std::to_string(number) + " (\"" + mat.names[number - 1] +
         "\")";
}

void PutRight(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

// The name as it is written, before the distances.
std::string NameField(const std::string& name, const PhylipOptions& options,
                      std::size_t relaxed_width) {
  std::string field = name;
  const std::size_t width =
      options.relaxed_names ? relaxed_width : kStrictNameWidth;
  if (!options.relaxed_names && field.size() > width) field.resize(width);
  field.append(width - field.size(), ' ');
  return field;
}

bool IsSaturated(const Distance& distance) {
  return distance.value == kSaturatedDistance;
}

bool CheckDistances(const MatFile& mat, const PhylipOptions& options,
                    Problem& problem) {
  for (std::size_t r = 0; r < mat.rows.size(); ++r) {
    const int i = static_cast<int>(r) + 2;
    for (std::size_t c = 0; c < mat.rows[r].size(); ++c) {
      const int j = static_cast<int>(c) + 1;
      const double value = mat.rows[r][c].value;
      if (std::isnan(value)) {
        problem = {mat.RowLine(i),
                   "the distance of " + Describe(mat, j) + " and " +
                       Describe(mat, i) +
                       " is NAN: the pair has no compared site, and tree "
                       "programs need a number for every pair"};
        return false;
      }
      if (std::isinf(value)) {
        problem = {mat.RowLine(i), "the distance of " + Describe(mat, j) +
                                       " and " + Describe(mat, i) +
                                       " is infinite"};
        return false;
      }
      if (IsSaturated(mat.rows[r][c]) && !options.saturated) {
        problem = {mat.RowLine(i),
                   "the distance of " + Describe(mat, j) + " and " +
                       Describe(mat, i) + " is " + mat.rows[r][c].text +
                       ", which peltrix writes for a saturated pair (too "
                       "different for the estimate): give --saturated VALUE "
                       "to write VALUE in its place"};
        return false;
      }
    }
  }
  return true;
}

bool CheckNames(const MatFile& mat, const PhylipOptions& options,
                const std::vector<std::string>& fields, Problem& problem) {
  std::map<std::string, int> first_with;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const int number = static_cast<int>(k) + 1;
    const std::string& name = mat.names[k];
    if (options.relaxed_names) {
      if (name.empty()) {
        problem = {MatFile::NameLine(number),
                   "sequence " + std::to_string(number) +
                       " has an empty name, which relaxed names cannot "
                       "write"};
        return false;
      }
      if (name.find_first_of(" \t") != std::string::npos) {
        problem = {MatFile::NameLine(number),
                   "the name of " + Describe(mat, number) +
                       " holds a blank, which relaxed names cannot write; "
                       "leave out --relaxed-names"};
        return false;
      }
    }
    const auto [at, inserted] = first_with.emplace(fields[k], number);
    if (inserted) continue;
    const int other = at->second;
    std::string reason =
        Describe(mat, other) + " and " + Describe(mat, number) + " ";
    if (mat.names[other - 1] == name) {
      reason +=
          "have the same name; tree programs need distinct names "
          "(--number-names writes S01, S02, ... instead)";
    } else {
      reason += "both become \"" + fields[k] + "\" when cut to " +
                std::to_string(kStrictNameWidth) +
                " characters; rename them, or use --number-names (S01, "
                "S02, ... for programs that read 10-character names, such "
                "as PHYLIP's neighbor) or --relaxed-names (for programs "
                "that read relaxed names)";
    }
    problem = {MatFile::NameLine(number), reason};
    return false;
  }
  return true;
}

}  // namespace

std::string NumberedName(int number) {
  char name[16];
  (void)std::snprintf(name, sizeof name, "S%02d", number);
  return name;
}

bool FormatPhylip(const MatFile& mat, const PhylipOptions& options,
                  std::string& out, Problem& problem) {
  out.clear();
  if (!CheckDistances(mat, options, problem)) return false;

  std::vector<std::string> names = mat.names;
  if (options.number_names) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      names[k] = NumberedName(static_cast<int>(k) + 1);
    }
  }
  std::size_t relaxed_width = 0;
  for (const std::string& name : names) {
    relaxed_width = std::max(relaxed_width, name.size());
  }
  std::vector<std::string> fields;
  fields.reserve(names.size());
  for (const std::string& name : names) {
    fields.push_back(NameField(name, options, relaxed_width));
  }
  if (!options.number_names && !CheckNames(mat, options, fields, problem)) {
    return false;
  }

  const int n = static_cast<int>(mat.names.size());
  PutRight(out, std::to_string(n), 5);
  out += '\n';
  for (int i = 1; i <= n; ++i) {
    out += fields[i - 1];
    const int last = options.lower_triangle ? i - 1 : n;
    for (int j = 1; j <= last; ++j) {
      std::string_view value = kDiagonal;
      const Distance* distance = nullptr;
      if (j < i) distance = &mat.rows[i - 2][j - 1];
      if (j > i) distance = &mat.rows[j - 2][i - 1];
      if (distance != nullptr) {
        value = IsSaturated(*distance) && options.saturated
                    ? std::string_view(*options.saturated)
                    : std::string_view(distance->text);
      }
      PutRight(out, value, kValueWidth);
    }
    out += '\n';
  }
  return true;
}

bool FormatNamesTable(const MatFile& mat, std::string& out, Problem& problem) {
  out.clear();
  for (std::size_t k = 0; k < mat.names.size(); ++k) {
    const int number = static_cast<int>(k) + 1;
    const std::string& name = mat.names[k];
    for (const char c : name) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte == 127) {
        problem = {MatFile::NameLine(number),
                   "the name of sequence " + std::to_string(number) +
                       " holds a control character, which the names table "
                       "cannot hold"};
        return false;
      }
    }
    out += NumberedName(number);
    out += '\t';
    out += name;
    out += '\n';
  }
  return true;
}

}  // namespace peltrix::phylip
