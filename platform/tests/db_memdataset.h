// A small dataset over rows held in a vector, serving the record-buffer protocol for the tests of
// the framework.
//
// Record buffer: per column a status byte (1 = NULL) and the value in its native field-buffer form
// (a blob column holds a pointer to a std::string the buffer owns), then the title: the row's id
// (int32) and the bookmark flag (one byte). Bookmarks are row ids, so they survive inserts and
// deletes of other rows.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/DB.h"

namespace qx::test {

// Keeps rows as byte blocks in a vector and hands copies of them to the TDataSet framework as
// record buffers. The cursor cur_ runs from -1, before the first row, to RowCount(), after the
// last; Step moves it and copies the row it reaches into a buffer. Field access finds the buffer
// for the present state through GetBufferForData, blob access does the same through
// TMemBlobStream, and InternalPost copies the buffer back to the store. Each row and buffer owns
// its blob strings, so copying duplicates them and releasing a block must free them first.
struct MemColumn {
  std::string name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

class TMemDataSet : public TDataSet {
 public:
  // Lays the columns out one after another, each with its status byte. An integer followed by a
  // string of size 10 gets offsets 0 and 5, and dataSize_ is 5 + 12 = 17.
  explicit TMemDataSet(std::vector<MemColumn> columns, TComponent* owner = nullptr)
      : TDataSet(owner), columns_(std::move(columns)) {
    int offset = 0;
    for (const MemColumn& c : columns_) {
      offsets_.push_back(offset);
      offset += 1 + ValueSize(c);
    }
    dataSize_ = offset;
    SetBookmarkSize(sizeof(int32_t));
  }
  ~TMemDataSet() override {
    // Closing has to happen here, while the overrides of this class still exist; a virtual call
    // from the base destructor would no longer reach them.
    Close();
    // The rows hold blob strings as raw pointers inside bytes, so destroying the vector alone
    // would not free them.
    for (Row& r : rows_) FreeBlobs(r.data.data());
  }

  // Rows are appended straight into the store; only integer, string and NULL values (as Null()).
  void AddRow(const std::vector<Variant>& values) {
    Row row{nextId_++, std::vector<std::byte>(dataSize_)};
    // Every column starts as NULL, so a list shorter than the columns leaves the rest NULL.
    InitData(row.data.data());
    for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
      std::byte* col = row.data.data() + offsets_[i];
      if (VarIsClear(values[i])) continue;
      col[0] = std::byte{0};
      switch (columns_[i].type) {
        case ftString: {
          std::string s = values[i].AsString();
          // At most size characters are copied into size + 1 zeroed bytes, so a terminating NUL
          // always remains.
          std::memcpy(col + 1, s.c_str(), std::min<size_t>(s.size(), columns_[i].size));
          break;
        }
        case ftSmallint: {
          auto v = static_cast<int16_t>(values[i].AsInteger());
          std::memcpy(col + 1, &v, sizeof v);
          break;
        }
        case ftLargeint: {
          int64_t v = values[i].AsInt64();
          std::memcpy(col + 1, &v, sizeof v);
          break;
        }
        default: {
          int32_t v = values[i].AsInteger();
          std::memcpy(col + 1, &v, sizeof v);
          break;
        }
      }
    }
    rows_.push_back(std::move(row));
  }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  void SetReadOnlyData(bool value) { readOnly_ = value; }
  // Raw native bytes and NULL status of column `col` in stored row `row`.
  bool StoredIsNull(int row, int col) const {
    return rows_.at(row).data[offsets_[col]] != std::byte{0};
  }
  // Points past the status byte into the row itself. The address holds while the row exists,
  // because a later edit overwrites the same block.
  const std::byte* StoredValue(int row, int col) const {
    return rows_.at(row).data.data() + offsets_[col] + 1;
  }
  // A missing string comes back as empty text, so use StoredIsNull to tell NULL from an empty
  // blob.
  std::string StoredBlob(int row, int col) const {
    auto* s = BlobPtr(const_cast<std::byte*>(rows_.at(row).data.data()), col);
    return s ? *s : std::string();
  }

