// Field definitions, the field list and the field classes with their native buffers: TField
// itself, with the conversions every class inherits, and the string, boolean, date-time, bytes and
// blob fields. The numeric fields (integer, large integer, float, BCD) are in DBFieldsNumeric.cpp.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/DB.h"

namespace qx {

// ---- Field definitions.

TFieldDef::TFieldDef(TFieldDefs* owner, std::string name, TFieldType dataType, int size,
                     bool required, int fieldNo)
    : owner_(owner),
      name_(std::move(name)),
      dataType_(dataType),
      size_(size),
      required_(required),
      fieldNo_(fieldNo) {}

// Builds the field class for the definition's type and hands it to the dataset. The unique_ptr
// frees the field if a later step raises; after release() the caller gets a plain pointer.
TField* TFieldDef::CreateField(TComponent* owner) {
  std::unique_ptr<TField> field;
  switch (dataType_) {
    case ftString:
      field = std::make_unique<TStringField>(owner);
      break;
    case ftSmallint:
      field = std::make_unique<TSmallintField>(owner);
      break;
    case ftInteger:
      field = std::make_unique<TIntegerField>(owner);
      break;
    case ftWord:
      field = std::make_unique<TWordField>(owner);
      break;
    case ftAutoInc:
      field = std::make_unique<TAutoIncField>(owner);
      break;
    case ftLargeint:
      field = std::make_unique<TLargeintField>(owner);
      break;
    case ftBoolean:
      field = std::make_unique<TBooleanField>(owner);
      break;
    case ftFloat:
      field = std::make_unique<TFloatField>(owner);
      break;
    case ftBCD:
      field = std::make_unique<TBCDField>(owner);
      break;
    case ftFMTBcd:
      field = std::make_unique<TFMTBCDField>(owner);
      break;
    case ftDate:
      field = std::make_unique<TDateField>(owner);
      break;
    case ftTime:
      field = std::make_unique<TTimeField>(owner);
      break;
    case ftDateTime:
      field = std::make_unique<TDateTimeField>(owner);
      break;
    case ftVarBytes:
      field = std::make_unique<TVarBytesField>(owner);
      break;
    case ftBlob:
      field = std::make_unique<TBlobField>(owner);
      break;
    case ftMemo:
      field = std::make_unique<TMemoField>(owner);
      break;
    default:
      // Raises, so the null field is not used below.
      DatabaseErrorFmt(dbmsg::UnknownFieldType, {name_}, owner_->DataSet());
  }
  // Size, name and the rest are set before SetDataSet: the duplicate check in TFields::Add needs
  // the name, and SetSize on an attached field requires a closed dataset.
  field->SetSize(size_);
  field->SetFieldName(name_);
  field->SetRequired(required_);
  if (auto* bcd = dynamic_cast<TBCDField*>(field.get())) bcd->SetPrecision(precision_);
  field->SetDataSet(owner_->DataSet());
  return field.release();
}

TFieldDef* TFieldDefs::Add(const std::string& name, TFieldType dataType, int size, bool required,
                           int fieldNo) {
  // A result may name two columns alike ("a.id, b.id"); the later definition gets the first free
  // name of the form NAME_1, NAME_2, ... so that every field can be found by its name.
  std::string unique = name;
  // With "id" already defined, a second "id" becomes "id_1" and a third "id_2". The test ignores
  // case, as IndexOf does.
  for (int n = 1; IndexOf(unique) >= 0; ++n) unique = name + "_" + IntToStr(n);
  // Zero asks for the next position, counted from 1.
  if (fieldNo == 0) fieldNo = Count() + 1;
  items_.push_back(std::make_unique<TFieldDef>(this, unique, dataType, size, required, fieldNo));
  return items_.back().get();
}

void TFieldDefs::Clear() {
  items_.clear();
}

// Returns -1 when no definition has the name; Find raises an error instead.
int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[i]->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  int i = IndexOf(name);
  if (i < 0) DatabaseErrorFmt(dbmsg::FieldNotFound, {std::string(name)}, dataSet_);
  return items_[i].get();
}

// ---- The field list.

TField* TFields::Fields(int index) const {
  if (index < 0 || index >= Count()) DatabaseError("Field index out of range", dataSet_);
  return list_[index];
}

int TFields::IndexOf(const TField* field) const {
  for (int i = 0; i < Count(); ++i)
    if (list_[i] == field) return i;
  return -1;
}

