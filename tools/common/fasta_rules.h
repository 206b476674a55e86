#ifndef PELTRIX_TOOLS_COMMON_FASTA_RULES_H_
#define PELTRIX_TOOLS_COMMON_FASTA_RULES_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The byte rules of an aligned FASTA text, as every companion command reads
// one, and the messages that name a fault in it. Lines end with LF, or CR
// LF (a CR anywhere else is a control byte); a header line has '>' in
// column 1; the lines of a sequence hold sequence characters, the letters
// that are nucleotide codes and - . ? ~ *, with blanks and tabs passed
// over; a letter that is no nucleotide code (E F I J L O P Q Z, either
// case) marks a protein alignment and is refused. A control byte is refused in
// every line, and a sequence line refuses every byte that is neither a
// sequence character nor a blank. Columns count bytes from 1.
namespace peltrix::tools {

// What a byte is in a FASTA text.
enum class FastaByte : unsigned char {
  kSequence,    // a letter but E F I J L O P Q Z, or one of - . ? ~ *
  kProtein,     // E F I J L O P Q Z in either case: no nucleotide code
  kBlank,       // a blank or a tab
  kLineFeed,    // LF: ends a line
  kReturn,      // CR: part of the line end right before an LF
  kControl,     // every other byte below 32, and 127
  kHeaderMark,  // '>'
  kHigh,        // above 126, as in UTF-8 characters
  kOther,       // any other printable character: digits, '#', '_', ...
};

// The letters that are no nucleotide code, in upper case.
inline constexpr std::string_view kProteinLetters = "EFIJLOPQZ";

constexpr bool IsProteinLetter(unsigned char c) {
  const auto upper = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper >= 'A' && upper <= 'Z' &&
         kProteinLetters.find(upper) != std::string_view::npos;
}

constexpr FastaByte ClassifyFastaByte(unsigned char c) {
  if (c == '\n') return FastaByte::kLineFeed;
  if (c == '\r') return FastaByte::kReturn;
  if (c == ' ' || c == '\t') return FastaByte::kBlank;
  if (c < 32 || c == 127) return FastaByte::kControl;
  if (c > 127) return FastaByte::kHigh;
  if (IsProteinLetter(c)) return FastaByte::kProtein;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
      c == '.' || c == '?' || c == '~' || c == '*')
    return FastaByte::kSequence;
  if (c == '>') return FastaByte::kHeaderMark;
  return FastaByte::kOther;
}

// ClassifyFastaByte of every byte, for the loops that read a text.
inline constexpr std::array<FastaByte, 256> kFastaBytes = [] {
  std::array<FastaByte, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = ClassifyFastaByte(static_cast<unsigned char>(b));
  return table;
}();

constexpr bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// The bytes no line of a text holds: below 32 but the tab, and 127. (LF and
// CR end lines.)
constexpr bool IsControl(unsigned char c) {
  return (c < 32 && c != '\t') || c == 127;
}

constexpr bool IsSequenceCharacter(unsigned char c) {
  return kFastaBytes[c] == FastaByte::kSequence;
}

// `text` without blanks and tabs at either end: a header line's name.
std::string_view TrimBlanks(std::string_view text);

// The UTF-8 byte-order mark, which some editors write at the start of a
// text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// ---- the reasons a FASTA text is refused, without the line they are on

inline constexpr std::string_view kNoHeaderLine =
    "this is not a FASTA file: it holds no header line beginning with '>'";
inline constexpr std::string_view kFirstLineNotHeader =
    "this is not a FASTA file: its first line that is not blank must be a "
    "header beginning with '>'";
inline constexpr std::string_view kBeginsWithByteOrderMark =
    "this is not a FASTA file: it begins with the UTF-8 byte-order mark "
    "0xEF 0xBB 0xBF, not with '>'; save it without the mark";

// "0x0D", as the messages name a byte.
std::string ByteText(unsigned char c);

// The control byte `c` in `column` of any line (a CR that no LF follows
// included).
std::string ControlByteReason(std::size_t column, unsigned char c);

// The byte `c` in `column` of a sequence line, one that is neither a
// sequence character nor a blank: a control byte, a '>', a byte above 126
// or another printable character. (A protein letter has a reason of its
// own, which names the sequence.)
std::string SequenceByteReason(std::size_t column, unsigned char c);

// The protein letter `c` (IsProteinLetter) in `column` of a sequence line
// of sequence `number`, counted from 1, named `name`.
std::string ProteinLetterReason(std::size_t number, std::string_view name,
                                std::size_t column, unsigned char c);

std::string HeaderTooLongReason(std::size_t most_bytes);

// The first fault of a header line of which `line` (its '>' first, without
// its line end) has been read, under a bound of `most_bytes`: a control
// byte or, past the bound, its length; as a reader that takes one byte at a
// time names it.
std::optional<std::string> HeaderLineFault(std::string_view line,
                                           std::size_t most_bytes);

// "sequence 2 (\"name\")", as messages name a sequence, counted from 1.
std::string DescribeSequence(std::size_t number, std::string_view name);

std::string EmptySequenceReason(std::size_t number, std::string_view name);

// Why sequence `number` of `length` positions does not fit an alignment
// whose first sequence has `first_length`.
std::string UnequalLengthReason(std::size_t number, std::string_view name,
                                std::size_t length, std::string_view first_name,
                                std::size_t first_length);

}  // namespace peltrix::tools

#endif  // PELTRIX_TOOLS_COMMON_FASTA_RULES_H_
