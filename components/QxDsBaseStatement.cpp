// The statement object TQxDsBase (unit QxDsBase): preparing and reusing one statement, typing and
// binding its parameters, executing with automatic commit or rollback, and its cursor. Every
// engine call goes through the bridge call wrappers of the connection layer.
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "components/QxUtils.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"

namespace qx {

namespace {

// The process-wide counter of the cursor names.
std::atomic<int32_t> cursorCounter{0};

// "s", the counter's new value and the tick count, nothing between them.
std::string NewCursorName() {
  const int32_t n = InterlockedIncrement(cursorCounter);
  std::string name = "s";
  name += std::to_string(n);
  name += std::to_string(GetTickCount());
  return name;
}

// Parameter type codes of a described input indicator.
constexpr int16_t kIndInOut = 0x5000;
constexpr int16_t kIndUntyped = SQLIND_UNTYPED_INPUT;

constexpr int32_t kMaxShortString = 32764;

// The bytes a character or binary variable of the given type and length carries.
int32_t VarRoom(int32_t sqlType, int32_t sqlLen) {
  switch (sqlType & ~1) {
    case SQLT_VARCHAR:
    case SQLT_BINARY:
      return std::max(0, sqlLen - 3);
    case SQLT_FIXCHAR:
      return std::max(0, sqlLen);
    case SQLT_STRING:
      return std::max(0, sqlLen - 1);
    default:
      return INT32_MAX;
  }
}

// A parameter value longer than any descriptor variable carries: a text of more than 32764
// characters, or a long column bound to the parameter that its variable cannot hold.
struct TLongValue {
  std::string Text;  // the value of a text parameter
  const uint8_t* Data = nullptr;
  int32_t Length = 0;
  bool Binary = false;
};

bool FindLongValue(const TQxParam& p, TLongValue& v) {
  if (p.FBufDesc != nullptr && p.FBuffer != nullptr) {
    if (!IsLongerThanVar(*p.FBufDesc, p.FBuffer)) return false;
    const VLRec& rec = ColumnVLRec(p.FBuffer);
    const int32_t t = p.FBufDesc->SqlTypeLen[0] & ~1;
    v.Data = rec.Data;
    v.Length = rec.Length;
    v.Binary = t == SQLT_BINARY || t == SQLT_LONGBINARY;
    return true;
  }
  const TVarType type = VarType(p.FValue);
  if (type != varString && type != varOleStr) return false;
  v.Text = p.FValue.AsString();
  if (static_cast<int64_t>(v.Text.size()) <= kMaxShortString) return false;
  if (v.Text.size() > static_cast<size_t>(INT32_MAX)) return false;
  v.Data = reinterpret_cast<const uint8_t*>(v.Text.data());
  v.Length = static_cast<int32_t>(v.Text.size());
  return true;
}

// The long values of one execution. Each is built in a connection variable, and the statement
// names that variable in place of the value's marker; the other parameters are bound through
// copies, in the order of the markers that remain. The variables are dropped at the end.
class TLongValues {
 public:
  TLongValues(TQxDbBase& db, const std::string& sql, TQxParamList& params) : db_(db), sql_(sql) {
    // The question marks outside single-quoted literals, one per parameter.
    std::vector<size_t> markers;
    bool quoted = false;
    for (size_t i = 0; i < sql.size(); ++i) {
      if (sql[i] == '\'') quoted = !quoted;
      if (!quoted && sql[i] == '?') markers.push_back(i);
    }
    std::vector<bool> isLong(params.size(), false);
    try {
      for (size_t k = params.size(); k-- > 0;) {
        TLongValue v;
        if (k >= markers.size() || !FindLongValue(*params[k], v)) continue;
        const std::string name = "qx_long_value_" + std::to_string(k + 1);
        db_.QxSet(false, name, v.Binary, v.Data, v.Length);
        names_.push_back(name);
        sql_.replace(markers[k], 1, name);
        isLong[k] = true;
      }
    } catch (...) {
      DropVariables();
      throw;
    }
    for (size_t k = 0; k < params.size(); ++k) {
      if (isLong[k]) continue;
      const TQxParam& p = *params[k];
      auto copy = std::make_unique<TQxParam>(p.FName, p.FInternal);
      copy->FValue = p.FValue;
      copy->FBufDesc = p.FBufDesc;
      copy->FBuffer = p.FBuffer;
      copies_.push_back(std::move(copy));
      originals_.push_back(params[k].get());
    }
  }
  TLongValues(const TLongValues&) = delete;
  TLongValues& operator=(const TLongValues&) = delete;
  ~TLongValues() { DropVariables(); }

