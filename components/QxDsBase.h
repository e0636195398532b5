// Unit QxDsBase: record-buffer columns, column descriptors, value conversion between the engine's
// descriptors and record buffers, and the statement object TQxDsBase.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "components/QxCommon.h"
#include "components/QxUtilsParams.h"
#include "engine/include/sqlca.h"
#include "platform/FieldTypes.h"
#include "platform/FmtBcd.h"
#include "platform/Variants.h"

namespace qx {

class TQxDbBase;
class TIntegerField;

// ---- Record-buffer columns -------------------------------------------------------------------
//
// A column of a record buffer is a status byte followed by its value, unaligned:
//   status bit 0 (csNull): the value is NULL;
//   status bit 1 (csVL): the value is a VLRec (a property of the column: it stays set).
// Short strings (character and binary columns of at most 255 bytes) are a length byte followed by
// the bytes. Numbers, dates and decimals are stored in their natural width, in the processor's
// byte order.

enum : uint8_t { csNull = 0x01, csVL = 0x02 };

// Unaligned reads and writes of record-buffer values and descriptor data areas.
template <typename T>
T LoadUnaligned(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void StoreUnaligned(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

#pragma pack(push, 1)
// A long value: its length, then a heap block of exactly that many bytes (nil for length 0). The
// block belongs to the record that holds the VLRec and is freed with DoVLRec.
struct VLRec {
  int32_t Length;
  uint8_t* Data;
};
#pragma pack(pop)
static_assert(sizeof(VLRec) == 12, "a VLRec is an int32 length and a pointer, unaligned");

// Column size (status byte included) of a VLRec column; GetBufSize marks such a column with the
// negative of it.
constexpr int32_t VLColumnSize = 1 + static_cast<int32_t>(sizeof(VLRec));

// The VLRec of a variable-length column whose status byte is at column.
inline VLRec& ColumnVLRec(uint8_t* column) {
  return *reinterpret_cast<VLRec*>(column + 1);
}
inline const VLRec& ColumnVLRec(const uint8_t* column) {
  return *reinterpret_cast<const VLRec*>(column + 1);
}

// The declared type of a described variable: sqlname.length, sign-extended, null bit included.
inline int32_t GetDeclType(const SQLVAR& var) {
  return var.sqlname.length;
}

// Whether a character or binary variable is stored as a VLRec. t and d are the fetch and declared
// types with bit 0 cleared.
bool IsVLRec(int32_t t, int32_t d, const SQLVAR& var);

// Size of variable i's column in a record buffer, status byte included; -VLColumnSize for a VLRec
// column; 0 for a nil descriptor or an index outside 0 .. sqld - 1. An unsupported fetch type
// raises the unsupported-type message.
int32_t GetBufSize(const SQLDA* da, int32_t i);

// free: frees v's block and sets v to {0, nil}. Otherwise copies length bytes from data into v's
// block, resizing it (an empty value is stored as {0, nil}).
void DoVLRec(bool free, VLRec& v, int32_t length, const void* data);

// ---- Column descriptors ----------------------------------------------------------------------

// Maps one result column to its place in a record buffer and to its platform field type.
struct TQxFldDesc {
  int32_t Index = 0;   // column number from 0, the output variable's index
  std::string Name;    // sqlname.data up to its first NUL, at most 30 characters
  int32_t Offset = 0;  // of the column's status byte in a record buffer
  int32_t Size = 0;    // bytes of the column, status byte included
  TFieldType FieldType = ftUnknown;
  int32_t DefSize = 0;    // Size of the column's field definition
  int32_t Precision = 0;  // Precision of an ftBCD or ftFMTBcd field definition
  bool IsVL = false;      // the value is a VLRec
  bool IsLong = false;    // declared long: read apart from the row, never compared in a WHERE
  bool Nullable = false;  // bit 0 of sqltype
  bool NoUpd = false;     // never written back (set by the dataset)
  // The output variable's sqltype (null bit included) and sqllen as described.
  std::array<int32_t, 2> SqlTypeLen{};
};

// Whether the column at Column (described by Desc) holds a long value that is longer than a
// descriptor variable of the column's described type and length carries.
bool IsLongerThanVar(const TQxFldDesc& desc, const uint8_t* column);

// The integers a variable of integer fetch type T (bit 0 clear) carries as the engine reads them
// back: a TINYINT's byte with its sign, an unsigned BIGINT without one; false for other types.
bool IntegerRangeOf(int32_t t, int64_t& lo, int64_t& hi);
// Narrows an integer field to the integers its column holds (a TINYINT's -128 to 127, an
// UNSIGNED INT's 0 to 4294967295), so that the field refuses any other value when it is set.
void LimitToColumn(TIntegerField& field, const TQxFldDesc& desc);

// ---- Packed decimals and TBcd digits ---------------------------------------------------------

// Digit index of a nibble array: the high nibble of byte index / 2 for an even index, the low
// one for an odd.
inline uint8_t GetNibble(const uint8_t* digits, uint8_t index) {
  uint8_t b = digits[index / 2];
  return (index % 2 == 0) ? static_cast<uint8_t>(b >> 4) : static_cast<uint8_t>(b & 0x0F);
}
// Sets digit index to the low 4 bits of value, leaving the other nibble of the byte.
inline void SetNibble(uint8_t* digits, uint8_t index, uint8_t value) {
  uint8_t& b = digits[index / 2];
  b = (index % 2 == 0) ? static_cast<uint8_t>((b & 0x0F) | (value << 4))
                       : static_cast<uint8_t>((b & 0xF0) | (value & 0x0F));
}

// ---- Long values -----------------------------------------------------------------------------

// The chunk callback handed to the bridge's qx_getdata: ClientObject is the VLRec being filled,
// UserData the translator number. Called once per chunk in order of offset; Total is the whole
// value's length, or -1 for NULL. A failure is held (QxHoldException) and raised again by the
// bridge call's wrapper once qx_getdata has returned.
extern "C" void GetDataCallBack(void* clientObject, const void* chunk, int32_t chunkLength,
                                int32_t offset, int32_t total, void* userData);

using TQxGetDataCallback = void (*)(void* clientObject, const void* chunk, int32_t chunkLength,
                                    int32_t offset, int32_t total, void* userData);

// ---- Statement object ------------------------------------------------------------------------

// One prepared statement with at most one declared cursor and its input and output descriptors,
// on a connection layer that it uses but does not own.
class TQxDsBase {
 public:
  TQxDsBase() = default;
  ~TQxDsBase();
  TQxDsBase(const TQxDsBase&) = delete;
  TQxDsBase& operator=(const TQxDsBase&) = delete;

  // -- Value conversion.
  // Reads variable index of the output (out) or input descriptor into the column whose status
  // byte is at buf (toBuf) or into *value. getLong lets a long declared type be read chunk by
  // chunk through the connection layer.
  void GetSQLDABuf(bool out, bool getLong, int32_t index, bool toBuf, uint8_t* buf, Variant* value,
                   int32_t translator);
  // Writes variable index of the output or input descriptor from the column at buf (fromBuf) or
  // from *value.
  void SetSQLDABuf(bool out, int32_t index, bool fromBuf, const uint8_t* buf, const Variant* value,
                   int32_t translator);
  // Reads the fetched row of the output descriptor into the record at rec: variable j into the
  // column at descs[j].Offset, exactly as GetSQLDABuf(out, long values read, j, into the column)
  // does, through a reader chosen for each column once after the descriptor was described.
  void ReadRow(uint8_t* rec, std::span<const TQxFldDesc> descs, int32_t translator);
  // src with the given precision and scale: fraction digits beyond scale are cut toward zero.
  // Raises EConvertError when a non-zero integer digit would not fit (instead of silently keeping
  // the low digits), and for a source or target that a TBcd cannot hold.
  static void RescaleBcd(const TBcd& src, uint8_t precision, uint8_t scale, TBcd& dst);

  // -- Column descriptors.
  // One descriptor per output variable; 0 (and descs left as it was) when there are none or the
  // describe marked output parameters. After a failure the descriptors made so far stay in descs.
  int32_t AllocateFldDescs(std::vector<TQxFldDesc>& descs);

  // -- Statement object (prepare, bind, execute, cursors).
  void PrepStatm(const std::string& sql, bool declare, int32_t flags, TQxParamList* params);
  void ParamsToBind(TQxParamList* params);
  void ParamsByOut(TQxParamList* params);
  void ExecStatmImm(const std::string& sql);
  void ExecStatm(const std::string& sql, TQxParamList* params);
  void OpenCurs(const std::string& sql, int32_t flags, TQxParamList* params);
  void OpenCursAfterResume();
  void CloseCurs();
  uint8_t Fetch(bool withData, bool absolute, int32_t offset);
  bool Resume();
  void PutRec();
  // The output variables' indicators. A write through the cursor fills the output descriptor with
  // the new row; putting the fetched row's indicators back afterwards keeps the descriptor from
  // showing the written values as the current row's.
  std::vector<int16_t> OutputIndicators() const;
  void SetOutputIndicators(const std::vector<int16_t>& indicators);
  void StoreLength();
  void RestoreLength();
  void SetQXDB(TQxDbBase* dbBase);
  bool IsPrepared() const { return FStmtNum != 0; }
  void FreeOutput();

  // Saved output lengths and long-column data pointers (StoreLength / RestoreLength).
  struct TSavedVar {
    int32_t Length = -1;
    void* Data = nullptr;
  };
  struct TSavedLengths {
    int32_t LongCount = 0;
    std::vector<TSavedVar> Vars;
  };

  // -- Test seam: the statement's state as tests read it, and descriptors of the caller's own
  // (which stay the caller's) for the value conversion and the column descriptors without a
  // connection.
  const std::string& CursorName() const { return FCursorName; }
  uint16_t StmtNum() const { return FStmtNum; }
  bool CursorOpen() const { return FCursorOpen; }
  TQxDbBase* DbBase() const { return FDbBase; }
  SQLDA* SqldaOut() const { return FSqldaOut; }
  const TSavedLengths* Lengths() const { return FLengths.get(); }
  void UseDescriptors(SQLDA* out, SQLDA* in, const std::string& cursorName) {
    FRowReaders.clear();
    FSqldaOut = out;
    FSqldaIn = in;
    FCursorName = cursorName;
  }

  // -- Fields that other units read.
  SQLDA* FSqldaIn = nullptr;  // owned; read by the SQL monitor (QxUtilsMonitor)
  int32_t FRowsAffected = 0;  // read by the dataset unit QxDb
  int32_t FRowCount = 0;      // read by the dataset unit QxDb

  // The two services of the connection layer that the value conversion uses, so that it does not
  // depend on the layer's class. SetQXDB sets them together with FDbBase and clears them when it
  // detaches; the value-conversion tests set them to stand-ins of their own:
  //   FQxGetData = the layer's QxGetData (cursor, column from 1, client object, chunk callback,
  //                user data), which raises what the chunk callback held once the call returns;
  //   FQxVersion = the layer's engine generation.
  // Without FQxGetData no long value is read; without FQxVersion the generation counts as not qx50.
  std::function<void(const std::string& cursor, int32_t column, void* obj,
                     TQxGetDataCallback callback, void* userData)>
      FQxGetData;
  std::function<TQxVersion()> FQxVersion;

 private:
  int32_t FCursorFlags = 0;
  TQxDbBase* FDbBase = nullptr;
  uint16_t FStmtNum = 0;
  std::string FSql;
  std::string FCursorName;
  SQLDA* FSqldaOut = nullptr;  // owned; freed through the connection layer
  bool FCursorOpen = false;
  std::unique_ptr<TSavedLengths> FLengths;

  SQLDA* Descriptor(bool out) const { return out ? FSqldaOut : FSqldaIn; }
  // GetSQLDABuf into a column (toBuf) and into a Variant: apart, so that the reading into a
  // column, which the record buffers take column by column, needs none of the other's room.
  [[gnu::noinline]] void ReadColumn(bool out, bool getLong, int32_t index, uint8_t* buf,
                                    int32_t translator);
  [[gnu::noinline]] void ReadValue(bool out, bool getLong, int32_t index, Variant* value,
                                   int32_t translator);
  // Fetch into the output descriptor with its long columns detached for the call; kept apart
  // from Fetch's common case of none.
  [[gnu::noinline]] uint8_t FetchLeavingLongsOut(bool absolute, int32_t offset);
  void SetParamType(int32_t i, TQxParamList* params);
  void GetLongValue(int32_t t, int32_t index, bool toBuf, uint8_t* buf, Variant* value,
                    int32_t translator);

  // Reads variable index (var) into the column whose status byte is at column.
  using TColumnReader = void (*)(TQxDsBase& base, int32_t index, const SQLVAR& var, uint8_t* column,
                                 int32_t translator);
  // The reader of var's values by its fetch type; getLong: a long declared type is read through
  // the connection layer.
  static TColumnReader ColumnReader(const SQLVAR& var, bool getLong);
  template <typename Visit>
  static decltype(auto) WithColumnReader(const SQLVAR& var, bool getLong, Visit&& visit);
  // Long values: declared long (read whatever the indicator says), and of a long fetch type.
  static void ReadLong(TQxDsBase& base, int32_t index, const SQLVAR& var, uint8_t* column,
                       int32_t translator);
  static void ReadLongOfFetchType(TQxDsBase& base, int32_t index, const SQLVAR& var,
                                  uint8_t* column, int32_t translator);
  // ReadRow's reader of each output variable; emptied whenever the output descriptor goes.
  std::vector<TColumnReader> FRowReaders;
  // Chooses the readers of the count variables of the output descriptor da; kept out of ReadRow,
  // which needs it once per description.
  [[gnu::noinline]] void ChooseRowReaders(const SQLDA* da, size_t count);
};

}  // namespace qx
