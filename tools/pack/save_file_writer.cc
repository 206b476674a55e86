#include "save_file_writer.h"

#include <cstdint>

namespace peltrix::pack {
namespace {

std::string Describe(int number, const FastaRecord& record) {
  return "sequence " + std::to_string(number) + " (\"" + record.name + "\")";
}

// The longest prefix of at most `limit` bytes that does not split a UTF-8
// character.
std::size_t CutPoint(const std::string& name, std::size_t limit) {
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return cut;
}

}  // namespace

bool CheckAlignment(std::vector<FastaRecord>& records,
                    const PackOptions& options, Problem& problem) {
  for (std::size_t k = 0; k < records.size(); ++k) {
    FastaRecord& record = records[k];
    const int number = static_cast<int>(k) + 1;
    if (number > kMaxSequences) {
      problem = {record.header_line,
                 Describe(number, record) + " is one too many: peltrix " +
                     "loads at most " + std::to_string(kMaxSequences) +
                     " sequences"};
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
    if (record.bases.empty()) {
      problem = {record.header_line,
                 Describe(number, record) + " is empty: it has no position"};
      return false;
    }
    if (record.bases.size() > kMaxPositions) {
      problem = {record.header_line,
                 Describe(number, record) + " has " +
                     std::to_string(record.bases.size()) +
                     " positions; peltrix compares at most " +
                     std::to_string(kMaxPositions)};
      return false;
    }
    if (record.bases.size() != records.front().bases.size()) {
      problem = {record.header_line,
                 Describe(number, record) + " has " +
                     std::to_string(record.bases.size()) + " positions, but " +
                     Describe(1, records.front()) + " has " +
                     std::to_string(records.front().bases.size()) +
                     "; the sequences of an alignment must all have the " +
                     "same length"};
      return false;
    }
  }
  return true;
}

std::string EncodeSaveFile(const std::vector<FastaRecord>& records) {
  std::string out;
  savefile::EncodeHeader(savefile::kWrittenSignature,
                         static_cast<std::int16_t>(records.size()), out);
  for (const FastaRecord& record : records) {
    const std::string characters = record.bases + kTrailingCharacter;
    savefile::RecordFields fields;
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
