// Reverse complement of nucleotide sequences held in an R character vector.
//
// Every byte goes through one 256-entry table; only the IUPAC letters differ
// from the identity, and all of them lie in 0x40-0x7F. The per-string
// kernels (turn_kernels.h) apply it with vector instructions where the CPU
// has them and with a scalar loop elsewhere.

#include <Rcpp.h>

#include <csetjmp>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "repeat_cache.h"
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

// Roughly how many bytes of work go between two interrupt checks; every
// element counts a small fixed amount, and a string made a larger one.
const R_xlen_t interrupt_budget = R_xlen_t(1) << 22;
const R_xlen_t per_element_work = 8;
const R_xlen_t per_string_work = 56;

// One call's work. R may stop it with an error of its own (its memory
// limit, say) while the result or a string is made; that long jump skips
// every frame between the allocation and the unwind protection, so the
// part that runs under it holds nothing with a destructor. The buffers live
// here, in the frame that resumes the jump as a C++ exception.
//
// R code can run in the middle of the call: a handler for an interrupt, at
// the interrupt check or when a collection ends, may call seq_turn() again
// in the other mode. So the call works from its own copy of the tables.
struct turn_call {
  SEXP in;
  R_xlen_t n;
  turn_fn turn;
  kernel_tables tables;
  byte_buffer buffer;
  repeat_cache cache;
  std::exception_ptr error;
  R_xlen_t string_bytes = 0;  // of the strings the call made
  bool holds_room = false;    // whether the spare room for R's seed was there

  turn_call(SEXP in_, R_xlen_t n_, turn_fn turn_)
      // The cache relies on the input holding its strings; an ALTREP vector
      // may make a new string each time an element is asked for, and a freed
      // one could come back at the same address as a different string.
      : in(in_), n(n_), turn(turn_), tables(kernel_state), cache(ALTREP(in_) ? 0 : n_) {}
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
        call.string_bytes += len;
        unsigned char* buf = call.buffer.reserve(len);
        call.turn(call.tables, reinterpret_cast<const unsigned char*>(R_CHAR(s)), buf, len);
        // The length is known and the table never maps a byte to NUL, so
        // this is the string Rf_mkChar() would make, without another scan.
        return Rf_mkCharLenCE(reinterpret_cast<const char*>(buf), len, CE_NATIVE);
      }));
    }
    if (work >= interrupt_budget) {
      work = 0;
      // R's own check: an interrupt (or a time limit) is then an R jump
      // like the memory error, and a handler that resumes lets the loop go on.
      R_CheckUserInterrupt();
    }
  }
}

// Continuation tokens for R_UnwindProtect(). Making one costs two R
// allocations, and a call on one short string is over in two or three
// microseconds, so tokens are kept and reused. A token that carried a jump
// is given up, since it holds the jump's value (which can reach the
// caller's frames and its input). R does not protect the token a call runs
// under, so each running call has one of its own: calls nest when R code
// run during a call calls seq_turn() again.
const int max_spare_tokens = 8;
SEXP spare_tokens[max_spare_tokens];
int spare_count = 0;

// Kept for a later call; past the limit, released. Calls nested in an
// interrupt handler give theirs back before the call they interrupted.
void keep_token(SEXP token) {
  if (spare_count < max_spare_tokens) {
    spare_tokens[spare_count++] = token;
  } else {
    R_ReleaseObject(token);
  }
}

void make_spare_token(void*) {
  SEXP token = PROTECT(R_MakeUnwindCont());
  R_PreserveObject(token);
  UNPROTECT(1);
  keep_token(token);
}

SEXP take_token() {
  // The spares made when the library is loaded serve the first call, so
  // only a call nested deeper than any before gets here. R_ToplevelExec()
  // keeps an R error or an interrupt in the allocation from jumping past
  // the C++ frames of the call; either ends the call with this error.
  if (spare_count == 0 && !R_ToplevelExec(make_spare_token, nullptr)) {
    throw std::runtime_error("the call could not start: R ran out of memory or was interrupted");
  }
  return spare_tokens[--spare_count];
}

// The token has returned its call's value; it is cleared, so that it holds
// no result, and kept.
void give_back_token(SEXP token) {
  SETCAR(token, R_NilValue);
  keep_token(token);
}

