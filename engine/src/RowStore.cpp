// The rows a scrollable cursor keeps: the fingerprint of a keyed cursor's row, and the compact
// row store with its memory bound and its temporary file.
#include "engine/src/RowStore.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/src/Errors.h"

namespace qx::engine {

namespace {

constexpr size_t kDefaultBound = size_t{64} << 20;

// A kept value: a header byte with the kind in its low three bits and a small number in the
// others, then
// - an integer: as many little-endian bytes (0 to 8) of its zigzag form as the number says;
// - a real: its 8 bytes;
// - a text or binary value: its bytes, as many as the number says when it is below 31, else
//   after a 4-byte length.
constexpr unsigned kLongValue = 31;

uint64_t ZigZag(int64_t i) {
  return (static_cast<uint64_t>(i) << 1) ^ static_cast<uint64_t>(i >> 63);
}

size_t IntBytes(uint64_t zz) {
  return (static_cast<size_t>(std::bit_width(zz)) + 7) / 8;
}

// Writes at most RowStore::Longest(v) bytes, and may write past the encoding within them.
char* Encode(char* out, const Value& v) {
  switch (v.kind) {
    case Value::Int: {
      uint64_t zz = ZigZag(v.i);
      size_t n = IntBytes(zz);
      *out++ = static_cast<char>(v.kind | n << 3);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &zz, 8);  // all eight bytes at once; those past the n are not kept
      } else {
        for (size_t k = 0; k < 8; ++k, zz >>= 8) out[k] = static_cast<char>(zz & 0xff);
      }
      return out + n;
    }
    case Value::Real:
      *out++ = static_cast<char>(v.kind);
      std::memcpy(out, &v.d, 8);
      return out + 8;
    case Value::Text:
    case Value::Blob: {
      uint32_t n = static_cast<uint32_t>(v.n);
      if (n < kLongValue) {
        *out++ = static_cast<char>(v.kind | n << 3);
      } else {
        *out++ = static_cast<char>(v.kind | kLongValue << 3);
        std::memcpy(out, &n, 4);
        out += 4;
      }
      if (n) std::memcpy(out, v.p, n);
      return out + n;
    }
    default:
      *out++ = static_cast<char>(Value::Null);
      return out;
  }
}

const char* Decode(const char* p, Value& v) {
  v = Value{};
  unsigned header = static_cast<uint8_t>(*p++);
  unsigned number = header >> 3;
  v.kind = static_cast<Value::Kind>(header & 7);
  switch (v.kind) {
    case Value::Int: {
      uint64_t zz = 0;
      for (unsigned k = 0; k < number; ++k) zz |= uint64_t{static_cast<uint8_t>(p[k])} << (8 * k);
      v.i = static_cast<int64_t>(zz >> 1) ^ -static_cast<int64_t>(zz & 1);
      return p + number;
    }
    case Value::Real:
      std::memcpy(&v.d, p, 8);
      return p + 8;
    case Value::Text:
    case Value::Blob: {
      uint32_t n = number;
      if (number == kLongValue) {
        std::memcpy(&n, p, 4);
        p += 4;
      }
      v.n = static_cast<int>(n);
      v.p = p;
      return p + n;
    }
    default:
      return p;
  }
}

[[noreturn]] void FileFailed(const char* what) {
  Raise(Err::DatabaseError,
        std::string("cursor's temporary file: ") + what + ": " + std::strerror(errno));
}

// A file without a name in the temporary folder: nothing is left behind, even by a process that
// ends abruptly.
int OpenUnnamedFile() {
  std::error_code ec;
  std::string dir = std::filesystem::temp_directory_path(ec).string();
  if (ec) dir = "/tmp";
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files: a named one, removed at once.
  std::string pattern = dir + "/qxcursor-XXXXXX";
  fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) FileFailed("open");
  unlink(pattern.c_str());
  return fd;
}

}  // namespace

uint32_t RowPrint(sqlite3_stmt* s, int columns) {
  RowPrinter print;
  for (int c = 0; c < columns; ++c) print.Add(ColumnValue(s, c));
  return print.Finish();
}

