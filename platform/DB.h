// The data-access framework: datasets with the record-buffer protocol, field definitions, fields,
// data sources and data links. The field classes are declared in DBFields.h, which this header
// includes at its end.
//
// A dataset keeps a ring of record buffers for the controls; a descendant serves the rows through
// the protocol's virtual operations (allocate and free a buffer, fill it with the current, next or
// prior record, position the cursor, bookmarks, field data). Record buffers are raw byte blocks
// whose layout belongs to the descendant. Field values cross between a field and its dataset in
// the native field-buffer forms:
//   ftString                     the characters ended by a NUL (Size + 1 bytes)
//   ftSmallint / ftWord          int16 / uint16
//   ftInteger, ftAutoInc         int32
//   ftLargeint                   int64
//   ftBoolean                    16-bit boolean: -1 true, 0 false (any non-zero reads as true)
//   ftFloat                      double
//   ftBCD, ftFMTBcd              TBcd, 34 bytes
//   ftDate                       int32 day number of the time stamp (1 January 0001 = 1)
//   ftTime                       int32 milliseconds since midnight
//   ftDateTime                   double: day number × 86400000 + milliseconds of the day
//   ftVarBytes                   uint16 length, then the bytes (Size + 2 bytes)
//   ftBlob, ftMemo               none: read and written only through CreateBlobStream
//
// What a descendant does for the framework:
//   - InternalOpen fills FieldDefs, calls CreateFields when DefaultFields() (no persistent
//     fields) and BindFields(true); InternalClose calls BindFields(false) and, for default
//     fields, DestroyFields. The ring's buffers are freed before InternalClose runs.
//   - GetRecord fills the buffer, sets its bookmark flag to bfCurrent and leaves the cursor on
//     the record it returned; a filtering descendant judges the record with FilterAccepts (in the
//     dsFilter state) while it sits in that buffer (TempBuffer()).
//   - SetFieldData (and a blob stream's Write) reports a changed value with
//     DataEvent(deFieldChange, the field's address), which marks the record modified.
//   - Its destructor closes the dataset (Close()): the protocol operations cannot be reached from
//     this class's destructor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "platform/DateTime.h"
#include "platform/FieldTypes.h"
#include "platform/FmtBcd.h"
#include "platform/SysUtils.h"
#include "platform/Variants.h"

namespace qx {

class TDataSet;
class TDataSource;
class TDataLink;
class TField;
class TFieldDefs;

// ---- Enumerations of the protocol (ordinal values as the framework numbers them).

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };
enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TResyncModeItem : uint8_t { rmExact, rmCenter };
// A set of resync options; {} is the empty set.
class TResyncMode {
 public:
  constexpr TResyncMode() = default;
  constexpr TResyncMode(std::initializer_list<TResyncModeItem> items) {
    for (TResyncModeItem i : items) bits_ = static_cast<uint8_t>(bits_ | (1u << i));
  }
  constexpr bool Contains(TResyncModeItem i) const { return (bits_ & (1u << i)) != 0; }

 private:
  uint8_t bits_ = 0;
};

// A record buffer: a raw block laid out by the dataset that allocated it.
using TRecordBuffer = std::byte*;
// A bookmark: BookmarkSize bytes made by GetBookmark and released by FreeBookmark; null is none.
using TBookmark = std::byte*;

// ---- Messages of the framework.
namespace dbmsg {
inline constexpr const char* FieldNotFound = "Field '%s' not found";
inline constexpr const char* NotEditing = "Dataset not in edit or insert mode";
inline constexpr const char* DataSetReadOnly = "Cannot modify a read-only dataset";
inline constexpr const char* FieldReadOnly = "Field '%s' cannot be modified";
inline constexpr const char* FieldRequired = "Field '%s' must have a value";
inline constexpr const char* DataSetClosed = "Cannot perform this operation on a closed dataset";
inline constexpr const char* DataSetOpen = "Cannot perform this operation on an open dataset";
inline constexpr const char* DataSetEmpty = "Cannot perform this operation on an empty dataset";
inline constexpr const char* RecordNotFound = "Record not found";
inline constexpr const char* DuplicateFieldName = "Duplicate field name '%s'";
inline constexpr const char* FieldTypeMismatch =
    "Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr const char* FieldAccessError = "Cannot access field '%s' as type %s";
inline constexpr const char* UnknownFieldType = "Field '%s' is of an unknown type";
inline constexpr const char* InvalidIntegerValue =
    "'%s' is not a valid integer value for field '%s'";
inline constexpr const char* InvalidFloatValue =
    "'%s' is not a valid floating point value for field '%s'";
inline constexpr const char* InvalidBcdValue = "'%s' is not a valid BCD value for field '%s'";
inline constexpr const char* InvalidBoolValue = "'%s' is not a valid boolean value for field '%s'";
inline constexpr const char* InvalidDateTimeValue =
    "'%s' is not a valid date and time value for field '%s'";
inline constexpr const char* FieldRangeError =
    "%s is not a valid value for field '%s'. The allowed range is %s to %s";
inline constexpr const char* CircularDataLink = "Circular datalinks are not allowed";
inline constexpr const char* DataSetMissing = "Field '%s' has no dataset";
}  // namespace dbmsg