  // Counters of the protocol calls the tests look at.
  int internalPosts = 0;
  int internalDeletes = 0;
  int internalCancels = 0;
  int internalRefreshes = 0;
  // Unlike the counters above, this one also goes down: it is the number of buffers allocated and
  // not yet freed.
  int allocatedBuffers = 0;

  // The buffer field access reads and writes in the present state.
  TRecordBuffer GetBufferForData() {
    if (State() == dsFilter) return TempBuffer();
    // Old values come from the stored row, which an edit does not touch until it is posted. The
    // row is found by id, and without a match there is no buffer to read.
    if (State() == dsOldValue && !IsEmpty()) {
      int idx = IndexOfId(IdOf(ActiveBuffer()));
      if (idx < 0) return nullptr;
      // Allocated on first use, kept until InternalClose and filled again on every call.
      if (!oldBuffer_) oldBuffer_ = AllocRecordBuffer();
      CopyRow(rows_[idx], oldBuffer_);
      return oldBuffer_;
    }
    // With no buffer, reads report NULL and writes are ignored.
    return IsEmpty() ? nullptr : ActiveBuffer();
  }

  using TDataSet::ActiveBuffer;
  using TDataSet::BufferCount;
  using TDataSet::TempBuffer;

  // Returns false for NULL. A null buffer only asks whether there is a value, and a blob field
  // answers just that too, as its content travels through the stream.
  bool GetFieldData(TField* field, void* buffer) override {
    TRecordBuffer rec = GetBufferForData();
    if (rec == nullptr) return false;
    std::byte* col = rec + offsets_.at(field->FieldNo() - 1);
    if (col[0] != std::byte{0}) return false;
    if (buffer != nullptr && !IsBlobType(field->DataType()))
      std::memcpy(buffer, col + 1, ValueSize(columns_[field->FieldNo() - 1]));
    return true;
  }

  void SetFieldData(TField* field, const void* buffer) override {
    TRecordBuffer rec = GetBufferForData();
    if (rec == nullptr) return;
    std::byte* col = rec + offsets_.at(field->FieldNo() - 1);
    if (buffer == nullptr) {
      // Only the status changes; the old value bytes stay behind it and are no longer read.
      col[0] = std::byte{1};
    } else {
      col[0] = std::byte{0};
      if (!IsBlobType(field->DataType()))
        std::memcpy(col + 1, buffer, ValueSize(columns_[field->FieldNo() - 1]));
    }
    // Sent after the bytes are in place, so whoever reacts to the event reads the new value.
    DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
  }

  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;

  bool BookmarkValid(TBookmark bookmark) override {
    return bookmark != nullptr && IndexOfId(ReadId(bookmark)) >= 0;
  }
  // Orders by present row position, not by id: a row inserted at the top has the highest id but
  // compares as first. An id that is gone counts as position -1.
  int32_t CompareBookmarks(TBookmark a, TBookmark b) override {
    if (a == nullptr || b == nullptr) return 0;
    int ia = IndexOfId(ReadId(a)), ib = IndexOfId(ReadId(b));
    return (ia > ib) - (ia < ib);
  }
  int ColumnOffset(int col) const { return offsets_[col]; }
  std::string* BlobPtr(std::byte* rec, int col) const {
    std::string* s = nullptr;
    // The pointer follows a status byte and may be unaligned, so it is copied out instead of being
    // read in place.
    std::memcpy(&s, rec + offsets_[col] + 1, sizeof s);
    return s;
  }

