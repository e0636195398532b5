// A dataset in query mode over SQL that writes and returns rows (INSERT, UPDATE or DELETE ...
// RETURNING): opening it writes as any statement that writes does, in the connection's
// transaction and with its values checked, and shows the rows the statement returned; a value that
// does not fit its column fails the open and writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/QxDb.h"
#include "components/QxDb/tests/DsTestSupport.h"

namespace qx {
namespace {

class ReturningDsTest : public QxDbTest {
 protected:
  void SetUp() override {
    QxDbTest::SetUp();
    Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, code CHAR(2), born DATE)");
    Exec("INSERT INTO t VALUES (1, 'ab', '2001-02-03')");
    ds.SetQxDb(db.get());
    ds.SetDsType(dsQuery);
    other.SetQxDb(&reader);
    other.SetDsType(dsQuery);
    other.SetQuerySQL("SELECT id FROM t ORDER BY id");
    Configure(reader, Generation());
    reader.SetActive(true);
  }
  void TearDown() override {
    ds.Close();
    other.Close();
    reader.SetActive(false);
    QxDbTest::TearDown();
  }
  std::vector<std::string> Shown(TQxDs& set, const char* field) {
    std::vector<std::string> values;
    for (set.First(); !set.Eof(); set.Next()) values.push_back(set.FieldByName(field)->AsString());
    return values;
  }
  // The ids another connection sees.
  std::vector<std::string> Committed() {
    other.Close();
    other.Open();
    return Shown(other, "ID");
  }

  TQxDs ds{nullptr};
  TQxDb reader{nullptr};
  TQxDs other{nullptr};
};

TEST_F(ReturningDsTest, OpeningWritesInTheTransactionAndShowsTheReturnedRows) {
  ds.SetQuerySQL("INSERT INTO t (id, code) VALUES (2, 'cd'), (3, 'ef') RETURNING id, code");
  ds.Open();
  EXPECT_EQ(Shown(ds, "CODE"), (std::vector<std::string>{"cd", "ef"}));
  ds.Last();
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("ID")->AsString(), "2");
  EXPECT_EQ(Committed(), (std::vector<std::string>{"1"}));
  ds.Close();
  db->TransactCommit();
  EXPECT_EQ(Committed(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ReturningDsTest, AValueThatDoesNotFitFailsTheOpenAndWritesNothing) {
  const char* statements[] = {
      "INSERT INTO t (id, code) VALUES (2, 'TOOLONG') RETURNING id",
      "UPDATE t SET born = 'not a date' RETURNING id",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    ds.SetQuerySQL(sql);
    QxException e = CatchQx([&] { ds.Open(); });
    EXPECT_EQ(e.ErrType, 0);
    EXPECT_TRUE(e.ErrCode == -638 || e.ErrCode == -157) << e.ErrCode;
    EXPECT_FALSE(ds.Active());
    db->TransactCommit();
    EXPECT_EQ(Scalar("SELECT code || born FROM t").AsString(), "ab2001-02-03");
    EXPECT_EQ(Committed(), (std::vector<std::string>{"1"}));
  }
}

}  // namespace
}  // namespace qx
