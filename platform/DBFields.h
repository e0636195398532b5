// The field classes of the data-access framework: TField, with the typed access every field
// offers, and its descendants for strings, integers, booleans, floats, BCD decimals, dates and
// times, bytes and long values, each with the native buffer form DB.h describes. DB.h includes
// this header at its end, after the dataset that TField::GetData reads inline: include either.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Classes.h"
#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/FieldTypes.h"
#include "platform/FmtBcd.h"
#include "platform/Variants.h"

namespace qx {

// ---- Fields.
class TField : public TComponent {
 public:
  explicit TField(TComponent* owner);
  ~TField() override;

  TDataSet* DataSet() const { return dataSet_; }
  // Attaches the field to a dataset's field list (null detaches); only while it is closed.
  void SetDataSet(TDataSet* dataSet);
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string name);
  // Column number from 1 while bound to a field definition; 0 for calculated fields.
  int FieldNo() const { return fieldNo_; }
  TFieldType DataType() const { return dataType_; }
  TFieldKind FieldKind() const { return fieldKind_; }
  void SetFieldKind(TFieldKind kind) { fieldKind_ = kind; }
  int Size() const { return size_; }
  void SetSize(int size);
  bool Required() const { return required_; }
  void SetRequired(bool value) { required_ = value; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value) { readOnly_ = value; }
  bool Visible() const { return visible_; }
  void SetVisible(bool value) { visible_ = value; }
  // The caption a grid shows: DisplayLabel when set, else the field name.
  std::string DisplayName() const;
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
  int Index() const;
  // Characters that an editing control accepts for the field.
  using TFieldChars = std::bitset<256>;
  const TFieldChars& ValidChars() const { return validChars_; }
  void SetValidChars(const TFieldChars& chars) { validChars_ = chars; }
  bool IsValidChar(char c) const { return validChars_.test(static_cast<uint8_t>(c)); }
  // Bytes of the native field buffer.
  virtual int DataSize() const { return 0; }
  virtual bool IsBlob() const { return false; }
  // Not read-only, a data field, and its dataset can modify.
  bool CanModify() const;
  // Asks the controls showing the field to take the focus (deFocusControl).
  void FocusControl();

  // The raw protocol: GetData copies the native value (a null buffer only asks) and answers
  // whether there is one; SetData stores it, a null buffer stores NULL.
  bool GetData(void* buffer) const;  // defined after the class: read on every field access
  void SetData(const void* buffer);
  bool IsNull() const { return !GetData(nullptr); }
  virtual void Clear() { SetData(nullptr); }

  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& v) { SetAsVariant(v); }
  // The value before the edit, and the value to be written (while changes are applied the
  // dataset answers these from the record copies).
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& v);

  std::string AsString() const { return GetAsString(); }
  void SetAsString(const std::string& v) { SetAsStringValue(v); }
  int32_t AsInteger() const { return GetAsInteger(); }
  void SetAsInteger(int32_t v) { SetAsIntegerValue(v); }
  int64_t AsLargeInt() const { return GetAsLargeInt(); }
  void SetAsLargeInt(int64_t v) { SetAsLargeIntValue(v); }
  double AsFloat() const { return GetAsFloat(); }
  void SetAsFloat(double v) { SetAsFloatValue(v); }
  bool AsBoolean() const { return GetAsBoolean(); }
  void SetAsBoolean(bool v) { SetAsBooleanValue(v); }
  TDateTime AsDateTime() const { return GetAsDateTime(); }
  void SetAsDateTime(TDateTime v) { SetAsDateTimeValue(v); }
  TBcd AsBCD() const { return GetAsBCD(); }
  void SetAsBCD(const TBcd& v) { SetAsBCDValue(v); }

  // The text a grid shows, and the text an editor edits.
  std::string DisplayText() const;
  std::string Text() const;
  void SetText(const std::string& text) { SetAsString(text); }

 protected:
  void SetDataType(TFieldType type) { dataType_ = type; }
  virtual void GetText(std::string& text, bool displayText) const;
  virtual Variant GetAsVariant() const;
  virtual void SetAsVariant(const Variant& v);
  virtual std::string GetAsString() const;
  virtual void SetAsStringValue(const std::string& v);
  virtual int32_t GetAsInteger() const;
  virtual void SetAsIntegerValue(int32_t v);
  virtual int64_t GetAsLargeInt() const;
  virtual void SetAsLargeIntValue(int64_t v);
  virtual double GetAsFloat() const;
  virtual void SetAsFloatValue(double v);
  virtual bool GetAsBoolean() const;
  virtual void SetAsBooleanValue(bool v);
  virtual TDateTime GetAsDateTime() const;
  virtual void SetAsDateTimeValue(TDateTime v);
  virtual TBcd GetAsBCD() const;
  virtual void SetAsBCDValue(const TBcd& v);
  // The dataset is in a state that takes values, and the field is not read-only while editing.
  void CheckWritable() const;
  [[noreturn]] void AccessError(std::string_view typeName) const;
  [[noreturn]] void InvalidValue(const char* format, const std::string& text) const;
  void CheckRange(double value, double minValue, double maxValue) const;
  // The field's dataset; a field without one raises.
  TDataSet& CheckedDataSet() const {
    if (dataSet_ == nullptr) [[unlikely]]
      DataSetMissing();
    return *dataSet_;
  }

 private:
  friend class TDataSet;
  friend class TFieldDef;
  [[noreturn]] void DataSetMissing() const;
  TDataSet* dataSet_ = nullptr;
  std::string fieldName_;
  int fieldNo_ = 0;
  TFieldType dataType_ = ftUnknown;
  TFieldKind fieldKind_ = fkData;
  int size_ = 0;
  bool required_ = false;
  bool readOnly_ = false;
  bool visible_ = true;
  std::string displayLabel_;
  TFieldChars validChars_;
};