 protected:
  TRecordBuffer AllocRecordBuffer() override {
    auto* b = new std::byte[dataSize_ + kTitleSize]();
    InitData(b);
    ++allocatedBuffers;
    return b;
  }
  // Frees the blob strings before the block that holds their pointers, then nulls the caller's
  // pointer so a second call does nothing.
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    if (buffer == nullptr) return;
    FreeBlobs(buffer);
    delete[] buffer;
    buffer = nullptr;
    --allocatedBuffers;
  }
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    for (;;) {
      const TGetResult r = Step(buffer, mode);
      if (r != grOK || !Filtered() || FilterAccepts()) return r;
      // Reading the current row again would return the same rejected record forever, so the search
      // goes on forwards. The other modes already move the cursor on each step.
      if (mode == gmCurrent) mode = gmNext;
    }
  }
  // Column data only; the title after it is not counted.
  uint32_t GetRecordSize() override { return static_cast<uint32_t>(dataSize_); }
  void GetBookmarkData(TRecordBuffer buffer, TBookmark data) override {
    std::memcpy(data, buffer + dataSize_, sizeof(int32_t));
  }
  void SetBookmarkData(TRecordBuffer buffer, TBookmark data) override {
    std::memcpy(buffer + dataSize_, data, sizeof(int32_t));
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    // The flag follows the four-byte id, which makes up the five bytes of kTitleSize.
    return static_cast<TBookmarkFlag>(buffer[dataSize_ + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    buffer[dataSize_ + 4] = static_cast<std::byte>(flag);
  }
  // Stops before the first row, so that the next gmNext step lands on row 0; InternalLast mirrors
  // this for gmPrior.
  void InternalFirst() override { cur_ = -1; }
  void InternalLast() override { cur_ = RowCount(); }
  void InternalSetToRecord(TRecordBuffer buffer) override {
    // The id still finds the row after others were inserted or deleted. If the row is gone, the
    // cursor stays where it is.
    int idx = IndexOfId(IdOf(buffer));
    if (idx >= 0) cur_ = idx;
  }
  void InternalGotoBookmark(TBookmark bookmark) override {
    int idx = IndexOfId(ReadId(bookmark));
    if (idx >= 0) cur_ = idx;
  }
  void InternalOpen() override {
    InternalInitFieldDefs();
    // Default fields are made from the definitions, so they come after those and before the
    // binding, which needs fields to bind.
    if (DefaultFields()) CreateFields();
    BindFields(true);
    open_ = true;
    cur_ = -1;
  }
  void InternalClose() override {
    if (oldBuffer_) FreeRecordBuffer(oldBuffer_);
    // Fields are unbound before the default ones are destroyed; persistent ones survive unbound.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  void InternalInitFieldDefs() override {
    // Without clearing, a second run would meet its own names and add ID again as ID_1.
    FieldDefs().Clear();
    for (const MemColumn& c : columns_) {
      TFieldDef* def = FieldDefs().Add(c.name, c.type, c.size, c.required);
      if (c.type == ftBCD || c.type == ftFMTBcd) def->SetPrecision(18);
    }
  }
  bool IsCursorOpen() override { return open_; }
  void InternalInitRecord(TRecordBuffer buffer) override {
    // InitData zeroes the blob pointers, so their strings must be freed first.
    FreeBlobs(buffer);
    InitData(buffer);
  }
  void InternalPost() override {
    ++internalPosts;
    TRecordBuffer b = ActiveBuffer();
    if (State() == dsEdit) {
      // An edit overwrites the row under the cursor and keeps its id, so bookmarks to it stay
      // valid.
      CopyToRow(b, rows_.at(cur_));
      return;
    }
    Row row{nextId_++, std::vector<std::byte>(dataSize_)};
    InitData(row.data.data());
    CopyToRow(b, row);
    // The new row goes in before the cursor's row. With three rows, a cursor of -1 inserts at 0
    // and a cursor of 3 appends.
    int at = std::clamp(cur_, 0, RowCount());
    rows_.insert(rows_.begin() + at, std::move(row));
    cur_ = at;
    // The buffer takes over the new id, so that lookups by id, as in GetRecNo, find the posted
    // row.
    std::memcpy(b + dataSize_, &rows_[at].id, sizeof(int32_t));
  }
  void InternalDelete() override {
    ++internalDeletes;
    FreeBlobs(rows_.at(cur_).data.data());
    // The cursor index is unchanged and now denotes the row that followed, or the end if the last
    // row went.
    rows_.erase(rows_.begin() + cur_);
  }
  void InternalCancel() override { ++internalCancels; }
  void InternalRefresh() override { ++internalRefreshes; }
  int32_t GetRecordCount() override { return RowCount(); }
  int32_t GetRecNo() override {
    if (!Active() || IsEmpty()) return 0;
    // Record numbers count from 1; an id not in the store gives -1 + 1 = 0.
    return IndexOfId(IdOf(ActiveBuffer())) + 1;
  }
  bool GetCanModify() override { return !readOnly_; }

 private:
  // Holds column data without a title. It does not free its blob strings, so FreeBlobs must run
  // before a row is dropped.
  struct Row {
    int32_t id;
    std::vector<std::byte> data;
  };
  static constexpr int kTitleSize = 5;

  static bool IsBlobType(TFieldType t) { return t == ftBlob || t == ftMemo; }
  // The width of the native form without the status byte; it must match what the fields read and
  // write. A string needs its NUL and variable bytes their length word, so ftVarBytes of size 4
  // takes 6 bytes.
  static int ValueSize(const MemColumn& c) {
    switch (c.type) {
      case ftString:
        return c.size + 1;
      case ftVarBytes:
        return c.size + 2;
      case ftSmallint:
      case ftWord:
      case ftBoolean:
        return 2;
      case ftInteger:
      case ftAutoInc:
      case ftDate:
      case ftTime:
        return 4;
      case ftBCD:
      case ftFMTBcd:
        return sizeof(TBcd);
      default:
        return 8;  // int64, double, date-time, blob pointer
    }
  }
  // Overwrites blob pointers without freeing them, so the block must not own any strings at this
  // point.
  void InitData(std::byte* data) const {
    std::memset(data, 0, dataSize_);
    for (size_t i = 0; i < columns_.size(); ++i) data[offsets_[i]] = std::byte{1};
  }
  void FreeBlobs(std::byte* data) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (!IsBlobType(columns_[i].type)) continue;
      delete BlobPtr(data, static_cast<int>(i));
      // A zeroed pointer makes a repeated call harmless, since deleting null does nothing.
      std::memset(data + offsets_[i] + 1, 0, sizeof(std::string*));
    }
  }
  // Copies column data, giving the destination its own blob strings.
  void CopyData(const std::byte* src, std::byte* dst) const {
    // The old strings of dst go first, because the copy overwrites their pointers. After it both
    // blocks share the strings of src until the loop gives dst its own. The two blocks must be
    // different.
    FreeBlobs(dst);
    std::memcpy(dst, src, dataSize_);
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (!IsBlobType(columns_[i].type)) continue;
      std::string* s = BlobPtr(const_cast<std::byte*>(src), static_cast<int>(i));
      std::string* copy = s ? new std::string(*s) : nullptr;
      std::memcpy(dst + offsets_[i] + 1, &copy, sizeof copy);
    }
  }
  void CopyRow(const Row& row, TRecordBuffer buffer) const {
    CopyData(row.data.data(), buffer);
    // Only the id is written here; Step sets the bookmark flag.
    std::memcpy(buffer + dataSize_, &row.id, sizeof row.id);
  }
  void CopyToRow(TRecordBuffer buffer, Row& row) const { CopyData(buffer, row.data.data()); }
  int32_t IdOf(TRecordBuffer buffer) const {
    int32_t id = 0;
    std::memcpy(&id, buffer + dataSize_, sizeof id);
    return id;
  }
  static int32_t ReadId(TBookmark b) {
    int32_t id = 0;
    std::memcpy(&id, b, sizeof id);
    return id;
  }
  int IndexOfId(int32_t id) const {
    for (int i = 0; i < RowCount(); ++i)
      if (rows_[i].id == id) return i;
    return -1;
  }
  TGetResult Step(TRecordBuffer buffer, TGetMode mode) {
    int n = RowCount();
    switch (mode) {
      case gmNext:
        // At the last row the cursor moves to n and stays there on further calls, so a following
        // gmPrior returns the last row. An empty store ends here too, as -1 >= -1. The buffer is
        // left as it was.
        if (cur_ >= n - 1) {
          cur_ = n;
          return grEOF;
        }
        ++cur_;
        break;
      case gmPrior:
        if (cur_ <= 0) {
          cur_ = -1;
          return grBOF;
        }
        --cur_;
        break;
      case gmCurrent:
        // Outside the rows there is no current record, on either side.
        if (cur_ < 0 || cur_ >= n) return grEOF;
        break;
    }
    CopyRow(rows_[cur_], buffer);
    SetBookmarkFlag(buffer, bfCurrent);
    return grOK;
  }

  std::vector<MemColumn> columns_;
  std::vector<int> offsets_;
  int dataSize_ = 0;
  std::vector<Row> rows_;
  // Starts at 1, so the zeroed id of a fresh buffer matches no row. Ids are not reused.
  int32_t nextId_ = 1;
  int cur_ = -1;
  bool open_ = false;
  bool readOnly_ = false;
  TRecordBuffer oldBuffer_ = nullptr;
};

