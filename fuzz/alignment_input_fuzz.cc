// The alignment reader of peltrix-dist on arbitrary bytes, through
// ReadAlignment itself: the input is served as a file in memory, plain or
// gzip-compressed by the target.
//
// Input: four control bytes, then the content.
//   byte 0: bit 0 keeps the base codes; bits 1-2 how the content is stored:
//           0 as it is, 1 gzip-compressed, 2 gzip-compressed and cut short
//           by 1 + 5 * (bits 5-7) bytes, 3 as two gzip members (split in
//           the middle); bits 3-4 the number of gap characters less one
//           (3 counts as 2).
//   bytes 1-3: the gap characters, the first ones of them.
//
// Checked against a plain model of the two formats, written from their
// rules (one line, one record at a time): whether the input is accepted,
// the message naming its line or record when not, and when it is, the
// names, the length, the base codes kept and the bit planes of every
// sequence, position by position and past its end. The code table is
// checked against its rule. A compressed content reads as the plain one;
// one cut short is refused unless it is a save file (whose reader stops
// after its last record). Content that zlib takes for gzip data of its own
// is only checked for the planes agreeing with what was accepted. Every
// input is also read on two to four threads in windows of 1 to 61 bytes,
// which must give the same alignment or the same message.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "distances/input/alignment_input.h"
#include "distances/kernel/site_planes.h"
#include "fuzz_check.h"
#include "support/escape_bytes.h"

namespace {

namespace dist = peltrix::dist;
using peltrix::fuzz::Check;
using peltrix::testing::EscapeBytes;

constexpr std::size_t kControlBytes = 4;

// The longest header line read.
constexpr std::size_t kMostHeaderBytes = 65536;

enum class Storage { kPlain, kGzip, kGzipCut, kTwoMembers };

struct Controls {
  bool keep_codes = false;
  Storage storage = Storage::kPlain;
  std::size_t cut = 0;
  std::string gaps;
};

Controls ReadControls(const std::uint8_t* data) {
  Controls controls;
  controls.keep_codes = (data[0] & 1) != 0;
  controls.storage = static_cast<Storage>((data[0] >> 1) & 3);
  controls.cut = 1 + 5 * static_cast<std::size_t>(data[0] >> 5);
  const std::size_t gaps = std::min(1 + ((data[0] >> 3) & 3), 3);
  controls.gaps.assign(reinterpret_cast<const char*>(data) + 1, gaps);
  return controls;
}

// `content` as one gzip member.
std::string Gzip(std::string_view content) {
  z_stream stream{};
  Check(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8,
                     Z_DEFAULT_STRATEGY) == Z_OK,
        "zlib starts a gzip stream");
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())),
                  '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  (void)deflateEnd(&stream);
  Check(status == Z_STREAM_END, "zlib compresses the content");
  return out;
}

// ---- the model ----

unsigned char FoldUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// T, C, A, G in either case; then a byte equal to a gap character once both
// are in upper case; anything else is other.
unsigned char ModelCode(unsigned char byte, std::string_view gaps) {
  switch (FoldUpper(byte)) {
    case 'T':
      return 1;
    case 'C':
      return 2;
    case 'A':
      return 3;
    case 'G':
      return 4;
    default:
      break;
  }
  for (const char g : gaps) {
    if (FoldUpper(byte) == FoldUpper(static_cast<unsigned char>(g))) return 5;
  }
  return 6;
}

struct Expected {
  std::optional<std::string> failure;
  std::vector<std::string> names;
  std::vector<std::vector<unsigned char>> sequences;  // base codes
  bool from_save_file = false;
};

std::string Hex(unsigned char c) {
  char text[8];
  (void)std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(c));
  return text;
}

std::string Named(std::size_t number, const std::string& name) {
  return "sequence " + std::to_string(number) + " (\"" + name + "\")";
}

// Adds one sequence; the reason it is refused, if it is.
std::optional<std::string> AddSequence(Expected& expected, std::string name,
                                       std::vector<unsigned char> codes) {
  const std::size_t number = expected.names.size() + 1;
  if (codes.empty())
    return Named(number, name) + " is empty: it has no position";
  if (number > 1 && codes.size() != expected.sequences[0].size()) {
    return Named(number, name) + " has " + std::to_string(codes.size()) +
           (codes.size() == 1 ? " position" : " positions") + ", but " +
           Named(1, expected.names[0]) + " has " +
           std::to_string(expected.sequences[0].size()) +
           "; the sequences of an alignment must all have the same length";
  }
  expected.names.push_back(std::move(name));
  expected.sequences.push_back(std::move(codes));
  return std::nullopt;
}

bool IsControl(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }
// Letters, and the marks for gaps and unknown or missing positions.
bool IsSequenceCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         std::string_view("-.?~*").find(static_cast<char>(c)) !=
             std::string_view::npos;
}

