#include "distances/front/sequence_input.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

namespace peltrix::dist {
namespace {

// The pending text is written out in pieces of about this size.
constexpr std::size_t kFlushBytes = std::size_t{1} << 20;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The number at the start of `text`, and the text after it.
bool TakeNumber(std::string_view& text, std::size_t& number) {
  const char* const end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, number);
  if (error != std::errc() || at == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(at - text.data()));
  return true;
}

std::string ByteText(unsigned char c) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

InputFault FileFault(int error, std::string message) {
  return {InputFault::Kind::kFile, error, std::move(message)};
}

InputFault AlignmentFault(std::string message) {
  return {InputFault::Kind::kAlignment, 0, std::move(message)};
}

// The reader's messages of a file it could not open or read begin so.
bool IsFileMessage(std::string_view message) {
  return StartsWith(message, "cannot open ") ||
         StartsWith(message, "cannot read ");
}

}  // namespace

std::optional<InputFault> ReadAlignmentFile(const std::string& path,
                                            const InputRules& rules,
                                            Alignment& alignment) {
  if (path != "-") {
    // Opened once first for the system's error number, which the message
    // alone does not carry.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return FileFault(error,
                       "cannot open " + path + ": " + std::strerror(error));
    }
    struct stat status {};
    const bool directory = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
    ::close(fd);
    if (directory)
      return FileFault(EISDIR,
                       "cannot read " + path + ": " + std::strerror(EISDIR));
  }
  if (auto message = ReadAlignment(path, rules, alignment)) {
    if (IsFileMessage(*message)) return FileFault(0, std::move(*message));
    return AlignmentFault(std::move(*message));
  }
  return std::nullopt;
}

SequenceText::~SequenceText() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<InputFault> SequenceText::Open() {
  if (fd_ >= 0) return std::nullopt;
  fd_ = ::memfd_create("peltrix-sequences", MFD_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    return FileFault(error, std::string("cannot hold the sequences: ") +
                                std::strerror(error));
  }
  return std::nullopt;
}

std::optional<InputFault> SequenceText::Flush(bool all) {
  if (pending_.size() < kFlushBytes && !all) return std::nullopt;
  if (auto fault = Open()) return fault;
  // Nothing is written once every sequence is in, so that readings on
  // several threads at once change nothing.
  if (pending_.empty()) return std::nullopt;
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t wrote = ::write(fd_, rest.data(), rest.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      return FileFault(error, std::string("cannot hold the sequences: ") +
                                  std::strerror(error));
    }
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  pending_.clear();
  return std::nullopt;
}

void SequenceText::Begin(std::string name) {
  names_.push_back(std::move(name));
  // The header is the sequence's number, so that no name can break the
  // text; the blank in front of the sequence keeps a leading '>' from
  // being read as a header, and is passed over.
  pending_ += '>';
  pending_ += std::to_string(names_.size());
  pending_ += "\n ";
}

std::optional<InputFault> SequenceText::Check(std::string_view piece,
                                              std::size_t at) {
  for (std::size_t k = 0; k < piece.size(); ++k) {
    const char c = piece[k];
    if (c == '\n' || c == '\r') {
      const std::size_t number = names_.size();
      return AlignmentFault(
          "sequence " + std::to_string(number) + " (\"" + names_.back() +
          "\"): column " + std::to_string(at + k + 1) + " holds the byte " +
          ByteText(static_cast<unsigned char>(c)) +
          ", a line break, which is not a sequence character");
    }
  }
  return std::nullopt;
}

std::optional<InputFault> SequenceText::Add(std::string name,
                                            std::string_view sequence) {
  return AddWritten(std::move(name), sequence.size(),
                    [sequence](std::size_t at, std::span<char> room) {
                      std::memcpy(room.data(), sequence.data() + at,
                                  room.size());
                    });
}

std::string SequenceText::Shown() const {
  return "/proc/self/fd/" + std::to_string(fd_);
}

std::string SequenceText::Translate(const std::string& message) const {
  const std::string shown = Shown();
  // The reader names a sequence by its header, here its number: the name
  // given takes its place.
  const auto named = [this](std::string_view text) {
    std::string out;
    for (;;) {
      const std::size_t open = text.find("(\"");
      if (open == std::string_view::npos) break;
      out.append(text.substr(0, open + 2));
      text.remove_prefix(open + 2);
      std::size_t number = 0;
      std::string_view after = text;
      if (TakeNumber(after, number) && StartsWith(after, "\")") &&
          number >= 1 && number <= names_.size()) {
        out += names_[number - 1];
        text = after;
      }
    }
    out.append(text);
    return out;
  };
  std::string_view rest = message;
  if (StartsWith(rest, shown + ":")) {
    rest.remove_prefix(shown.size() + 1);
    std::size_t line = 0;
    if (TakeNumber(rest, line) && StartsWith(rest, ": ")) {
      rest.remove_prefix(2);
      // Sequence k is lines 2k - 1 (the header) and 2k.
      const std::size_t number = (line + 1) / 2;
      std::string_view column_text = rest;
      std::size_t column = 0;
      if (StartsWith(column_text, "column ") &&
          (column_text.remove_prefix(7), TakeNumber(column_text, column)) &&
          column > 1 && number >= 1 && number <= names_.size()) {
        // The column of the sequence itself, without the blank in front.
        std::string out = "sequence " + std::to_string(number) + " (\"" +
                          names_[number - 1] + "\"): column " +
                          std::to_string(column - 1);
        out.append(column_text);
        constexpr std::string_view kText = ": this is not a FASTA text file";
        if (out.size() >= kText.size() &&
            out.compare(out.size() - kText.size(), kText.size(), kText) == 0)
          out.resize(out.size() - kText.size());
        return out;
      }
      return named(rest);
    }
    if (StartsWith(rest, " ")) rest.remove_prefix(1);
    return named(rest);
  }
  std::string out = message;
  if (const std::size_t at = out.find(shown); at != std::string::npos)
    out.replace(at, shown.size(), "the sequences held in memory");
  return out;
}

std::optional<InputFault> SequenceText::Read(const InputRules& rules,
                                             Alignment& alignment) {
  if (names_.empty()) {
    alignment = Alignment{};
    return AlignmentFault("there is no sequence");
  }
  if (auto fault = Flush(true)) return fault;
  if (auto message = ReadAlignment(Shown(), rules, alignment)) {
    const bool file = IsFileMessage(*message);
    std::string translated = Translate(*message);
    if (file) return FileFault(0, std::move(translated));
    return AlignmentFault(std::move(translated));
  }
  alignment.names = names_;
  return std::nullopt;
}

}  // namespace peltrix::dist
