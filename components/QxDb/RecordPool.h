// The pool the dataset takes its records from. While a result is open every record (window slot,
// cache copy, record buffer) has one size, so the pool hands out blocks of that size cut from
// slabs of many blocks and takes them back onto a free list: filling the window row by row goes to
// the heap once per slab, not once per row. The slabs go back to the heap when the pool is trimmed
// with no block out, or with the pool.
//
// Under AddressSanitizer a free block and the gap after every block stay poisoned, so that a
// record used after it was freed or written past its end is still reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QX_RECORD_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_RECORD_POOL_ASAN 1
#endif
#endif
#ifdef QX_RECORD_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace qx {

class TQxRecordPool {
 public:
  TQxRecordPool() = default;
  ~TQxRecordPool();
  TQxRecordPool(const TQxRecordPool&) = delete;
  TQxRecordPool& operator=(const TQxRecordPool&) = delete;

  // A block of Bytes bytes (at least 8), its contents undefined. A size other than the blocks'
  // starts the pool afresh; blocks of the old size that are still out stay valid until given
  // back.
  uint8_t* Take(size_t bytes) {
    if (bytes != bytes_) Restart(bytes);
    uint8_t* block = free_;
    if (block != nullptr) {
      Unpoison(block, bytes_);
      std::memcpy(&free_, block, sizeof free_);
    } else {
      if (next_ == end_) AddSlab();
      block = next_;
      next_ += stride_;
      Unpoison(block, bytes_);
    }
    ++taken_;
    return block;
  }

  // Takes back a block that Take handed out.
  void Give(uint8_t* block) noexcept {
    if (!retired_.empty() && GiveRetired(block)) return;
    std::memcpy(block, &free_, sizeof free_);
    Poison(block, stride_);
    free_ = block;
    --taken_;
  }

  // With no block out, returns every slab to the heap.
  void Trim() noexcept;

  // Blocks handed out and not given back.
  size_t Taken() const { return taken_ + retiredTaken_; }

 private:
  struct Slab {
    std::unique_ptr<uint8_t[]> Data;
    size_t Size;
  };

  static void Release(std::vector<Slab>& slabs) noexcept;
  void Restart(size_t bytes);
  void AddSlab();
  bool GiveRetired(uint8_t* block) noexcept;

  static void Poison([[maybe_unused]] const uint8_t* p, [[maybe_unused]] size_t n) {
#ifdef QX_RECORD_POOL_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#endif
  }
  static void Unpoison([[maybe_unused]] const uint8_t* p, [[maybe_unused]] size_t n) {
#ifdef QX_RECORD_POOL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
  }

  size_t bytes_ = 0;   // the blocks' size
  size_t stride_ = 0;  // from one block to the next in a slab
  uint8_t* free_ = nullptr;
  uint8_t* next_ = nullptr;  // the newest slab's first block never handed out
  uint8_t* end_ = nullptr;
  size_t taken_ = 0;
  std::vector<Slab> slabs_;
  // Slabs of an earlier size with blocks still out, and how many.
  std::vector<Slab> retired_;
  size_t retiredTaken_ = 0;
};

}  // namespace qx