// A stream over the blob string of one field in the buffer field access addresses.
class TMemBlobStream : public TStream {
 public:
  // Opening for writing empties the value at once and marks it NULL; it stays NULL unless Write is
  // called.
  TMemBlobStream(TMemDataSet& ds, TField* field, TBlobStreamMode mode) : ds_(ds), field_(field) {
    if (mode == bmWrite) {
      if (std::string* s = Value(true)) s->clear();
      if (TRecordBuffer rec = ds_.GetBufferForData()) rec[Offset()] = std::byte{1};
    }
  }
  // Returns fewer bytes than asked near the end, and 0 at the end or for NULL. With 6 bytes stored
  // and position 4, a request for 10 gives 2.
  int32_t Read(void* buffer, int32_t count) override {
    std::string* s = Value(false);
    if (s == nullptr || pos_ >= static_cast<int32_t>(s->size())) return 0;
    int32_t n = std::min<int32_t>(count, static_cast<int32_t>(s->size()) - pos_);
    std::memcpy(buffer, s->data() + pos_, n);
    pos_ += n;
    return n;
  }
  int32_t Write(const void* buffer, int32_t count) override {
    std::string* s = Value(true);
    if (s == nullptr) return 0;
    // Grows the string only when the write passes its end: size 3, position 2 and 4 bytes give
    // size 6. A gap left by seeking past the end is filled with zero bytes.
    if (static_cast<int32_t>(s->size()) < pos_ + count) s->resize(pos_ + count);
    std::memcpy(s->data() + pos_, buffer, count);
    pos_ += count;
    // Done even for a count of 0, so an empty write gives an empty value instead of NULL.
    ds_.GetBufferForData()[Offset()] = std::byte{0};
    if (count > 0) ds_.DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    return count;
  }
  int64_t Seek(int64_t offset, uint16_t origin) override {
    std::string* s = Value(false);
    int32_t size = s ? static_cast<int32_t>(s->size()) : 0;
    pos_ = static_cast<int32_t>(origin == soFromBeginning ? offset
                                : origin == soFromCurrent ? pos_ + offset
                                                          : size + offset);
    return pos_;
  }