// The generated wrapper saves R's random-number seed on its way out, in a
// new vector, once the result is in Rcpp's hands or while an exception is
// on its way up. If R cannot give that vector, its error leaves the wrapper
// there: the result stays held for good, or the exception stays in flight.
// So a spare vector as long as the seed is kept, and a call lets it go
// before it leaves with an error, or with a result of 64 KB or more; the
// collection that the seed's allocation starts then finds that room. The
// next call makes a new spare. Every call letting it go would make room
// for the smallest results too, at a cost of a seventh of a call on one
// short string (bench/README.md).
const R_xlen_t room_for_seed_from = R_xlen_t(1) << 16;
// Mersenne-Twister's seed, the longest of R's own generators: 625 words and
// the kind.
const R_xlen_t seed_length = 626;
SEXP seed_room;  // a preserved list that holds the spare, or nothing

void make_seed_room() { SET_VECTOR_ELT(seed_room, 0, Rf_allocVector(INTSXP, seed_length)); }
void let_go_of_seed_room() { SET_VECTOR_ELT(seed_room, 0, R_NilValue); }

// Runs under R's unwind protection, called from C: a C++ exception (a
// failed new[]) must not leave through R's frames, so it is kept and thrown
// again once the protection has returned.
SEXP turn_protected(void* data) {
  turn_call& call = *static_cast<turn_call*>(data);
  if (VECTOR_ELT(seed_room, 0) == R_NilValue) make_seed_room();
  call.holds_room = true;
  // Made here, where a failure is caught like any other, so that the next
  // call, or one nested in this one, finds a token without allocating.
  if (spare_count == 0) make_spare_token(nullptr);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, call.n));
  try {
    turn_elements(call, out);
  } catch (...) {
    call.error = std::current_exception();
  }
  if (call.error || call.n * R_xlen_t(sizeof(SEXP)) + call.string_bytes >= room_for_seed_from) {
    let_go_of_seed_room();
  }
  // Given back here: handing the result to Rcpp allocates, and an R error
  // there jumps past the frame that owns them.
  call.buffer = byte_buffer();
  call.cache = repeat_cache(0);
  UNPROTECT(1);
  return out;
}

void jump_back_on_error(void* data, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
}

// turn_protected() under R's unwind protection. An R error that stops it returns
// here through jump_back_on_error() and goes on as Rcpp's long-jump
// exception, which destroys every C++ object of the call on its way to the
// generated wrapper; the wrapper then resumes R's jump.
//
// When R could not give even the seed's room, no exit of the wrapper can
// save the seed, and R's error there must not meet an exception in flight
// or a result held: the call drops its own error and returns nothing, and
// the wrapper's save of the seed fails with R's memory error in its place.
//
// From the jump on, the token is held by R's protection stack alone, which
// any R jump resets: the wrapper's save of the seed can still fail.
SEXP turn_under_protection(turn_call& call) {
  SEXP token = PROTECT(take_token());
  std::jmp_buf back;
  if (setjmp(back)) {
    if (!call.holds_room) {
      UNPROTECT(1);
      give_back_token(token);
      return R_NilValue;
    }
    let_go_of_seed_room();
    R_ReleaseObject(token);
    throw Rcpp::LongjumpException(token);
  }
  SEXP out = R_UnwindProtect(turn_protected, &call, jump_back_on_error, &back, token);
  UNPROTECT(1);
  give_back_token(token);
  return out;
}

}  // namespace

// At load time, where an R error or an interrupt simply fails the load, the
// spares for a first call and one call nested in it.
// [[Rcpp::init]]
void seqturn_init(DllInfo* dll) {
  (void)dll;
  seed_room = Rf_allocVector(VECSXP, 1);
  R_PreserveObject(seed_room);
  make_seed_room();
  for (int k = 0; k < 2; ++k) make_spare_token(nullptr);
}

// `type` is taken by const reference so that the generated wrapper converts it
// before `seqs`, whose conversion waits for the call, on every compiler.
// [[Rcpp::export]]
SEXP seq_turn_impl(Rcpp::CharacterVector seqs, const std::string& type) {
  static std::string last_type;
  static const turn_fn turn = pick_kernel().turn;

  // The table is rebuilt whenever the text changes, even between two texts
  // that both mean DNA; only the exact text "RNA" selects RNA mode. The text
  // is copied first: if the copy fails, table and text still agree.
  if (!table_ready || last_type != type) {
    last_type = type;
    init_table(type == "RNA");
  }

  // R_xlen_t, not int, so long vectors are processed whole.
  turn_call call(seqs, seqs.size(), turn);
  SEXP out = turn_under_protection(call);
  if (call.error) std::rethrow_exception(call.error);
  return out;
}