// Raises EDatabaseError with the message; a named component puts its name in front
// ("Table1: Field 'X' not found").
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<FormatArg> args,
                                   const TComponent* component = nullptr);

// ---- Events.
using TDataSetNotifyEvent = std::function<void(TDataSet* dataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& e, TDataAction& action)>;
using TFilterRecordEvent = std::function<void(TDataSet* dataSet, bool& accept)>;
using TDataChangeEvent = std::function<void(TDataSource* sender, TField* field)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource* sender)>;

// ---- Field definitions: what the open result offers, one per column.
class TFieldDef {
 public:
  TFieldDef(TFieldDefs* owner, std::string name, TFieldType dataType, int size, bool required,
            int fieldNo);

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType t) { dataType_ = t; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  int Precision() const { return precision_; }
  void SetPrecision(int precision) { precision_ = precision; }
  // Position of the column in the record, from 1.
  int FieldNo() const { return fieldNo_; }
  void SetFieldNo(int fieldNo) { fieldNo_ = fieldNo; }
  TFieldDefs* Collection() const { return owner_; }

  // Makes a default field of the class that fits DataType, owned by `owner`, attached to the
  // collection's dataset. An unsupported type raises the unknown-type error.
  TField* CreateField(TComponent* owner);

 private:
  TFieldDefs* owner_;
  std::string name_;
  TFieldType dataType_;
  int size_;
  bool required_;
  int precision_ = 0;
  int fieldNo_;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}

  TDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef* Items(int index) const { return items_.at(index).get(); }
  TFieldDef* operator[](int index) const { return Items(index); }

  // Appends a definition; its field number is its position from 1 unless given. A name that is
  // already taken becomes NAME_1 (or the next free number).
  TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false,
                 int fieldNo = 0);
  void Clear();
  // Position of the definition of that name (compared without ASCII case), or -1.
  int IndexOf(std::string_view name) const;
  // The definition of that name, or the field-not-found error.
  TFieldDef* Find(std::string_view name) const;

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
};

// ---- The fields of a dataset, in field order. The list does not own the fields: a field
// belongs to its owner component, and a dataset frees its fields when it goes.
class TFields {
 public:
  explicit TFields(TDataSet* dataSet) : dataSet_(dataSet) {}

  int Count() const { return static_cast<int>(list_.size()); }
  TField* Fields(int index) const;
  TField* operator[](int index) const { return Fields(index); }
  int IndexOf(const TField* field) const;
  TField* FindField(std::string_view name) const;
  TField* FieldByName(std::string_view name) const;
  TField* FieldByNumber(int fieldNo) const;

 private:
  friend class TField;
  friend class TDataSet;
  void Add(TField* field);
  void Remove(TField* field);

  TDataSet* dataSet_;
  std::vector<TField*> list_;
};

// ---- The dataset.
class TDataSet : public TComponent {
 public:
  explicit TDataSet(TComponent* owner);
  ~TDataSet() override;

