// Kernels that write the reverse complement of one byte string.
//
// Plain C++ with no R headers, so that a standalone harness can compile the
// very kernels the package uses for any target. Every kernel applies one
// 256-entry complement table; the vector kernels rely on that table being
// the identity outside 0x40-0x7F, where all the IUPAC letters lie, and read
// their own layout of that 64-byte slice, rebuilt by derive_kernel_tables()
// whenever the table changes.
//
// x86: an SSSE3 kernel with per-function target attributes, chosen at run
// time. AArch64: a NEON kernel, always compiled in because NEON is part of
// the architecture. Everything else: the scalar loop. One 128-bit kernel per
// architecture; bench/README.md says why there is no wider one.

#ifndef SEQTURN_TURN_KERNELS_H
#define SEQTURN_TURN_KERNELS_H

#if !defined(SEQTURN_SCALAR_ONLY) && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define SEQTURN_X86_SIMD 1
#include <immintrin.h>
#endif

#if !defined(SEQTURN_SCALAR_ONLY) && defined(__aarch64__)
#define SEQTURN_NEON 1
#include <arm_neon.h>
#endif

namespace {

// Held by value, so that a copy is a complete, independent set of tables.
struct kernel_tables {
  unsigned char complement[256];
#ifdef SEQTURN_X86_SIMD
  // For each high nibble 4-7, the XOR that turns byte (nibble << 4 | low)
  // into its complement, indexed by the low nibble.
  alignas(16) unsigned char delta[4][16];
#endif
#ifdef SEQTURN_NEON
  unsigned char upper[64];  // the complements of 0x40-0x7F, in order
#endif
};

inline void derive_kernel_tables(kernel_tables& t, const unsigned char* complement) {
  for (int b = 0; b < 256; ++b) t.complement[b] = complement[b];
#ifdef SEQTURN_X86_SIMD
  for (int row = 0; row < 4; ++row) {
    for (int lo = 0; lo < 16; ++lo) {
      const int b = 0x40 + row * 16 + lo;
      t.delta[row][lo] = static_cast<unsigned char>(complement[b] ^ b);
    }
  }
#endif
#ifdef SEQTURN_NEON
  for (int k = 0; k < 64; ++k) t.upper[k] = complement[0x40 + k];
#endif
}

// Writes the reverse complement of in[0, len) to out[0, len); the two must
// not overlap. No kernel reads or writes outside those ranges.
typedef void (*turn_fn)(const kernel_tables& t, const unsigned char* in, unsigned char* out,
                        int len);

inline void turn_scalar(const kernel_tables& t, const unsigned char* in, unsigned char* out,
                        int len) {
  const unsigned char* table = t.complement;
  for (int j = 0; j < len; ++j) out[j] = table[in[len - 1 - j]];
}

#ifdef SEQTURN_X86_SIMD

// How each row is picked without a compare per row: with t = byte - 0x40,
// row k holds the bytes where t - 16k lies in 0-15. Adding 0x70 with
// unsigned saturation leaves bit 7 clear exactly there, and pshufb gives 0
// wherever bit 7 is set, so a row adds its delta only to its own 16 bytes.
// Bytes outside 0x40-0x7F are in no row and keep their value.

// The rows and constants of one kernel call, loaded into registers once:
// the output is written through unsigned char*, which may alias anything,
// so the compiler would otherwise reload them for every block.
struct rows_128 {
  __m128i row[4];
  __m128i base;      // 0x40
  __m128i step;      // 0x10
  __m128i saturate;  // 0x70
  __m128i reverse;
};

__attribute__((target("ssse3"))) inline rows_128 load_rows_128(const kernel_tables& t) {
  rows_128 r;
  for (int k = 0; k < 4; ++k) r.row[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.delta[k]));
  r.base = _mm_set1_epi8(0x40);
  r.step = _mm_set1_epi8(0x10);
  r.saturate = _mm_set1_epi8(0x70);
  r.reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return r;
}

__attribute__((target("ssse3"))) inline __m128i row_delta_128(const rows_128& r, __m128i row,
                                                               __m128i t) {
  return _mm_shuffle_epi8(row, _mm_adds_epu8(t, r.saturate));
}