// Ignores case and returns nullptr for an unknown name. FieldByName is the variant that raises.
TField* TFields::FindField(std::string_view name) const {
  for (TField* f : list_)
    if (SameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TFields::FieldByName(std::string_view name) const {
  TField* f = FindField(name);
  if (f == nullptr) DatabaseErrorFmt(dbmsg::FieldNotFound, {std::string(name)}, dataSet_);
  return f;
}

// Numbers are those given by BindFields. Unbound and calculated fields hold 0, so the lookup is
// meaningful for positive numbers.
TField* TFields::FieldByNumber(int fieldNo) const {
  for (TField* f : list_)
    if (f->FieldNo() == fieldNo) return f;
  return nullptr;
}

void TFields::Add(TField* field) {
  // Fields without a name yet may be added side by side; SetFieldName checks for a clash when the
  // name is given later.
  if (!field->FieldName().empty() && FindField(field->FieldName()) != nullptr)
    DatabaseErrorFmt(dbmsg::DuplicateFieldName, {field->FieldName()}, dataSet_);
  list_.push_back(field);
}

// Takes the field off the list without destroying it. A field that is not listed is no error.
void TFields::Remove(TField* field) {
  std::erase(list_, field);
}

// ---- The dataset's field operations.

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    TFieldDef* def = fieldDefs_[i];
    // Definitions of unknown type get no field. Any other type that CreateField cannot serve
    // raises an error.
    if (def->DataType() != ftUnknown) def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  FreeAllFields();
}

namespace {
// Types must match exactly, except that integer and auto-increment fields may stand for each
// other. A smallint field on an integer column is refused.
bool Compatible(TFieldType fieldType, TFieldType defType) {
  if (fieldType == defType) return true;
  auto integral = [](TFieldType t) { return t == ftInteger || t == ftAutoInc; };
  return integral(fieldType) && integral(defType);
}
}  // namespace

// Ties the fields to the current definitions by name, or with binding false resets every field
// number to 0. A missing definition or a type mismatch raises an error.
void TDataSet::BindFields(bool binding) {
  for (TField* field : fields_.list_) {
    // Calculated and other kinds without a column of their own keep number 0 and need no
    // definition.
    if (!binding || (field->FieldKind() != fkData && field->FieldKind() != fkInternalCalc)) {
      field->fieldNo_ = 0;
      continue;
    }
    TFieldDef* def = fieldDefs_.Find(field->FieldName());
    if (!Compatible(field->DataType(), def->DataType()))
      DatabaseErrorFmt(dbmsg::FieldTypeMismatch,
                       {field->DisplayName(), std::string(FieldTypeNames[field->DataType()]),
                        std::string(FieldTypeNames[def->DataType()])},
                       this);
    field->fieldNo_ = def->FieldNo();
    // Written directly, because SetSize insists on an inactive dataset. The definition's size
    // replaces whatever the field had before.
    field->size_ = def->Size();
    if (auto* bcd = dynamic_cast<TBCDField*>(field)) bcd->SetPrecision(def->Precision());
  }
}

// ---- TField.

TField::TField(TComponent* owner) : TComponent(owner) {
  // Every character is accepted until a narrower set is chosen.
  validChars_.set();
}

TField::~TField() {
  // Leaves the dataset's list, which holds plain pointers and would otherwise keep one to a dead
  // field.
  if (dataSet_ != nullptr) dataSet_->fields_.Remove(this);
}

// Moves the field between datasets, both of which must be closed; nullptr detaches it.
void TField::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  if (dataSet != nullptr) {
    dataSet->CheckInactive();
    // Joining the new list comes first because Add raises on a duplicate name; the field then
    // still belongs to its old dataset.
    dataSet->fields_.Add(this);
  }
  if (dataSet_ != nullptr) dataSet_->fields_.Remove(this);
  dataSet_ = dataSet;
}

void TField::SetFieldName(std::string name) {
  // A change of case alone is let through, since the search would find this very field.
  if (dataSet_ != nullptr && !SameText(name, fieldName_) &&
      dataSet_->fields_.FindField(name) != nullptr)
    DatabaseErrorFmt(dbmsg::DuplicateFieldName, {name}, dataSet_);
  fieldName_ = std::move(name);
}

void TField::SetSize(int size) {
  // An attached field can be resized only while its dataset is inactive.
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  size_ = size;
}

std::string TField::DisplayName() const {
  return displayLabel_.empty() ? fieldName_ : displayLabel_;
}

int TField::Index() const {
  return dataSet_ == nullptr ? -1 : dataSet_->fields_.IndexOf(this);
}

