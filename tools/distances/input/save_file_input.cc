/*
 * Turns the records of a save file into an alignment. ReadSaveFile sets up a collector over the
 * alignment; ReadRecords then pulls the header and each record from the gzip input, filters and
 * translates them, and hands the codes to the collector, which builds the bit planes on its own
 * thread. The first failure ends the reading, and the alignment may by then hold the records added
 * before it.
 */
#include "distances/input/save_file_input.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/problem.h"
#include "distances/input/sequence_collector.h"
#include "savefile/save_file_format.h"
#include "savefile/save_file_loader.h"
#include "store/base_codes.h"
#include "store/sequence_table.h"

namespace peltrix::dist {
namespace {

tools::Failure ReadRecords(GzipSource& input,
                           const std::array<unsigned char, 256>& code,
                           SequenceCollector& collector, ByteCounts& gaps) {
  GzipByteSource source(input);
  // A broken input also shows up as a short read, so its own failure is given before the reason at
  // hand.
  const auto refuse = [&](const std::string& reason) {
    if (input.Broken()) return input.Failure();
    return input.shown() + ": " + reason;
  };
  std::array<unsigned char, 1 + savefile::kCountFieldSize> header;
  if (!source.Read(header))
    return refuse("the save file ends inside its header");
  // The count follows the first header byte and is signed: zero or less runs no loop and ends in
  // the refusal below.
  const std::int16_t count = savefile::DecodeInt16(
      std::span<const unsigned char, 2>(header.data() + 1, 2));
  auto record = std::make_unique<store::SequenceRecord>();
  std::vector<unsigned char> codes;
  std::size_t kept = 0;
  for (int k = 1; k <= count; ++k) {
    if (!savefile::ReadSequenceRecord(source, *record))
      return refuse("record " + std::to_string(k) + " of " +
                    std::to_string(count) +
                    " cannot be read: the file ends inside it, or it stores "
                    "a negative length");
    // The last character a record stores is not part of its sequence.
    const int length = record->Length - 1;
    // A stored length of 1 leaves no position and is skipped. Skipped records still use up a
    // number, so messages count records as stored.
    if (!savefile::IsAcceptedKind(record->Kind) || length < 1) continue;
    ++kept;
    codes.resize(static_cast<std::size_t>(length));
    for (int p = 0; p < length; ++p) {
      codes[p] = code[record->Bases[p]];
      // Counted under the byte as stored, since several bytes may translate to the gap.
      if (codes[p] == store::Gap) ++gaps[record->Bases[p]];
    }
    if (auto reason = collector.Add(record->Name, codes))
      return input.shown() + ": record " + std::to_string(k) + ": " + *reason;
  }
  if (kept == 0)
    return input.shown() +
           ": the save file holds no sequence (no record of kind N or P "
           "with a position)";
  return std::nullopt;
}

}  // namespace

tools::Failure ReadSaveFile(GzipSource& input,
                            const std::array<unsigned char, 256>& code,
                            bool keep_codes, Alignment& alignment) {
  SequenceCollector collector(alignment, keep_codes);
  // Set after the collector is made, because its constructor resets the whole alignment.
  alignment.from_save_file = true;
  tools::Failure failure = ReadRecords(input, code, collector, alignment.gaps);
  // The appending thread writes into the alignment, so it is joined before returning, after a
  // failure too.
  collector.Finish();
  return failure;
}

}  // namespace peltrix::dist
