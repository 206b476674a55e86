#ifndef PELTRIX_TOOLS_DISTANCES_FRONT_SEQUENCE_INPUT_H_
#define PELTRIX_TOOLS_DISTANCES_FRONT_SEQUENCE_INPUT_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "distances/distances.h"

// The alignments of a front end in another language: a file, read as
// peltrix-dist reads it, or sequences the caller holds in memory, read by
// the same reader with the same rules and messages.
namespace peltrix::dist {

// Why an input was refused. A file fault is one of the operating system
// (the file cannot be opened or read, `error` its errno when known), an
// alignment fault one of the text (its message names the line or the
// sequence).
struct InputFault {
  enum class Kind { kFile, kAlignment };
  Kind kind = Kind::kAlignment;
  int error = 0;
  std::string message;
};

// Reads `path` as peltrix-dist reads its input ("-": standard input).
std::optional<InputFault> ReadAlignmentFile(const std::string& path,
                                            const InputRules& rules,
                                            Alignment& alignment);

// Sequences gathered one after the other and then read as a FASTA file
// holding them would be: blanks inside a sequence are passed over, every
// other byte counts as it would there. The names are kept as given (any
// bytes). The text lives in an anonymous memory file until the object
// goes, so it can be read again with other rules.
class SequenceText {
 public:
  SequenceText() = default;
  ~SequenceText();
  SequenceText(const SequenceText&) = delete;
  SequenceText& operator=(const SequenceText&) = delete;

  // Adds the next sequence. Refuses a line break inside it, naming the
  // sequence and column; the file's failure otherwise. After a refusal
  // the text is of no further use.
  std::optional<InputFault> Add(std::string name, std::string_view sequence);

  // Adds the next sequence, `length` bytes that `put(at, room)` writes in
  // pieces: bytes [at, at + room.size()) of the sequence into `room`. What
  // Add checks is checked on the bytes written.
  template <class Put>
  std::optional<InputFault> AddWritten(std::string name, std::size_t length,
                                       const Put& put);

  std::size_t size() const { return names_.size(); }
  const std::vector<std::string>& names() const { return names_; }

  // Reads the sequences added so far into `alignment` under `rules`. A
  // refusal names the sequence (by number and name) and the column. Once
  // no sequence is added any more, readings may run on several threads at
  // once.
  std::optional<InputFault> Read(const InputRules& rules, Alignment& alignment);

 private:
  std::optional<InputFault> Open();
  // Writes what is pending once it is large, or `all` of it.
  std::optional<InputFault> Flush(bool all = false);
  void Begin(std::string name);
  std::optional<InputFault> Check(std::string_view piece, std::size_t at);
  std::string Shown() const;
  std::string Translate(const std::string& message) const;

  int fd_ = -1;
  std::vector<std::string> names_;
  std::string pending_;  // written to the file when it grows large
};

template <class Put>
std::optional<InputFault> SequenceText::AddWritten(std::string name,
                                                   std::size_t length,
                                                   const Put& put) {
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  Begin(std::move(name));
  for (std::size_t at = 0; at < length; at += kPiece) {
    const std::size_t size = std::min(kPiece, length - at);
    const std::size_t had = pending_.size();
    pending_.resize(had + size);
    put(at, std::span<char>(pending_.data() + had, size));
    if (auto fault = Check(std::string_view(pending_.data() + had, size), at))
      return fault;
  }
  pending_ += '\n';
  return Flush();
}

}  // namespace peltrix::dist

#endif  // PELTRIX_TOOLS_DISTANCES_FRONT_SEQUENCE_INPUT_H_
