// Reverse complement of the strings of an R character vector. Every byte
// goes through one 256-entry table, which differs from the identity only at
// the IUPAC letters, all in 0x40-0x7F; the kernels of turn_kernels.h apply
// it.

#include <Rcpp.h>
#include <algorithm>
#include <csetjmp>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "repeat_cache.h"
#include "turn_kernels.h"

namespace {

kernel_tables kernel_state;

void init_table(bool rna) {
  unsigned char complement[256];
  for (int b = 0; b < 256; ++b) complement[b] = static_cast<unsigned char>(b);
  static const char pairs[][2] = {
      {'A', 'T'}, {'T', 'A'}, {'U', 'A'}, {'G', 'C'}, {'C', 'G'}, {'R', 'Y'},
      {'Y', 'R'}, {'S', 'S'}, {'W', 'W'}, {'K', 'M'}, {'M', 'K'}, {'B', 'V'},
      {'V', 'B'}, {'D', 'H'}, {'H', 'D'}, {'N', 'N'}};
  for (const auto& p : pairs) {
    const unsigned char from = static_cast<unsigned char>(p[0]);
    const unsigned char to = static_cast<unsigned char>(from == 'A' && rna ? 'U' : p[1]);
    complement[from] = to;
    // ASCII lower case is upper case with bit 0x20 set.
    complement[from | 0x20] = static_cast<unsigned char>(to | 0x20);
  }
  derive_kernel_tables(kernel_state, complement);
}

// Output buffer reused across the elements of one call. It grows by at
// least half each time, so a call makes a few allocations at most, and is
// left uninitialised because every byte is overwritten.
class byte_buffer {
 public:
  unsigned char* reserve(int len) {
    if (size_t(len) > capacity_) {
      const size_t grown = std::max({size_t(len), capacity_ + capacity_ / 2, size_t(256)});
      data_.reset(new unsigned char[grown]);
      capacity_ = grown;
    }
    return data_.get();
  }
 private:
  std::unique_ptr<unsigned char[]> data_;
  size_t capacity_ = 0;
};

// Roughly how many bytes of work go between two interrupt checks: each
// element counts a little, and each string made counts its length more.
const R_xlen_t interrupt_budget = R_xlen_t(1) << 22;
const R_xlen_t per_element_work = 8;
const R_xlen_t per_string_work = 56;

// One call's work. An R error jumps past every frame up to the unwind
// protection, so what has a destructor lives here, where the jump becomes a
// C++ exception. An interrupt handler may call seq_turn() in the other mode,
// so the call keeps its own copy of the tables.
struct turn_call {
  SEXP in;
  R_xlen_t n;
  turn_fn turn;
  kernel_tables tables;
  byte_buffer buffer;
  repeat_cache cache;
  std::exception_ptr error;
  R_xlen_t bytes_made = 0;       // in the strings the call made
  bool seed_room_ready = false;  // the spare for R's seed is allocated (below)

  turn_call(SEXP in_, turn_fn turn_)
      // An ALTREP vector may make a new string at each read, and a freed one's
      // address may come back as another's: such strings cannot be keys.
      : in(in_), n(XLENGTH(in_)), turn(turn_), tables(kernel_state),
        cache(ALTREP(in_) ? 0 : n) {}