// Only plain data fields can be modified by the user; calculated kinds report false even in a
// writable dataset.
bool TField::CanModify() const {
  if (readOnly_ || dataSet_ == nullptr) return false;
  if (fieldKind_ != fkData) return false;
  return dataSet_->CanModify();
}

void TField::FocusControl() {
  // The field pointer travels as the event's info, and TDataLink::DataEvent casts it back.
  if (dataSet_ != nullptr) dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

void TField::DataSetMissing() const {
  DatabaseErrorFmt(dbmsg::DataSetMissing, {DisplayName()});
}

namespace {
// The states in which a field may take a value. Besides editing, these cover search keys,
// calculated fields, filters and new values.
bool IsWriteState(TDataSetState s) {
  switch (s) {
    case dsEdit:
    case dsInsert:
    case dsSetKey:
    case dsCalcFields:
    case dsFilter:
    case dsNewValue:
    case dsInternalCalc:
      return true;
    default:
      return false;
  }
}
}  // namespace

void TField::CheckWritable() const {
  TDataSetState s = CheckedDataSet().State();
  if (!IsWriteState(s)) DatabaseError(dbmsg::NotEditing, dataSet_);
  // Read-only binds just in dsEdit and dsInsert, so a read-only field can still receive a search
  // key or a calculated value.
  if (readOnly_ && (s == dsEdit || s == dsInsert))
    DatabaseErrorFmt(dbmsg::FieldReadOnly, {DisplayName()}, dataSet_);
}

// The shared way to the record buffer for native values. CheckWritable also ensures that dataSet_
// is set before it is used.
void TField::SetData(const void* buffer) {
  CheckWritable();
  dataSet_->SetFieldData(this, buffer);
}

Variant TField::OldValue() const {
  // The dataset reads the value as it would appear in the given state. The cast is needed because
  // it takes a non-const field.
  return CheckedDataSet().GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  return CheckedDataSet().GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& v) {
  CheckedDataSet().SetStateFieldValue(dsNewValue, this, v);
}

std::string TField::DisplayText() const {
  std::string text;
  // The flag separates text for showing from text for editing; classes such as TMemoField answer
  // the two differently.
  GetText(text, true);
  return text;
}

std::string TField::Text() const {
  std::string text;
  GetText(text, false);
  return text;
}

void TField::GetText(std::string& text, bool) const {
  text = GetAsString();
}

void TField::AccessError(std::string_view typeName) const {
  DatabaseErrorFmt(dbmsg::FieldAccessError, {DisplayName(), std::string(typeName)});
}

void TField::InvalidValue(const char* format, const std::string& text) const {
  DatabaseErrorFmt(format, {text, DisplayName()});
}

void TField::CheckRange(double value, double minValue, double maxValue) const {
  // Both limits are themselves valid values.
  if (value < minValue || value > maxValue)
    DatabaseErrorFmt(dbmsg::FieldRangeError, {FloatToStr(value), DisplayName(),
                                              FloatToStr(minValue), FloatToStr(maxValue)});
}

// The base conversions: every type the class does not serve is an access error.
Variant TField::GetAsVariant() const {
  // AccessError raises and does not return, which is why these functions have no return statement.
  AccessError("Variant");
}
void TField::SetAsVariant(const Variant& v) {
  // Clearing works for any class, even one that accepts no other variant.
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  AccessError("Variant");
}
std::string TField::GetAsString() const {
  AccessError("String");
}
void TField::SetAsStringValue(const std::string&) {
  AccessError("String");
}
int32_t TField::GetAsInteger() const {
  AccessError("Integer");
}
void TField::SetAsIntegerValue(int32_t) {
  AccessError("Integer");
}
int64_t TField::GetAsLargeInt() const {
  // Widens the 32-bit value. A class with larger values must override this, as TStringField does.
  return GetAsInteger();
}
void TField::SetAsLargeIntValue(int64_t v) {
  // Checked before the narrowing cast, which would otherwise silently change the number:
  // 2147483648 is refused, 2147483647 passes.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    AccessError("LargeInt");
  SetAsIntegerValue(static_cast<int32_t>(v));
}
double TField::GetAsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloatValue(double) {
  AccessError("Float");
}
bool TField::GetAsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBooleanValue(bool) {
  AccessError("Boolean");
}
TDateTime TField::GetAsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTimeValue(TDateTime) {
  AccessError("DateTime");
}
TBcd TField::GetAsBCD() const {
  AccessError("BCD");
}
void TField::SetAsBCDValue(const TBcd&) {
  AccessError("BCD");
}

// ---- TStringField: the characters ended by a NUL.

TStringField::TStringField(TComponent* owner) : TField(owner) {
  SetDataType(ftString);
  // A starting size, replaced by CreateField or BindFields with that of the definition.
  SetSize(20);
}

// Returns false for null, which lets GetAsVariant tell null from an empty text.
bool TStringField::GetValue(std::string& value) const {
  return CheckedDataSet().GetFieldText(const_cast<TStringField*>(this), value);
}

std::string TStringField::GetAsString() const {
  std::string s;
  GetValue(s);  // a null field reads as the empty text
  return s;
}

void TStringField::SetAsStringValue(const std::string& v) {
  // The buffer is the full native size; the text is cut at the field's size and at an embedded
  // NUL, as the buffer form holds it.
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  // With a size of 20, a text of 25 bytes keeps its first 20. A negative size counts as 0, and the
  // zeroed rest of the buffer ends the text.
  size_t len = std::min(v.size(), static_cast<size_t>(std::max(Size(), 0)));
  std::memcpy(buffer.data(), v.data(), len);
  SetData(buffer.data());
}

Variant TStringField::GetAsVariant() const {
  std::string s;
  if (!GetValue(s)) return Null();
  return Variant(std::move(s));
}

void TStringField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  SetAsStringValue(v.AsString());
}