 private:
  int Offset() const;
  std::string* Value(bool create) {
    // Looked up on every call, because the buffer depends on the dataset's state and active
    // record.
    TRecordBuffer rec = ds_.GetBufferForData();
    if (rec == nullptr) return nullptr;
    int col = field_->FieldNo() - 1;
    std::string* s = ds_.BlobPtr(rec, col);
    // Creating ignores the status byte, so a writer gets its string while the column is still
    // NULL.
    if (s == nullptr && create) {
      s = new std::string;
      std::memcpy(rec + Offset() + 1, &s, sizeof s);
    }
    // A string may remain behind a NULL status; readers must not see it.
    if (!create && rec[Offset()] != std::byte{0}) return nullptr;
    return s;
  }
  TMemDataSet& ds_;
  TField* field_;
  int32_t pos_ = 0;
};

inline int TMemBlobStream::Offset() const {
  return ds_.ColumnOffset(field_->FieldNo() - 1);
}

// Defined here because it needs the complete stream class. The stream keeps a reference to the
// dataset and the field pointer, so it must not outlive either.
inline std::unique_ptr<TStream> TMemDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  return std::make_unique<TMemBlobStream>(*this, field, mode);
}

// The message of what f raises, or "no error".
inline std::string ErrorOf(const std::function<void()>& f) {
  // Only exceptions derived from std::exception are turned into text; others pass through to the
  // caller.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace qx::test
