/*
 * Reads an alignment, plain or gzip-compressed, from a FASTA text or a save file and turns it into
 * names, bit planes and, on request, base codes. The first decompressed byte decides which of the
 * two readers runs. Both translate characters through one code table and hand each sequence to a
 * collector, which checks its length on the reading thread and queues a copy for a second thread
 * that fills the planes. That thread must be joined before the alignment is used. Errors travel
 * back as optional strings, where an empty one means success.
 */
#include "alignment_input.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "savefile/byte_source.h"
#include "savefile/save_file_format.h"
#include "savefile/save_file_loader.h"
#include "store/base_codes.h"
#include "store/sequence_table.h"
#include "text/console_answers.h"

namespace peltrix::dist {
namespace {

// 262144 bytes, used both for zlib's buffer and for the pieces in which FASTA text is read.
constexpr std::size_t kChunkBytes = 1 << 18;

// An open input, decompressed on the fly when it is gzip data.
class GzInput {
 public:
  ~GzInput() {
    // gzclose also closes the descriptor given to gzdopen.
    if (file_ != nullptr) (void)gzclose(file_);
  }

  // Opens `path` ("-": standard input); an error message otherwise.
  std::optional<std::string> Open(const std::string& path) {
    shown_ = path == "-" ? "standard input" : path;
    // Standard input is duplicated so that gzclose closes the copy and descriptor 0 stays open.
    const int fd = path == "-" ? ::dup(STDIN_FILENO)
                               : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + shown_ + ": " + std::strerror(errno);
    file_ = gzdopen(fd, "rb");
    // The descriptor passes to zlib only when gzdopen succeeds, so on failure it has to be closed
    // here.
    if (file_ == nullptr) {
      ::close(fd);
      return "cannot open " + shown_ + ": out of memory";
    }
    (void)gzbuffer(file_, kChunkBytes);
    return std::nullopt;
  }

  // Reads up to `size` bytes; 0 at the end, -1 on failure (see Failure).
  long Read(void* into, std::size_t size) {
    const int got = gzread(file_, into, static_cast<unsigned>(size));
    if (got < 0) return -1;
    // A gzip stream that is cut short can also end in a read of 0 bytes. Without this check a
    // truncated file would look like one that ended normally.
    if (got == 0 && Broken()) return -1;
    return got;
  }

  // The next byte without taking it, or -1 at the end.
  int Peek() {
    // gzgetc gives -1 both at the end and on an error, so a caller that needs to know which has to
    // ask Broken.
    const int c = gzgetc(file_);
    if (c >= 0) (void)gzungetc(c, file_);
    return c;
  }

  // True when the data so far were not whole (a cut or broken gzip stream).
  bool Broken() {
    int error = Z_OK;
    (void)gzerror(file_, &error);
    return error != Z_OK && error != Z_STREAM_END;
  }

  std::string Failure() {
    int error = Z_OK;
    const char* text = gzerror(file_, &error);
    // Z_ERRNO says that the failure came from the system and not from the compressed data, so the
    // useful text is that of errno.
    if (error == Z_ERRNO)
      return "cannot read " + shown_ + ": " + std::strerror(errno);
    return "cannot read " + shown_ + ": " + (text != nullptr ? text : "failed");
  }

  const std::string& shown() const { return shown_; }

