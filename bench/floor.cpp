// The least any reverse complement can cost in R: read each element's bytes,
// write them into a buffer and make a new R string from it. One byte is
// changed so that R's string cache cannot hand back the input string.
#include <Rcpp.h>

#include <cstring>
#include <vector>

// [[Rcpp::export]]
Rcpp::CharacterVector floor_copy(Rcpp::CharacterVector seqs) {
  const R_xlen_t n = seqs.size();
  Rcpp::CharacterVector result(n);
  std::vector<char> buf;
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP s = STRING_ELT(seqs, i);
    if (s == NA_STRING) {
      SET_STRING_ELT(result, i, NA_STRING);
      continue;
    }
    const int len = LENGTH(s);
    if (len == 0) continue;
    if (static_cast<size_t>(len) > buf.size()) buf.resize(len);
    std::memcpy(buf.data(), CHAR(s), len);
    buf[len / 2] = buf[len / 2] == 'x' ? 'y' : 'x';
    SET_STRING_ELT(result, i, Rf_mkCharLenCE(buf.data(), len, CE_NATIVE));
  }
  return result;
}