  // State and opening.
  TDataSetState State() const { return state_; }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  // The Active writer. While the component is being read from a form stream only the wish is
  // recorded; Loaded acts on it.
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  void Loaded() override;

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return activeRecord_ >= recordCount_; }
  int RecNo() { return GetRecNo(); }
  // The RecNo writer; the base does nothing.
  virtual void SetRecNo(int32_t /*value*/) {}
  int RecordCount() { return GetRecordCount(); }
  virtual bool IsSequenced();
  void Refresh();
  // Re-reads the ring around the record the cursor stands on (callers position the cursor
  // first); rmExact insists on that record, rmCenter puts it in the middle of the ring.
  virtual void Resync(TResyncMode mode);
  // Puts the descendant's cursor on the active record.
  void UpdateCursorPos();
  void CursorPosChanged() { currentRecord_ = -1; }

  // Bookmarks.
  int BookmarkSize() const { return bookmarkSize_; }
  TBookmark GetBookmark();
  void GotoBookmark(TBookmark bookmark);
  void FreeBookmark(TBookmark bookmark);
  virtual bool BookmarkValid(TBookmark bookmark);
  virtual int32_t CompareBookmarks(TBookmark bookmark1, TBookmark bookmark2);

  // Editing.
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void CheckBrowseMode();
  void UpdateRecord();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // Fields.
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TFields& Fields() { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TField* FindField(std::string_view name) const { return fields_.FindField(name); }
  TField* FieldByName(std::string_view name) const { return fields_.FieldByName(name); }
  // True while the fields were made from the field definitions at open (no persistent fields).
  bool DefaultFields() const { return defaultFields_; }

  // Filtering by event.
  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value);

  // Searching.
  virtual bool Locate(const std::string& keyFields, const Variant& keyValues,
                      TLocateOptions options);
  virtual Variant Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields);

  // Field data, in the native field-buffer forms above. GetFieldData answers whether the field
  // holds a value (not NULL) and, given a buffer, copies the value; SetFieldData stores a value,
  // or NULL for a null buffer.
  virtual bool GetFieldData(TField* field, void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer);
  // A string field's text, as its NUL-terminated buffer holds it (at most its Size characters, up
  // to the first NUL); false, with Value untouched, when the field is NULL. Through GetFieldData
  // and that buffer here; a dataset that keeps the characters with their count builds the text
  // from them, without the buffer in between.
  virtual bool GetFieldText(TField* field, std::string& value);
  // A date, time or date-time field's value as the field converts its buffer (see the table at
  // the top); false, with Value untouched, when the field is NULL. Through GetFieldData and that
  // buffer here; a dataset that keeps the values as TDateTime may convert them without the
  // buffer form in between, to the same value.
  virtual bool GetFieldDateTime(TField* field, TDateTime& value);
  // A stream over a blob or memo field's value; the caller owns it.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);

  // Notification of the data sources and their links. Info carries the field for
  // deFieldChange, the scroll distance for deDataSetScroll and the prior state for deUpdateState.
  virtual void DataEvent(TDataEvent event, intptr_t info);
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ != 0; }

  // Events, in the order a form lists them.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields;
  TDataSetErrorEvent OnDeleteError, OnEditError;
  TDataSetNotifyEvent OnNewRecord;
  TDataSetErrorEvent OnPostError;
  TFilterRecordEvent OnFilterRecord;

 protected:
  // ---- The record-buffer protocol a descendant serves.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  // Fills buffer with the record at the cursor (gmCurrent), after it (gmNext) or before it
  // (gmPrior) and moves the cursor there; grBOF / grEOF when there is none.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
  // Bytes of record data in a buffer (32-bit: a wide row does not wrap).
  virtual uint32_t GetRecordSize() = 0;
  virtual void GetBookmarkData(TRecordBuffer buffer, TBookmark data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, TBookmark data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
  virtual void InternalFirst() = 0;  // cursor before the first record
  virtual void InternalLast() = 0;   // cursor after the last record
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(TBookmark bookmark) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  // The field-definitions hook: fill FieldDefs for the result without opening it.
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalDelete() = 0;
  virtual void InternalPost() {}
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append);
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  virtual void InternalHandleException() {}
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual bool GetCanModify() { return true; }
  virtual void GetCalcFields(TRecordBuffer buffer);

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // ---- Fields.
  virtual void CreateFields();
  virtual void DestroyFields();
  virtual void BindFields(bool binding);
  void InitFieldDefs();

  // ---- Buffers and state for descendants.
  // Read on every field access, so defined here where callers can inline it.
  TRecordBuffer ActiveBuffer() const {
    return buffers_.empty() ? nullptr : buffers_[static_cast<size_t>(activeRecord_)];
  }
  // The spare buffer after the ring, which GetRecord fills before the ring takes it (the buffer
  // an OnFilterRecord handler judges).
  TRecordBuffer TempBuffer() const;
  int BufferCount() const { return bufferCount_; }
  int ActiveRecordIndex() const { return activeRecord_; }
  int CurrentRecordIndex() const { return currentRecord_; }
  int BufferedRecordCount() const { return recordCount_; }
  TRecordBuffer Buffers(int index) const { return buffers_.at(index); }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  // Switches the state for a moment (filter, calculation, new or old value) without telling the
  // controls; RestoreState puts the saved state back.
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  // For a filtering descendant's GetRecord: runs OnFilterRecord on the record in TempBuffer() in
  // the dsFilter state and returns whether the handler accepted it (true when there is none).
  bool FilterAccepts();
  void SetState(TDataSetState value);
  void SetModified(bool value) { modified_ = value; }
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify();
  void CheckRequiredFields();
  void ClearBuffers();

 private:
  friend class TField;
  friend class TFields;
  friend class TDataSource;
  friend class TDataLink;

  void Fire(const TDataSetNotifyEvent& e) {
    if (e) e(this);
  }
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError);
  void PostOperation();
  void OpenCursor();
  void CloseCursor();
  void SetBufListSize(int value);
  void SetBufferCount(int value);
  void UpdateBufferCount();
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  // Puts the descendant's cursor on the record of buffer Index; nothing when it stands there.
  void SetCurrentRecord(int index) {
    if (currentRecord_ != index) PositionCursor(index);
  }
  void PositionCursor(int index);
  void ActivateBuffers();
  // Moves buffer CurIndex to NewIndex, the buffers between shifting by one. A ring of one record
  // moves on each row by two neighbours changing places.
  void MoveBuffer(int curIndex, int newIndex) {
    if (curIndex + 1 == newIndex || newIndex + 1 == curIndex) {
      std::swap(buffers_[static_cast<size_t>(curIndex)], buffers_[static_cast<size_t>(newIndex)]);
      return;
    }
    if (curIndex != newIndex) RotateBuffers(curIndex, newIndex);
  }
  void RotateBuffers(int curIndex, int newIndex);
  // DataEvent's call of each data source, kept apart from the common case of none.
  void NotifyDataSources(TDataEvent event, intptr_t info);
  void InitRecord(TRecordBuffer buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  bool BookmarkAvailable();
  Variant GetStateFieldValue(TDataSetState state, TField* field);
  void SetStateFieldValue(TDataSetState state, TField* field, const Variant& value);
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);
  void FreeAllFields();

  TDataSetState state_ = dsInactive;
  bool streamedActive_ = false;
  bool filtered_ = false;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool defaultFields_ = false;
  bool internalOpenComplete_ = false;
  int bookmarkSize_ = 0;
  std::vector<TRecordBuffer> buffers_;  // bufferCount_ + 1 while open
  int bufferCount_ = 0;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  int disableCount_ = 0;
  TDataSetState disableState_ = dsInactive;
  TDataEvent enableEvent_ = deDataSetChange;
  TFieldDefs fieldDefs_;
  TFields fields_;
  std::vector<TDataSource*> dataSources_;
};

