#include "distances/input/sequence_translation.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>

#include "common/fasta_rules.h"
#include "distances/kernel/site_planes.h"
#include "store/base_codes.h"
#include "store/processor.h"

namespace peltrix::dist {
namespace {

// Each block goes first by the usual codes: when it holds only T, C, A, G
// (either case) and the gap '-', those are its codes, and every one of them
// is a sequence character. Any other block goes through the table of
// codes, whose 0 marks a byte that is not one, once a first look (wide
// lookups, or the bytes that are no printable character) finds none that
// cannot be, such as the LF that ends a line.

// The wide lookups hold a bit for each high half of a byte up to 7.
constexpr bool NoHighSequenceCharacter() {
  for (int b = 128; b < 256; ++b) {
    if (tools::IsSequenceCharacter(static_cast<unsigned char>(b))) return false;
  }
  return true;
}
static_assert(NoHighSequenceCharacter());

#if defined(__SSE2__)
// The codes of the 16 bytes at `text`, into `out`, when all of them are
// sequence characters; false otherwise (with `out` written).
// The gaps among the `count` codes at `out`, into `gaps`.
void CountGaps(const char* text, const unsigned char* out, std::size_t count,
               ByteCounts& gaps) {
  for (std::size_t k = 0; k < count; ++k) {
    if (out[k] == store::Gap) ++gaps[static_cast<unsigned char>(text[k])];
  }
}

bool Translate16(const ByteRules& rules, const char* text, unsigned char* out,
                 ByteCounts& gaps) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  if (rules.usual_codes) {
    const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i t = _mm_cmpeq_epi8(folded, _mm_set1_epi8('t'));
    const __m128i c = _mm_cmpeq_epi8(folded, _mm_set1_epi8('c'));
    const __m128i a = _mm_cmpeq_epi8(folded, _mm_set1_epi8('a'));
    const __m128i g = _mm_cmpeq_epi8(folded, _mm_set1_epi8('g'));
    const __m128i gap =
        _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')),
                      _mm_set1_epi8(rules.dash_is_gap ? -1 : 0));
    const __m128i known =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(t, c), _mm_or_si128(a, g)), gap);
    if (_mm_movemask_epi8(known) == 0xFFFF) {
      const __m128i codes = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(t, _mm_set1_epi8(store::T)),
                       _mm_and_si128(c, _mm_set1_epi8(store::C))),
          _mm_or_si128(_mm_or_si128(_mm_and_si128(a, _mm_set1_epi8(store::A)),
                                    _mm_and_si128(g, _mm_set1_epi8(store::G))),
                       _mm_and_si128(gap, _mm_set1_epi8(store::Gap))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), codes);
      gaps['-'] += static_cast<unsigned>(
          __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(gap))));
      return true;
    }
  }
  const __m128i printable =
      _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(127)),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                       _mm_cmpgt_epi8(v, _mm_set1_epi8(' ')));
  if (_mm_movemask_epi8(printable) != 0xFFFF) return false;
  unsigned char least = 0xFF;
  for (int k = 0; k < 16; ++k) {
    const unsigned char code = rules.codes[static_cast<unsigned char>(text[k])];
    out[k] = code;
    least = std::min(least, code);
  }
  if (least == 0) return false;
  CountGaps(text, out, 16, gaps);
  return true;
}
#endif

