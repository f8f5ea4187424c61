// Reverse complement of nucleotide sequences held in an R character vector.
//
// Every byte goes through one 256-entry table; only the IUPAC letters differ
// from the identity, and all of them lie in 0x40-0x7F. The per-string
// kernels (turn_kernels.h) apply it with vector instructions where the CPU
// has them and with a scalar loop elsewhere.

#include <Rcpp.h>

#include <memory>
#include <string>

#include "turn_kernels.h"

namespace {

unsigned char complement_table[256];
bool table_ready = false;

kernel_tables kernel_state;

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

  derive_kernel_tables(kernel_state, complement_table);
  table_ready = true;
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
  static const turn_fn turn = pick_kernel().turn;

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
        turn(kernel_state, reinterpret_cast<const unsigned char*>(R_CHAR(s)), buf, len);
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
