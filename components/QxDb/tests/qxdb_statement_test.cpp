// Table-mode statements against the engine: a SELECT ordered by the order list with the
// key-boundary filter of a record returns exactly the rows after that record, reading forward and
// backward, with NULLs in the ordered columns and with null substitutions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxDbBase.h"
#include "components/QxDsBase.h"
#include "engine/src/Catalog.h"
#include "tests/OutputFolder.h"

namespace qx {
namespace {

constexpr const char* kUser = "dba";
constexpr const char* kPassword = "sql-test";

// The rows of the table t: id, name, code; NULLs in both ordered columns, ties on both.
constexpr const char* kRows =
    "(1, 'b', 10), (2, NULL, 5), (3, 'a', NULL), (4, 'b', NULL), (5, NULL, NULL), (6, 'a', 7), "
    "(7, 'b', 10), (8, NULL, 5), (9, 'c', 1), (10, 'a', 7), (11, NULL, 5), (12, 'c', NULL)";

class StatementOnEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "qxstatement-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    const std::string file = folder + "/keys.db";
    engine::CreateDatabase(file, kUser, kPassword, {});
    db.SetQxVersion(qx100);
    db.SetQxSysDllPath(OutputFolder());
    db.FConnectParams->LoginUid = kUser;
    db.FConnectParams->LoginPwd = kPassword;
    db.FConnectParams->DatabaseFile = file;
    db.SetActive(true);
    TQxDsBase ds;
    ds.SetQXDB(&db);
    ds.ExecStatmImm(
        "CREATE TABLE t (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(20), code INTEGER)");
    ds.ExecStatmImm(std::string("INSERT INTO t VALUES ") + kRows);
    ds.SetQXDB(nullptr);
  }
  void TearDown() override {
    db.SetActive(false);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  // The SELECT of the table with the filter's text and the order list.
  std::string Select(const TQxFlt* flt, bool reversed) const {
    std::string sql = "SELECT id, name, code FROM t";
    const std::string where = flt != nullptr ? flt->GetFltString(order, &nullSubs, reversed) : "";
    if (!where.empty()) sql += " WHERE  ( " + where + " ) ";
    return sql + " ORDER BY " + OrderByText(order, &nullSubs, reversed);
  }

  // Runs Sql, its ":_n" markers bound from Flt, and returns the ids in the order read; the first
  // call also keeps every row as a record laid out by the column descriptors.
  std::vector<int32_t> Run(const std::string& sql, const TQxFlt* flt) {
    std::string text;
    TQxParamList params;
    for (size_t i = 0; i < sql.size(); ++i) {
      if (sql.compare(i, 2, ":_") == 0) {
        size_t end = i + 2;
        while (end < sql.size() && std::isdigit(static_cast<unsigned char>(sql[end]))) ++end;
        params.push_back(std::make_unique<TQxParam>(sql.substr(i + 1, end - i - 1), 1));
        text += "? ";
        i = end - 1;
      } else {
        text += sql[i];
      }
    }
    if (flt != nullptr) flt->FltToDSParams(&params);
    TQxDsBase ds;
    ds.SetQXDB(&db);
    ds.OpenCurs(text, 2, &params);
    const bool keep = descs.empty();
    if (keep) {
      EXPECT_EQ(ds.AllocateFldDescs(descs), 3);
      for (const TQxFldDesc& d : descs) recSize = std::max(recSize, d.Offset + std::abs(d.Size));
    }
    std::vector<int32_t> ids;
    while (ds.Fetch(true, false, 1) == fsRow) {
      Variant id;
      ds.GetSQLDABuf(true, false, 0, false, nullptr, &id, 0);
      ids.push_back(id.AsInteger());
      if (!keep) continue;
      std::vector<uint8_t>& rec = recs.emplace_back(static_cast<size_t>(recSize), 0);
      for (const TQxFldDesc& d : descs)
        ds.GetSQLDABuf(true, false, d.Index, true, rec.data() + d.Offset, nullptr, 0);
    }
    ds.SetQXDB(nullptr);
    return ids;
  }

  // The descriptors of the order list's items, found by name.
  std::vector<TQxFldDesc*> KeyDescs() {
    std::vector<TQxFldDesc*> keys;
    for (int32_t i = 0; i < order.GetItemCount(); ++i)
      for (TQxFldDesc& d : descs)
        if (SameText(d.Name, order.GetItem(i)->FieldName)) keys.push_back(&d);
    EXPECT_EQ(static_cast<int32_t>(keys.size()), order.GetItemCount());
    return keys;
  }

  std::string folder;
  TQxDbBase db;
  TQxOrder order;
  TQxNullSubs nullSubs;
  std::vector<TQxFldDesc> descs;
  int32_t recSize = 0;
  std::vector<std::vector<uint8_t>> recs;
};

TEST_F(StatementOnEngine, BoundaryOfEachRecordSelectsExactlyTheRowsAfterItInBothDirections) {
  struct Case {
    const char* order;
    const char* nullSubs;
  };
  const Case cases[] = {
      {"NAME, CODE DESC", ""},
      {"CODE, NAME DESC", ""},
      {"NAME DESC, CODE", "CODE -1"},
      {"NAME 'b', CODE DESC", "NAME 'zz'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    order.Clear();
    order.StringToQxOrder(c.order, false);
    order.StringToQxOrder("ID", true);
    nullSubs.AssignText(c.nullSubs);
    descs.clear();
    recs.clear();
    const std::vector<int32_t> all = Run(Select(nullptr, false), nullptr);
    ASSERT_EQ(all.size(), 12u);
    std::vector<int32_t> backward(all.rbegin(), all.rend());
    EXPECT_EQ(Run(Select(nullptr, true), nullptr), backward);
    const std::vector<TQxFldDesc*> keys = KeyDescs();
    for (size_t k = 0; k < all.size(); ++k) {
      SCOPED_TRACE(all[k]);
      for (bool exclusive : {true, false}) {
        TQxFlt flt;
        KeyBoundaryToFlt(flt, keys, recs[k].data(), exclusive);
        const auto from = all.begin() + static_cast<ptrdiff_t>(exclusive ? k + 1 : k);
        EXPECT_EQ(Run(Select(&flt, false), &flt), std::vector<int32_t>(from, all.end()))
            << Select(&flt, false);
        const auto down =
            backward.begin() + static_cast<ptrdiff_t>(all.size() - k - (exclusive ? 0 : 1));
        EXPECT_EQ(Run(Select(&flt, true), &flt), std::vector<int32_t>(down, backward.end()))
            << Select(&flt, true);
      }
    }
  }
}

}  // namespace
}  // namespace qx
