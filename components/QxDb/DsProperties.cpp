// The dataset's construction and destruction, its attachment to a connection component and the
// connection state that component tells it, and the writers of its properties: each writer says
// what a change costs (closing the dataset, dropping the parameters or the prepared statement).
#include "components/QxConsts.h"
#include "components/QxDb.h"
#include "components/QxDb/QxDbInternal.h"
#include "platform/SysUtils.h"

namespace qx {

TQxDs::TQxDs(TComponent* owner) : TDataSet(owner) {
  try {
    FOrder = std::make_unique<TQxOrder>();
    FFlt = std::make_unique<TQxFlt>();
    FQuerySqlLines = std::make_unique<TStringList>();
    FQuerySqlLines->OnChange = [this](TObject*) { QuerySQLLinesChanged(); };
    FDsBase = std::make_unique<TQxDsBase>();
    FOptions = {soInsertInToCursor, soResetValidChars, soAutoUnPrepare};
    SetBookmarkSize(sizeof(TQxBookmark));
  }
  QX_TRAIL_END("TQxDs.Create")
}

TQxDs::~TQxDs() {
  // A destructor reports nothing. Each step runs whatever the one before it raised, so that the
  // connection component never keeps a dataset that is gone. Marked as going first, so that the
  // closing below raises none of the dataset's close events.
  Destroying();
  try {
    SetCached(false);  // pending cached changes are dropped
  } catch (...) {
  }
  FCacheDs.reset();
  // The platform cannot close a dataset from its own destructor; it is closed here, while the
  // connection is still there for its cursor.
  try {
    Close();
  } catch (...) {
  }
  try {
    SetQxDb(nullptr);
  } catch (...) {
  }
  FFlt.reset();
  FDsBase.reset();
  FParams.clear();
  FUserParams.clear();
  FOrder.reset();
  FNullSubs.reset();
  FQuerySqlLines.reset();
}

// ---- Connection ------------------------------------------------------------------------------

void TQxDs::SetQxDb(TQxDb* Value) {
  try {
    if (Value == FQxDb) return;
    SetDbConnected(false);
    if (FQxDb != nullptr) FQxDb->DelDS(this);
    FQxDb = Value;
    if (Value != nullptr) {
      Value->AddDS(this);
      FDsBase->SetQXDB(Value->FDbBase.get());
    } else {
      FDsBase->SetQXDB(nullptr);
    }
  }
  QX_TRAIL_END("TQxDs.SetQxDb")
}

void TQxDs::SetDbConnected(bool Value) {
  try {
    if (Value == FDbConnected) return;
    FDbConnected = Value;
    if (Value) return;
    try {
      FDsBase->PrepStatm("", false, 0, nullptr);
      Close();
    } catch (...) {
      // Losing the connection must not fail: the statement and the open state are gone with it.
    }
    FreeParams();
  }
  QX_TRAIL_END("TQxDs.SetDbConnected")
}

// ---- Property writers ------------------------------------------------------------------------

void TQxDs::SetDsType(TQxDsType Value) {
  try {
    if (Value == FDsType) return;
    Close();
    FreeParams();
    FDsType = Value;
  }
  QX_TRAIL_END("TQxDs.SetDsType")
}

void TQxDs::SetQuerySQL(const std::string& Value) {
  try {
    if (Value == FQuerySql) return;
    Close();
    FreeParams();
    FQuerySql = Value;
  }
  QX_TRAIL_END("TQxDs.SetQuerySQL")
}

void TQxDs::SetQuerySqlLines(const TStrings* Value) {
  try {
    if (Value != nullptr && FQuerySqlLines) FQuerySqlLines->Assign(Value);
  }
  QX_TRAIL_END("TQxDs.SetQuerySqlLines")
}

void TQxDs::QuerySQLLinesChanged() {
  try {
    Close();
    FreeParams();
  }
  QX_TRAIL_END("TQxDs.QuerySQLLinesChanged")
}

void TQxDs::SetTblNames(const std::string& Value) {
  try {
    if (Value == FTblNames) return;
    Close();
    FTblNames = Value;
  }
  QX_TRAIL_END("TQxDs.SetTblNames")
}

void TQxDs::SetTblFields(const std::string& Value) {
  try {
    if (Value == FTblFields) return;
    Close();
    FTblFields = Value;
  }
  QX_TRAIL_END("TQxDs.SetTblFields")
}

void TQxDs::SetTblKeys(const std::string& Value) {
  try {
    if (Value == FTblKeys) return;
    Close();
    FTblKeys = Value;
    FOrder->Clear();
    FOrder->StringToQxOrder(FTblOrder, false);
    FOrder->StringToQxOrder(FTblKeys, true);
  }
  QX_TRAIL_END("TQxDs.SetTblKeys")
}

void TQxDs::SetTblWhere(const std::string& Value) {
  try {
    if (Value == FTblWhere) return;
    Close();
    FreeParams();
    FTblWhere = Value;
  }
  QX_TRAIL_END("TQxDs.SetTblWhere")
}

void TQxDs::SetTblOrder(const std::string& Value) {
  try {
    if (Value == FTblOrder) return;
    const std::string v = Trim(Value);
    const bool refresh = Active() && !HasState(csDesigning);
    // The refresh that shows the new order is refused while cached changes are pending: refuse
    // before anything changes.
    if (refresh && IsCacheHasChanges())
      QxRaise(1, 0, Format(QxLoadStr(SQxInvalidCall), {std::string("TQxDs.ReFresh")}));
    auto build = [this](const std::string& order) {
      FOrder->Clear();
      FOrder->StringToQxOrder(order, false);
      FOrder->StringToQxOrder(FTblKeys, true);
      for (size_t i = 0; i < FFldDescs.size(); ++i)
        FOrder->SetFldNum(FFldDescs[i].Name, static_cast<int32_t>(i));
    };
    build(v);
    if (Active()) {
      if (HasState(csDesigning)) {
        Close();
        Open();
      } else {
        try {
          Refresh();
        } catch (const std::exception&) {
          build(FTblOrder);  // a failed refresh leaves the old text with its own list
          throw;
        }
        build(v);
      }
    }
    FTblOrder = v;
  }
  QX_TRAIL_END("TQxDs.SetTblOrder")
}

void TQxDs::SetTblNullSubs(const std::string& Value) {
  try {
    const std::string v = Trim(Value);
    if (v == FTblNullSubs) return;
    Close();
    FTblNullSubs = v;
    if (!FNullSubs) FNullSubs = std::make_unique<TQxNullSubs>();
    FNullSubs->AssignText(v);
  }
  QX_TRAIL_END("TQxDs.SetTblNullSubs")
}

void TQxDs::SetTblNoUpdFields(const std::string& Value) {
  try {
    const std::string v = Trim(Value);
    if (v == FTblNoUpdFields) return;
    FTblNoUpdFields = v;
    // A row with columns that are never written is inserted by a generated INSERT, not through
    // the cursor.
    if (v.empty())
      FOptions.Include(soInsertInToCursor);
    else
      FOptions.Exclude(soInsertInToCursor);
    if (Active()) AssignNoUpdFields();
  }
  QX_TRAIL_END("TQxDs.SetTblNoUpdFields")
}

void TQxDs::SetCursorType(TQxCursorType Value) {
  try {
    if (Value == FCursorType) return;
    Close();
    FDsBase->PrepStatm("", false, 0, nullptr);
    FCursorType = Value;
  }
  QX_TRAIL_END("TQxDs.SetCursorType")
}

}  // namespace qx
