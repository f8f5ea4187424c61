// Checks every kernel this CPU can run against turn_scalar, outside R, so
// that the kernels can be proven on targets R is not built for (Windows
// under Wine, other CPUs under qemu-user).
//
//   kernel-harness [--expect NAME] [--top]
//
// Each kernel meets every table below on every byte value 1-255 at every
// position of every length 0-130, and on long random strings. Inputs sit
// flush against an inaccessible page, once after and once before, so that a
// read outside them faults; outputs sit between guard bytes. With --expect,
// pick_kernel() must choose NAME. With --top, each kernel also turns strings
// of the largest lengths an R string can have, up to 2^31 - 1 bytes, so
// that no index arithmetic near INT_MAX goes unexercised (4 GB of memory).
// The result counts kernel x table combinations, plus the pick and the top
// lengths, and ends with "N passed, N failed".

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "turn_kernels.h"

namespace {

// Pages laid out as guard | data | guard, with both guards inaccessible.
class guarded_region {
 public:
  explicit guarded_region(size_t bytes) {
#ifdef _WIN32
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    data_size_ = (bytes + page_ - 1) / page_ * page_;
    const size_t total = data_size_ + 2 * page_;
#ifdef _WIN32
    base_ = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old;
    if (!base_ || !VirtualProtect(base_, page_, PAGE_NOACCESS, &old) ||
        !VirtualProtect(base_ + page_ + data_size_, page_, PAGE_NOACCESS, &old)) {
      std::fprintf(stderr, "cannot set up guard pages\n");
      std::exit(2);
    }
#else
    void* p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<unsigned char*>(p);
    if (p == MAP_FAILED || mprotect(base_, page_, PROT_NONE) != 0 ||
        mprotect(base_ + page_ + data_size_, page_, PROT_NONE) != 0) {
      std::fprintf(stderr, "cannot set up guard pages\n");
      std::exit(2);
    }
#endif
  }
  ~guarded_region() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, data_size_ + 2 * page_);
#endif
  }
  guarded_region(const guarded_region&) = delete;
  guarded_region& operator=(const guarded_region&) = delete;

  // len bytes that end where the trailing guard page starts.
  unsigned char* flush_end(size_t len) { return base_ + page_ + data_size_ - len; }
  // len bytes that start where the leading guard page ends.
  unsigned char* flush_start() { return base_ + page_; }

 private:
  unsigned char* base_ = nullptr;
  size_t page_ = 0;
  size_t data_size_ = 0;
};

// xorshift64*, so that every platform draws the same strings.
struct rng {
  uint64_t s;
  explicit rng(uint64_t seed) : s(seed ? seed : 1) {}
  uint64_t next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

struct named_table {
  std::string name;
  unsigned char map[256];
};

named_table identity_table() {
  named_table t;
  t.name = "identity";
  for (int b = 0; b < 256; ++b) t.map[b] = static_cast<unsigned char>(b);
  return t;
}

named_table dna_table() {
  named_table t = identity_table();
  t.name = "dna";
  const char* from = "ACGTURYSWKMBVDHN";
  const char* to = "TGCAAYRSWMKVBHDN";
  for (int k = 0; from[k]; ++k) {
    const unsigned char f = static_cast<unsigned char>(from[k]);
    const unsigned char c = static_cast<unsigned char>(to[k]);
    t.map[f] = c;
    t.map[f | 0x20] = static_cast<unsigned char>(c | 0x20);
  }
  return t;
}

// 0x40-0x7F mapped to arbitrary bytes, NUL and bytes from 0x80 included.
named_table random_table(uint64_t seed) {
  named_table t = identity_table();
  t.name = "random-" + std::to_string(seed);
  rng r(seed);
  for (int b = 0x40; b < 0x80; ++b) t.map[b] = static_cast<unsigned char>(r.below(256));
  return t;
}

// A random permutation of 0x40-0x7F, like a complement that stays in range.
named_table permutation_table(uint64_t seed) {
  named_table t = identity_table();
  t.name = "permutation-" + std::to_string(seed);
  rng r(seed);
  for (int b = 0x7F; b > 0x40; --b) {
    const int k = 0x40 + static_cast<int>(r.below(static_cast<unsigned>(b - 0x40 + 1)));
    const unsigned char tmp = t.map[b];
    t.map[b] = t.map[k];
    t.map[k] = tmp;
  }
  return t;
}

const int guard = 64;
const unsigned char guard_byte = 0xA5;

// Runs one kernel on in[0, len) and compares with turn_scalar; the output
// sits at out_offset in a buffer with guard bytes on both sides.
class checker {
 public:
  checker(const kernel_tables& t, turn_fn turn) : t_(t), turn_(turn) {}

  bool check(const unsigned char* in, int len, int out_offset) {
    const size_t n = static_cast<size_t>(len);
    expected_.resize(n);
    turn_scalar(t_, in, expected_.data(), len);
    buffer_.assign(n + 2 * guard + 32, guard_byte);
    unsigned char* out = buffer_.data() + guard + out_offset;
    turn_(t_, in, out, len);
    if (n && std::memcmp(out, expected_.data(), n) != 0) return report(len, "wrong bytes");
    for (size_t k = 0; k < buffer_.size(); ++k) {
      const bool inside = k >= static_cast<size_t>(guard + out_offset) &&
                          k < static_cast<size_t>(guard + out_offset) + n;
      if (!inside && buffer_[k] != guard_byte) return report(len, "wrote a guard byte");
    }
    return true;
  }

