// Two users on one database: a dataset whose window shows only the first rows of a big table
// keeps its cursor in the middle of the rows; after the other user saves, the dataset's own
// changes are still written, on their own and in a transaction, and the dataset still reads on.
#include <gtest/gtest.h>

#include "components/QxDb/tests/DsApplyTestSupport.h"

namespace qx {
namespace {

struct Setting {
  const char* name;
  bool table;  // table mode, each change written at once; else a query, changes cached
  TQxCursorType cursor;
};

const Setting kSettings[] = {
    {"Table", true, cDynScroll},
    {"CachedQuery", false, cDynScroll},
    {"CachedInsensitiveQuery", false, cInsensitive},
};

class QxDsSnapshotTest : public QxDsApplyTest, public ::testing::WithParamInterface<Setting> {
 protected:
  void Change(int32_t id, const std::string& name) {
    EditName(id, name);
    if (!GetParam().table) ds->ApplyCache();
  }
};

TEST_P(QxDsSnapshotTest, ChangesAreWrittenAfterAnotherUserSaves) {
  Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(40), qty INTEGER)");
  Exec(
      "INSERT INTO t WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < "
      "1000) SELECT x, 'r' || x, x * 10 FROM n");
  ds->SetCursorType(GetParam().cursor);
  OpenTable(GetParam().table);
  ds->SetCached(!GetParam().table);
  std::unique_ptr<TQxDb> other = OtherConnection();

  ExecOn(*other, "UPDATE t SET name = 'other 500' WHERE id = 500");
  Change(5, "mine 5");
  Goto(100);  // the window reads on, from the state after that save
  ExecOn(*other, "UPDATE t SET name = 'other 600' WHERE id = 600");
  // A transaction of the application's own.
  db->SetOptions({doQxTransactions});
  db->TransactStart();
  Change(6, "mine 6");
  db->TransactCommit();
  db->SetOptions({});

  std::vector<std::string> rows = Window();
  ASSERT_EQ(rows.size(), 1000u);
  for (size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(rows[i].substr(0, rows[i].find('|')), std::to_string(i + 1)) << rows[i];
  EXPECT_EQ(rows[4], "5|mine 5|50");
  EXPECT_EQ(rows[5], "6|mine 6|60");
  EXPECT_EQ(rows[499], "500|other 500|5000");
  EXPECT_EQ(Rows(*other, "SELECT name FROM t WHERE id IN (5, 6) ORDER BY id"),
            (std::vector<std::string>{"mine 5", "mine 6"}));
}

INSTANTIATE_TEST_SUITE_P(Settings, QxDsSnapshotTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qx
