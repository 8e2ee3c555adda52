#include "escape.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrane {

namespace {

bool ByteNeedsEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == '\\';
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = 0x8080808080808080;

// True when one of the eight bytes of `word` needs an escape: a byte below 0x20 (the borrow test,
// with bytes of 0x80 and more masked out), or one equal to 0x7F or '\\' (a zero after the xor).
bool AnyNeedsEscape(std::uint64_t word) {
  const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kHighs;
  return (below | zeroIn(word ^ (0x7F * kOnes)) | zeroIn(word ^ ('\\' * kOnes))) != 0;
}

// The first position from `at` on whose byte needs an escape, or field.size(). Eight bytes at a
// time: a million rows make hundreds of megabytes of output, nearly all of it plain.
std::size_t NextToEscape(std::string_view field, std::size_t at) {
  for (; at + 8 <= field.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + at, 8);
    if (AnyNeedsEscape(word)) {
      break;
    }
  }
  while (at < field.size() && !ByteNeedsEscape(static_cast<unsigned char>(field[at]))) {
    ++at;
  }
  return at;
}

#if defined(__SSE2__)

// The bytes of a block of sixteen that need an escape, other than TABs, as bits; and its TABs.
struct TBlockBytes {
  unsigned Awkward;
  __m128i Tabs;  // 0xFF where the byte is a TAB
};

TBlockBytes Classify(const char* at) {
  const __m128i highestControl = _mm_set1_epi8(0x1F);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i control =
      _mm_cmpeq_epi8(_mm_max_epu8(bytes, highestControl), highestControl);  // below 0x20
  const __m128i tabs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
  const __m128i awkward = _mm_or_si128(_mm_andnot_si128(tabs, control),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
  return {static_cast<unsigned>(_mm_movemask_epi8(awkward)), tabs};
}

// The sum of the sixteen byte counters of `counts`.
std::size_t SumOfBytes(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
}

unsigned BitsSet(unsigned bits) {
  bits = bits - ((bits >> 1) & 0x5555);
  bits = (bits & 0x3333) + ((bits >> 2) & 0x3333);
  bits = (bits + (bits >> 4)) & 0x0F0F;
  return (bits + (bits >> 8)) & 0x1F;
}

#endif

}  // namespace

bool JoinedFieldsArePlain(std::string_view joined, std::size_t fields) {
  std::size_t tabs = 0;
  std::size_t at = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, the TABs counted in sixteen byte counters: a million rows make
  // hundreds of megabytes of output, nearly all of it plain.
  if (joined.size() >= 16) {
    __m128i counts = _mm_setzero_si128();
    unsigned counted = 0;  // blocks in `counts`, which holds up to 255 a counter
    for (; at + 16 <= joined.size(); at += 16) {
      const TBlockBytes block = Classify(joined.data() + at);
      if (block.Awkward != 0) {
        return false;
      }
      counts = _mm_sub_epi8(counts, block.Tabs);
      if (++counted == 255) {
        tabs += SumOfBytes(counts);
        counts = _mm_setzero_si128();
        counted = 0;
      }
    }
    tabs += SumOfBytes(counts);
    if (at < joined.size()) {
      // The last bytes, in a block that overlaps the one before: only its bytes not yet seen.
      const std::size_t seen = at - (joined.size() - 16);
      const unsigned unseen = 0xFFFFu & ~((1u << seen) - 1);
      const TBlockBytes block = Classify(joined.data() + joined.size() - 16);
      if ((block.Awkward & unseen) != 0) {
        return false;
      }
      tabs += BitsSet(static_cast<unsigned>(_mm_movemask_epi8(block.Tabs)) & unseen);
      at = joined.size();
    }
  }
#endif
  for (; at < joined.size(); ++at) {
    const auto byte = static_cast<unsigned char>(joined[at]);
    if (byte == '\t') {
      ++tabs;
    } else if (ByteNeedsEscape(byte)) {
      return false;
    }
  }
  return tabs + 1 == fields;
}

void AppendEscaped(std::string& out, std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most fields need no escape at all: bytes go out in runs, not one by one.
  std::size_t run = 0;
  for (std::size_t at = NextToEscape(field, 0); at < field.size();
       at = NextToEscape(field, at + 1)) {
    const auto byte = static_cast<unsigned char>(field[at]);
    out.append(field.data() + run, at - run);
    run = at + 1;
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
  }
  out.append(field.data() + run, field.size() - run);
}

}  // namespace veltrane