 private:
  gzFile file_ = nullptr;
  std::string shown_;
};

// The save-file loader reads through this.
class GzByteSource : public savefile::ByteSource {
 public:
  explicit GzByteSource(GzInput& input) : input_(input) {}
  bool Read(std::span<unsigned char> bytes) override {
    // One read may give less than was asked for, so reading goes on until the span is full. An end
    // of input before that gives false, even if some bytes have already been stored.
    while (!bytes.empty()) {
      const long got = input_.Read(bytes.data(), bytes.size());
      if (got <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return true;
  }
  // Nothing to do: the GzInput belongs to the caller and closes itself.
  bool Close() override { return true; }

 private:
  GzInput& input_;
};

std::string ByteText(unsigned char c) {
  // Room for "0x", two digits and the ending zero; the byte 9 gives "0x09".
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The tab is left out because it counts as a blank. 127 is DEL, the one ASCII control character
// above 31.
bool IsControl(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Numbers count from 1, as in: sequence 2 ("two").
std::string Describe(std::size_t number, std::string_view name) {
  return "sequence " + std::to_string(number) + " (\"" + std::string(name) +
         "\")";
}

// Collects the sequences into the alignment as they are read. Each is
// checked here; its bit planes are made on a thread of their own, so that
// reading the next sequences goes on meanwhile.
class Collector {
 public:
  Collector(Alignment& alignment, bool keep_codes)
      : alignment_(alignment), keep_codes_(keep_codes) {
    // Clears whatever the caller's alignment held, so anything set in it must be set after the
    // collector is made.
    alignment_ = Alignment{};
  }
  // Covers the returns that skip Finish: destroying a thread that is still joinable ends the
  // program.
  ~Collector() { Finish(); }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Adds one sequence of base codes; the reason it does not fit otherwise.
  std::optional<std::string> Add(std::string name,
                                 std::span<const unsigned char> codes) {
    // Only the reading thread touches the names, so they can be counted without the lock.
    const std::size_t number = alignment_.names.size() + 1;
    if (codes.empty())
      return Describe(number, name) + " is empty: it has no position";
    if (number == 1) {
      // The first sequence fixes the length for the rest. The length and the planes are set before
      // the thread starts, so it sees them complete.
      alignment_.length = codes.size();
      alignment_.planes = SitePlanes(codes.size());
      appender_ = std::thread([this] { AppendQueued(); });
    } else if (codes.size() != alignment_.length) {
      return Describe(number, name) + " has " + std::to_string(codes.size()) +
             " positions, but " + Describe(1, alignment_.names.front()) +
             " has " + std::to_string(alignment_.length) +
             "; the sequences of an alignment must all have the same length";
    }
    // Added after the checks, so a refused sequence leaves no name behind, and moved from after
    // the messages above have used it.
    alignment_.names.push_back(std::move(name));
    std::vector<unsigned char> copy;
    {
      std::unique_lock lock(mutex_);
      // Waits while four sequences are queued, which bounds the memory when reading is faster than
      // appending. The lock is released before the push below, and the bound still holds because a
      // single thread calls Add.
      room_.wait(lock, [this] { return queued_.size() < kQueued; });
      if (!spare_.empty()) {
        copy = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    // Copied outside the lock so that the appending thread is not held up. A spare buffer already
    // has its memory, and sequences of equal length fit without a new allocation.
    copy.assign(codes.begin(), codes.end());
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(std::move(copy));
    }
    waiting_.notify_one();
    return std::nullopt;
  }

  // Waits until every sequence added is in the planes.
  void Finish() {
    // Not joinable when no sequence was added or when Finish has already run, so calling it twice
    // does no harm.
    if (!appender_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      // Set under the lock, so the appending thread cannot miss it between testing its condition
      // and going to sleep.
      done_ = true;
    }
    waiting_.notify_one();
    appender_.join();
  }

 private:
  static constexpr std::size_t kQueued = 4;

  // The body of the appending thread: takes sequences in the order they were queued, so the planes
  // keep the order of the names.
  void AppendQueued() {
    for (;;) {
      std::vector<unsigned char> codes;
      {
        std::unique_lock lock(mutex_);
        waiting_.wait(lock, [this] { return done_ || !queued_.empty(); });
        // An empty queue here means that done_ is set. While sequences remain the loop goes on, so
        // those queued before Finish are still appended.
        if (queued_.empty()) return;
        codes = std::move(queued_.front());
        queued_.pop_front();
      }
      room_.notify_one();
      SitePlanes& planes = alignment_.planes;
      if (planes.size() == reserved_) {
        // Room grows 16, 32, 64 and so on, so growing takes few reallocations however many
        // sequences come.
        reserved_ = reserved_ < 16 ? 16 : reserved_ * 2;
        planes.Reserve(reserved_);
      }
      (void)planes.Append(codes);
      // The codes of the sequences lie one after another; as the lengths are equal, sequence k,
      // counted from 0, starts at k * length.
      if (keep_codes_)
        alignment_.codes.insert(alignment_.codes.end(), codes.begin(),
                                codes.end());
      std::lock_guard lock(mutex_);
      // Hands the buffer back for Add to use again. The lock ends with this round, before the next
      // wait takes it.
      spare_.push_back(std::move(codes));
    }
  }

  // Shared without a lock by dividing it: the reading thread fills the names and the length, the
  // appending thread the planes and the codes. Others may read the latter two only after Finish.
  Alignment& alignment_;
  bool keep_codes_;
  std::size_t reserved_ = 0;  // touched by the appending thread only
  std::thread appender_;
  std::mutex mutex_;
  std::condition_variable waiting_;  // for the appending thread
  std::condition_variable room_;     // for the reading one
  // This queue, the spare buffers and done_ are guarded by mutex_.
  std::deque<std::vector<unsigned char>> queued_;
  std::vector<std::vector<unsigned char>> spare_;
  bool done_ = false;
};

// A line of 0 stands for the file as a whole and is left out: "in.fa:3: reason" against "in.fa:
// reason".
std::string At(const std::string& shown, int line, const std::string& reason) {
  return shown + (line > 0 ? ":" + std::to_string(line) : "") + ": " + reason;
}

// Reads FASTA text line by line with the rules of peltrix-pack: lines end
// with LF or CR LF, blank lines are passed over, the first other line is a
// header ("> name"), sequence lines hold printable ASCII (blanks and tabs
// inside them dropped), control characters are refused everywhere.
std::optional<std::string> ReadFasta(GzInput& input,
                                     const std::array<unsigned char, 256>& code,
                                     Collector& collector) {
  std::vector<char> chunk(kChunkBytes);
  std::string carry;  // a line cut by the end of a chunk
  std::string name;
  bool have_record = false;
  // A record is checked only when the next header or the end is reached, so its own header line is
  // kept for the message.
  int header_line = 0;
  std::vector<unsigned char> codes;
  int line_number = 0;

  // Hands over the record read so far, if there is one. The moved-from name is set again by the
  // next header, and clear keeps the memory of `codes` for the next record.
  const auto finish_record = [&]() -> std::optional<std::string> {
    if (!have_record) return std::nullopt;
    if (auto reason = collector.Add(std::move(name), codes))
      return At(input.shown(), header_line, *reason);
    codes.clear();
    return std::nullopt;
  };

  // What each byte is in a sequence line.
  enum Kind : unsigned char { kBase, kBlank, kControl, kHigh, kHeaderMark };
  std::array<unsigned char, 256> kind{};
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    // The order of the tests matters: DEL is taken as a control character first, which leaves 128
    // to 255 for kHigh.
    kind[b] = IsControl(c)                    ? kControl
              : IsBlank(static_cast<char>(c)) ? kBlank
              : c > 126                       ? kHigh
              : c == '>'                      ? kHeaderMark
                                              : kBase;
  }
  // Columns count bytes from 1.
  const auto control_at = [&](std::string_view line, std::size_t i) {
    return At(input.shown(), line_number,
              "column " + std::to_string(i + 1) + " holds the byte " +
                  ByteText(static_cast<unsigned char>(line[i])) +
                  ": this is not a FASTA text file");
  };
  const auto first_control = [](std::string_view line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (IsControl(static_cast<unsigned char>(line[i]))) return i;
    }
    return std::string_view::npos;
  };

  const auto take_line =
      [&](std::string_view line) -> std::optional<std::string> {
    ++line_number;
    // Has to come before the checks, as CR is itself a control character. One CR is removed;
    // another before it is refused.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '>') {
      if (const std::size_t at = first_control(line);
          at != std::string_view::npos)
        return control_at(line, at);
      // The header itself was checked first, so a bad byte in it is reported ahead of a fault in
      // the record before it.
      if (auto failure = finish_record()) return failure;
      name = std::string(TrimBlanks(line.substr(1)));
      header_line = line_number;
      have_record = true;
      return std::nullopt;
    }
    // One pass gives the codes of a sequence line, or its first byte that
    // is not a sequence character or blank.
    const std::size_t had = codes.size();
    // Makes room for the longest possible result, then cuts it to what was made: "AC GT" reserves
    // five codes and keeps four.
    codes.resize(had + line.size());
    unsigned char* const out = codes.data() + had;
    std::size_t made = 0;
    // The line's size stands for "nothing refused".
    std::size_t refused = line.size();
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      const unsigned char k = kind[c];
      if (k == kBase) {
        out[made++] = code[c];
      } else if (k != kBlank) {
        refused = i;
        break;
      }
    }
    codes.resize(had + made);
    // A control character anywhere in the line is named first.
    if (refused < line.size()) {
      if (const std::size_t at = first_control(line);
          at != std::string_view::npos)
        return control_at(line, at);
    }
    // Blank lines before the first header pass, since they make no code and have no refused byte.
    if (!have_record && (made > 0 || refused < line.size()))
      return At(input.shown(), line_number,
                "this is not a FASTA file: its first line that is not blank "
                "must be a header beginning with '>'");
    if (refused == line.size()) return std::nullopt;
    const auto c = static_cast<unsigned char>(line[refused]);
    // Control characters have already been returned above, so the refused byte is either high or a
    // '>'.
    if (kind[c] == kHigh)
      return At(input.shown(), line_number,
                "column " + std::to_string(refused + 1) + " holds the byte " +
                    ByteText(c) + ", which is not a sequence character");
    return At(input.shown(), line_number,
              "column " + std::to_string(refused + 1) +
                  " holds a '>' inside a sequence line; a header must begin "
                  "with '>' in column 1");
  };

  for (;;) {
    const long got = input.Read(chunk.data(), chunk.size());
    if (got < 0) return input.Failure();
    if (got == 0) break;
    std::string_view text(chunk.data(), static_cast<std::size_t>(got));
    for (;;) {
      const std::size_t end = text.find('\n');
      if (end == std::string_view::npos) {
        // Keeps the start of a line for the next chunk: "AC" at the end of one and "GT\n" at the
        // start of the next give the line "ACGT". A CR LF split between chunks is joined in the
        // same way.
        carry.append(text);
        break;
      }
      std::optional<std::string> failure;
      if (carry.empty()) {
        failure = take_line(text.substr(0, end));
      } else {
        carry.append(text.substr(0, end));
        failure = take_line(carry);
        carry.clear();
      }
      if (failure) return failure;
      text.remove_prefix(end + 1);
    }
  }
  // The last line may lack its LF.
  if (!carry.empty()) {
    if (auto failure = take_line(carry)) return failure;
  }
  if (!have_record)
    return At(input.shown(), 0,
              "this is not a FASTA file: it holds no header line beginning "
              "with '>'");
  // No header follows the last record, so it is handed over here.
  return finish_record();
}

// Reads a save file as the loader of peltrix does, without its limit on
// the number of records.
std::optional<std::string> ReadSaveFile(
    GzInput& input, const std::array<unsigned char, 256>& code,
    Collector& collector) {
  GzByteSource source(input);
  const auto refuse = [&](const std::string& reason) {
    // A short read may come from a damaged gzip stream; that cause is named before any fault in
    // the save file's layout.
    if (input.Broken()) return input.Failure();
    return input.shown() + ": " + reason;
  };
  std::array<unsigned char, 1 + savefile::kCountFieldSize> header;
  if (!source.Read(header))
    return refuse("the save file ends inside its header");
  // The count follows the one signature byte. A count of zero or less skips the loop and ends in
  // the message that no sequence was found.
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
    // Records of other kinds and those without a position are passed over silently. k still counts
    // them, so if record 1 is skipped, a fault in the next reads "record 2: sequence 1".
    if (!savefile::IsAcceptedKind(record->Kind) || length < 1) continue;
    ++kept;
    codes.resize(static_cast<std::size_t>(length));
    for (int p = 0; p < length; ++p) codes[p] = code[record->Bases[p]];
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

// Gives the base code of each of the 256 byte values. CodeOf takes one gap character at a time, so
// the table starts from the first and then marks as gaps the bytes that count as one under any of
// the others.
std::array<unsigned char, 256> CodeTable(std::string_view gap_characters) {
  std::array<unsigned char, 256> table{};
  // With no gap characters given, 0 is passed as the gap character.
  const unsigned char first =
      gap_characters.empty()
          ? 0
          : text::FoldUpper(static_cast<unsigned char>(gap_characters[0]));
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    table[b] = store::CodeOf(byte, first);
    for (const char g : gap_characters) {
      if (store::CodeOf(byte, text::FoldUpper(static_cast<unsigned char>(g))) ==
          store::Gap)
        table[b] = store::Gap;
    }
  }
  return table;
}

// On failure the alignment may already hold the sequences read before the fault, so it is of use
// only when the result is empty.
std::optional<std::string> ReadAlignment(const std::string& path,
                                         const InputRules& rules,
                                         Alignment& alignment) {
  GzInput input;
  if (auto failure = input.Open(path)) return failure;
  const std::array<unsigned char, 256> code = CodeTable(rules.gap_characters);
  Collector collector(alignment, rules.keep_codes);
  const int first = input.Peek();
  // An empty but whole input also gives -1. It goes on to ReadFasta, which reports that there is
  // no header line.
  if (first < 0 && input.Broken()) return input.Failure();
  if (first >= 0 && savefile::IsSignature(static_cast<unsigned char>(first))) {
    // Set after the collector is made, because its constructor resets the alignment.
    alignment.from_save_file = true;
    std::optional<std::string> failure = ReadSaveFile(input, code, collector);
    // Joins the appending thread, so the planes hold every sequence added before the caller looks
    // at them.
    collector.Finish();
    return failure;
  }
  std::optional<std::string> failure = ReadFasta(input, code, collector);
  collector.Finish();
  return failure;
}

}  // namespace peltrix::dist
