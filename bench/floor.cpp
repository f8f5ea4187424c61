// The least a reverse complement that makes every output string afresh costs
// in R: read each element's bytes, write them in reverse order into a buffer
// and make an R string from it. Only the complement itself is left out.
//
// After the reversal the middle byte goes through a permutation of the byte
// values 1..255 with no fixed point: A -> C -> G -> T -> A, the same for
// a c g t, and one cycle through all other values in increasing order. Both
// steps are bijections on strings of a given length (the middle position
// depends on the length only), so the floor makes exactly as many distinct
// strings as its input holds, as a reverse complement does. The permuted
// middle byte keeps palindromes from coming back as themselves, so no output
// equals its input and R's string cache never hands the input back; no
// output holds a NUL.
//
// Both steps keep outputs spread over R's string hash as a reverse
// complement's are: the hash crowds strings over a few letters into long
// chains, so an output with a foreign letter skips them (a floor doing that
// looked 1.8x cheaper on the 8-mer table), and outputs that differ from their
// input in one place only meet the inputs' own chains (1.4x dearer on the
// repeat's k-mers).
#include <Rcpp.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct middle_permutation {
  unsigned char next[256];

  middle_permutation() {
    const char* cycles[] = {"ACGT", "acgt"};
    bool in_cycle[256] = {false};
    for (const char* c : cycles) {
      for (int i = 0; i < 4; ++i) {
        const unsigned char b = static_cast<unsigned char>(c[i]);
        next[b] = static_cast<unsigned char>(c[(i + 1) % 4]);
        in_cycle[b] = true;
      }
    }
    int first = 0, last = 0;
    for (int b = 1; b < 256; ++b) {
      if (in_cycle[b]) continue;
      if (first == 0) first = b; else next[last] = static_cast<unsigned char>(b);
      last = b;
    }
    next[last] = static_cast<unsigned char>(first);
    next[0] = 0;  // never used: R strings hold no NUL
  }
};

const middle_permutation permutation;

// Eight bytes a step, so that the reversal costs about what a copy does.
void reverse_bytes(const unsigned char* in, unsigned char* out, int len) {
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    std::memcpy(&word, in + i, 8);
    word = __builtin_bswap64(word);
    std::memcpy(out + len - i - 8, &word, 8);
  }
  for (; i < len; ++i) out[len - 1 - i] = in[i];
}

}  // namespace

// [[Rcpp::export]]
Rcpp::CharacterVector floor_copy(Rcpp::CharacterVector seqs) {
  const R_xlen_t n = seqs.size();
  Rcpp::CharacterVector result(n);
  // Grown only, never initialised: every byte used is written first.
  std::unique_ptr<unsigned char[]> buf;
  size_t capacity = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP s = STRING_ELT(seqs, i);
    if (s == NA_STRING) {
      SET_STRING_ELT(result, i, NA_STRING);
      continue;
    }
    const int len = LENGTH(s);
    if (len == 0) continue;
    if (static_cast<size_t>(len) > capacity) {
      capacity = len;
      buf.reset(new unsigned char[capacity]);
    }
    reverse_bytes(reinterpret_cast<const unsigned char*>(CHAR(s)), buf.get(), len);
    buf[len / 2] = permutation.next[buf[len / 2]];
    SET_STRING_ELT(result, i,
                   Rf_mkCharLenCE(reinterpret_cast<const char*>(buf.get()), len, CE_NATIVE));
  }
  return result;
}
