// What the tests of writing changes share: a fixture with a small table, a dataset over it, the
// SQL monitor's view of the statements the dataset sends, and readers of the table (through the
// test's connection or through a second one) and of the dataset's window.
#pragma once

#include <string>
#include <vector>

#include "components/QxConsts.h"
#include "components/QxDb/tests/DsTestSupport.h"
#include "components/QxUtilsMonitor.h"
#include "components/tests/qxcatch.h"

namespace qx {

// Receives the SQL monitor messages of the test's channel.
class TMonitorLog {
 public:
  explicit TMonitorLog(const std::string& channel) {
    server_.SetServer(true);
    server_.SetFileMap(channel);
    server_.SetOnServerRecv([this](TObject*, void* data, int32_t len) {
      messages.emplace_back(static_cast<const char*>(data), static_cast<size_t>(len));
    });
    server_.SetActive(true);
  }
  // The texts (without the "+" and the NUL) of the executed statements that begin with Verb.
  std::vector<std::string> Sent(const std::string& verb) const {
    std::vector<std::string> found;
    for (const std::string& m : messages)
      if (m.rfind("+" + verb, 0) == 0) found.push_back(m.substr(1, m.find('\0') - 1));
    return found;
  }
  // The statements that change data: UPDATE, INSERT and DELETE.
  std::vector<std::string> Changes() const {
    std::vector<std::string> found;
    for (const std::string& m : messages)
      for (const char* verb : {"+UPDATE", "+INSERT", "+DELETE"})
        if (m.rfind(verb, 0) == 0) found.push_back(m.substr(1, m.find('\0') - 1));
    return found;
  }
  std::vector<std::string> messages;

 private:
  THWNDConnect server_;
};

class QxDsApplyTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    // A channel name short enough for every test name; the connection opens its monitor client
    // when it connects, so the server runs first and the connection connects again.
    const std::string channel = "qxapply_" + std::to_string(getpid());
    monitor = std::make_unique<TMonitorLog>(channel);
    db->SetActive(false);
    TQxDsTestAccess::DbBase(*db).Monitor().SetFileMap(channel);
    db->SetActive(true);
    ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    // A window that holds every row of these small tables.
    ds->SetInitBufSize(64);
  }
  void TearDown() override {
    ds.reset();
    QxDbTest::TearDown();
    monitor.reset();
  }

  // Table T (ID key, NAME, QTY) with the rows 1..N named "r<i>" and quantity i * 10.
  void MakeTable(int32_t n, const std::string& key = "PRIMARY KEY") {
    Exec("CREATE TABLE t (id INTEGER " + key + ", name VARCHAR(40), qty INTEGER)");
    for (int32_t i = 1; i <= n; ++i)
      Exec("INSERT INTO t VALUES (" + std::to_string(i) + ", 'r" + std::to_string(i) + "', " +
           std::to_string(i * 10) + ")");
  }

  // The dataset over T in table mode, keyed on ID (moving by keys), or in query mode writing to T.
  void OpenTable(bool keyed = true) {
    if (keyed) {
      ds->SetDsType(dsTable);
      ds->SetTblNames("t");
      ds->SetTblKeys("id");
    } else {
      ds->SetQuerySQL("SELECT id, name, qty FROM t ORDER BY id");
      ds->SetTblUpdNames("t");
    }
    ds->Open();
  }

  // Every row of a query, its columns joined by "|" (NULL as "~"), read through Db's connection.
  std::vector<std::string> Rows(TQxDb& on, const std::string& sql) {
    TQxDsBase statement;
    statement.SetQXDB(&TQxDsTestAccess::DbBase(on));
    statement.OpenCurs(sql, 2, nullptr);
    std::vector<std::string> rows;
    const int32_t n = statement.SqldaOut() != nullptr ? statement.SqldaOut()->sqld : 0;
    while (statement.Fetch(true, false, 1) == fsRow) {
      std::string row;
      for (int32_t i = 0; i < n; ++i) {
        Variant v;
        statement.GetSQLDABuf(true, true, i, false, nullptr, &v, 0);
        row += (i > 0 ? "|" : "") + (VarIsNull(v) ? std::string("~") : QxVarToStr(v));
      }
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> Rows(const std::string& sql) { return Rows(*db, sql); }
  std::vector<std::string> Table() { return Rows("SELECT id, name, qty FROM t ORDER BY id"); }

  // The rows the dataset shows, first to last, as Rows gives them; the current row is kept.
  std::vector<std::string> Window(TQxDs& on) {
    std::vector<std::string> rows;
    on.First();
    while (!on.Eof()) {
      std::string row;
      for (int32_t i = 0; i < on.FieldCount(); ++i) {
        TField* f = on.Fields()[i];
        row += (i > 0 ? "|" : "") + (f->IsNull() ? std::string("~") : f->AsString());
      }
      rows.push_back(row);
      on.Next();
    }
    return rows;
  }
  std::vector<std::string> Window() { return Window(*ds); }

  // A second connection component on the same database, as another user.
  std::unique_ptr<TQxDb> OtherConnection() {
    auto other = std::make_unique<TQxDb>(nullptr);
    Configure(*other, Generation());
    TQxDsTestAccess::DbBase(*other).Monitor().SetFileMap(ChannelName() + "_other");
    other->SetActive(true);
    return other;
  }
  void ExecOn(TQxDb& on, const std::string& sql) {
    TQxDsBase statement;
    statement.SetQXDB(&TQxDsTestAccess::DbBase(on));
    statement.ExecStatmImm(sql);
  }

  // Moves to the row whose ID is Id.
  void Goto(int32_t id) {
    ds->First();
    while (!ds->Eof() && ds->FieldByName("id")->AsInteger() != id) ds->Next();
    ASSERT_FALSE(ds->Eof()) << "no row " << id;
  }
  void EditName(int32_t id, const std::string& name) {
    Goto(id);
    ds->Edit();
    ds->FieldByName("name")->SetAsString(name);
    ds->Post();
  }

  std::unique_ptr<TMonitorLog> monitor;  // clear its messages before the step to look at
  std::unique_ptr<TQxDs> ds;
};

}  // namespace qx
