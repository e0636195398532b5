// What the component benchmarks share: connecting the dataset's connection component TQxDb, or
// the connection layer TQxDbBase under it, to a benchmark database as user "dba" through the
// bridge of a generation found in the output folder, and a connection component on a new
// database of the fetch benchmarks' table.
#pragma once

#include <memory>
#include <string>

#include "bench/common/BenchSupport.h"
#include "components/QxDb.h"
#include "components/QxDbBase.h"
#include "tests/OutputFolder.h"

namespace qx::bench {

inline void Connect(TQxDb& db, TQxVersion version, const std::string& file,
                    const std::string& password) {
  db.SetQxVersion(version);
  db.SetQxSysDllPath(OutputFolder());
  db.ConnectParams()->LoginUid = "dba";
  db.ConnectParams()->LoginPwd = password;
  db.ConnectParams()->DatabaseFile = file;
  db.SetActive(true);
}

inline void Connect(TQxDbBase& layer, TQxVersion version, const std::string& file,
                    const std::string& password) {
  layer.SetQxVersion(version);
  layer.SetQxSysDllPath(OutputFolder());
  layer.FConnectParams->LoginUid = "dba";
  layer.FConnectParams->LoginPwd = password;
  layer.FConnectParams->DatabaseFile = file;
  layer.SetActive(true);
}

// A connection component on a new database File whose table "bench" holds Rows rows
// (MakeFetchDatabase).
inline std::unique_ptr<TQxDb> ConnectToFetchDatabase(const std::string& file, int rows) {
  MakeFetchDatabase(file, rows);
  auto db = std::make_unique<TQxDb>(nullptr);
  Connect(*db, qx100, file, "sql");
  return db;
}

}  // namespace qx::bench