#if defined(__x86_64__)
// The codes of the bytes at `text`, into `out`, 32 at a time, as long as
// they are sequence characters and 32 of the `size` are left: gives the
// count translated, up to the first byte that is no sequence character
// when one stops it (the LF at the end of a line, most often).
[[gnu::target("avx2")]] std::size_t TranslateRunAvx2(const ByteRules& rules,
                                                     const char* text,
                                                     std::size_t size,
                                                     unsigned char* out,
                                                     ByteCounts& gaps) {
  const __m256i gap_mask = _mm256_set1_epi8(rules.dash_is_gap ? -1 : 0);
  const __m256i by_low = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(rules.by_low.data())));
  const __m256i by_high = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(rules.by_high.data())));
  const __m256i low_half = _mm256_set1_epi8(0x0F);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + i));
    // The bytes with the usual codes, and those codes.
    std::uint32_t known_bits = 0;
    std::uint32_t gap_bits = 0;
    __m256i codes = _mm256_setzero_si256();
    if (rules.usual_codes) {
      const __m256i folded = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
      const __m256i t = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('t'));
      const __m256i c = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('c'));
      const __m256i a = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('a'));
      const __m256i g = _mm256_cmpeq_epi8(folded, _mm256_set1_epi8('g'));
      const __m256i gap = _mm256_and_si256(
          _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-')), gap_mask);
      const __m256i known = _mm256_or_si256(
          _mm256_or_si256(_mm256_or_si256(t, c), _mm256_or_si256(a, g)), gap);
      codes = _mm256_or_si256(
          _mm256_or_si256(_mm256_and_si256(t, _mm256_set1_epi8(store::T)),
                          _mm256_and_si256(c, _mm256_set1_epi8(store::C))),
          _mm256_or_si256(
              _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi8(store::A)),
                              _mm256_and_si256(g, _mm256_set1_epi8(store::G))),
              _mm256_and_si256(gap, _mm256_set1_epi8(store::Gap))));
      known_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(known));
      gap_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(gap));
      if (known_bits == ~std::uint32_t{0}) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), codes);
        gaps['-'] += static_cast<unsigned>(__builtin_popcount(gap_bits));
        continue;
      }
    }
    const __m256i low =
        _mm256_shuffle_epi8(by_low, _mm256_and_si256(v, low_half));
    const __m256i high = _mm256_shuffle_epi8(
        by_high, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_half));
    const auto refused =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(
            _mm256_and_si256(low, high), _mm256_setzero_si256())));
    // The sequence characters in front of the first byte refused.
    const int taken = refused == 0 ? 32 : __builtin_ctz(refused);
    const std::uint32_t taken_bits =
        taken == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << taken) - 1;
    if ((known_bits & taken_bits) == taken_bits) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), codes);
      gaps['-'] +=
          static_cast<unsigned>(__builtin_popcount(gap_bits & taken_bits));
    } else {
      for (int k = 0; k < taken; ++k)
        out[i + k] = rules.codes[static_cast<unsigned char>(text[i + k])];
      CountGaps(text + i, out + i, static_cast<std::size_t>(taken), gaps);
    }
    if (taken < 32) return i + static_cast<std::size_t>(taken);
  }
  return i;
}
#endif

}  // namespace

ByteRules::ByteRules(const std::array<unsigned char, 256>& table) {
  for (int b = 0; b < 256; ++b) {
    if (!tools::IsSequenceCharacter(static_cast<unsigned char>(b))) continue;
    codes[b] = table[b];
    by_low[b & 15] |= static_cast<unsigned char>(1u << (b >> 4));
  }
  for (int high = 0; high < 8; ++high)
    by_high[high] = static_cast<unsigned char>(1u << high);
  usual_codes = table['T'] == store::T && table['t'] == store::T &&
                table['C'] == store::C && table['c'] == store::C &&
                table['A'] == store::A && table['a'] == store::A &&
                table['G'] == store::G && table['g'] == store::G;
  dash_is_gap = table['-'] == store::Gap;
}

std::size_t TranslateBlocks(const ByteRules& rules, const char* text,
                            std::size_t size, unsigned char* out,
                            ByteCounts& gaps) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (store::ThisProcessor().avx2) {
    i = TranslateRunAvx2(rules, text, size, out, gaps);
    if (i + 32 <= size) return i;  // at a byte that is no sequence character
  }
#endif
#if defined(__SSE2__)
  // What is left of a line goes 16 bytes at a time; a piece holding
  // anything but sequence characters goes byte by byte.
  while (i + 16 <= size && Translate16(rules, text + i, out + i, gaps)) i += 16;
#endif
  return i;
}

}  // namespace peltrix::dist