// Sixty-four bytes at a time in four chains of their own, which the processor works on side by
// side: each chain takes two words at once, one multiplied by the other (after each is mixed
// with a constant or the chain) into 128 bits whose halves are folded. The last 64 bytes overlap
// the block before them; the chains are folded in order at the end.
uint64_t RowPrinter::HashLongBytes(uint64_t h, const char* p, size_t n) {
  __extension__ using Product = unsigned __int128;
  static constexpr uint64_t kSecrets[4] = {0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL,
                                           0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL};
  uint64_t lane[4] = {h, h ^ 0x243f6a8885a308d3ULL, h ^ 0x13198a2e03707344ULL,
                      h ^ 0xa4093822299f31d0ULL};
  auto block = [&lane](const char* at) {
    for (size_t k = 0; k < 4; ++k) {
      uint64_t first, second;
      std::memcpy(&first, at + 16 * k, 8);
      std::memcpy(&second, at + 16 * k + 8, 8);
      Product product = Product{first ^ kSecrets[k]} * (second ^ lane[k]);
      lane[k] = static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }
  };
  const char* last = p + n - 64;
  for (; p < last; p += 64) block(p);
  block(last);
  for (uint64_t x : lane) h = Mix(h, x);
  return h;
}

RowStore::~RowStore() {
  CloseFile();
}

void RowStore::CloseFile() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  file_end_ = 0;
}

void RowStore::Reset(int columns) {
  columns_ = columns;
  rows_ = 0;
  kept_ = 0;
  std::vector<Block>().swap(blocks_);
  Bytes().swap(spare_);
  std::vector<char>().swap(loaded_bytes_);
  std::vector<uint32_t>().swap(loaded_starts_);
  std::vector<char>().swap(one_row_);
  loaded_ = last_ = SIZE_MAX;
  current_block_ = 0;
  CloseFile();
  values_.assign(static_cast<size_t>(std::max(columns, 0)), Value{});
  const char* setting = getenv("QX_CURSOR_MEMORY");
  long long bound = setting ? std::atoll(setting) : 0;
  bound_ = bound > 0 ? static_cast<size_t>(bound) : kDefaultBound;
  block_size_ = std::clamp<size_t>(bound_ / 64, 256, size_t{256} << 10);
}

void RowStore::Bytes::Reallocate(size_t n) {
  auto grown = std::make_unique_for_overwrite<char[]>(n);
  if (size_) std::memcpy(grown.get(), data_.get(), size_);
  data_ = std::move(grown);
  capacity_ = n;
}

// Nothing is kept when it fails: the row is kept whole or not at all.
void RowStore::Append(const Value* values, size_t longest) {
  Block* b = blocks_.empty() ? nullptr : &blocks_.back();
  if (b && !b->full && b->bytes.size() >= block_size_) Finish(*b);
  if (!b || b->full) {
    Block fresh;
    fresh.first = rows_;
    fresh.bytes.swap(spare_);
    fresh.bytes.clear();
    fresh.bytes.reserve(block_size_ + 64);
    blocks_.push_back(std::move(fresh));
    b = &blocks_.back();
  }
  // Room for the row at its longest, then the row; only then are its bytes counted as held.
  const size_t at = b->bytes.size();
  char* const start = b->bytes.Room(longest);
  char* out = start;
  for (int c = 0; c < columns_; ++c) out = Encode(out, values[c]);
  b->starts.push_back(static_cast<uint32_t>(at));
  b->bytes.Add(static_cast<size_t>(out - start));
  ++b->rows;
  ++rows_;
}

// A full block stays in memory while the bound allows, keeping an eighth of it for the row
// positions of the blocks that go to the file after it: those are read back with one read a
// row while their positions fit in the bound, and with two after that.
void RowStore::Finish(Block& b) {
  size_t index = b.starts.capacity() * sizeof(uint32_t);
  if (kept_ + b.bytes.capacity() + index <= bound_ - bound_ / 8) {
    kept_ += b.bytes.capacity() + index;
    b.full = true;
    return;
  }
  WriteOut(b);
  b.full = true;
  if (kept_ + index <= bound_)
    kept_ += index;
  else
    std::vector<uint32_t>().swap(b.starts);
}