inline bool TField::GetData(void* buffer) const {
  return CheckedDataSet().GetFieldData(const_cast<TField*>(this), buffer);
}

class TStringField : public TField {
 public:
  explicit TStringField(TComponent* owner);
  int DataSize() const override { return Size() + 1; }

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override;
  int64_t GetAsLargeInt() const override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool v) override;
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime v) override;

 private:
  bool GetValue(std::string& value) const;
};

// Integer-valued fields: int16, uint16, int32, int64 buffers. A value outside the range the
// field takes is refused, never cut to the buffer's width: the buffer type's range, narrowed by
// MinValue and MaxValue where either is not 0.
class TIntegerField : public TField {
 public:
  explicit TIntegerField(TComponent* owner);
  int DataSize() const override { return 4; }
  int64_t MinValue() const { return minValue_; }
  int64_t MaxValue() const { return maxValue_; }
  void SetMinValue(int64_t value) { minValue_ = value; }
  void SetMaxValue(int64_t value) { maxValue_ = value; }
  // The values the field takes.
  int64_t LowestValue() const;
  int64_t HighestValue() const;

 protected:
  TIntegerField(TComponent* owner, TFieldType type, int64_t minValue, int64_t maxValue);
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override { SetAsLargeIntValue(v); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t v) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  TBcd GetAsBCD() const override;
  void SetAsBCDValue(const TBcd& v) override;
  bool GetValue(int64_t& value) const;

 private:
  [[noreturn]] void RangeError(const std::string& text) const;
  int64_t typeMin_;
  int64_t typeMax_;
  int64_t minValue_ = 0;
  int64_t maxValue_ = 0;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(TComponent* owner);
  int DataSize() const override { return 2; }
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(TComponent* owner);
  int DataSize() const override { return 2; }
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(TComponent* owner);
};

class TLargeintField : public TIntegerField {
 public:
  explicit TLargeintField(TComponent* owner);
  int DataSize() const override { return 8; }

 protected:
  Variant GetAsVariant() const override;
};

class TBooleanField : public TField {
 public:
  explicit TBooleanField(TComponent* owner);
  int DataSize() const override { return 2; }

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  bool GetAsBoolean() const override;
  void SetAsBooleanValue(bool v) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override { SetAsBooleanValue(v != 0); }
};

class TFloatField : public TField {
 public:
  explicit TFloatField(TComponent* owner);
  int DataSize() const override { return 8; }

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override { SetAsFloatValue(v); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t v) override { SetAsFloatValue(static_cast<double>(v)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  TBcd GetAsBCD() const override;
  void SetAsBCDValue(const TBcd& v) override { SetAsFloatValue(BcdToDouble(v)); }

 private:
  bool GetValue(double& value) const;
};

// Exact decimals held as TBcd; Precision digits, Size digits after the point (ftBCD).
class TBCDField : public TField {
 public:
  explicit TBCDField(TComponent* owner);
  int DataSize() const override { return sizeof(TBcd); }
  int Precision() const { return precision_; }
  void SetPrecision(int value) { precision_ = value; }

 protected:
  TBCDField(TComponent* owner, TFieldType type);
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  int32_t GetAsInteger() const override;
  void SetAsIntegerValue(int32_t v) override { SetAsBCDValue(IntegerToBcd(v)); }
  int64_t GetAsLargeInt() const override;
  void SetAsLargeIntValue(int64_t v) override { SetAsBCDValue(IntegerToBcd(v)); }
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override;
  TBcd GetAsBCD() const override;
  void SetAsBCDValue(const TBcd& v) override;

 private:
  bool GetValue(TBcd& value) const;
  int precision_ = 0;
};

class TFMTBCDField : public TBCDField {
 public:
  explicit TFMTBCDField(TComponent* owner);
};

// Dates and times; the native buffer depends on the type (see the table at the top of DB.h).
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(TComponent* owner);
  int DataSize() const override { return 8; }

 protected:
  TDateTimeField(TComponent* owner, TFieldType type);
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  double GetAsFloat() const override;
  void SetAsFloatValue(double v) override { SetAsDateTimeValue(v); }
  TDateTime GetAsDateTime() const override;
  void SetAsDateTimeValue(TDateTime v) override;

 private:
  bool GetValue(TDateTime& value) const;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(TComponent* owner);
  int DataSize() const override { return 4; }
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(TComponent* owner);
  int DataSize() const override { return 4; }
};

// Variable-length bytes of at most Size: uint16 length, then the bytes. Value and AsString give
// the bytes as a string.
class TVarBytesField : public TField {
 public:
  explicit TVarBytesField(TComponent* owner);
  int DataSize() const override { return Size() + 2; }

 protected:
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  void GetText(std::string& text, bool displayText) const override;
};

// Long values, read and written only through the dataset's blob stream.
class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner);
  bool IsBlob() const override { return true; }
  void Clear() override;
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;

 protected:
  TBlobField(TComponent* owner, TFieldType type);
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& v) override;
  std::string GetAsString() const override;
  void SetAsStringValue(const std::string& v) override;
  void GetText(std::string& text, bool displayText) const override;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner);

 protected:
  void GetText(std::string& text, bool displayText) const override;
};

}  // namespace qx
