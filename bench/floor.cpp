// The least any reverse complement can cost in R: read each element's bytes,
// write them into a buffer and make a new R string from it. One byte is
// changed so that R's string cache cannot hand back the input string.
#include <Rcpp.h>

#include <cstring>
#include <memory>

// [[Rcpp::export]]
Rcpp::CharacterVector floor_copy(Rcpp::CharacterVector seqs) {
  const R_xlen_t n = seqs.size();
  Rcpp::CharacterVector result(n);
  // Grown only, never initialised: every byte used is copied in first.
  std::unique_ptr<char[]> buf;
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
      buf.reset(new char[capacity]);
    }
    std::memcpy(buf.get(), CHAR(s), len);
    buf[len / 2] = buf[len / 2] == 'x' ? 'y' : 'x';
    SET_STRING_ELT(result, i, Rf_mkCharLenCE(buf.get(), len, CE_NATIVE));
  }
  return result;
}
