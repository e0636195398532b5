// The record pool's slabs: how big each new one is, starting afresh at another block size, and
// giving slabs back to the heap.
#include "components/QxDb/RecordPool.h"

#include <algorithm>

namespace qx {

namespace {

// Blocks start at a 16-byte boundary; under AddressSanitizer a poisoned gap follows each one.
#ifdef QX_RECORD_POOL_ASAN
constexpr size_t kGap = 16;
#else
constexpr size_t kGap = 0;
#endif

// A dataset's first slab holds a small window and its buffers; each later one as many blocks as
// all before it, up to about 64 KiB.
constexpr size_t kFirstBlocks = 16;
constexpr size_t kSlabBytes = 64 * 1024;

}  // namespace

TQxRecordPool::~TQxRecordPool() {
  Release(slabs_);
  Release(retired_);
}

void TQxRecordPool::Release(std::vector<Slab>& slabs) noexcept {
  for (Slab& slab : slabs) Unpoison(slab.Data.get(), slab.Size);
  slabs.clear();
}

void TQxRecordPool::Restart(size_t bytes) {
  if (taken_ == 0) {
    Release(slabs_);
  } else {
    for (Slab& slab : slabs_) retired_.push_back(std::move(slab));
    slabs_.clear();
    retiredTaken_ += taken_;
    taken_ = 0;
  }
  bytes_ = std::max(bytes, sizeof(uint8_t*));
  stride_ = (bytes_ + 15) / 16 * 16 + kGap;
  free_ = nullptr;
  next_ = nullptr;
  end_ = nullptr;
}

void TQxRecordPool::AddSlab() {
  size_t blocks = kFirstBlocks;
  for (const Slab& slab : slabs_) blocks = std::max(blocks, slab.Size / stride_ * 2);
  blocks = std::min(blocks, std::max(kFirstBlocks, kSlabBytes / stride_));
  const size_t size = blocks * stride_;
  slabs_.push_back(Slab{std::make_unique_for_overwrite<uint8_t[]>(size), size});
  next_ = slabs_.back().Data.get();
  end_ = next_ + size;
  Poison(next_, size);
}

bool TQxRecordPool::GiveRetired(uint8_t* block) noexcept {
  const auto within = [block](const Slab& slab) {
    return block >= slab.Data.get() && block < slab.Data.get() + slab.Size;
  };
  if (std::none_of(retired_.begin(), retired_.end(), within)) return false;
  if (--retiredTaken_ == 0) Release(retired_);
  return true;
}

void TQxRecordPool::Trim() noexcept {
  if (Taken() != 0) return;
  Release(slabs_);
  Release(retired_);
  bytes_ = 0;
  stride_ = 0;
  free_ = nullptr;
  next_ = nullptr;
  end_ = nullptr;
}

}  // namespace qx
