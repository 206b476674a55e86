/*
 * Builds the table that gives every byte its base code, then picks the reader that suits the
 * input. A plain regular file is tried first, then bgzip blocks, and whatever is left goes through
 * the gzip stream. The first two probes use positioned reads, so a descriptor they turn down still
 * stands at its starting offset for the next one. Save files are told from text by their first
 * decompressed byte.
 */
#include "distances/input/alignment_input.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/problem.h"
#include "distances/input/bgzf_source.h"
#include "distances/input/fasta_windows.h"
#include "distances/input/gzip_source.h"
#include "distances/input/phylip_input.h"
#include "distances/input/save_file_input.h"
#include "distances/input/sequence_translation.h"
#include "distances/input/text_sources.h"
#include "distances/input/thread_team.h"
#include "savefile/save_file_format.h"
#include "store/base_codes.h"
#include "text/console_answers.h"

namespace peltrix::dist {
namespace {

// True for a regular file whose bytes from `start` on are neither gzip
// data nor a save file: they are read in parts on many threads. `size`:
// how many they are.
bool IsPlainText(int fd, off_t start, std::uint64_t& size) {
  struct stat status {};
  // A negative start comes from a failed seek, as on a pipe, which cannot be read in parts.
  if (start < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
    return false;
  unsigned char first[2];
  const ssize_t got = ::pread(fd, first, sizeof first, start);
  if (got < 0) return false;
  if (got == 2 && first[0] == 0x1F && first[1] == 0x8B) return false;
  // With 100 bytes in the file and a start of 40, 60 are left; a start at or past the end leaves
  // 0.
  size = status.st_size > start
             ? static_cast<std::uint64_t>(status.st_size - start)
             : 0;
  // An empty file counts as plain text, so the text readers deal with it.
  return got == 0 || !savefile::IsSignature(first[0]);
}

}  // namespace

std::array<unsigned char, 256> CodeTable(std::string_view gap_characters) {
  std::array<unsigned char, 256> table{};
  const unsigned char first =
      gap_characters.empty()
          ? 0
          : text::FoldUpper(static_cast<unsigned char>(gap_characters[0]));
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    table[b] = store::CodeOf(byte, first);
    for (const char g : gap_characters) {
      // CodeOf takes one gap character, so each further one needs its own pass. With "-?", the
      // byte '?' is first coded Other against '-', then turned into Gap here.
      if (store::CodeOf(byte, text::FoldUpper(static_cast<unsigned char>(g))) ==
          store::Gap)
        table[b] = store::Gap;
    }
  }
  return table;
}

std::array<unsigned char, 256> MissingCodeTable(bool rna) {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const store::BaseCode code =
        store::CodeOf(static_cast<unsigned char>(b), 0);
    // Bases keep their codes; whatever CodeOf calls Other becomes missing.
    table[b] = code == store::Other ? store::Gap : code;
  }
  // Has to follow the loop, which has just coded both bytes as the gap.
  if (rna) table['U'] = table['u'] = store::T;
  return table;
}

std::array<unsigned char, 256> CodeTableFor(const InputRules& rules) {
  if (rules.gap_characters.empty()) return MissingCodeTable(rules.rna);
  std::array<unsigned char, 256> table = CodeTable(rules.gap_characters);
  // Set last, so U stays T even when it is also listed as a gap character.
  if (rules.rna) table['U'] = table['u'] = store::T;
  return table;
}

tools::Failure ReadAlignment(const std::string& path, const InputRules& rules,
                             Alignment& alignment) {
  const std::string shown = path == "-" ? "standard input" : path;
  // The duplicate can be closed without closing the process's own standard input.
  const int fd = path == "-" ? ::dup(STDIN_FILENO)
                             : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + shown + ": " + std::strerror(errno);
  const std::array<unsigned char, 256> code = CodeTableFor(rules);
  const ByteRules byte_rules(code);
  ThreadTeam team(rules.threads);
  // Standard input is read from where it stands.
  const off_t start = path == "-" ? ::lseek(fd, 0, SEEK_CUR) : 0;
  std::uint64_t size = 0;
  // On a pipe lseek gives -1, which this test and BgzfSource::Open both refuse, so the input falls
  // through to the stream below.
  if (IsPlainText(fd, start, size)) {
    FileSource source(fd, static_cast<std::uint64_t>(start), size, shown);
    if (ReadTextStart(source).phylip)
      return ReadPhylip(source, shown, byte_rules, rules.keep_codes, alignment);
    alignment = Alignment{};
    FastaWindowReader reader(shown, byte_rules, rules, team, alignment);
    return reader.Read(source);
  }
  // Blocks of bgzip are decompressed on every thread; a save file in them
  // is read as any compressed one.
  BgzfSource blocks;
  // Open takes over the descriptor only when it returns true; otherwise it is still free for
  // GzipSource.
  if (blocks.Open(fd, start, shown)) {
    // A negative value means no data or a block that failed to read; the FASTA reader then meets
    // the same condition itself.
    const int first = blocks.First();
    if (first < 0 ||
        !savefile::IsSignature(static_cast<unsigned char>(first))) {
      alignment = Alignment{};
      FastaWindowReader reader(shown, byte_rules, rules, team, alignment);
      return reader.Read(blocks);
    }
    blocks.Release();
  }
  GzipSource input;
  if (auto failure = input.Open(fd, shown)) return failure;
  const int first = input.Peek();
  // A negative Peek is either the end or a failure. Only the failure returns here; an empty input
  // goes on to the text readers.
  if (first < 0 && input.Broken()) return input.Failure();
  if (first >= 0 && savefile::IsSignature(static_cast<unsigned char>(first)))
    return ReadSaveFile(input, code, rules.keep_codes, alignment);
  StreamSource stream(input);
  const TextStart text_start = ReadTextStart(stream);
  // Telling PHYLIP from FASTA consumes the start of a stream that cannot be rewound, so that start
  // is handed on along with the stream.
  ReplaySource source(stream, text_start);
  if (text_start.phylip)
    return ReadPhylip(source, shown, byte_rules, rules.keep_codes, alignment);
  alignment = Alignment{};
  FastaWindowReader reader(shown, byte_rules, rules, team, alignment);
  return reader.Read(source);
}

}  // namespace peltrix::dist
