// The dataset: its ring of record buffers, navigation, the state machine and its events.
#include "platform/DB.h"

#include <algorithm>
#include <cstring>

namespace qx {

// Runs a dataset over cursor operations that descendants supply, such as InternalOpen and
// GetRecord. While it is open, buffers_ holds bufferCount_ + 1 buffers: the first recordCount_ are
// filled, activeRecord_ is the current row among them, and the one at recordCount_ is a spare that
// each read fills before it is rotated into place. currentRecord_ names the buffer the
// descendant's cursor stands on. Navigation settles a pending edit through CheckBrowseMode, then
// shifts the buffers and reports through DataEvent to the data sources.
void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty()) {
    throw EDatabaseError(component->Name() + ": " + message);
  }
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<FormatArg> args,
                      const TComponent* component) {
  DatabaseError(Format(format, args), component);
}

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this), fields_(this) {}

TDataSet::~TDataSet() {
  // A descendant closes the dataset in its own destructor: its protocol operations are gone by
  // the time this one runs.
  Destroying();
  while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
  // Done while fields_ is still alive: members are destroyed before the TComponent destructor
  // deletes owned components, and a field takes itself off the list as it goes.
  FreeAllFields();
}

void TDataSet::FreeAllFields() {
  // The loop ends only because each field's destructor shortens the list.
  while (fields_.Count() > 0) {
    TField* field = fields_.list_.back();
    delete field;  // leaves the list (and its owner's list) on its own
  }
}

// ---- Opening and closing.

void TDataSet::SetActive(bool value) {
  // While the form is being read the value is only remembered. Loaded opens the dataset once the
  // other properties are in place.
  if (HasState(csReading)) {
    streamedActive_ = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor();
    } catch (...) {
      SetState(dsInactive);
      try {
        CloseCursor();
      } catch (...) {
        // The open's own failure is the one to report.
      }
      throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    // OpenCursor has already filled the buffers, so a non-empty dataset has an active row to
    // announce.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    if (!HasState(csDestroying)) DoBeforeClose();
    // The data sources hear that the dataset is inactive before its buffers and cursor go.
    SetState(dsInactive);
    CloseCursor();
    if (!HasState(csDestroying)) DoAfterClose();
  }
}

void TDataSet::OpenCursor() {
  internalOpenComplete_ = false;
  // Taken before InternalOpen, after which the field list may no longer be empty.
  defaultFields_ = fields_.Count() == 0;
  InternalOpen();
  internalOpenComplete_ = true;
  // Reads the first records too, so it has to follow InternalOpen: without an open cursor it
  // returns at once.
  UpdateBufferCount();
  // Set last, because reading the first record cleared it in ActivateBuffers.
  bof_ = true;
}

void TDataSet::CloseCursor() {
  ClearBuffers();
  // The buffers go back to the descendant through FreeRecordBuffer before InternalClose ends its
  // cursor.
  SetBufListSize(0);
  bufferCount_ = 0;
  InternalClose();
  defaultFields_ = false;
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (!streamedActive_) return;
  try {
    SetActive(true);
  } catch (...) {
    // In the designer a failed open is handed to InternalHandleException and does not leave
    // Loaded, while at run time it goes on to the caller.
    if (!HasState(csDesigning)) throw;
    InternalHandleException();
  }
}

void TDataSet::InitFieldDefs() {
  InternalInitFieldDefs();
}

// ---- The ring of buffers.

TRecordBuffer TDataSet::TempBuffer() const {
  if (buffers_.empty()) return nullptr;
  return buffers_[recordCount_];
}