void RowStore::WriteOut(Block& b) {
  if (fd_ < 0) fd_ = OpenUnnamedFile();
  auto write_all = [&](const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t w = pwrite(fd_, p, n, static_cast<off_t>(file_end_));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) FileFailed("write");
      p += w;
      n -= static_cast<size_t>(w);
      file_end_ += w;
    }
  };
  int64_t at = file_end_;
  write_all(b.bytes.data(), b.bytes.size());
  write_all(b.starts.data(), b.starts.size() * sizeof(uint32_t));
  b.file_at = at;
  b.size = b.bytes.size();
  b.bytes.swap(spare_);
  Bytes().swap(b.bytes);
}

void RowStore::ReadAt(int64_t at, void* into, size_t n) {
  char* p = static_cast<char*>(into);
  while (n > 0) {
    ssize_t r = pread(fd_, p, n, static_cast<off_t>(at));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) FileFailed("read");
    p += r;
    n -= static_cast<size_t>(r);
    at += r;
  }
}

// The block that holds row `index` (from 0); moving row by row mostly stays in the same one.
size_t RowStore::BlockOf(size_t index) {
  const Block& cur = blocks_[current_block_];
  if (index >= cur.first && index < cur.first + cur.rows) return current_block_;
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), index,
                             [](size_t i, const Block& b) { return i < b.first; });
  current_block_ = static_cast<size_t>(it - blocks_.begin()) - 1;
  return current_block_;
}

// The encoded row `index` of block `block`.
const char* RowStore::Locate(size_t block, size_t index) {
  Block& b = blocks_[block];
  size_t k = index - b.first;
  bool stepping = last_ != SIZE_MAX && (index + 1 == last_ || index == last_ + 1);
  if (b.file_at < 0) {
    // A jump: while the row's start is looked up, memory brings in the part of the block where
    // rows of even size would put it, which it mostly is.
    if (!stepping && b.rows > 0) __builtin_prefetch(b.bytes.data() + b.bytes.size() / b.rows * k);
    return b.bytes.data() + b.starts[k];
  }
  if (loaded_ == block) return loaded_bytes_.data() + loaded_starts_[k];
  if (stepping) {
    // Row by row through a written-out block: read it whole, once.
    loaded_bytes_.resize(b.size);
    ReadAt(b.file_at, loaded_bytes_.data(), b.size);
    if (b.starts.empty()) {
      loaded_starts_.resize(b.rows);
      ReadAt(b.file_at + static_cast<int64_t>(b.size), loaded_starts_.data(),
             b.rows * sizeof(uint32_t));
    } else {
      loaded_starts_ = b.starts;
    }
    loaded_ = block;
    return loaded_bytes_.data() + loaded_starts_[k];
  }
  // A jump: read only the row, from where it starts to where the next one does.
  uint32_t bounds[2] = {0, static_cast<uint32_t>(b.size)};
  size_t wanted = k + 1 < b.rows ? 2 : 1;
  if (b.starts.empty())
    ReadAt(b.file_at + static_cast<int64_t>(b.size + k * sizeof(uint32_t)), bounds,
           wanted * sizeof(uint32_t));
  else
    std::copy_n(b.starts.begin() + static_cast<std::ptrdiff_t>(k), wanted, bounds);
  one_row_.resize(bounds[1] - bounds[0]);
  ReadAt(b.file_at + bounds[0], one_row_.data(), one_row_.size());
  return one_row_.data();
}

const Value* RowStore::Row(size_t row) {
  size_t index = row - 1;
  const char* p = Locate(BlockOf(index), index);
  last_ = index;
  for (Value& v : values_) p = Decode(p, v);
  return values_.data();
}

}  // namespace qx::engine