  const std::string& Sql() const { return sql_; }
  TQxParamList* Params() { return &copies_; }
  // Hands the directions and output values of the copies back to their parameters.
  void CopyBack() {
    for (size_t k = 0; k < copies_.size(); ++k) {
      originals_[k]->FParamType = copies_[k]->FParamType;
      if (copies_[k]->FParamType == ptOutput || copies_[k]->FParamType == ptInputOutput)
        originals_[k]->FValue = copies_[k]->FValue;
    }
  }

 private:
  void DropVariables() noexcept {
    for (const std::string& name : names_) {
      try {
        db_.QxSet(true, name, false, nullptr, 0);
      } catch (const std::exception&) {
        // A variable left behind lives until the connection closes.
      }
    }
    names_.clear();
  }

  TQxDbBase& db_;
  std::string sql_;
  std::vector<std::string> names_;
  TQxParamList copies_;
  std::vector<TQxParam*> originals_;
};

}  // namespace

bool IsLongerThanVar(const TQxFldDesc& desc, const uint8_t* column) {
  if ((column[0] & (csNull | csVL)) != csVL) return false;
  return ColumnVLRec(column).Length > VarRoom(desc.SqlTypeLen[0], desc.SqlTypeLen[1]);
}

void TQxDsBase::SetQXDB(TQxDbBase* dbBase) {
  try {
    if (dbBase == FDbBase) return;
    PrepStatm("", false, 0, nullptr);
    FDbBase = dbBase;
    if (dbBase != nullptr) {
      FQxGetData = [dbBase](const std::string& cursor, int32_t column, void* obj,
                            TQxGetDataCallback callback, void* userData) {
        dbBase->QxGetData(cursor, column, obj, callback, userData);
      };
      FQxVersion = [dbBase] { return dbBase->FQxVersion; };
    } else {
      FQxGetData = nullptr;
      FQxVersion = nullptr;
    }
  }
  QX_TRAIL_END("TQxDsBase.SetQXDB")
}

void TQxDsBase::PrepStatm(const std::string& sql, bool declare, int32_t flags,
                          TQxParamList* params) {
  try {
    if (FDbBase == nullptr) return;
    // Each clean-up step forgets what it releases before the call, so that a failure raised by
    // an event hook during the call leaves nothing to be released twice.
    if (FSqldaIn != nullptr) FDbBase->QxFreeFilledDa(std::exchange(FSqldaIn, nullptr));
    if (sql != FSql || flags != FCursorFlags) {
      if (!FSql.empty()) {
        CloseCurs();
        FreeOutput();
        FSql.clear();
        FCursorName.clear();
        FDbBase->QxUnPrepare(std::exchange(FStmtNum, uint16_t{0}));
      }
      FSql.clear();
      FCursorFlags = flags;
      if (!sql.empty()) {
        try {
          FDbBase->QxPrepare(sql, FStmtNum);
        } catch (...) {
          // A failure after the engine prepared the statement (a hook's, or its connection closed
          // by a hook) leaves it numbered: it is dropped, so that nothing stays prepared.
          if (FStmtNum != 0) FDbBase->QxUnPrepare(std::exchange(FStmtNum, uint16_t{0}));
          throw;
        }
        if (declare) {
          try {
            FCursorName = NewCursorName();
            FDbBase->QxDeclare(FCursorName, FStmtNum, FCursorFlags);
          } catch (...) {
            // Nothing stays prepared, so that the engine's statement is not lost.
            FCursorName.clear();
            FDbBase->QxUnPrepare(std::exchange(FStmtNum, uint16_t{0}));
            throw;
          }
        }
        FSql = sql;
      }
    }
    if (!FSql.empty()) {
      FDbBase->QxDescBind(true, nullptr, FStmtNum, FSqldaIn);
      if (FSqldaIn == nullptr) return;
      const int32_t count = std::min<int32_t>(
          params != nullptr ? static_cast<int32_t>(params->size()) : 0, FSqldaIn->sqld);
      for (int32_t i = 0; i < count; ++i) SetParamType(i, params);
      if (FSqldaIn->sqld > 0) FDbBase->QxFillDa(FSqldaIn);
    }
  }
  QX_TRAIL_END("TQxDsBase.PrepStatm")
}

void TQxDsBase::SetParamType(int32_t i, TQxParamList* params) {
  TQxParam& p = *(*params)[static_cast<size_t>(i)];
  SQLVAR& var = FSqldaIn->sqlvar[i];
  const int16_t ind = var.sqlind != nullptr ? *var.sqlind : 0;
  if ((ind & kIndInOut) != 0 && ind < 0)
    p.FParamType = ptInputOutput;
  else if ((ind & kIndInOut) != 0)
    p.FParamType = ptInput;
  else if (ind < 0)
    p.FParamType = ptOutput;
  else
    p.FParamType = ptUnknown;

  if ((ind & kIndUntyped) == 0 || var.sqllen != 0) return;
  if (p.FBufDesc != nullptr && p.FBuffer != nullptr) {
    var.sqltype = static_cast<int16_t>(p.FBufDesc->SqlTypeLen[0]);
    var.sqllen = static_cast<int16_t>(p.FBufDesc->SqlTypeLen[1]);
  } else {
    const bool qx50Generation = FDbBase->FQxVersion == qx50;
    const TVarType type = VarType(p.FValue);
    switch (type) {
      case varEmpty:
      case varNull:
        break;
      case varSmallint:
      case varInteger:
      case varShortInt:
        var.sqltype = SQLT_INT;
        var.sqllen = 4;
        break;
      case varSingle:
      case varDouble:
      case varCurrency:
        var.sqltype = SQLT_DOUBLE;
        var.sqllen = 8;
        break;
      case varDate:
        var.sqltype = SQLT_DATETIME;
        var.sqllen = 14;
        break;
      case varOleStr:
      case varString: {
        const std::string text = p.FValue.AsString();
        const int32_t n = std::max<int32_t>(static_cast<int32_t>(text.size()), 1);
        if (n <= kMaxShortString && text.find('\0') != std::string::npos) {
          // A NUL-terminated area would end the value at its NUL byte: it goes with its length.
          var.sqltype = SQLT_VARCHAR;
          var.sqllen = static_cast<int16_t>(n + 3);
        } else if (n <= kMaxShortString) {
          // A NUL-terminated area needs one byte beyond the characters, or the last one is lost.
          var.sqltype = FDbBase->FNoBlankPadding ? SQLT_STRING : SQLT_FIXCHAR;
          var.sqllen = static_cast<int16_t>(FDbBase->FNoBlankPadding ? n + 1 : n);
        } else {
          var.sqltype = SQLT_VARCHAR;
          var.sqllen = kMaxShortString;
        }
        break;
      }
      case varBoolean:
        var.sqltype = qx50Generation ? SQLT_TINYINT : SQLT_BIT;
        var.sqllen = 1;
        break;
      case varByte:
      case varWord:
      case varLongWord:
        var.sqltype = qx50Generation ? SQLT_INT : SQLT_UNSINT;
        var.sqllen = 4;
        break;
      case varInt64:
        var.sqltype = SQLT_BIGINT;
        var.sqllen = 8;
        break;
      case varFMTBcd: {
        const TBcd bcd = p.FValue.AsBcd();
        var.sqltype = SQLT_DECIMAL;
        var.sqllen = static_cast<int16_t>(bcd.Precision + 256 * (bcd.SignSpecialPlaces & 0x3F));
        break;
      }
      default:
        QxRaise(2, 0,
                Format(QxLoadStr(SQxUnsupportedType), {"VarType=" + IntToHex(int32_t{type}, 8)}));
    }
  }
  var.sqltype = static_cast<int16_t>(var.sqltype | 1);
}

void TQxDsBase::ParamsToBind(TQxParamList* params) {
  try {
    if (params == nullptr || FSqldaIn == nullptr || FDbBase == nullptr) return;
    const int32_t translator = FDbBase->GetTranslatorNum();
    for (int32_t i = 0; i < FSqldaIn->sqld && i < static_cast<int32_t>(params->size()); ++i) {
      const TQxParam& p = *(*params)[static_cast<size_t>(i)];
      if (p.FParamType != ptInput && p.FParamType != ptInputOutput) continue;
      if (p.FBufDesc != nullptr && p.FBuffer != nullptr)
        SetSQLDABuf(false, i, true, p.FBuffer, nullptr, translator);
      else
        SetSQLDABuf(false, i, false, nullptr, &p.FValue, translator);
    }
  }
  QX_TRAIL_END("TQxDsBase.ParamsToBind")
}

void TQxDsBase::ParamsByOut(TQxParamList* params) {
  try {
    if (params == nullptr || FSqldaOut == nullptr || FDbBase == nullptr) return;
    const int32_t translator = FDbBase->GetTranslatorNum();
    int32_t j = 0;
    for (auto& p : *params) {
      if (j >= FSqldaOut->sqld) break;
      if (p->FParamType != ptOutput && p->FParamType != ptInputOutput) continue;
      GetSQLDABuf(true, false, j, false, nullptr, &p->FValue, translator);
      ++j;
    }
  }
  QX_TRAIL_END("TQxDsBase.ParamsByOut")
}

void TQxDsBase::ExecStatmImm(const std::string& sql) {
  try {
    if (FDbBase == nullptr) return;
    CloseCurs();
    FDbBase->SQLM_PreparedQuery(this, FSqldaIn, sql);
    try {
      FDbBase->QxExecImm(sql);
      FDbBase->TransactAutoCommit();
    } catch (...) {
      FDbBase->TransactAutoRollBack();
      throw;
    }
  }
  QX_TRAIL_END("TQxDsBase.ExecStatmImm")
}

void TQxDsBase::ExecStatm(const std::string& sql, TQxParamList* params) {
  try {
    if (FDbBase == nullptr) return;
    CloseCurs();
    // Values longer than a variable carries go to the engine whole, through connection
    // variables, rather than cut to the variable's room.
    std::unique_ptr<TLongValues> longs;
    if (params != nullptr && std::any_of(params->begin(), params->end(), [](const auto& p) {
          TLongValue v;
          return FindLongValue(*p, v);
        }))
      longs = std::make_unique<TLongValues>(*FDbBase, sql, *params);
    const std::string& text = longs ? longs->Sql() : sql;
    TQxParamList* bound = longs ? longs->Params() : params;
    FDbBase->SQLM_Query(this, text);
    PrepStatm(text, false, 0, bound);
    ParamsToBind(bound);
    FRowsAffected = 0;
    FDbBase->SQLM_PreparedQuery(this, FSqldaIn, text);
    if (FSqldaOut == nullptr) {
      FDbBase->QxDescBind(false, nullptr, FStmtNum, FSqldaOut);
      FDbBase->QxFillDa(FSqldaOut);
      StoreLength();
    }
    // Output variables start as NULL: a statement that finds no row writes none of them and
    // must not hand on the values of the previous execution.
    if (FSqldaOut != nullptr)
      for (int32_t i = 0; i < FSqldaOut->sqld; ++i)
        if (FSqldaOut->sqlvar[i].sqlind != nullptr) *FSqldaOut->sqlvar[i].sqlind = -1;
    try {
      FDbBase->QxExec(FStmtNum, FSqldaIn, FSqldaOut);
      FRowsAffected = FDbBase->GetSQLCount();
      ParamsByOut(bound);
      if (longs) longs->CopyBack();
      FDbBase->TransactAutoCommit();
    } catch (...) {
      FRowsAffected = 0;
      FDbBase->TransactAutoRollBack();
      throw;
    }
  }
  QX_TRAIL_END("TQxDsBase.ExecStatm")
}

void TQxDsBase::OpenCurs(const std::string& sql, int32_t flags, TQxParamList* params) {
  try {
    if (FDbBase == nullptr) return;
    CloseCurs();
    const bool same = sql == FSql;
    FDbBase->SQLM_Query(this, sql);
    PrepStatm(sql, true, flags, params);
    ParamsToBind(params);
    FDbBase->SQLM_PreparedQuery(this, FSqldaIn, sql);
    FDbBase->QxOpen(FCursorName, FSqldaIn);
    try {
      FRowCount = FDbBase->GetSQLCount();
      if (FSqldaOut == nullptr) {
        FDbBase->QxDescBind(false, FCursorName.c_str(), FStmtNum, FSqldaOut);
        FDbBase->QxFillDa(FSqldaOut);
        StoreLength();
      }
      if (same && (flags & 2) == 0) {
        FDbBase->QxFetch(FCursorName, nullptr, true, 0);
        if ((flags & 4) != 0) FDbBase->QxFetch(FCursorName, nullptr, true, 0);
      }
    } catch (...) {
      // The engine's cursor is open while this object counts it as closed: close it, or every
      // later open of the statement would find it still open.
      FRowCount = 0;
      try {
        FDbBase->QxClose(FCursorName);
      } catch (...) {
      }
      throw;
    }
    FCursorOpen = true;
  }
  QX_TRAIL_END("TQxDsBase.OpenCurs")
}

void TQxDsBase::OpenCursAfterResume() {
  try {
    if (FDbBase == nullptr) return;
    FreeOutput();
    FDbBase->QxDescBind(false, FCursorName.c_str(), FStmtNum, FSqldaOut);
    FDbBase->QxFillDa(FSqldaOut);
    StoreLength();
  }
  QX_TRAIL_END("TQxDsBase.OpenCursAfterResume")
}

void TQxDsBase::CloseCurs() {
  try {
    if (FDbBase == nullptr || !FCursorOpen) return;
    FCursorOpen = false;
    FRowCount = 0;
    FDbBase->QxClose(FCursorName);
  }
  QX_TRAIL_END("TQxDsBase.CloseCurs")
}

uint8_t TQxDsBase::Fetch(bool withData, bool absolute, int32_t offset) {
  try {
    if (FDbBase == nullptr || !FCursorOpen) return fsNoRow;
    SQLDA* into = withData ? FSqldaOut : nullptr;
    if (into != nullptr && FLengths && FLengths->LongCount != 0)
      return FetchLeavingLongsOut(absolute, offset);
    return FDbBase->QxFetch(FCursorName, into, absolute, offset);
  }
  QX_TRAIL_END("TQxDsBase.Fetch")
}

uint8_t TQxDsBase::FetchLeavingLongsOut(bool absolute, int32_t offset) {
  // Runs inside Fetch, whose handler names its failures.
  // Long columns are left out of the row transfer and read piece by piece on demand.
  auto attach = [&](bool on) {
    for (int32_t i = 0; i < FSqldaOut->sqld && i < static_cast<int32_t>(FLengths->Vars.size()); ++i)
      if (FLengths->Vars[static_cast<size_t>(i)].Data != nullptr)
        FSqldaOut->sqlvar[i].sqldata = on ? FLengths->Vars[static_cast<size_t>(i)].Data : nullptr;
  };
  attach(false);
  uint8_t status;
  try {
    status = FDbBase->QxFetch(FCursorName, FSqldaOut, absolute, offset);
  } catch (...) {
    attach(true);
    throw;
  }
  attach(true);
  return status;
}

bool TQxDsBase::Resume() {
  try {
    if (FDbBase == nullptr || !FCursorOpen) return false;
    const bool more = FDbBase->QxResume(FCursorName);
    if (more) FRowCount = FDbBase->GetSQLCount();
    return more;
  }
  QX_TRAIL_END("TQxDsBase.Resume")
}

void TQxDsBase::PutRec() {
  try {
    if (FDbBase == nullptr || !FCursorOpen) return;
    FRowsAffected = 0;
    try {
      FDbBase->QxChange(FCursorName, 1, FSqldaOut, FSqldaOut);
      FRowsAffected = FDbBase->GetSQLCount();
      FDbBase->TransactAutoCommit();
    } catch (...) {
      FRowsAffected = 0;
      FDbBase->TransactAutoRollBack();
      throw;
    }
  }
  QX_TRAIL_END("TQxDsBase.PutRec")
}

std::vector<int16_t> TQxDsBase::OutputIndicators() const {
  std::vector<int16_t> indicators;
  if (FSqldaOut == nullptr) return indicators;
  indicators.reserve(static_cast<size_t>(std::max<int16_t>(FSqldaOut->sqld, 0)));
  for (int32_t i = 0; i < FSqldaOut->sqld; ++i) {
    const int16_t* ind = FSqldaOut->sqlvar[i].sqlind;
    indicators.push_back(ind != nullptr ? *ind : 0);
  }
  return indicators;
}

void TQxDsBase::SetOutputIndicators(const std::vector<int16_t>& indicators) {
  if (FSqldaOut == nullptr) return;
  for (int32_t i = 0; i < FSqldaOut->sqld && i < static_cast<int32_t>(indicators.size()); ++i)
    if (FSqldaOut->sqlvar[i].sqlind != nullptr)
      *FSqldaOut->sqlvar[i].sqlind = indicators[static_cast<size_t>(i)];
}

void TQxDsBase::StoreLength() {
  try {
    if (FLengths || FSqldaOut == nullptr || FSqldaOut->sqld <= 0) return;
    auto lengths = std::make_unique<TSavedLengths>();
    lengths->Vars.resize(static_cast<size_t>(FSqldaOut->sqld));
    for (int32_t i = 0; i < FSqldaOut->sqld; ++i) {
      const SQLVAR& var = FSqldaOut->sqlvar[i];
      const int32_t declared = GetDeclType(var) & ~1;
      TSavedVar& saved = lengths->Vars[static_cast<size_t>(i)];
      saved.Length = (declared == SQLT_FIXCHAR || declared == SQLT_STRING) ? var.sqllen : -1;
      if (declared == SQLT_LONGVARCHAR || declared == SQLT_LONGBINARY) {
        saved.Data = var.sqldata;
        if (saved.Data != nullptr) ++lengths->LongCount;
      }
    }
    FLengths = std::move(lengths);
  }
  QX_TRAIL_END("TQxDsBase.StoreLength")
}

void TQxDsBase::RestoreLength() {
  try {
    if (!FLengths || FSqldaOut == nullptr) return;
    for (int32_t i = 0; i < FSqldaOut->sqld && i < static_cast<int32_t>(FLengths->Vars.size());
         ++i) {
      const int32_t length = FLengths->Vars[static_cast<size_t>(i)].Length;
      if (length >= 0) FSqldaOut->sqlvar[i].sqllen = static_cast<int16_t>(length);
    }
  }
  QX_TRAIL_END("TQxDsBase.RestoreLength")
}

void TQxDsBase::FreeOutput() {
  try {
    if (FSqldaOut == nullptr) return;
    FLengths.reset();
    FRowReaders.clear();
    SQLDA* out = FSqldaOut;
    FSqldaOut = nullptr;
    if (FDbBase != nullptr) FDbBase->QxFreeFilledDa(out);
  }
  QX_TRAIL_END("TQxDsBase.FreeOutput")
}

}  // namespace qx