// The rows are written out rather than looped over: GCC at -O2 keeps such
// a loop, and its temporaries then go through the stack on every block.
__attribute__((target("ssse3"))) inline __m128i complement_128(const rows_128& r, __m128i v) {
  const __m128i t0 = _mm_sub_epi8(v, r.base);
  const __m128i t1 = _mm_sub_epi8(t0, r.step);
  const __m128i t2 = _mm_sub_epi8(t1, r.step);
  const __m128i t3 = _mm_sub_epi8(t2, r.step);
  const __m128i delta =
      _mm_or_si128(_mm_or_si128(row_delta_128(r, r.row[0], t0), row_delta_128(r, r.row[1], t1)),
                   _mm_or_si128(row_delta_128(r, r.row[2], t2), row_delta_128(r, r.row[3], t3)));
  return _mm_xor_si128(v, delta);
}

// Turns the 16 bytes ending at in_end into out[0, 16).
__attribute__((target("ssse3"))) inline void turn_block_128(const rows_128& r,
                                                            const unsigned char* in_end,
                                                            unsigned char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in_end - 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   complement_128(r, _mm_shuffle_epi8(v, r.reverse)));
}

// Whole blocks from the front of the output; a partial last block is done
// again as the block that ends the output, overlapping the one before it,
// rather than reading past either string. The overlap writes the same bytes
// twice, which is harmless because out is a separate buffer.
__attribute__((target("ssse3"))) inline void turn_ssse3(const kernel_tables& t,
                                                        const unsigned char* in,
                                                        unsigned char* out, int len) {
  if (len < 16) return turn_scalar(t, in, out, len);
  const rows_128 r = load_rows_128(t);
  // j <= len - 16 rather than j + 16 <= len, which overflows int for
  // lengths near INT_MAX.
  int j = 0;
  for (; j <= len - 16; j += 16) turn_block_128(r, in + len - j, out + j);
  if (j < len) turn_block_128(r, in + 16, out + len - 16);
}

inline bool has_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

#endif  // SEQTURN_X86_SIMD

#ifdef SEQTURN_NEON

inline uint8x16_t reverse_128(uint8x16_t v) {
  const uint8x16_t r = vrev64q_u8(v);  // bytes reversed within each half
  return vextq_u8(r, r, 8);            // then the halves swapped
}

// tbx leaves a byte alone when its index is 64 or more, and byte - 0x40
// wraps to at least 0xC0 below 0x40, so only 0x40-0x7F are looked up.
inline uint8x16_t complement_128(const uint8x16x4_t& upper, uint8x16_t v) {
  return vqtbx4q_u8(v, upper, vsubq_u8(v, vdupq_n_u8(0x40)));
}

inline void turn_block_neon(const uint8x16x4_t& upper, const unsigned char* in_end,
                            unsigned char* out) {
  vst1q_u8(out, complement_128(upper, reverse_128(vld1q_u8(in_end - 16))));
}

inline void turn_neon(const kernel_tables& t, const unsigned char* in, unsigned char* out,
                      int len) {
  if (len < 16) return turn_scalar(t, in, out, len);
  const uint8x16x4_t upper = vld1q_u8_x4(t.upper);
  int j = 0;
  for (; j <= len - 16; j += 16) turn_block_neon(upper, in + len - j, out + j);
  // Overlapping last block, as in the SSSE3 kernel.
  if (j < len) turn_block_neon(upper, in + 16, out + len - 16);
}

#endif  // SEQTURN_NEON

inline bool always() { return true; }

struct kernel_info {
  const char* name;
  turn_fn turn;
  bool (*supported)();
};

// Fastest first; the scalar loop is last and runs everywhere, so the search
// below always ends.
const kernel_info kernels[] = {
#ifdef SEQTURN_X86_SIMD
    {"ssse3", turn_ssse3, has_ssse3},
#endif
#ifdef SEQTURN_NEON
    {"neon", turn_neon, always},
#endif
    {"scalar", turn_scalar, always},
};

inline const kernel_info& pick_kernel() {
  const kernel_info* k = kernels;
  while (!k->supported()) ++k;
  return *k;
}

}  // namespace

#endif  // SEQTURN_TURN_KERNELS_H
