// Reverse complement of nucleotide sequences held in an R character vector.
//
// Every byte goes through one 256-entry table; only the IUPAC letters differ
// from the identity, and all of them lie in 0x40-0x7F. On x86 CPUs with
// SSSE3 or AVX2 the same table is applied 16 or 32 bytes at a time with
// shuffle lookups, chosen at run time; everything else uses the scalar loop.

#include <Rcpp.h>

#include <memory>
#include <string>

#if !defined(SEQTURN_SCALAR_ONLY) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define SEQTURN_X86_SIMD 1
#include <immintrin.h>
#endif

namespace {

unsigned char complement_table[256];
bool table_ready = false;

#ifdef SEQTURN_X86_SIMD
// For each high nibble 4-7, the XOR that turns byte (nibble << 4 | low) into
// its complement, indexed by the low nibble and repeated for both 128-bit
// lanes. Derived from complement_table, so the scalar and vector paths
// cannot disagree.
alignas(32) unsigned char vector_delta[4][32];

void init_vector_tables() {
  for (int row = 0; row < 4; ++row) {
    for (int lo = 0; lo < 16; ++lo) {
      const int b = 0x40 + row * 16 + lo;
      const unsigned char delta = static_cast<unsigned char>(complement_table[b] ^ b);
      vector_delta[row][lo] = delta;
      vector_delta[row][lo + 16] = delta;
    }
  }
}
#endif

void init_table(bool rna) {
  for (int b = 0; b < 256; ++b) complement_table[b] = static_cast<unsigned char>(b);

  static const char pairs[][2] = {
      {'A', 'T'}, {'T', 'A'}, {'U', 'A'}, {'G', 'C'}, {'C', 'G'}, {'R', 'Y'},
      {'Y', 'R'}, {'S', 'S'}, {'W', 'W'}, {'K', 'M'}, {'M', 'K'}, {'B', 'V'},
      {'V', 'B'}, {'D', 'H'}, {'H', 'D'}, {'N', 'N'}};
  for (const auto& p : pairs) {
    const unsigned char from = static_cast<unsigned char>(p[0]);
    unsigned char to = static_cast<unsigned char>(p[1]);
    if (from == 'A' && rna) to = 'U';
    complement_table[from] = to;
    // ASCII lower case is upper case with bit 0x20 set.
    complement_table[from | 0x20] = static_cast<unsigned char>(to | 0x20);
  }

#ifdef SEQTURN_X86_SIMD
  init_vector_tables();
#endif
  table_ready = true;
}

// Writes the reverse complement of in[0, len) to out[0, len).
typedef void (*turn_fn)(const unsigned char* in, unsigned char* out, int len);

void turn_scalar(const unsigned char* in, unsigned char* out, int len) {
  for (int j = 0; j < len; ++j) out[j] = complement_table[in[len - 1 - j]];
}

#ifdef SEQTURN_X86_SIMD

// pshufb looks a byte's low nibble up in a row (and yields 0 for bytes from
// 0x80); the compare with the high nibble keeps only the row that applies.
#define SEQTURN_ROW(bits, width, row)                                             \
  _mm##width##_and_si##bits(                                                      \
      _mm##width##_cmpeq_epi8(high, _mm##width##_set1_epi8(0x40 + 16 * (row))),   \
      _mm##width##_shuffle_epi8(                                                  \
          _mm##width##_load_si##bits(reinterpret_cast<const __m##bits##i*>(vector_delta[row])), v))

__attribute__((target("ssse3"))) inline __m128i complement_16(__m128i v) {
  const __m128i high = _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xF0)));
  const __m128i delta = _mm_or_si128(_mm_or_si128(SEQTURN_ROW(128, , 0), SEQTURN_ROW(128, , 1)),
                                     _mm_or_si128(SEQTURN_ROW(128, , 2), SEQTURN_ROW(128, , 3)));
  return _mm_xor_si128(v, delta);
}

__attribute__((target("ssse3"))) inline void turn_block_16(const unsigned char* in,
                                                           unsigned char* out) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), complement_16(_mm_shuffle_epi8(v, reverse)));
}

// Strings of 16 to 31 bytes: two blocks that may overlap, since out is a
// separate buffer and both blocks write the same values where they meet.
__attribute__((target("ssse3"))) inline void turn_short(const unsigned char* in,
                                                        unsigned char* out, int len) {
  turn_block_16(in + len - 16, out);
  turn_block_16(in, out + len - 16);
}

