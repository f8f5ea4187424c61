// Reverse complement of nucleotide sequences held in an R character vector.
//
// Every byte goes through one 256-entry table; only the IUPAC letters differ
// from the identity, and all of them lie in 0x40-0x7F. The per-string
// kernels (turn_kernels.h) apply it with vector instructions where the CPU
// has them and with a scalar loop elsewhere.

#include <Rcpp.h>

#include <csetjmp>
#include <cstdint>
#include <exception>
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

// Results remembered within one call, keyed by input string. R keeps one
// copy of each distinct string, so a repeated input is the same CHARSXP and
// its result, once made, can be stored again without another kernel pass or
// string look-up. Keys are held by the input vector and values by the
// result, so the table needs no protection; it lives for one call only.
//
// A table costs a cache miss per element on unique data, so it starts off:
// a detector follows one key in 16 (chosen by hash, so a key is always or
// never followed) and switches the table on once 1 in 8 of its look-ups in
// a window hit. Windows run over the whole vector, because repeats may
// start late or be far apart. While on, a window with few hits switches it
// off again. Memory is bounded whatever the length of the vector.
class result_reuse {
 public:
  explicit result_reuse(R_xlen_t n) : n_(n) {
    // Too short to repay the set-up.
    if (n < 64) return;
    detector_bits_ = bits_for(n / 8, 6, 13);
    detector_.reset(new SEXP[recent_slots + (size_t(1) << detector_bits_)]());
  }

  bool active() const { return table_ != nullptr && on_; }

  // Called for every string made while the table is off.
  void observe(SEXP key) {
    if (!detector_) return;
    const uint64_t h = hash(key);
    if ((h >> 60) == 0) {
      const uint64_t mask = (uint64_t(1) << detector_bits_) - 1;
      count(detector_[recent_slots + ((h >> (60 - detector_bits_)) & mask)], key);
    } else if ((++unsampled_ & 15) == 0) {
      // A set of a few dozen strings may have no key that the hash picks,
      // so every 16th other element is looked up in a few slots of its own.
      count(detector_[(h >> 52) & (recent_slots - 1)], key);
    }
  }

  // While active: the remembered result for key, or nullptr. A miss leaves
  // behind the slot that remember() fills, so the probe is not walked twice.
  SEXP find(SEXP key) {
    const uint64_t mask = (uint64_t(1) << table_bits_) - 1;
    const uint64_t home = hash(key) >> (64 - table_bits_);
    // When every probed slot is taken, the home slot is overwritten, which
    // keeps the table bounded.
    slot_for_miss_ = home;
    SEXP found = nullptr;
    uint64_t at = home;
    for (int k = 0; k < max_probes; ++k, at = (at + 1) & mask) {
      if (table_[at].key == key) {
        found = table_[at].value;
        break;
      }
      if (table_[at].key == nullptr) {
        slot_for_miss_ = at;
        break;
      }
    }
    if (found) ++hits_;
    if (++lookups_ == table_window) {
      // Too few hits to pay for the misses: back to the detector.
      if (hits_ * 16 < lookups_) on_ = false;
      hits_ = lookups_ = 0;
    }
    return found;
  }

  // Right after find() missed key.
  void remember(SEXP key, SEXP value) {
    table_[slot_for_miss_].key = key;
    table_[slot_for_miss_].value = value;
  }

 private:
  struct entry {
    SEXP key;
    SEXP value;
  };

  static const int max_probes = 8;
  static const int recent_slots = 64;
  static const int detector_window = 64;
  static const int table_window = 4096;

  void count(SEXP& slot, SEXP key) {
    if (slot == key) ++hits_;
    slot = key;
    if (++lookups_ == detector_window) {
      if (hits_ * 8 >= lookups_) switch_on();
      hits_ = lookups_ = 0;
    }
  }

  // Fibonacci hashing: the top bits of the product are well mixed even
  // though the low bits of an aligned pointer are not.
  static uint64_t hash(SEXP key) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  }

  // log2 of a power of two near want, within [lo, hi].
  static int bits_for(R_xlen_t want, int lo, int hi) {
    int bits = lo;
    while (bits < hi && (R_xlen_t(1) << bits) < want) ++bits;
    return bits;
  }

  void switch_on() {
    if (!table_) {
      // Two slots per element up to 2^18 slots: 4 MB at most.
      table_bits_ = bits_for(2 * n_, 6, 18);
      table_.reset(new entry[size_t(1) << table_bits_]());
    }
    on_ = true;
  }

  R_xlen_t n_;
  std::unique_ptr<SEXP[]> detector_;
  int detector_bits_ = 0;
  std::unique_ptr<entry[]> table_;
  int table_bits_ = 0;
  uint64_t slot_for_miss_ = 0;
  bool on_ = false;
  int hits_ = 0;
  int lookups_ = 0;
  unsigned unsampled_ = 0;
};