// ---- Data sources and links.
class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return autoEdit_; }
  void SetAutoEdit(bool value) { autoEdit_ = value; }
  // dsInactive while disabled or without an active dataset.
  TDataSetState State() const { return state_; }
  // Puts the dataset into the edit state when AutoEdit allows it.
  void Edit();

  TDataChangeEvent OnDataChange;
  TDataSourceNotifyEvent OnStateChange;
  TDataSourceNotifyEvent OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, intptr_t info);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetState(TDataSetState value);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  TDataSetState state_ = dsInactive;
  std::vector<TDataLink*> dataLinks_;
};

// What a control keeps to follow a data source: its own buffer count (the rows it shows at once,
// within the dataset's ring) and its active record among them. Controls derive from it and
// override the notifications.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  bool Active() const { return active_; }
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  // The link's current row, counted from its first row.
  int ActiveRecord() const;
  void SetActiveRecord(int value);
  // Rows the link can show: the dataset's buffered records, at most BufferCount.
  int RecordCount() const;
  // Puts the dataset into the edit state when the source's AutoEdit allows it; answers Editing.
  bool Edit();
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int /*distance*/) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* /*field*/) {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* /*field*/) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;
  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool readOnly_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
};

}  // namespace qx

// The field classes, after the dataset, whose field access TField::GetData reads inline.
#include "platform/DBFields.h"
