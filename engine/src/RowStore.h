// Where a scrollable cursor keeps what it needs of the rows it has read to move back to them. A
// keyed cursor (over one table, seeing others' changes) keeps each row's row id and a
// fingerprint of its values and reads the row again by its id; every other scrollable cursor
// keeps the rows themselves in a compact form, in memory up to a bound and beyond it in an
// unnamed temporary file that goes when the cursor lets go of its rows. Either way the memory a
// cursor holds stays small whatever the size of its result.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/src/Values.h"

namespace qx::engine {

// The fingerprint of a row's values, folded in one value at a time: equal values give equal
// fingerprints; changed values almost always a different one. Each value is hashed on its own
// (so that the processor can work on several at once) and the row's hashes are folded in order.
class RowPrinter {
 public:
  void Add(const Value& v) { h_ = ((h_ << 21) | (h_ >> 43)) ^ HashValue(v); }
  uint32_t Finish() const {
    uint64_t h = Mix(h_, h_ >> 29);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

 private:
  static constexpr uint64_t kMultiplier = 0x9e3779b97f4a7c15ULL;
  static uint64_t Mix(uint64_t h, uint64_t x) { return (h ^ x) * kMultiplier; }
  // Each kind of value starts from a seed of its own.
  static constexpr uint64_t Seed(Value::Kind kind) {
    return (uint64_t{kind} + 1) * 0xc2b2ae3d27d4eb4fULL;
  }
  static uint64_t HashValue(const Value& v) {
    switch (v.kind) {
      case Value::Int:
        return Mix(Seed(Value::Int), static_cast<uint64_t>(v.i));
      case Value::Real: {
        uint64_t bits;
        std::memcpy(&bits, &v.d, 8);
        return Mix(Seed(Value::Real), bits);
      }
      case Value::Text:
        return HashBytes(Seed(Value::Text) ^ static_cast<uint64_t>(v.n), v.p,
                         static_cast<size_t>(v.n));
      case Value::Blob:
        return HashBytes(Seed(Value::Blob) ^ static_cast<uint64_t>(v.n), v.p,
                         static_cast<size_t>(v.n));
      default:
        return Seed(Value::Null);
    }
  }
  // The bytes eight at a time; the last word overlaps the one before it, and fewer than eight
  // bytes are taken as two overlapping halves or three single bytes. Long values go 64 bytes at
  // a time (HashLongBytes).
  static uint64_t HashBytes(uint64_t h, const char* p, size_t n) {
    if (n > kLongBytes) return HashLongBytes(h, p, n);
    uint64_t word = 0;
    if (n >= 8) {
      for (; n > 8; p += 8, n -= 8) {
        std::memcpy(&word, p, 8);
        h = Mix(h, word);
      }
      std::memcpy(&word, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t low, high;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      word = uint64_t{low} << 32 | high;
    } else if (n > 0) {
      word = uint64_t{static_cast<uint8_t>(p[0])} << 16 |
             uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 | static_cast<uint8_t>(p[n - 1]);
    }
    return Mix(h, word);
  }
  static constexpr size_t kLongBytes = 64;
  static uint64_t HashLongBytes(uint64_t h, const char* p, size_t n);

  uint64_t h_ = 0;
};

// The fingerprint of the first `columns` values of a statement's current row.
uint32_t RowPrint(sqlite3_stmt* s, int columns);

// The row ids and fingerprints of the rows a keyed cursor has passed (rows from 1), in chunks of
// a fixed size: growing copies nothing and holds no spare room.
class RowKeys {
 public:
  void Reset() {
    std::vector<std::unique_ptr<Chunk>>().swap(chunks_);
    rows_ = 0;
  }
  size_t Rows() const { return rows_; }
  void Append(int64_t id, uint32_t print) {
    size_t k = rows_ % kChunkRows;
    if (k == 0) chunks_.push_back(std::make_unique_for_overwrite<Chunk>());
    Chunk& chunk = *chunks_.back();
    chunk.ids[k] = id;
    chunk.prints[k] = print;
    ++rows_;
  }
  int64_t Id(size_t row) const {
    return chunks_[(row - 1) / kChunkRows]->ids[(row - 1) % kChunkRows];
  }
  uint32_t Print(size_t row) const {
    return chunks_[(row - 1) / kChunkRows]->prints[(row - 1) % kChunkRows];
  }
  void SetPrint(size_t row, uint32_t print) {
    chunks_[(row - 1) / kChunkRows]->prints[(row - 1) % kChunkRows] = print;
  }
  void Set(size_t row, int64_t id, uint32_t print) {
    Chunk& chunk = *chunks_[(row - 1) / kChunkRows];
    chunk.ids[(row - 1) % kChunkRows] = id;
    chunk.prints[(row - 1) % kChunkRows] = print;
  }

 private:
  static constexpr size_t kChunkRows = 16384;
  struct Chunk {
    int64_t ids[kChunkRows];
    uint32_t prints[kChunkRows];
  };
  std::vector<std::unique_ptr<Chunk>> chunks_;
  size_t rows_ = 0;
};

// The rows themselves, appended in order and read back by number (from 1). Rows are packed
// into blocks; full blocks stay in memory while the memory held stays within the bound, later
// ones are written to the file and read back as a whole block when the cursor moves row by row
// through them, else one row at a time. Beyond the bound the store holds only the block being
// filled, one block read back and, while they fit in the bound, the written-out blocks' row
// positions.
class RowStore {
 public:
  RowStore() = default;
  ~RowStore();
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  // Lets go of every row (memory and file at once) and starts anew for rows of `columns` values.
  // The memory bound is 64 MiB unless the environment variable QX_CURSOR_MEMORY gives another
  // number of bytes; it is the engine's own setting, read here so that tests can make it small.
  void Reset(int columns);
  size_t Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // The most bytes a value takes in a row: a number at most 9, a text or binary value its
  // length and at most 5.
  static size_t Longest(const Value& v) {
    return v.kind == Value::Text || v.kind == Value::Blob ? 5 + static_cast<size_t>(v.n) : 9;
  }
  // Keeps the values as the next row; `longest` is the sum of their Longest, which the caller
  // adds up as it gathers them.
  void Append(const Value* values, size_t longest);
  // The values of row `row`; valid until the next call of Row, Append or Reset.
  const Value* Row(size_t row);

 private:
  // Bytes that grow without clearing the room they add: each row's bytes are written whole
  // into the room made for it, and only then counted as held.
  class Bytes {
   public:
    const char* data() const { return data_.get(); }
    char* data() { return data_.get(); }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    void swap(Bytes& other) noexcept {
      data_.swap(other.data_);
      std::swap(size_, other.size_);
      std::swap(capacity_, other.capacity_);
    }
    void reserve(size_t n) {
      if (n > capacity_) Reallocate(n);
    }
    // At least `n` bytes of room after the held ones, growing by half again at least.
    char* Room(size_t n) {
      if (capacity_ - size_ < n) Reallocate(std::max(size_ + n, capacity_ + capacity_ / 2));
      return data_.get() + size_;
    }
    void Add(size_t n) { size_ += n; }

   private:
    void Reallocate(size_t n);
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };
  struct Block {
    size_t first = 0;              // its first row, from 0
    size_t rows = 0;               // rows it holds
    Bytes bytes;                   // the rows' encoded values; empty once written out
    std::vector<uint32_t> starts;  // where each row starts in `bytes`; may go once written out
    bool full = false;
    int64_t file_at = -1;  // written out: its bytes and then its starts lie here in the file
    size_t size = 0;       // written out: the length of its bytes
  };
  void Finish(Block& b);
  void WriteOut(Block& b);
  size_t BlockOf(size_t index);
  const char* Locate(size_t block, size_t index);
  void ReadAt(int64_t at, void* into, size_t n);
  void CloseFile();

  int columns_ = 0;
  size_t rows_ = 0;
  size_t bound_ = 0;
  size_t block_size_ = 0;
  size_t kept_ = 0;  // bytes of the full blocks held in memory
  std::vector<Block> blocks_;
  int fd_ = -1;
  int64_t file_end_ = 0;
  Bytes spare_;  // a written-out block's buffer, for the next block
  // A written-out block read back whole, or one row of it.
  size_t loaded_ = SIZE_MAX;
  std::vector<char> loaded_bytes_;
  std::vector<uint32_t> loaded_starts_;
  std::vector<char> one_row_;
  size_t last_ = SIZE_MAX;  // the row read last, from 0
  size_t current_block_ = 0;
  std::vector<Value> values_;  // the row read last
};

}  // namespace qx::engine