// Null and empty text read as 0. Text that is no number raises an error naming the field in place
// of the bare conversion error.
int32_t TStringField::GetAsInteger() const {
  std::string s = GetAsString();
  if (s.empty()) return 0;
  try {
    return StrToInt(s);
  } catch (const EConvertError&) {
    InvalidValue(dbmsg::InvalidIntegerValue, s);
  }
}
void TStringField::SetAsIntegerValue(int32_t v) {
  SetAsStringValue(IntToStr(v));
}
// Parses in 64 bits directly, since the inherited version would go through GetAsInteger and fail
// on large numbers.
int64_t TStringField::GetAsLargeInt() const {
  std::string s = GetAsString();
  if (s.empty()) return 0;
  try {
    return StrToInt64(s);
  } catch (const EConvertError&) {
    InvalidValue(dbmsg::InvalidIntegerValue, s);
  }
}
double TStringField::GetAsFloat() const {
  std::string s = GetAsString();
  if (s.empty()) return 0;
  double d = 0;
  // The Try form reports failure by its result, so no exception needs translating here.
  if (!TryStrToFloat(s, d)) InvalidValue(dbmsg::InvalidFloatValue, s);
  return d;
}
void TStringField::SetAsFloatValue(double v) {
  SetAsStringValue(FloatToStr(v));
}
// Only the first character counts: "true" and "Yes" give true. Anything else, "1" included, is
// false without an error.
bool TStringField::GetAsBoolean() const {
  std::string s = GetAsString();
  if (s.empty()) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return c == 'T' || c == 'Y';
}
void TStringField::SetAsBooleanValue(bool v) {
  SetAsStringValue(v ? "T" : "F");
}
TDateTime TStringField::GetAsDateTime() const {
  std::string s = GetAsString();
  return s.empty() ? 0 : StrToDateTime(s);
}
void TStringField::SetAsDateTimeValue(TDateTime v) {
  SetAsStringValue(DateTimeToStr(v));
}

// ---- TBooleanField: a 16-bit boolean, -1 true and 0 false.

TBooleanField::TBooleanField(TComponent* owner) : TField(owner) {
  SetDataType(ftBoolean);
}

bool TBooleanField::GetAsBoolean() const {
  int16_t v = 0;
  // Null reads as false, and any nonzero value counts as true, not just the -1 written below.
  return GetData(&v) && v != 0;
}

void TBooleanField::SetAsBooleanValue(bool v) {
  int16_t n = v ? -1 : 0;
  SetData(&n);
}

// Gives 1 for true, not the stored -1.
int32_t TBooleanField::GetAsInteger() const {
  return GetAsBoolean() ? 1 : 0;
}

std::string TBooleanField::GetAsString() const {
  int16_t v = 0;
  if (!GetData(&v)) return std::string();
  return v != 0 ? "True" : "False";
}

