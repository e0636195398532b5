// What the component benchmarks share: connecting the dataset's connection component TQxDb, or
// the connection layer TQxDbBase under it, to a benchmark database as user "dba" through the
// bridge of a generation found in the output folder.
#pragma once

#include <string>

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

}  // namespace qx::bench
