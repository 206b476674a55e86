#ifndef PELTRIX_TOOLS_DISTANCES_INPUT_FASTA_WINDOWS_H_
#define PELTRIX_TOOLS_DISTANCES_INPUT_FASTA_WINDOWS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/problem.h"
#include "distances/input/alignment_input.h"
#include "distances/input/fasta_record.h"
#include "distances/input/leading_lines.h"
#include "distances/input/sequence_translation.h"
#include "distances/input/text_sources.h"
#include "distances/input/thread_team.h"

namespace peltrix::dist {

// Reads a FASTA text in windows: each window holds whole lines from the
// start of a line; the records whole in it are read at once on every
// thread of the team, and checked in their order, so that the first fault
// in the text is the one named.
class FastaWindowReader {
 public:
  // Reads into `alignment`, which is to be empty, under `rules` (its codes)
  // and `input_rules` (the window and whether codes are kept); messages
  // name the input as `shown`.
  FastaWindowReader(std::string shown, const ByteRules& rules,
                    const InputRules& input_rules, ThreadTeam& team,
                    Alignment& alignment);

  // The whole text of `source`; the message for its first fault, or for a
  // failed read, otherwise.
  tools::Failure Read(TextSource& source);

 private:
  enum Ending { kMore, kEnd, kFailed };

  // The room for text: small enough to stay in the caches while it is read
  // and translated, as it is reused for each window.
  static constexpr std::size_t kRoomForEachThread = std::size_t{256} << 10;
  // Parts read at once on every thread (a file, BGZF blocks) get more: all
  // the threads read each window, then translate it, and on a busy
  // machine they wake late for a small one (5,000 x 30,000 on 15 threads:
  // 256 KiB a thread took 60-80 ms plain and 170-200 ms in BGZF blocks,
  // 2 MiB 46-61 and 116-133 ms).
  static constexpr std::size_t kRoomForEachParallelThread = std::size_t{2}
                                                            << 20;
  static constexpr std::size_t kLeastRoom = std::size_t{2} << 20;
  static constexpr std::size_t kMostRoomForThreads = std::size_t{64} << 20;

  Ending Fill(TextSource& source);
  void Drop(std::size_t count);
  void Grow();
  void Begin(std::size_t length, std::size_t record_bytes);
  void MakeRoom(std::size_t sequences);
  void Keep(std::size_t s, const std::vector<unsigned char>& codes);
  tools::Failure Take(std::size_t count, std::size_t end, bool last_whole);
  // The message for the fault of `result`, the next record to take, or
  // for the one before it: in the order they come in the text.
  tools::Failure FaultOf(const RecordResult& result) const;

  std::string shown_;
  const ByteRules& rules_;
  bool keep_codes_;
  std::size_t window_;
  bool grow_for_threads_;
  ThreadTeam& team_;
  Alignment& alignment_;
  LeadingLines leading_;
  std::uint64_t size_ = 0;  // of the whole input, when known

  std::unique_ptr<char[]> buffer_;
  std::size_t room_ = 0;
  std::size_t have_ = 0;
  std::uint64_t offset_ = 0;          // bytes of the input read
  std::vector<std::size_t> headers_;  // where those held begin
  std::vector<Piece> pieces_;
  Piece failed_;

  bool seen_header_ = false;
  std::size_t line_ = 0;      // lines before those held
  std::size_t taken_ = 0;     // records taken
  std::size_t length_ = 0;    // of every sequence, once the first is read
  std::size_t expected_ = 0;  // sequences, when the size of the input is known
  std::size_t mapped_ = 0;    // sequences with room made and pages mapped
  tools::Failure pending_;    // the fault of the last one taken
  std::vector<RecordResult> results_;
  RecordResult held_;  // the record the room is to grow for
  std::vector<std::vector<unsigned char>> scratch_;  // one for each thread
  std::vector<ByteCounts> gaps_;                     // one for each thread
  ByteCounts unkept_gaps_{};  // of a record looked at before it is whole
};

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_INPUT_FASTA_WINDOWS_H_