Expected ModelFasta(std::string_view text, std::string_view gaps,
                    const std::string& shown) {
  Expected expected;
  const auto at = [&](std::size_t line, const std::string& reason) {
    return shown + ":" + std::to_string(line) + ": " + reason;
  };
  if (text.starts_with("\xEF\xBB\xBF")) {
    expected.failure =
        at(1,
           "this is not a FASTA file: it begins with the UTF-8 byte-order "
           "mark 0xEF 0xBB 0xBF, not with '>'; save it without the mark");
    return expected;
  }
  std::vector<std::string> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = std::min(text.find('\n', begin), text.size());
    lines.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
  bool in_record = false;
  std::string name;
  std::size_t header_line = 0;
  std::vector<unsigned char> codes;
  const auto end_record = [&]() -> std::optional<std::string> {
    if (!in_record) return std::nullopt;
    if (auto reason = AddSequence(expected, name, codes))
      return at(header_line, *reason);
    codes.clear();
    return std::nullopt;
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string line = lines[k];
    const std::size_t number = k + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t control = line.size();
    for (std::size_t i = 0; i < line.size() && control == line.size(); ++i) {
      if (IsControl(static_cast<unsigned char>(line[i]))) control = i;
    }
    const auto control_failure = [&] {
      return at(number, "column " + std::to_string(control + 1) +
                            " holds the byte " +
                            Hex(static_cast<unsigned char>(line[control])) +
                            ": this is not a FASTA text file");
    };
    if (!line.empty() && line[0] == '>') {
      // Each byte in turn: a control byte up to the first past the bound
      // is named before the length.
      if (control < std::min(line.size(), kMostHeaderBytes + 1)) {
        expected.failure = control_failure();
        return expected;
      }
      if (line.size() > kMostHeaderBytes) {
        expected.failure = at(number, "this header line is longer than " +
                                          std::to_string(kMostHeaderBytes) +
                                          " bytes, the longest read");
        return expected;
      }
      if ((expected.failure = end_record())) return expected;
      std::size_t first = 1;
      std::size_t last = line.size();
      while (first < last && IsBlank(static_cast<unsigned char>(line[first])))
        ++first;
      while (last > first &&
             IsBlank(static_cast<unsigned char>(line[last - 1])))
        --last;
      name = line.substr(first, last - first);
      header_line = number;
      in_record = true;
      continue;
    }
    // Before the first header only blank lines may come; in a record the
    // first byte that is neither a blank nor a sequence character is at
    // fault.
    bool stray = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (!in_record) {
        if (IsControl(c)) {
          expected.failure = control_failure();
          return expected;
        }
        // Such a line is refused at its end, or once it is longer than a
        // header line may be.
        stray = stray || !IsBlank(c);
        if (stray && i + 1 > kMostHeaderBytes) break;
        continue;
      }
      if (IsBlank(c)) continue;
      if (IsSequenceCharacter(c)) {
        codes.push_back(ModelCode(c, gaps));
        continue;
      }
      const std::string column = "column " + std::to_string(i + 1);
      if (IsControl(c)) {
        expected.failure = control_failure();
      } else if (c > 126) {
        expected.failure =
            at(number, column + " holds the byte " + Hex(c) +
                           ", which is not a sequence character");
      } else if (c == '>') {
        expected.failure =
            at(number, column +
                           " holds a '>' inside a sequence line; a header "
                           "must begin with '>' in column 1");
      } else {
        expected.failure =
            at(number, column + " holds '" + std::string(1, line[i]) +
                           "', which is not a sequence character: a "
                           "sequence holds letters and - . ? ~ * only");
      }
      return expected;
    }
    if (stray) {
      expected.failure =
          at(number,
             "this is not a FASTA file: its first line that is not blank "
             "must be a header beginning with '>'");
      return expected;
    }
  }
  if (!in_record) {
    expected.failure = shown +
                       ": this is not a FASTA file: it holds no header line "
                       "beginning with '>'";
    return expected;
  }
  expected.failure = end_record();
  return expected;
}

int Int16At(std::string_view file, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<unsigned char>(file[at]) |
      static_cast<unsigned char>(file[at + 1]) << 8));
}

