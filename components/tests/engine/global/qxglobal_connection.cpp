// A program whose connection component and datasets are globals, connected and open and never
// closed: they close only when the program ends, as the program's statics are destroyed, after
// the statics of the bridge and client libraries it loaded. qxconnect_global_engine_test runs it
// to its end and checks its exit status and what the sanitizers say.
//
// Usage: qxglobal_connection DATABASE_FILE USER PASSWORD
#include <cstdio>
#include <exception>

#include "components/QxDb.h"
#include "tests/OutputFolder.h"

namespace {

// Declared before the connection: destroyed after it, detached by it first.
qx::TQxDs g_before(nullptr);
qx::TQxDb g_db(nullptr);
// Declared after the connection: destroyed before it.
qx::TQxDs g_after(nullptr);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DATABASE_FILE USER PASSWORD\n", argv[0]);
    return 2;
  }
  try {
    g_db.SetQxVersion(qx::qx100);
    g_db.SetQxSysDllPath(qx::OutputFolder());
    g_db.ConnectParams()->DatabaseFile = argv[1];
    g_db.ConnectParams()->LoginUid = argv[2];
    g_db.ConnectParams()->LoginPwd = argv[3];
    g_db.SetSharedName("global");  // the bridge keeps it in its list of shared connections
    g_db.SetActive(true);
    for (qx::TQxDs* ds : {&g_before, &g_after}) {
      ds->SetQxDb(&g_db);
      ds->SetQuerySQL("SELECT table_id, table_name FROM systable ORDER BY table_id");
      ds->SetInitBufSize(4);
      ds->Open();
      ds->Next();
    }
    // A statement left prepared, and a transaction left open.
    g_db.TransactStart();
    g_after.Last();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    return 1;
  }
  std::puts("connected");
  return 0;
}
