// The process-wide count of commits per database file, which lets a connection tell, without
// starting a new read transaction, whether the read snapshot it holds still shows the latest
// committed state of its database.
//
// The guarantee rests on this: the engine runs in its client's process, and every write to a
// database file goes through a connection of the engine in this process (the engine's tool,
// another process, only creates and installs databases, with no connection open on them). Each
// connection's commit hook marks the connection; when the request that committed ends, and so
// after the commit has reached the file, the file's count goes up. A connection notes the count
// while it holds no read transaction, before it starts one; while it still holds that
// transaction and the count has not moved since, nothing has been committed that its snapshot
// misses, save commits of requests still running, which a reader cannot tell from later ones.
#include <map>
#include <memory>
#include <mutex>

#include "engine/src/Session.h"

namespace qx::engine {

namespace {

// By canonical path, while a connection uses them.
struct CommitCounts {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<std::atomic<uint64_t>>> by_path;
} g_counts;

// SQLite calls it as a write transaction is about to commit; the count goes up once it has.
int CommitHook(void* user) {
  auto* c = static_cast<Connection*>(user);
  c->commit_pending = true;
  c->writing = false;
  if (c->ctx) c->ctx->commits_to_count = true;
  return 0;
}

}  // namespace

void WatchCommits(Connection& c) {
  {
    std::lock_guard lock(g_counts.mutex);
    std::erase_if(g_counts.by_path, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<std::atomic<uint64_t>>& entry = g_counts.by_path[c.path];
    c.commits = entry.lock();
    if (!c.commits) {
      c.commits = std::make_shared<std::atomic<uint64_t>>(0);
      entry = c.commits;
    }
  }
  sqlite3_commit_hook(c.db, CommitHook, &c);
}

void PublishCommits(Context& ctx) {
  ctx.commits_to_count = false;
  for (auto& [name, c] : ctx.connections) PublishCommits(*c);
}

void PublishCommits(Connection& c) {
  if (!c.commit_pending) return;
  c.commit_pending = false;
  if (c.commits) c.commits->fetch_add(1, std::memory_order_seq_cst);
}

void NoteReadStart(Connection& c) {
  if (c.commits && sqlite3_txn_state(c.db, nullptr) == SQLITE_TXN_NONE)
    c.read_since = c.commits->load(std::memory_order_seq_cst);
}

bool SnapshotCurrent(Connection& c) {
  return c.commits && c.commits->load(std::memory_order_seq_cst) == c.read_since &&
         sqlite3_txn_state(c.db, nullptr) != SQLITE_TXN_NONE;
}

}  // namespace qx::engine