void TDataSet::SetBufListSize(int value) {
  int size = static_cast<int>(buffers_.size());
  if (size == value) return;
  if (value < size) {
    for (int i = value; i < size; ++i) FreeRecordBuffer(buffers_[i]);
    buffers_.resize(value);
    return;
  }
  // With the room reserved, push_back cannot fail and lose a buffer just allocated.
  buffers_.reserve(value);
  while (static_cast<int>(buffers_.size()) < value) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::SetBufferCount(int value) {
  if (value == bufferCount_) return;
  // A link's firstRecord_ is an index into the ring, so it has to move with the rows whenever they
  // shift.
  auto adjustFirstRecord = [this](int delta) {
    if (delta == 0) return;
    for (TDataSource* source : dataSources_)
      for (TDataLink* link : source->dataLinks_)
        if (link->active_) link->firstRecord_ += delta;
  };
  if (bufferCount_ > value && recordCount_ > 0) {
    // Keep the rows the links show and the active row: drop buffers from the front first.
    int delta = activeRecord_;
    for (TDataSource* source : dataSources_)
      for (TDataLink* link : source->dataLinks_)
        if (link->active_ && link->firstRecord_ < delta) delta = link->firstRecord_;
    // Shrinking from 10 full buffers to 4 with row 7 active and a link showing from 5 gives delta
    // 5, within the 6 to be dropped. Buffers 5 to 8 become 0 to 3, the active row becomes 2 and
    // the link starts at 0.
    delta = std::min(delta, std::max(0, recordCount_ - value));
    for (int i = 0; i < value; ++i) MoveBuffer(i + delta, i);
    activeRecord_ -= delta;
    if (currentRecord_ != -1) currentRecord_ -= delta;
    if (recordCount_ > value) recordCount_ = value;
    adjustFirstRecord(-delta);
  }
  // One more than asked for: the extra buffer is the spare that reads go into.
  SetBufListSize(value + 1);
  bufferCount_ = value;
  if (!HasState(csDestroying)) {
    GetNextRecords();
    // Rows read backwards enter at the front and push the others down, so the links' first rows
    // move by the number read. GetPriorRecord adjusts activeRecord_ itself.
    adjustFirstRecord(GetPriorRecords());
  }
}

void TDataSet::UpdateBufferCount() {
  if (HasState(csDestroying) || !IsCursorOpen()) return;
  // One buffer is kept even with no links, since the active record needs a place. Links wanting 1
  // and 12 rows give 12.
  int maxCount = 1;
  for (TDataSource* source : dataSources_)
    for (TDataLink* link : source->dataLinks_) maxCount = std::max(maxCount, link->bufferCount_);
  SetBufferCount(maxCount);
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  // Both ends at once is how an empty dataset looks. The buffers themselves stay allocated.
  bof_ = true;
  eof_ = true;
}

void TDataSet::ActivateBuffers() {
  // Whatever the ring held, only buffer 0 counts from here on, and the callers have just put a
  // fresh record there.
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = false;
  eof_ = false;
}

void TDataSet::RotateBuffers(int curIndex, int newIndex) {
  auto first = buffers_.begin();
  if (curIndex < newIndex) {
    // Only the order of the buffers changes. Moving 0 to 3 turns A B C D into B C D A, and moving
    // 3 to 0 turns it into D A B C.
    std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
  } else {
    std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
  }
}

void TDataSet::PositionCursor(int index) {
  TRecordBuffer buffer = buffers_[index];
  // The flag tells how to find the place: Append marks its new row bfEOF and Insert marks the
  // first row of an empty dataset bfBOF, as neither has a neighbour's bookmark to go by.
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent:
    case bfInserted:
      InternalSetToRecord(buffer);
      break;
    case bfBOF:
      InternalFirst();
      break;
    case bfEOF:
      InternalLast();
      break;
  }
  // Recorded only after the move, so a positioning that raises does not claim the new place.
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (recordCount_ > 0) {
    // The cursor goes to the last filled buffer, so that the next record is the one that follows
    // the window.
    SetCurrentRecord(recordCount_ - 1);
    if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == bfCurrent)
      mode = gmCurrent;
  }
  // The read goes to the spare buffer, so a failure leaves the filled rows as they were.
  bool result = GetRecord(buffers_[recordCount_], mode, true) == grOK;
  if (result) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else if (recordCount_ < bufferCount_) {
      ++recordCount_;
    } else {
      // The ring is full, so the first row gives way: with three rows, A B C and spare D become B
      // C D with A as the spare.
      MoveBuffer(0, recordCount_);
    }
    currentRecord_ = recordCount_ - 1;
  } else {
    // The failed read may have moved the cursor, so its remembered place no longer holds.
    CursorPosChanged();
  }
  return result;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  bool result = GetRecord(buffers_[recordCount_], gmPrior, true) == grOK;
  if (result) {
    if (recordCount_ == 0) {
      ActivateBuffers();
    } else {
      MoveBuffer(recordCount_, 0);
      if (recordCount_ < bufferCount_) {
        ++recordCount_;
        // The active row slid down by one, so its index follows it. In a full ring the index stays
        // and now names the row before, which MoveBy relies on.
        ++activeRecord_;
      }
    }
    currentRecord_ = 0;
  } else {
    CursorPosChanged();
  }
  return result;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode mode) {
  CheckActive();
  TRecordBuffer spare = buffers_[recordCount_];
  // With rmExact a vanished record is an error. Otherwise the record after it stands in, then the
  // one before, and if there is none the dataset is shown as empty.
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(spare, gmCurrent, true) != grOK) DatabaseError(dbmsg::RecordNotFound, this);
  } else if (GetRecord(spare, gmCurrent, false) != grOK &&
             GetRecord(spare, gmNext, false) != grOK && GetRecord(spare, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // The number of rows to place above the record: half the window when centring, for example 4 of
  // 9, or else as many as stood there before.
  int count = mode.Contains(rmCenter) ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  try {
    while (count > 0 && GetPriorRecord()) --count;
    GetNextRecords();
    // Near the end of the data the rows after the record cannot fill the window, so more are taken
    // from before it.
    GetPriorRecords();
  } catch (...) {
    // The rows have already been replaced, so the links are told even when a read fails.
    DataEvent(deDataSetChange, 0);
    throw;
  }
  DataEvent(deDataSetChange, 0);
}

// ---- Navigation.

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  } catch (...) {
    bof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  // Set after the reads, because the first one cleared it. When nothing was read, eof_ is still
  // true from ClearBuffers.
  bof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  try {
    InternalLast();
    GetPriorRecord();
    // Each earlier row enters at the front and raises activeRecord_, so the last record stays the
    // active one.
    GetPriorRecords();
  } catch (...) {
    eof_ = true;
    DataEvent(deDataSetChange, 0);
    throw;
  }
  eof_ = true;
  DataEvent(deDataSetChange, 0);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int result = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int scrollCount = 0;
    try {
      while (distance > 0) {
        if (activeRecord_ < recordCount_ - 1) {
          ++activeRecord_;
        } else {
          // Noted before the read, which may itself fill the last free place. Only a full ring
          // scrolls its rows.
          int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (!GetNextRecord()) {
            // eof_ comes on when a step past the last record fails, not on arriving at that
            // record.
            eof_ = true;
            break;
          }
          scrollCount -= shift;
          // If the ring had room, the new row lies one below the active one. If it was full, the
          // same index already holds it.
          if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (activeRecord_ > 0) {
          --activeRecord_;
        } else {
          int shift = recordCount_ < bufferCount_ ? 0 : 1;
          if (!GetPriorRecord()) {
            bof_ = true;
            break;
          }
          // Stepping back twice from the top of a full window gives a scroll count of 2, and
          // stepping forward twice from the bottom gives -2.
          scrollCount += shift;
          if (activeRecord_ > 0) --activeRecord_;
        }
        ++distance;
        --result;
      }
    } catch (...) {
      DataEvent(deDataSetScroll, scrollCount);
      throw;
    }
    DataEvent(deDataSetScroll, scrollCount);
    DoAfterScroll();
  }
  return result;
}