  long failures() const { return failures_; }

 private:
  bool report(int len, const char* what) {
    if (++failures_ <= 5) std::printf("    length %d: %s\n", len, what);
    return false;
  }

  const kernel_tables& t_;
  turn_fn turn_;
  std::vector<unsigned char> expected_;
  std::vector<unsigned char> buffer_;
  long failures_ = 0;
};

long check_kernel(const kernel_info& k, const named_table& table, guarded_region& region,
                  long* calls) {
  kernel_tables t;
  derive_kernel_tables(t, table.map);
  checker c(t, k.turn);

  // Across the 255 strings of one length, every byte 1-255 stands at every
  // position; lengths 0-130 cover every way a tail can fall after the
  // 16-byte blocks.
  for (int len = 0; len <= 130; ++len) {
    for (int start = 1; start <= 255; ++start) {
      unsigned char* end_in = region.flush_end(static_cast<size_t>(len));
      unsigned char* start_in = region.flush_start();
      for (int j = 0; j < len; ++j) {
        end_in[j] = start_in[j] = static_cast<unsigned char>((start + j - 1) % 255 + 1);
      }
      c.check(end_in, len, start % 32);
      c.check(start_in, len, (start + 7) % 32);
      *calls += 2;
    }
  }

  rng r(0x5eed);
  std::vector<int> lengths = {1000, 4095, 4096, 4097, 100003};
  for (int i = 0; i < 20; ++i) lengths.push_back(static_cast<int>(131 + r.below(70000)));
  for (int len : lengths) {
    unsigned char* end_in = region.flush_end(static_cast<size_t>(len));
    for (int j = 0; j < len; ++j) end_in[j] = static_cast<unsigned char>(r.below(256));
    c.check(end_in, len, static_cast<int>(r.below(32)));
    unsigned char* start_in = region.flush_start();
    std::memmove(start_in, end_in, static_cast<size_t>(len));
    c.check(start_in, len, static_cast<int>(r.below(32)));
    *calls += 2;
  }
  return c.failures();
}

// The lengths nearest INT_MAX: one whose last block is partial, and one
// whose blocks end exactly at INT_MAX. Each output byte is checked against
// the definition directly, since a second 2 GB buffer for the scalar
// result would double the memory needed.
long check_top_lengths(const kernel_info& k, const named_table& table, guarded_region& region) {
  kernel_tables t;
  derive_kernel_tables(t, table.map);
  std::vector<unsigned char> out;
  long bad = 0;
  for (int len : {INT_MAX, INT_MAX - 15}) {
    const size_t n = static_cast<size_t>(len);
    unsigned char* in = region.flush_end(n);
    for (size_t j = 0; j < n; ++j) in[j] = static_cast<unsigned char>((j * 131) ^ (j >> 20));
    out.assign(n + guard, guard_byte);
    k.turn(t, in, out.data(), len);
    size_t wrong = 0;
    for (size_t j = 0; j < n; ++j) wrong += out[j] != table.map[in[n - 1 - j]];
    for (size_t j = n; j < out.size(); ++j) wrong += out[j] != guard_byte;
    if (wrong) {
      std::printf("    length %d: %zu bytes wrong\n", len, wrong);
      ++bad;
    }
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  const char* expect = nullptr;
  bool top = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc) {
      expect = argv[++i];
    } else if (std::strcmp(argv[i], "--top") == 0) {
      top = true;
    } else {
      std::fprintf(stderr, "usage: %s [--expect KERNEL] [--top]\n", argv[0]);
      return 2;
    }
  }

  std::vector<named_table> tables = {identity_table(), dna_table()};
  for (uint64_t seed : {1, 2, 3}) tables.push_back(random_table(seed));
  for (uint64_t seed : {4, 5}) tables.push_back(permutation_table(seed));

  guarded_region region(200000);
  int passed = 0, failed = 0;
  std::string ran;
  for (const kernel_info& k : kernels) {
    if (!k.supported()) {
      std::printf("kernel %s: not supported on this CPU, skipped\n", k.name);
      continue;
    }
    ran += std::string(ran.empty() ? "" : " ") + k.name;
    for (const named_table& table : tables) {
      // Printed first, so that a fault on a guard page shows where it hit.
      std::printf("kernel %s, table %s: ", k.name, table.name.c_str());
      std::fflush(stdout);
      long calls = 0;
      const long bad = check_kernel(k, table, region, &calls);
      std::printf("%ld of %ld calls wrong\n", bad, calls);
      if (bad) ++failed; else ++passed;
    }
  }

  if (top) {
    guarded_region huge(size_t(INT_MAX));
    const named_table dna = dna_table();
    for (const kernel_info& k : kernels) {
      if (!k.supported()) continue;
      std::printf("kernel %s, table dna, lengths up to INT_MAX: ", k.name);
      std::fflush(stdout);
      const long bad = check_top_lengths(k, dna, huge);
      std::printf("%ld of 2 calls wrong\n", bad);
      if (bad) ++failed; else ++passed;
    }
  }

  const char* picked = pick_kernel().name;
  std::printf("kernels run: %s; pick_kernel() chooses %s\n", ran.c_str(), picked);
  if (expect) {
    if (std::strcmp(expect, picked) == 0) {
      ++passed;
    } else {
      std::printf("expected pick_kernel() to choose %s\n", expect);
      ++failed;
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed ? 1 : 0;
}