__attribute__((target("ssse3"))) void turn_ssse3(const unsigned char* in, unsigned char* out,
                                                 int len) {
  if (len < 16) return turn_scalar(in, out, len);
  int j = 0;
  for (; j + 16 <= len; j += 16) turn_block_16(in + len - j - 16, out + j);
  if (j < len) turn_block_16(in, out + len - 16);
}

__attribute__((target("avx2"))) inline void turn_block_32(const unsigned char* in,
                                                          unsigned char* out) {
  const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                           15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
  // Reverse within each 128-bit lane, then swap the lanes.
  v = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), 0x4E);
  const __m256i high = _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xF0)));
  const __m256i delta =
      _mm256_or_si256(_mm256_or_si256(SEQTURN_ROW(256, 256, 0), SEQTURN_ROW(256, 256, 1)),
                      _mm256_or_si256(SEQTURN_ROW(256, 256, 2), SEQTURN_ROW(256, 256, 3)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_xor_si256(v, delta));
}

#undef SEQTURN_ROW

__attribute__((target("avx2"))) void turn_avx2(const unsigned char* in, unsigned char* out,
                                               int len) {
  if (len < 16) return turn_scalar(in, out, len);
  if (len < 32) return turn_short(in, out, len);
  int j = 0;
  for (; j + 32 <= len; j += 32) turn_block_32(in + len - j - 32, out + j);
  // The last partial block overlaps the one before it rather than reading
  // past either end of the input.
  if (j < len) turn_block_32(in, out + len - 32);
}

#endif  // SEQTURN_X86_SIMD

turn_fn pick_kernel() {
#ifdef SEQTURN_X86_SIMD
  __builtin_cpu_init();
#ifndef SEQTURN_NO_AVX2  // lets the SSSE3 kernel be tested on AVX2 machines
  if (__builtin_cpu_supports("avx2")) return turn_avx2;
#endif
  if (__builtin_cpu_supports("ssse3")) return turn_ssse3;
#endif
  return turn_scalar;
}

// Output buffer reused across the elements of one call. It only grows, by
// at least half its size each time, so a call makes a few allocations at
// most; the bytes are never initialised because every one is overwritten.
class byte_buffer {
 public:
  unsigned char* reserve(int len) {
    const size_t need = static_cast<size_t>(len);
    if (need > capacity_) {
      size_t grown = capacity_ + capacity_ / 2;
      if (grown < need) grown = need;
      if (grown < 256) grown = 256;
      data_.reset(new unsigned char[grown]);
      capacity_ = grown;
    }
    return data_.get();
  }

 private:
  std::unique_ptr<unsigned char[]> data_;
  size_t capacity_ = 0;
};

// Roughly how many bytes of work go between two interrupt checks; each
// element also counts a fixed amount for the R string it makes.
const R_xlen_t interrupt_budget = R_xlen_t(1) << 22;
const R_xlen_t per_element_work = 64;

}  // namespace

// `type` is taken by const reference so that the generated wrapper converts it
// before `seqs`, whose conversion waits for the call, on every compiler.
// [[Rcpp::export]]
Rcpp::CharacterVector seq_turn_impl(Rcpp::CharacterVector seqs, const std::string& type) {
  static std::string last_type;
  static const turn_fn turn = pick_kernel();

  // The table is rebuilt whenever the text changes, even between two texts
  // that both mean DNA; only the exact text "RNA" selects RNA mode.
  if (!table_ready || last_type != type) {
    init_table(type == "RNA");
    last_type = type;
  }

  // R_xlen_t, not int, so long vectors are processed whole.
  const R_xlen_t n = seqs.size();
  Rcpp::CharacterVector result(n);
  SEXP in = seqs;
  SEXP out = result;
  byte_buffer buffer;
  R_xlen_t work = 0;

  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP s = STRING_ELT(in, i);
    if (s == NA_STRING) {
      SET_STRING_ELT(out, i, NA_STRING);
      work += per_element_work;
    } else {
      const int len = LENGTH(s);
      if (len > 0) {
        unsigned char* buf = buffer.reserve(len);
        turn(reinterpret_cast<const unsigned char*>(R_CHAR(s)), buf, len);
        // The length is known and the table never maps a byte to NUL, so
        // this is the string Rf_mkChar() would make, without another scan.
        SET_STRING_ELT(out, i, Rf_mkCharLenCE(reinterpret_cast<const char*>(buf), len, CE_NATIVE));
      }
      work += per_element_work + len;
    }
    if (work >= interrupt_budget) {
      work = 0;
      Rcpp::checkUserInterrupt();
    }
  }
  return result;
}