bool TDataSet::IsSequenced() {
  return true;
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // A failed refresh may still have changed the cursor, so the buffers are read again before the
    // error leaves.
    Resync({});
    throw;
  }
  Resync({});
  DoAfterRefresh();
}

// ---- Bookmarks.

bool TDataSet::BookmarkAvailable() {
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  if (!BookmarkAvailable() || bookmarkSize_ <= 0) return nullptr;
  // Allocated zeroed and owned by the caller, who returns it through FreeBookmark.
  TBookmark bookmark = new std::byte[bookmarkSize_]();
  try {
    GetBookmarkData(ActiveBuffer(), bookmark);
  } catch (...) {
    delete[] bookmark;
    throw;
  }
  return bookmark;
}

void TDataSet::FreeBookmark(TBookmark bookmark) {
  delete[] bookmark;
}

void TDataSet::GotoBookmark(TBookmark bookmark) {
  if (bookmark == nullptr) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(TBookmark) {
  return false;
}

int32_t TDataSet::CompareBookmarks(TBookmark, TBookmark) {
  return 0;
}

// ---- States and checks.

void TDataSet::SetState(TDataSetState value) {
  if (state_ == value) return;
  state_ = value;
  // Each change of state starts with no modifications. Setting the same state again returns
  // earlier and keeps the flag.
  modified_ = false;
  DataEvent(deUpdateState, 0);
}

TDataSetState TDataSet::SetTempState(TDataSetState value) {
  TDataSetState saved = state_;
  state_ = value;
  // Events are held back while the temporary state lasts, so data sources do not see it. Each call
  // needs one RestoreState, also when an exception passes.
  ++disableCount_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  state_ = value;
  --disableCount_;
}

bool TDataSet::FilterAccepts() {
  if (!OnFilterRecord) return true;
  bool accept = true;
  const TDataSetState saved = SetTempState(dsFilter);
  try {
    OnFilterRecord(this, accept);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return accept;
}

void TDataSet::CheckActive() const {
  if (state_ == dsInactive || state_ == dsOpening) DatabaseError(dbmsg::DataSetClosed, this);
}

void TDataSet::CheckInactive() const {
  if (state_ != dsInactive && state_ != dsOpening) DatabaseError(dbmsg::DataSetOpen, this);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError(dbmsg::DataSetReadOnly, this);
}

void TDataSet::CheckRequiredFields() {
  for (TField* field : fields_.list_) {
    // Only stored, writable fields are held to this. The first empty one takes the focus and ends
    // the check.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData &&
        field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(dbmsg::FieldRequired, {field->DisplayName()}, this);
    }
  }
}

void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      // Repeated for every attempt, since a failed operation or its handler may have moved the
      // cursor.
      UpdateCursorPos();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      // Without a handler, or with one that leaves the action alone, the original error goes on to
      // the caller.
      TDataAction action = daFail;
      if (onError) onError(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
      // daRetry: once more.
    }
  }
}