Expected ModelSaveFile(std::string_view file, std::string_view gaps,
                       const std::string& shown) {
  Expected expected;
  expected.from_save_file = true;
  if (file.size() < 3) {
    expected.failure = shown + ": the save file ends inside its header";
    return expected;
  }
  const int count = Int16At(file, 1);
  std::size_t at = 3;
  std::size_t kept = 0;
  for (int k = 1; k <= count; ++k) {
    const int stored = file.size() - at >= 2 ? Int16At(file, at) : -1;
    if (stored < 0 ||
        file.size() - at < 2 + static_cast<std::size_t>(stored) + 80) {
      expected.failure = shown + ": record " + std::to_string(k) + " of " +
                         std::to_string(count) +
                         " cannot be read: the file ends inside it, or it "
                         "stores a negative length";
      return expected;
    }
    const std::size_t tail = at + 2 + static_cast<std::size_t>(stored);
    const unsigned char kind = static_cast<unsigned char>(file[tail + 77]);
    const std::size_t name_length =
        std::min<std::size_t>(static_cast<unsigned char>(file[tail]), 64);
    const std::string name(file.substr(tail + 1, name_length));
    const std::size_t begin = at + 2;
    at = tail + 80;
    if ((kind != 'N' && kind != 'P') || stored < 2) continue;
    ++kept;
    // The last character a record stores, and those past 18,000, are not
    // positions.
    const std::string_view bases = file.substr(
        begin, static_cast<std::size_t>(std::min(stored, 18000)) - 1);
    std::vector<unsigned char> codes;
    for (const char c : bases)
      codes.push_back(ModelCode(static_cast<unsigned char>(c), gaps));
    if (auto reason = AddSequence(expected, name, std::move(codes))) {
      expected.failure =
          shown + ": record " + std::to_string(k) + ": " + *reason;
      return expected;
    }
  }
  if (kept == 0) {
    expected.failure = shown +
                       ": the save file holds no sequence (no record of kind "
                       "N or P with a position)";
  }
  return expected;
}

Expected Model(std::string_view content, std::string_view gaps,
               const std::string& shown) {
  const bool save_file =
      !content.empty() && (static_cast<unsigned char>(content[0]) == 0xFD ||
                           static_cast<unsigned char>(content[0]) == 0xFE);
  return save_file ? ModelSaveFile(content, gaps, shown)
                   : ModelFasta(content, gaps, shown);
}

// ---- the checks ----

// The bits of sequence `s` at position `p` in the four planes: 1 gap, 2
// class, 4 member, 8 other.
unsigned PlaneBits(const dist::SitePlanes& planes, std::size_t s,
                   std::size_t p) {
  const std::uint64_t* block =
      planes.Sequence(s) + p / dist::kBlockPositions * dist::kBlockWords;
  const std::size_t word = p % dist::kBlockPositions / 64;
  unsigned bits = 0;
  unsigned value = 1;
  for (const dist::Plane plane :
       {dist::kGap, dist::kClass, dist::kMember, dist::kOther}) {
    if ((block[plane + word] >> (p % 64) & 1) != 0) bits |= value;
    value <<= 1;
  }
  return bits;
}

// The code of each pattern of plane bits: T (none), A (class), C (member),
// G (both), gap, other; 0 for a pattern that no code has.
constexpr unsigned char kCodeOfBits[16] = {1, 5, 3, 0, 2, 0, 4, 0,
                                           6, 0, 0, 0, 0, 0, 0, 0};

// The planes against the codes of each sequence, and zero past the end.
void CheckPlanes(const dist::Alignment& alignment,
                 const std::vector<std::vector<unsigned char>>* sequences) {
  const dist::SitePlanes& planes = alignment.planes;
  Check(
      planes.size() == alignment.size() && planes.length() == alignment.length,
      "one sequence of planes a name, of the alignment's length");
  Check(planes.blocks() == (alignment.length + dist::kBlockPositions - 1) /
                               dist::kBlockPositions,
        "the planes hold the length in blocks");
  Check(alignment.codes.empty() ||
            alignment.codes.size() == alignment.size() * alignment.length,
        "the codes kept are every position of every sequence");
  for (std::size_t s = 0; s < planes.size(); ++s) {
    for (std::size_t p = 0; p < planes.blocks() * dist::kBlockPositions; ++p) {
      const unsigned bits = PlaneBits(planes, s, p);
      const unsigned char got = kCodeOfBits[bits];
      const std::string where = "sequence " + std::to_string(s + 1) +
                                " position " + std::to_string(p + 1) +
                                ": bits " + std::to_string(bits);
      if (p >= alignment.length) {
        Check(bits == 0, "the planes are zero past the end", where);
        continue;
      }
      Check(got != 0, "every position has one code in the planes", where);
      if (!alignment.codes.empty()) {
        Check(alignment.codes[s * alignment.length + p] == got,
              "the planes agree with the codes kept", where);
      }
      if (sequences != nullptr) {
        Check((*sequences)[s][p] == got, "each position's code", [&] {
          return where + ", expected " + std::to_string((*sequences)[s][p]);
        });
      }
    }
  }
}