// Roughly how many bytes of work go between two interrupt checks; each
// element also counts a fixed amount for the R string it makes, and a
// reused result a smaller one.
const R_xlen_t interrupt_budget = R_xlen_t(1) << 22;
const R_xlen_t per_element_work = 64;
const R_xlen_t per_reuse_work = 8;

// One call's work. R may stop it with an error of its own (its memory
// limit, say) while the result or a string is made; that long jump skips
// every frame between the allocation and the unwind protection, so the
// part that runs under it holds nothing with a destructor. The buffers live
// here, in the frame that resumes the jump as a C++ exception.
struct turn_call {
  SEXP in;
  R_xlen_t n;
  turn_fn turn;
  byte_buffer buffer;
  result_reuse reuse;
  std::exception_ptr error;

  turn_call(SEXP in_, R_xlen_t n_, turn_fn turn_)
      // Reuse relies on the input holding its strings; an ALTREP vector may
      // make a new string each time an element is asked for, and a freed one
      // could come back at the same address as a different string.
      : in(in_), n(n_), turn(turn_), reuse(ALTREP(in_) ? 0 : n_) {}
};

void turn_elements(turn_call& call, SEXP out) {
  byte_buffer& buffer = call.buffer;
  result_reuse& reuse = call.reuse;
  R_xlen_t work = 0;
  for (R_xlen_t i = 0; i < call.n; ++i) {
    SEXP s = STRING_ELT(call.in, i);
    if (s == NA_STRING) {
      SET_STRING_ELT(out, i, NA_STRING);
      work += per_element_work;
    } else {
      const int len = LENGTH(s);
      SEXP done = nullptr;
      const bool reusing = len > 0 && reuse.active();
      if (reusing) done = reuse.find(s);
      if (done) {
        SET_STRING_ELT(out, i, done);
        work += per_reuse_work;
      } else {
        if (len > 0) {
          unsigned char* buf = buffer.reserve(len);
          call.turn(kernel_state, reinterpret_cast<const unsigned char*>(R_CHAR(s)), buf, len);
          // The length is known and the table never maps a byte to NUL, so
          // this is the string Rf_mkChar() would make, without another scan.
          SEXP made = Rf_mkCharLenCE(reinterpret_cast<const char*>(buf), len, CE_NATIVE);
          SET_STRING_ELT(out, i, made);
          if (reusing) {
            reuse.remember(s, made);
          } else {
            reuse.observe(s);
          }
        }
        work += per_element_work + len;
      }
    }
    if (work >= interrupt_budget) {
      work = 0;
      Rcpp::checkUserInterrupt();
    }
  }
}

// Runs under R's unwind protection, called from C: a C++ exception (an
// interrupt, a failed new[]) must not leave through R's frames, so it is
// kept and thrown again once the protection has returned.
SEXP turn_protected(void* data) {
  turn_call& call = *static_cast<turn_call*>(data);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, call.n));
  try {
    turn_elements(call, out);
  } catch (...) {
    call.error = std::current_exception();
  }
  UNPROTECT(1);
  return out;
}

// Rcpp's unwindProtect() makes a new continuation token, two R allocations,
// on every call, which is a tenth of a call on one short string. One token,
// made once and kept, serves every call: it only carries a jump until the
// wrapper resumes it, and is cleared after each call so that it holds no
// result.
SEXP unwind_token() {
  static SEXP token = nullptr;
  if (!token) {
    token = R_MakeUnwindCont();
    R_PreserveObject(token);
  }
  return token;
}

void jump_back_on_error(void* data, Rboolean jump) {
  if (jump) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
}

// fun(data) under R's unwind protection. An R error that stops it returns
// here through jump_back_on_error() and goes on as Rcpp's long-jump
// exception, which destroys every C++ object of the call on its way to the
// generated wrapper; the wrapper then resumes R's jump.
SEXP unwind_protect(SEXP (*fun)(void*), void* data) {
  SEXP token = unwind_token();
  SETCAR(token, R_NilValue);
  std::jmp_buf back;
  if (setjmp(back)) {
    // Balances the release made when the wrapper resumes the jump.
    R_PreserveObject(token);
    throw Rcpp::LongjumpException(token);
  }
  SEXP out = R_UnwindProtect(fun, data, jump_back_on_error, &back, token);
  SETCAR(token, R_NilValue);
  return out;
}

}  // namespace

// `type` is taken by const reference so that the generated wrapper converts it
// before `seqs`, whose conversion waits for the call, on every compiler.
// [[Rcpp::export]]
Rcpp::CharacterVector seq_turn_impl(Rcpp::CharacterVector seqs, const std::string& type) {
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
  Rcpp::Shield<SEXP> out(unwind_protect(turn_protected, &call));
  if (call.error) std::rethrow_exception(call.error);
  return Rcpp::CharacterVector(out);
}
