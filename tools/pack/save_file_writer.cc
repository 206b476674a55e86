/*
 * Checks finished FASTA records against what a save file can hold, rewrites their characters as
 * the options ask, and encodes them. CheckAlignment has to come first: it may shorten names in
 * place, and EncodeSaveFile relies on the limits it enforces. TranslateBases works on the same
 * records in between, so the encoder sees the final names and characters.
 */
#include "pack/save_file_writer.h"

#include <cstdint>
#include <map>

#include "common/fasta_rules.h"

namespace peltrix::pack {
namespace {

std::string Describe(int number, const FastaRecord& record) {
  return tools::DescribeSequence(number, record.name);
}

// The longest prefix of at most `limit` bytes that does not split a UTF-8
// character.
std::size_t CutPoint(const std::string& name, std::size_t limit) {
  // `cut` is the index of the first byte dropped. Bytes of the form 10xxxxxx continue a UTF-8
  // character, so the cut moves back to where that character begins: with limit 10 and a two-byte
  // character at indexes 9 and 10 it ends at 9. `name` must have at least `limit` bytes.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return cut;
}

}  // namespace

bool CheckAlignment(std::vector<FastaRecord>& records,
                    const PackOptions& options, Problem& problem) {
  // Names are entered after any cut, so two long names that differ only behind the cut count as
  // duplicates and are refused.
  std::map<std::string, int> numbers;  // of the names met so far
  for (std::size_t k = 0; k < records.size(); ++k) {
    FastaRecord& record = records[k];
    const int number = static_cast<int>(k) + 1;
    if (number > kMaxSequences) {
      problem = {record.header_line,
                 WithAnySizeHint(Describe(number, record) +
                                 " is one too many: peltrix loads at most " +
                                 std::to_string(kMaxSequences) + " sequences")};
      return false;
    }
    if (record.name.size() > kMaxNameBytes) {
      if (!options.cut_names) {
        problem = {record.header_line,
                   "the name of sequence " + std::to_string(number) + " is " +
                       std::to_string(record.name.size()) +
                       " bytes long; at most " + std::to_string(kMaxNameBytes) +
                       " fit (--cut-names cuts longer names)"};
        return false;
      }
      record.name.resize(CutPoint(record.name, kMaxNameBytes));
    }
    if (record.name.empty()) {
      problem = {record.header_line,
                 "sequence " + std::to_string(number) +
                     " has an empty name; every sequence needs a name of its "
                     "own"};
      return false;
    }
    // emplace leaves an existing entry alone, so at->second is the number of the first sequence
    // with this name.
    if (const auto [at, added] = numbers.emplace(record.name, number); !added) {
      problem = {record.header_line,
                 Describe(number, record) + " has the same name as sequence " +
                     std::to_string(at->second) +
                     "; every sequence needs a name of its own"};
      return false;
    }
    if (record.bases.empty()) {
      problem = {record.header_line,
                 tools::EmptySequenceReason(number, record.name)};
      return false;
    }
    if (record.bases.size() > kMaxPositions) {
      problem = {record.header_line,
                 WithAnySizeHint(Describe(number, record) + " has " +
                                 std::to_string(record.bases.size()) +
                                 " positions; peltrix compares at most " +
                                 std::to_string(kMaxPositions))};
      return false;
    }
    // The first record is compared with itself and passes, so later ones are measured against a
    // length already found to be within the limit.
    if (record.bases.size() != records.front().bases.size()) {
      problem = {record.header_line,
                 tools::UnequalLengthReason(
                     number, record.name, record.bases.size(),
                     records.front().name, records.front().bases.size())};
      return false;
    }
  }
  return true;
}

// Gap characters such as '-' and '.' are not in the list, so TranslateBases leaves them as they
// are.
bool IsMissingCode(char c) {
  switch (c) {
    case 'N':
    case 'n':
    case '?':
    case 'R':
    case 'r':
    case 'Y':
    case 'y':
    case 'S':
    case 's':
    case 'W':
    case 'w':
    case 'K':
    case 'k':
    case 'M':
    case 'm':
    case 'B':
    case 'b':
    case 'D':
    case 'd':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
      return true;
    default:
      return false;
  }
}

// One character replaces one, so the lengths that CheckAlignment compared stay equal. With both
// options on, "AUN" becomes "AT-" and the count is 1.
std::size_t TranslateBases(std::vector<FastaRecord>& records,
                           const PackOptions& options) {
  std::size_t uracils = 0;
  for (FastaRecord& record : records) {
    for (char& c : record.bases) {
      if (c == 'U' || c == 'u') {
        ++uracils;
        if (options.rna) c = c == 'U' ? 'T' : 't';
      }
      if (options.missing_as_gap && IsMissingCode(c)) c = '-';
    }
  }
  return uracils;
}

std::string EncodeSaveFile(const std::vector<FastaRecord>& records) {
  std::string out;
  // The record count here and the two lengths below are narrowed without a check, so the records
  // must have passed CheckAlignment.
  savefile::EncodeHeader(savefile::kWrittenSignature,
                         static_cast<std::int16_t>(records.size()), out);
  for (const FastaRecord& record : records) {
    const std::string characters = record.bases + kTrailingCharacter;
    savefile::RecordFields fields;
    // Includes the trailing character: 900 positions are stored as 901.
    fields.stored_length = static_cast<std::int16_t>(characters.size());
    fields.characters = characters;
    fields.name_length = static_cast<unsigned char>(record.name.size());
    fields.name = record.name;
    fields.kind = 'N';
    savefile::EncodeRecord(fields, out);
  }
  return out;
}

}  // namespace peltrix::pack