void TBooleanField::SetAsStringValue(const std::string& v) {
  // Must come before the prefix test, because an empty text is a leading part of "False" and would
  // be stored as false.
  if (v.empty()) {
    Clear();
    return;
  }
  // A leading part of "True" or "False" (any case) names the value.
  auto startsWord = [&v](std::string_view word) {
    // "f" and "FAL" match "False"; "Falsey" is longer than the word and does not.
    return v.size() <= word.size() && AnsiSameText(v, word.substr(0, v.size()));
  };
  if (startsWord("False")) {
    SetAsBooleanValue(false);
  } else if (startsWord("True")) {
    SetAsBooleanValue(true);
  } else {
    InvalidValue(dbmsg::InvalidBoolValue, v);
  }
}

Variant TBooleanField::GetAsVariant() const {
  int16_t v = 0;
  if (!GetData(&v)) return Null();
  return Variant(v != 0);
}

void TBooleanField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  // Texts go through the word parser above, so "T" or "fal" work here as they do in
  // SetAsStringValue.
  if (VarIsStr(v)) {
    SetAsStringValue(v.AsString());
    return;
  }
  SetAsBooleanValue(v.AsBool());
}

// ---- Date and time fields.

TDateTimeField::TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
// Shared by the date and time classes, which differ only in the data type; the methods below
// branch on it.
TDateTimeField::TDateTimeField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
}
TDateField::TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
TTimeField::TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}

// The dataset converts the native form back to a TDateTime; false means null.
bool TDateTimeField::GetValue(TDateTime& value) const {
  return CheckedDataSet().GetFieldDateTime(const_cast<TDateTimeField*>(this), value);
}

void TDateTimeField::SetAsDateTimeValue(TDateTime v) {
  // A day of the calendar (years 1 to 9999) and a time of it; any other number is refused here,
  // not when the record is written. A time field keeps the time of day alone.
  TTimeStamp stamp{};
  try {
    stamp = DateTimeToTimeStamp(v);
  } catch (const EConvertError&) {
    InvalidValue(dbmsg::InvalidDateTimeValue, FloatToStr(v));
  }
  // A time field skips the day check because its day part is dropped below.
  if (DataType() != ftTime && (stamp.Date < 1 || stamp.Date > datetime_detail::kMaxDay))
    InvalidValue(dbmsg::InvalidDateTimeValue, FloatToStr(v));
  // Each type has its own native form: a day number, the milliseconds since midnight, or a double
  // with day and time together in milliseconds. For the value 0.5 a time field stores 43200000.
  switch (DataType()) {
    case ftDate:
      SetData(&stamp.Date);
      break;
    case ftTime:
      SetData(&stamp.Time);
      break;
    default: {
      double msecs = TimeStampToMSecs(stamp);
      SetData(&msecs);
      break;
    }
  }
}

TDateTime TDateTimeField::GetAsDateTime() const {
  TDateTime v = 0;
  // Null reads as 0, which is also a valid date-time; GetAsVariant keeps the two apart.
  return GetValue(v) ? v : 0;
}

double TDateTimeField::GetAsFloat() const {
  return GetAsDateTime();
}

std::string TDateTimeField::GetAsString() const {
  TDateTime v = 0;
  if (!GetValue(v)) return std::string();
  switch (DataType()) {
    case ftDate:
      return DateToStr(v);
    case ftTime:
      return TimeToStr(v);
    default:
      return DateTimeToStr(v);
  }
}

void TDateTimeField::SetAsStringValue(const std::string& v) {
  std::string t = Trim(v);
  // Blank text means null, not an error.
  if (t.empty()) {
    Clear();
    return;
  }
  SetAsDateTimeValue(StrToDateTime(t));
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime v = 0;
  if (!GetValue(v)) return Null();
  return Variant::FromDateTime(v);
}

void TDateTimeField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  if (VarIsStr(v)) {
    SetAsStringValue(v.AsString());
    return;
  }
  SetAsDateTimeValue(v.AsDateTime());
}

// ---- TVarBytesField: uint16 length, then the bytes.

TVarBytesField::TVarBytesField(TComponent* owner) : TField(owner) {
  SetDataType(ftVarBytes);
  SetSize(16);
}

std::string TVarBytesField::GetAsString() const {
  std::vector<std::byte> buffer(static_cast<size_t>(DataSize()) + 2);
  if (!GetData(buffer.data())) return std::string();
  uint16_t len = 0;
  std::memcpy(&len, buffer.data(), sizeof len);
  // The stored length is held to the room in the buffer, so a larger one cannot make the read run
  // past it. With a DataSize() of 18, a length of 40 is cut to 16.
  len = static_cast<uint16_t>(std::min<int>(len, DataSize() - 2));
  return std::string(reinterpret_cast<const char*>(buffer.data()) + 2, len);
}