// ---- Editing.

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  GetCalcFields(ActiveBuffer());
  // Set only after InternalEdit has succeeded, so a refused edit leaves the dataset browsing.
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  // The state comes first so that the new-record handler can already fill in fields.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync({});
    throw;
  }
  // Values set by the new-record handler do not count as the user's changes, so CheckBrowseMode
  // cancels an untouched row and does not post it.
  modified_ = false;
  DataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The new buffer remembers the row it stands before, so posting can put the cursor there.
  std::vector<std::byte> current;
  if (BookmarkAvailable() && bookmarkSize_ > 0) {
    current.resize(bookmarkSize_);
    GetBookmarkData(ActiveBuffer(), current.data());
  }
  // The spare takes the active place and the current row moves down: A B C with B active becomes
  // A, new, B, C.
  MoveBuffer(recordCount_, activeRecord_);
  // The buffers moved under the cursor: the next positioning goes through the new buffer.
  CursorPosChanged();
  TRecordBuffer buffer = ActiveBuffer();
  try {
    InitRecord(buffer);
    if (recordCount_ == 0) {
      SetBookmarkFlag(buffer, bfBOF);
    } else if (!current.empty()) {
      SetBookmarkData(buffer, current.data());
    }
  } catch (...) {
    // Puts the unused buffer back as the spare, restoring the order of the rows.
    MoveBuffer(activeRecord_, recordCount_);
    throw;
  }
  // In a full ring the count stays, and the last row has become the spare.
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0];
  InitRecord(buffer);
  // Makes the next positioning go to the end of the data, so GetPriorRecords fills in the last
  // records above the new row.
  SetBookmarkFlag(buffer, bfEOF);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Post() {
  UpdateRecord();
  // In dsSetKey only the pending values are taken up. Posting the key is left to a descendant.
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  CheckOperation(&TDataSet::PostOperation, OnPostError);
  // Reached only if the post went through. After a failure the dataset is still editing and the
  // values can be corrected.
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::PostOperation() {
  // A required field left NULL refuses the post, whatever the descendant's InternalPost does.
  CheckRequiredFields();
  InternalPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeCancel();
  // Remembered before the state changes. Cancelling an insert removes the active row and so counts
  // as a scroll, while cancelling an edit stays on its row.
  bool scrollEvents = state_ == dsInsert;
  if (scrollEvents) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync({});
  DoAfterCancel();
  if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  // An inserted row is not stored yet, so deleting it means cancelling it.
  if (state_ == dsInsert || state_ == dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError(dbmsg::DataSetEmpty, this);
  DataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  // The deleted record can no longer be read, so the following one becomes active, or the
  // preceding one at the end.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (state_) {
    case dsEdit:
    case dsInsert:
      // Lets the data links hand over values still being typed, which may set modified_, so it has
      // to come before the test.
      UpdateRecord();
      if (modified_) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (state_ != dsEdit && state_ != dsInsert && state_ != dsSetKey)
    DatabaseError(dbmsg::NotEditing, this);
  DataEvent(deUpdateRecord, 0);
}

void TDataSet::InternalAddRecord(TRecordBuffer, bool) {}

void TDataSet::GetCalcFields(TRecordBuffer) {
  if (!OnCalcFields) return;
  TDataSetState saved = SetTempState(dsCalcFields);
  try {
    OnCalcFields(this);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---- Filtering and searching.

void TDataSet::SetFiltered(bool value) {
  if (Active()) {
    // A pending edit is settled before the filter changes, as its row might not pass the new one.
    // The rows already buffered are not read again here.
    CheckBrowseMode();
    UpdateCursorPos();
  }
  filtered_ = value;
}

bool TDataSet::Locate(const std::string&, const Variant&, TLocateOptions) {
  return false;
}

Variant TDataSet::Lookup(const std::string&, const Variant&, const std::string&) {
  return Null();
}

// ---- Field data.

bool TDataSet::GetFieldData(TField*, void*) {
  return false;
}

void TDataSet::SetFieldData(TField*, const void*) {}

bool TDataSet::GetFieldText(TField* field, std::string& value) {
  // The field's buffer is written straight into the string, which is then cut at the NUL: one
  // block for the text, none for a buffer beside it.
  const auto size = static_cast<size_t>(field->DataSize());
  std::string text(size + 1, '\0');
  if (!GetFieldData(field, text.data())) return false;
  // Text that fills the whole field may have no NUL, so the search stops at the field's size.
  text.resize(strnlen(text.data(), size));
  value = std::move(text);
  return true;
}

bool TDataSet::GetFieldDateTime(TField* field, TDateTime& value) {
  switch (field->DataType()) {
    case ftDate: {
      int32_t day = 0;
      if (!GetFieldData(field, &day)) return false;
      value = TimeStampToDateTime(TTimeStamp{0, day});
      return true;
    }
    case ftTime: {
      int32_t msecs = 0;
      if (!GetFieldData(field, &msecs)) return false;
      // A time has no day of its own, so DateDelta stands in as the day, which is day zero of a
      // TDateTime.
      value = TimeStampToDateTime(TTimeStamp{msecs, DateDelta});
      return true;
    }
    default: {
      double msecs = 0;
      if (!GetFieldData(field, &msecs)) return false;
      value = TimeStampToDateTime(MSecsToTimeStamp(msecs));
      return true;
    }
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
  return nullptr;
}

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  if (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc) return Null();
  // The field's own accessors run under the asked-for state, which lets a descendant choose the
  // buffer by state_.
  TDataSetState saved = SetTempState(state);
  try {
    Variant v = field->Value();
    RestoreState(saved);
    return v;
  } catch (...) {
    RestoreState(saved);
    throw;
  }
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  TDataSetState saved = SetTempState(state);
  try {
    field->SetValue(value);
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
}

// ---- Notification.

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deFieldChange) {
    auto* field = reinterpret_cast<TField*>(info);
    // Only changes to stored or internally calculated fields make the record modified, so filling
    // in other calculated fields does not cause a post.
    if (field != nullptr && (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc))
      modified_ = true;
  }
  if (disableCount_ == 0) {
    // Every move sends events; with no data source there is nothing to copy or call.
    if (!dataSources_.empty()) NotifyDataSources(event, info);
  } else if ((event == deUpdateState && state_ == dsInactive) || event == deLayoutChange) {
    // While events are held back only one is remembered, and a layout change outranks a data
    // change and is not overwritten by it.
    enableEvent_ = deLayoutChange;
  } else if (enableEvent_ != deLayoutChange) {
    enableEvent_ = deDataSetChange;
  }
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  // A copy: a source may leave the dataset while it handles the event.
  std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources) source->DataEvent(event, info);
}

void TDataSet::DisableControls() {
  if (disableCount_ == 0) {
    // Only the outermost call records the state, so EnableControls compares it with the one before
    // all nested calls.
    disableState_ = state_;
    enableEvent_ = deDataSetChange;
  }
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ != 0) return;
  if (disableState_ != state_) DataEvent(deUpdateState, 0);
  // Sent only if the dataset was open both before and after. An opening or closing in between is
  // already told by the state event.
  if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  source->dataSet_ = this;
  // The new source's links may show more rows than the ring holds, so it is resized before they
  // are told of the state.
  UpdateBufferCount();
  source->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  source->dataSet_ = nullptr;
  std::erase(dataSources_, source);
  source->UpdateState();
  // Counted after the source has left the list, so the ring can shrink to what the remaining links
  // need.
  UpdateBufferCount();
}

}  // namespace qx