// A temporary file in memory holding `bytes`, named by its /proc path.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes)
      : fd_(::memfd_create("alignment", MFD_CLOEXEC)) {
    Check(fd_ >= 0, "a file in memory can be made");
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t put = ::write(fd_, bytes.data() + at, bytes.size() - at);
      Check(put > 0, "the input is written to the file in memory");
      at += static_cast<std::size_t>(put);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < kControlBytes) return 0;
  const Controls controls = ReadControls(data);
  const std::string content(reinterpret_cast<const char*>(data) + kControlBytes,
                            size - kControlBytes);

  const std::array<unsigned char, 256> table = dist::CodeTable(controls.gaps);
  for (int b = 0; b < 256; ++b) {
    Check(table[b] == ModelCode(static_cast<unsigned char>(b), controls.gaps),
          "the code of every byte", [&] {
            return "byte " + std::to_string(b) + " with the gaps [" +
                   EscapeBytes(controls.gaps) + "]";
          });
  }

  std::string stored;
  switch (controls.storage) {
    case Storage::kPlain:
      stored = content;
      break;
    case Storage::kGzip:
      stored = Gzip(content);
      break;
    case Storage::kGzipCut:
      stored = Gzip(content);
      stored.resize(stored.size() - std::min(controls.cut, stored.size()));
      break;
    case Storage::kTwoMembers:
      stored = Gzip(std::string_view(content).substr(0, content.size() / 2)) +
               Gzip(std::string_view(content).substr(content.size() / 2));
      break;
  }
  const MemoryFile file(stored);
  dist::Alignment alignment;
  const std::optional<std::string> failure = dist::ReadAlignment(
      file.path(), {controls.gaps, controls.keep_codes}, alignment);
  const auto outcome = [&] {
    return "content [" + EscapeBytes(content) + "]\nmessage [" +
           EscapeBytes(failure.value_or("accepted")) + "]";
  };

  // The same input read on several threads in small windows, so that
  // records are cut at window ends, gives the same alignment or message.
  dist::InputRules shared_rules{controls.gaps, controls.keep_codes};
  shared_rules.threads = 2 + static_cast<unsigned>(size % 3);
  shared_rules.window_bytes = 1 + size % 61;
  dist::Alignment shared;
  const std::optional<std::string> shared_failure =
      dist::ReadAlignment(file.path(), shared_rules, shared);
  Check(shared_failure == failure, "the same message on several threads", [&] {
    return outcome() + "\non " + std::to_string(shared_rules.threads) +
           " threads [" + EscapeBytes(shared_failure.value_or("accepted")) +
           "]";
  });
  if (!failure) {
    bool same = shared.names == alignment.names &&
                shared.length == alignment.length &&
                shared.codes == alignment.codes &&
                shared.from_save_file == alignment.from_save_file &&
                shared.planes.size() == alignment.planes.size() &&
                shared.planes.blocks() == alignment.planes.blocks();
    const std::size_t words = alignment.planes.blocks() * dist::kBlockWords;
    for (std::size_t s = 0; same && s < alignment.planes.size(); ++s) {
      same = std::equal(alignment.planes.Sequence(s),
                        alignment.planes.Sequence(s) + words,
                        shared.planes.Sequence(s));
    }
    Check(same, "the same alignment on several threads", outcome);
  }

  // zlib reads content that begins as gzip data does as such.
  const bool own_gzip = content.size() >= 2 &&
                        static_cast<unsigned char>(content[0]) == 0x1F &&
                        static_cast<unsigned char>(content[1]) == 0x8B;
  if (controls.storage == Storage::kGzipCut) {
    const bool save_file =
        !content.empty() && (static_cast<unsigned char>(content[0]) == 0xFD ||
                             static_cast<unsigned char>(content[0]) == 0xFE);
    Check(failure.has_value() || save_file,
          "a gzip stream cut short is refused", outcome);
  } else if (controls.storage != Storage::kPlain || !own_gzip) {
    const Expected expected = Model(content, controls.gaps, file.path());
    Check(failure == expected.failure, "accepted, or refused with the message",
          [&] {
            return outcome() + "\nexpected [" +
                   EscapeBytes(expected.failure.value_or("accepted")) + "]";
          });
    if (!failure) {
      Check(alignment.names == expected.names, "the names", outcome);
      Check(alignment.from_save_file == expected.from_save_file,
            "a save file is known as one", outcome);
      Check(alignment.length == expected.sequences[0].size(), "the length",
            outcome);
      Check(alignment.codes.empty() == !controls.keep_codes,
            "the codes are kept when asked for", outcome);
      CheckPlanes(alignment, &expected.sequences);
    }
    return 0;
  }
  if (failure) {
    Check(!failure->empty(), "a refusal says why");
  } else {
    Check(alignment.size() >= 1 && alignment.length >= 1,
          "an accepted alignment holds a position", outcome);
    CheckPlanes(alignment, nullptr);
  }
  return 0;
}