void TVarBytesField::SetAsStringValue(const std::string& v) {
  // Bytes beyond the field's size are dropped. The second limit keeps the length within its 16-bit
  // prefix.
  size_t len = std::min(v.size(), static_cast<size_t>(std::max(Size(), 0)));
  len = std::min<size_t>(len, std::numeric_limits<uint16_t>::max());
  std::vector<std::byte> buffer(static_cast<size_t>(DataSize()));
  auto len16 = static_cast<uint16_t>(len);
  std::memcpy(buffer.data(), &len16, sizeof len16);
  if (len > 0) std::memcpy(buffer.data() + 2, v.data(), len);
  SetData(buffer.data());
}

Variant TVarBytesField::GetAsVariant() const {
  // Asked first because GetAsString gives an empty string for null as well as for a value of
  // length 0.
  if (IsNull()) return Null();
  return Variant(GetAsString());
}

void TVarBytesField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  SetAsStringValue(v.AsString());
}

void TVarBytesField::GetText(std::string& text, bool displayText) const {
  // Raw bytes are not fit for showing, so a control gets the type name in parentheses, while the
  // editing text is the bytes themselves.
  if (displayText) {
    text = "(" + std::string(FieldTypeNames[DataType()]) + ")";
  } else {
    text = GetAsString();
  }
}

// ---- Blob and memo fields: the value goes through the dataset's blob stream.

TBlobField::TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}
TBlobField::TBlobField(TComponent* owner, TFieldType type) : TField(owner) {
  SetDataType(type);
}
TMemoField::TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}

// Copies the value in pieces of up to 4096 bytes, so its size need not be known. If the dataset
// gives no stream, nothing is written.
void TBlobField::SaveToStream(TStream& stream) const {
  std::unique_ptr<TStream> blob =
      CheckedDataSet().CreateBlobStream(const_cast<TBlobField*>(this), bmRead);
  if (!blob) return;
  char chunk[4096];
  for (;;) {
    int32_t n = blob->Read(chunk, sizeof chunk);
    if (n <= 0) break;
    stream.WriteBuffer(chunk, n);
  }
}

void TBlobField::LoadFromStream(TStream& stream) {
  // Blob writes do not pass through SetData, so the check is made here. It must precede the
  // stream, whose creation already empties the old value.
  CheckWritable();
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  if (!blob) return;
  char chunk[4096];
  for (;;) {
    // Reads from the source's current position to its end; the caller must rewind the stream if
    // the whole content is wanted.
    int32_t n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) break;
    blob->Write(chunk, n);
  }
}

// Collects the whole value in memory. Both null and an empty value give an empty string.
std::string TBlobField::GetAsString() const {
  TMemoryStream data;
  SaveToStream(data);
  return std::string(data.Data().begin(), data.Data().end());
}

void TBlobField::SetAsStringValue(const std::string& v) {
  CheckWritable();
  // Opening the stream discards the old value, so the new text replaces it rather than being
  // appended.
  std::unique_ptr<TStream> blob = DataSet()->CreateBlobStream(this, bmWrite);
  if (!blob) return;
  blob->Write(v.data(), static_cast<int32_t>(v.size()));
}

void TBlobField::Clear() {
  // A write stream empties the value as soon as it exists.
  CheckWritable();
  // The stream is destroyed at once with nothing written to it.
  DataSet()->CreateBlobStream(this, bmWrite).reset();
}

Variant TBlobField::GetAsVariant() const {
  // Spares opening a blob stream for null and keeps null distinct from an empty value.
  if (IsNull()) return Null();
  return Variant(GetAsString());
}

void TBlobField::SetAsVariant(const Variant& v) {
  if (VarIsClear(v)) {
    Clear();
    return;
  }
  SetAsStringValue(v.AsString());
}

void TBlobField::GetText(std::string& text, bool) const {
  // "(Blob)" for NULL, "(BLOB)" when the field holds a value.
  text = "(" + std::string(FieldTypeNames[DataType()]) + ")";
  if (!IsNull()) text = AnsiUpperCase(text);
}

// A memo is shown as the same placeholder as a blob, but its editing text is the real content.
void TMemoField::GetText(std::string& text, bool displayText) const {
  if (displayText) {
    TBlobField::GetText(text, true);
  } else {
    text = GetAsString();
  }
}

}  // namespace qx