  R_xlen_t result_bytes() const { return n * R_xlen_t(sizeof(SEXP)) + bytes_made; }
};

void turn_elements(turn_call& call, SEXP out) {
  R_xlen_t work = 0;
  for (R_xlen_t i = 0; i < call.n; ++i) {
    SEXP s = STRING_ELT(call.in, i);
    work += per_element_work;
    if (s == NA_STRING) {
      SET_STRING_ELT(out, i, NA_STRING);
    } else if (const int len = LENGTH(s)) {
      // An empty string stays as the element the result starts with.
      SET_STRING_ELT(out, i, call.cache.find_or_make(s, [&] {
        work += per_string_work + len;
        call.bytes_made += len;
        unsigned char* buf = call.buffer.reserve(len);
        call.turn(call.tables, reinterpret_cast<const unsigned char*>(R_CHAR(s)), buf, len);
        // No byte maps to NUL, so this is the string Rf_mkChar() would make, less a scan.
        return Rf_mkCharLenCE(reinterpret_cast<const char*>(buf), len, CE_NATIVE);
      }));
    }
    if (work >= interrupt_budget) {
      work = 0;
      // An interrupt or a time limit is then an R jump like a memory error.
      R_CheckUserInterrupt();
    }
  }
}

// Continuation tokens for R_UnwindProtect(), reused: making one costs much of
// a call on one short string. Each running call has its own (calls nest when
// an interrupt handler calls seq_turn()). A token that carries a jump on to
// the caller goes with it.
const int max_spare_tokens = 8;
SEXP spare_tokens[max_spare_tokens];
int spare_count = 0;

void keep_token(SEXP token) {
  SETCAR(token, R_NilValue);  // no result held by a kept token
  if (spare_count < max_spare_tokens) spare_tokens[spare_count++] = token;
  else R_ReleaseObject(token);
}

void make_spare_token(void*) {
  SEXP token = PROTECT(R_MakeUnwindCont());
  R_PreserveObject(token);
  UNPROTECT(1);
  keep_token(token);
}

SEXP take_token() {
  // Only a call nested deeper than any before gets here. R_ToplevelExec()
  // keeps an R error or an interrupt from jumping past the C++ frames.
  if (spare_count == 0 && !R_ToplevelExec(make_spare_token, nullptr))
    throw std::runtime_error("the call could not start: R ran out of memory or was interrupted");
  return spare_tokens[--spare_count];
}

// As it returns, the generated wrapper saves R's random-number seed into a
// new integer vector. If R cannot allocate it, R's memory error jumps out of
// the wrapper while Rcpp still holds the result (or a C++ exception is in
// flight), and that memory is never released. So a spare vector the size of
// the seed is kept in `seed_room`, and a call frees it just before it
// returns, leaving R room for the save. Only a call that fails, or whose
// result is 64 KB or more, frees it: doing so on every call would slow small
// calls down (bench/README.md gives the cost).
const R_xlen_t room_for_seed_from = R_xlen_t(1) << 16;
const R_xlen_t seed_length = 626;  // Mersenne-Twister's, R's longest: 625 words and the kind
SEXP seed_room;  // a preserved list whose one element is the spare, or NULL

void make_seed_room() { SET_VECTOR_ELT(seed_room, 0, Rf_allocVector(INTSXP, seed_length)); }

// Runs under R's unwind protection, called from C: a C++ exception (a
// failed new[]) is kept and thrown again after it.
SEXP turn_protected(void* data) {
  turn_call& call = *static_cast<turn_call*>(data);
  if (VECTOR_ELT(seed_room, 0) == R_NilValue) make_seed_room();
  call.seed_room_ready = true;
  // A token made here, where a failure is caught, is ready for the next or a nested call.
  if (spare_count == 0) make_spare_token(nullptr);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, call.n));
  try {
    turn_elements(call, out);
  } catch (...) {
    call.error = std::current_exception();
  }
  if (call.error || call.result_bytes() >= room_for_seed_from)
    SET_VECTOR_ELT(seed_room, 0, R_NilValue);
  // Freed once the strings are made; seq_turn_impl() returning would free them too.
  call.buffer = byte_buffer();
  call.cache = repeat_cache(0);
  UNPROTECT(1);
  return out;
}

void jump_back_on_error(void* data, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
}

// turn_protected() runs under R_UnwindProtect(). When R jumps out of it (an
// error, an interrupt, a time limit), jump_back_on_error() brings control
// back to the setjmp() below, and the jump goes on as Rcpp's long-jump
// exception: on its way up to the wrapper, which resumes R's jump, it
// destroys the call's C++ objects. The token travels with the jump, so it
// is released here and R's protection stack alone holds it.
//
// One jump cannot be handled so: one that came before the seed's spare was
// allocated, when R could not even give that. The call then keeps its token
// and returns NULL; the wrapper's save of the seed then fails with R's
// memory error, or, if it succeeds, seq_turn() reports the lack of memory.
SEXP turn_under_protection(turn_call& call) {
  SEXP token = PROTECT(take_token());
  std::jmp_buf back;
  if (setjmp(back)) {
    if (!call.seed_room_ready) {
      UNPROTECT(1);
      keep_token(token);
      return R_NilValue;
    }
    SET_VECTOR_ELT(seed_room, 0, R_NilValue);
    R_ReleaseObject(token);
    throw Rcpp::LongjumpException(token);
  }
  SEXP out = R_UnwindProtect(turn_protected, &call, jump_back_on_error, &back, token);
  UNPROTECT(1);
  keep_token(token);
  return out;
}

}  // namespace

// At load time, where an R error or an interrupt just fails the load: the
// DNA table, the seed's room, and tokens for a first call and one nested in it.
// [[Rcpp::init]]
void seqturn_init(DllInfo* dll) {
  (void)dll;
  init_table(false);
  R_PreserveObject(seed_room = Rf_allocVector(VECSXP, 1));
  make_seed_room();
  for (int k = 0; k < 2; ++k) make_spare_token(nullptr);
}

// Converting a `seqs` that is not a character vector calls as.character(),
// which can run the user's methods; a refused `type` must stop the call
// before any of that. The generated wrapper converts `type` where it
// declares it, and `seqs` is converted here.
// [[Rcpp::export]]
SEXP seq_turn_impl(SEXP seqs, const std::string& type) {
  static std::string last_type = "DNA";  // the mode of the table made at load
  static const turn_fn turn = pick_kernel().turn;

  // Exactly "RNA" selects RNA, any other text DNA (seq_turn() passes only "DNA" or
  // "RNA"). The table is rebuilt only when the text differs from the last call's. The
  // text is copied before the rebuild: if the copy runs out of memory and throws, the
  // table is not rebuilt and still matches last_type.
  if (last_type != type) {
    last_type = type;
    init_table(type == "RNA");
  }
  Rcpp::CharacterVector in(seqs);
  turn_call call(in, turn);
  SEXP out = turn_under_protection(call);
  if (call.error) std::rethrow_exception(call.error);
  return out;
}
