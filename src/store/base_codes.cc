/*
 * Replaces sequence characters in place by their base codes, without regard to letter case. CodeOf
 * holds the rule, and the block loops must give the same result for each byte. A span goes through
 * 32-byte blocks where the processor has AVX2, then 16-byte blocks under SSE2, then a table for
 * what is left. The codes overwrite the characters, so a second pass over the same bytes would
 * take codes for characters.
 */
#include "store/base_codes.h"

#include <algorithm>
#include <cstddef>

#include "store/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace peltrix::store {

BaseCode CodeOf(unsigned char byte, unsigned char gap) {
  // Folding comes before the gap test, so a lower-case letter given as `gap` matches nothing: with
  // 'x', the byte 'x' becomes 'X' and yields Other.
  if (byte >= 'a' && byte <= 'z') byte = static_cast<unsigned char>(byte - 32);
  switch (byte) {
    case 'T':
      return T;
    case 'C':
      return C;
    case 'A':
      return A;
    case 'G':
      return G;
    default:
      return byte == gap ? Gap : Other;
  }
}

BaseCodeTable::BaseCodeTable(unsigned char gap) : gap_(gap) {
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    codes_[byte] = CodeOf(static_cast<unsigned char>(byte), gap);
  }
}

void TranslateBases(std::span<unsigned char> bases,
                    const BaseCodeTable& table) {
  for (unsigned char& byte : bases) byte = table[byte];
}

namespace {

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define PELTRIX_BASE_CODES_AVX2 1

// The target attribute allows AVX2 instructions in this function alone, so it may run only after
// the processor check in TranslateBases.
__attribute__((target("avx2"))) inline __m256i WideSplat(int byte) {
  return _mm256_set1_epi8(static_cast<char>(byte));
}

// The blocks of TranslateBases 32 bytes at a time, for processors with
// AVX2; gives how many bytes it translated.
__attribute__((target("avx2"))) std::size_t TranslateWideBlocks(
    std::span<unsigned char> bases, unsigned char gap) {
  const __m256i letters_from_a = WideSplat('a');
  const __m256i last_letter = WideSplat(25);
  const __m256i case_bit = WideSplat(32);
  const __m256i gap_byte = WideSplat(gap);
  const __m256i gap_code = WideSplat(Gap);
  const __m256i other_code = WideSplat(Other);
  const unsigned char base_letters[] = {'T', 'C', 'A', 'G'};
  const BaseCode base_codes[] = {T, C, A, G};
  std::size_t done = 0;
  for (; bases.size() - done >= 32; done += 32) {
    auto* const at = reinterpret_cast<__m256i*>(bases.data() + done);
    const __m256i bytes = _mm256_loadu_si256(at);
    const __m256i from_a = _mm256_sub_epi8(bytes, letters_from_a);
    // An unsigned range test made of min and equality: 'c' - 'a' is 2, which min with 25 leaves
    // unchanged, so the mask is set; 'A' - 'a' wraps to 224, min gives 25, and the mask stays
    // clear.
    const __m256i lower =
        _mm256_cmpeq_epi8(_mm256_min_epu8(from_a, last_letter), from_a);
    const __m256i folded =
        _mm256_sub_epi8(bytes, _mm256_and_si256(lower, case_bit));
    const __m256i is_gap = _mm256_cmpeq_epi8(folded, gap_byte);
    __m256i codes = _mm256_or_si256(_mm256_and_si256(is_gap, gap_code),
                                    _mm256_andnot_si256(is_gap, other_code));
    // The bases are laid over the gap result, so a gap character that is itself T, C, A or G still
    // gets the base's code, as in the switch of CodeOf.
    for (int k = 0; k < 4; ++k) {
      const __m256i is_base =
          _mm256_cmpeq_epi8(folded, WideSplat(base_letters[k]));
      codes =
          _mm256_or_si256(_mm256_and_si256(is_base, WideSplat(base_codes[k])),
                          _mm256_andnot_si256(is_base, codes));
    }
    _mm256_storeu_si256(at, codes);
  }
  // A multiple of 32: for 100 bytes it is 96, and the caller must translate the last 4.
  return done;
}

#endif

}  // namespace

void TranslateBases(std::span<unsigned char> bases, unsigned char gap) {
  std::size_t done = 0;
#if defined(PELTRIX_BASE_CODES_AVX2)
  if (ThisProcessor().avx2) done = TranslateWideBlocks(bases, gap);
#endif
  // Without AVX2 `done` is still 0 and the narrow version takes the whole span.
  TranslateBasesNarrow(bases.subspan(done), gap);
}

void TranslateBasesNarrow(std::span<unsigned char> bases, unsigned char gap) {
  std::size_t done = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, by the rule of CodeOf: fold a to z, then the
  // gap character over Other, then T, C, A and G over that.
  const auto splat = [](int byte) {
    return _mm_set1_epi8(static_cast<char>(byte));
  };
  const __m128i letters_from_a = splat('a');
  const __m128i last_letter = splat(25);
  const __m128i case_bit = splat(32);
  const __m128i gap_byte = splat(gap);
  const __m128i gap_code = splat(Gap);
  const __m128i other_code = splat(Other);
  const unsigned char base_letters[] = {'T', 'C', 'A', 'G'};
  const BaseCode base_codes[] = {T, C, A, G};
  for (; bases.size() - done >= 16; done += 16) {
    auto* const at = reinterpret_cast<__m128i*>(bases.data() + done);
    const __m128i bytes = _mm_loadu_si128(at);
    const __m128i from_a = _mm_sub_epi8(bytes, letters_from_a);
    const __m128i lower =
        _mm_cmpeq_epi8(_mm_min_epu8(from_a, last_letter), from_a);
    const __m128i folded = _mm_sub_epi8(bytes, _mm_and_si128(lower, case_bit));
    const __m128i is_gap = _mm_cmpeq_epi8(folded, gap_byte);
    __m128i codes = _mm_or_si128(_mm_and_si128(is_gap, gap_code),
                                 _mm_andnot_si128(is_gap, other_code));
    for (int k = 0; k < 4; ++k) {
      const __m128i is_base = _mm_cmpeq_epi8(folded, splat(base_letters[k]));
      codes = _mm_or_si128(_mm_and_si128(is_base, splat(base_codes[k])),
                           _mm_andnot_si128(is_base, codes));
    }
    _mm_storeu_si128(at, codes);
  }
#endif
  if (done == bases.size()) return;
  // The rest through the table; the program translates every sequence with
  // the same gap character, so the table of the last one is kept.
  static BaseCodeTable table(gap);
  // The static table is built with the gap of the first call to get here, so a different gap needs
  // a rebuild before the lookup.
  if (table.gap() != gap) table = BaseCodeTable(gap);
  TranslateBases(bases.subspan(done), table);
}

void TranslateBases(SequenceRecord& record, unsigned char gap) {
  // A negative Length is raised to 0 before it becomes unsigned; otherwise -1 would turn into a
  // huge size and the whole array would be translated. Bytes of `Bases` beyond Length keep their
  // characters.
  const std::size_t length = std::min<std::size_t>(
      std::max<int>(record.Length, 0), record.Bases.size());
  TranslateBases(std::span<unsigned char>(record.Bases.data(), length), gap);
}

}  // namespace peltrix::store
