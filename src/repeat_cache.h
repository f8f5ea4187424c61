// Results remembered within one call of the engine, keyed by input string.
//
// R keeps one copy of each distinct string, so a repeated input is the same
// CHARSXP, and its result, once made, can be stored again without another
// kernel pass or string look-up. Keys are held by the input vector and
// values by the result, so nothing here needs protection from R's garbage
// collector; a cache lives for one call.
//
// A table look-up costs a cache miss per element on unique data, so the
// table starts switched off. A sampling detector follows a few keys and
// switches the table on once they repeat often enough; while it is on, a
// window with few hits switches it off again and the detector takes over.
// Windows run over the whole vector, because repeats may start late or be
// far apart. Memory is bounded whatever the length of the vector.
//
// Needs R's headers, which the engine includes through Rcpp.h.

#ifndef SEQTURN_REPEAT_CACHE_H
#define SEQTURN_REPEAT_CACHE_H

#include <cstdint>
#include <memory>

namespace {

// The tuning, chosen on the benchmark's workloads; bench/README.md gives
// the measurements behind it. The detector follows the keys whose hash has
// its top bits 0, about one in 16. A vector that repeats a few dozen
// strings may hold none of those, so every 16th other element is also
// looked up, in a small set of "recent" slots that they share.
namespace cache_tuning {
const R_xlen_t min_elements = 64;        // shorter vectors never repay the set-up
const int followed_hash_bits = 4;        // a key is followed when these top bits are 0
const unsigned others_sampled = 16;      // one in this many other elements...
const int recent_slots = 64;             // ...is looked up in these slots
const int detector_window = 64;          // look-ups per verdict of the detector
const int switch_on_share = 8;           // on at 1 hit in this many look-ups or more
const int table_window = 4096;           // look-ups per verdict of the table
const int switch_off_share = 16;         // off below 1 hit in this many look-ups
const int max_probes = 8;
const R_xlen_t elements_per_followed_slot = 8;
const int detector_bits_min = 6, detector_bits_max = 13;
const R_xlen_t table_slots_per_element = 2;
const int table_bits_min = 6, table_bits_max = 18;
}  // namespace cache_tuning

// Fibonacci hashing: the top bits of the product are well mixed even though
// the low bits of an aligned pointer are not.
inline uint64_t key_hash(SEXP key) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
}

// The ceiling of log2(want), clamped to [lo, hi]: the bits of the smallest
// table of at least want slots, within the bounds.
inline int ceil_log2_clamped(R_xlen_t want, int lo, int hi) {
  int bits = lo;
  while (bits < hi && (R_xlen_t(1) << bits) < want) ++bits;
  return bits;
}

// Follows a sample of the keys, chosen by hash so that a key is always or
// never followed, plus every so often one of the others, and tells when a
// window of its look-ups has seen enough repeats.
class sampling_detector {
 public:
  explicit sampling_detector(R_xlen_t n) {
    using namespace cache_tuning;
    if (n < min_elements) return;
    bits_ = ceil_log2_clamped(n / elements_per_followed_slot, detector_bits_min,
                              detector_bits_max);
    slots_.reset(new SEXP[recent_slots + (size_t(1) << bits_)]());
  }

  // True when key closes a window in which repeats were common.
  bool repeats_common(SEXP key) {
    using namespace cache_tuning;
    if (!slots_) return false;
    const uint64_t h = key_hash(key);
    SEXP* slot;
    if ((h >> (64 - followed_hash_bits)) == 0) {
      const uint64_t mask = (uint64_t(1) << bits_) - 1;
      slot = &slots_[recent_slots + ((h >> (64 - followed_hash_bits - bits_)) & mask)];
    } else if (++others_ % others_sampled == 0) {
      // Bits 52 to 57 of the hash: high, well mixed bits, apart from the
      // top four, which choose the followed keys.
      slot = &slots_[(h >> 52) & (recent_slots - 1)];
    } else {
      return false;
    }
    if (*slot == key) ++hits_;
    *slot = key;
    if (++lookups_ < detector_window) return false;
    const bool common = hits_ * switch_on_share >= lookups_;
    hits_ = lookups_ = 0;
    return common;
  }

 private:
  std::unique_ptr<SEXP[]> slots_;  // recent slots first, then the followed keys
  int bits_ = 0;
  int hits_ = 0;
  int lookups_ = 0;
  unsigned others_ = 0;
};

// Results by key, with linear probing over a few slots. When all of them
// are taken the home slot is given up, which keeps the table bounded.
class result_table {
 public:
  struct entry {
    SEXP key;
    SEXP value;
  };

  bool allocated() const { return slots_ != nullptr; }

  void allocate(R_xlen_t n) {
    using namespace cache_tuning;
    bits_ = ceil_log2_clamped(table_slots_per_element * n, table_bits_min, table_bits_max);
    slots_.reset(new entry[size_t(1) << bits_]());
  }

  // The entry that holds key, or the one a result for key should go to.
  entry& slot_for(SEXP key) {
    const uint64_t mask = (uint64_t(1) << bits_) - 1;
    const uint64_t home = key_hash(key) >> (64 - bits_);
    uint64_t at = home;
    for (int k = 0; k < cache_tuning::max_probes; ++k, at = (at + 1) & mask) {
      if (slots_[at].key == key || slots_[at].key == nullptr) return slots_[at];
    }
    return slots_[home];
  }

 private:
  std::unique_ptr<entry[]> slots_;
  int bits_ = 0;
};

class repeat_cache {
 public:
  // n = 0 for a vector whose strings must never be taken as keys.
  explicit repeat_cache(R_xlen_t n) : n_(n), detector_(n) {}

  // The result for key: the one remembered, or make()'s, which is then
  // remembered while the table is on.
  template <typename Make>
  SEXP find_or_make(SEXP key, Make make) {
    if (!table_on_) {
      SEXP made = make();
      if (detector_.repeats_common(key)) switch_on();
      return made;
    }
    result_table::entry& slot = table_.slot_for(key);
    const bool hit = slot.key == key;
    count_for_table(hit);
    if (hit) return slot.value;
    slot.value = make();
    slot.key = key;
    return slot.value;
  }

 private:
  void switch_on() {
    if (!table_.allocated()) table_.allocate(n_);
    table_on_ = true;
  }

  // Too few hits to pay for the misses: back to the detector.
  void count_for_table(bool hit) {
    using namespace cache_tuning;
    if (hit) ++hits_;
    if (++lookups_ < table_window) return;
    if (hits_ * switch_off_share < lookups_) table_on_ = false;
    hits_ = lookups_ = 0;
  }

  R_xlen_t n_;
  sampling_detector detector_;
  result_table table_;
  bool table_on_ = false;
  int hits_ = 0;
  int lookups_ = 0;
};

}  // namespace

#endif  // SEQTURN_REPEAT_CACHE_H
