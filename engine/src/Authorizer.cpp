// The authorizer of every connection's statements: system objects refuse changes, the users'
// table cannot be read, statements that reach files or the engine's settings are not taken; and
// what a user's statement changes, as the authorizer is told of it while the statement compiles
// (CompileFlags).
#include <strings.h>

#include <string>

#include "engine/src/Catalog.h"
#include "engine/src/Session.h"

namespace qx::engine {
namespace {

// Functions that reach outside the database: fts3_tokenizer hands out and takes the addresses
// of tokenizer code, load_extension loads a library.
bool ReachesOutside(const char* function) {
  return function && (strcasecmp(function, "fts3_tokenizer") == 0 ||
                      strcasecmp(function, "load_extension") == 0);
}

// The modules of the virtual tables a statement may create: full-text and R-tree indexes, which
// keep their data in tables of the database.
bool KeepsToDatabase(const char* module) {
  static constexpr const char* kModules[] = {"fts3", "fts4", "fts5", "rtree", "rtree_i32"};
  for (const char* m : kModules)
    if (module && strcasecmp(module, m) == 0) return true;
  return false;
}

// Built-in tables that show the file's pages, the connection's compiled statements or its
// PRAGMA settings, none of which a statement may read.
bool ShowsInternals(const char* table) {
  if (table == nullptr) return false;
  return strcasecmp(table, "dbstat") == 0 || strcasecmp(table, "sqlite_dbpage") == 0 ||
         strcasecmp(table, "sqlite_stmt") == 0 || strncasecmp(table, "pragma_", 7) == 0;
}

// The statement's own change, as the authorizer is told of it: the table, and each column an
// UPDATE sets.
void NoteChange(CompileFlags& flags, int action, const char* table, const char* column) {
  if (flags.change != 0 && (flags.change != action || flags.changed_table != table)) return;
  flags.change = action;
  flags.changed_table = table;
  if (action == SQLITE_UPDATE && column) flags.set_columns.insert(column);
}

int Deny(Connection& c, Err err, const std::string& detail) {
  c.denial.set = true;
  c.denial.err = err;
  c.denial.detail = detail;
  return SQLITE_DENY;
}

int Authorize(void* user, int action, const char* a1, const char* a2, const char*,
              const char* trigger) {
  auto& c = *static_cast<Connection*>(user);
  if (c.internal) return SQLITE_OK;
  // A dropped table takes the checks of its values with it (they are made again when needed).
  if (action == SQLITE_DROP_TEMP_TRIGGER && IsWriteCheck(a1)) return SQLITE_OK;
  if (c.compiling && trigger && !IsWriteCheck(trigger)) c.compiling->runs_triggers = true;
  switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (IsReserved(a1)) return Deny(c, Err::SystemObjectChange, a1);
      // sqlite_sequence keeps the engine's counter of table ids beside the users' counters: a
      // statement that writes it runs with a check of that row (RunWholly), and is refused
      // where it would run without one.
      if (a1 && strcasecmp(a1, "sqlite_sequence") == 0) {
        if (c.compiling == nullptr) return Deny(c, Err::SystemObjectChange, a1);
        c.compiling->writes_sequence = true;
      }
      if (c.compiling && trigger == nullptr && a1) NoteChange(*c.compiling, action, a1, a2);
      break;
    case SQLITE_READ:
      if (a1 && strcasecmp(a1, "qx_user") == 0) return Deny(c, Err::PermissionDenied, "qx_user");
      if (ShowsInternals(a1)) return Deny(c, Err::PermissionDenied, a1);
      break;
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_VIEW:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_TEMP_TRIGGER:
      if (IsReserved(a1)) return Deny(c, Err::ReservedName, a1);
      if (action == SQLITE_CREATE_INDEX || action == SQLITE_CREATE_TRIGGER) {
        if (IsReserved(a2)) return Deny(c, Err::SystemObjectChange, a2);
      }
      if (c.compiling) {
        c.compiling->changes_schema = true;
        if ((action == SQLITE_CREATE_VIEW || action == SQLITE_CREATE_TEMP_VIEW) && a1) {
          c.compiling->created_view = a1;
          c.compiling->created_temp_view = action == SQLITE_CREATE_TEMP_VIEW;
        }
        if ((action == SQLITE_CREATE_TRIGGER || action == SQLITE_CREATE_TEMP_TRIGGER) && a1) {
          c.compiling->may_strand = true;
          c.compiling->created_trigger = a1;
        }
      }
      break;
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_VIEW:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_TEMP_TRIGGER:
      if (IsReserved(a1) || IsReserved(a2)) return Deny(c, Err::SystemObjectChange, a1 ? a1 : "");
      if (c.compiling) {
        c.compiling->changes_schema = true;
        // Views and triggers may stand on the table or view that goes.
        const bool table = action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE;
        const bool view = action == SQLITE_DROP_VIEW || action == SQLITE_DROP_TEMP_VIEW;
        c.compiling->may_strand |= table || view;
        if ((table || view) && a1)
          c.compiling->dropped = (table ? "table " : "view ") + std::string(a1);
      }
      break;
    case SQLITE_ALTER_TABLE:
      if (IsReserved(a2)) return Deny(c, Err::SystemObjectChange, a2);
      if (c.compiling) {
        c.compiling->changes_schema = true;
        c.compiling->may_strand = true;
        c.compiling->alters_table = true;
        c.compiling->altered_schema = a1 ? a1 : "";
        c.compiling->altered_table = a2 ? a2 : "";
      }
      break;
    case SQLITE_PRAGMA:
      // No PRAGMA of a statement's text gets here (the dialect refuses them, and the pragma_
      // tables are not readable): these come from the R-tree and full-text modules, which read
      // the page size and the data version for their own tables.
      if (a2 == nullptr && a1 &&
          (strcasecmp(a1, "page_size") == 0 || strcasecmp(a1, "data_version") == 0))
        break;
      return Deny(c, Err::UnsupportedForm, std::string("PRAGMA ") + (a1 ? a1 : ""));
    case SQLITE_FUNCTION:
      if (ReachesOutside(a2)) return Deny(c, Err::PermissionDenied, std::string("function ") + a2);
      break;
    case SQLITE_CREATE_VTABLE:
      if (!KeepsToDatabase(a2)) return Deny(c, Err::UnsupportedForm, std::string("module ") + a2);
      if (IsReserved(a1)) return Deny(c, Err::ReservedName, a1);
      if (c.compiling) c.compiling->changes_schema = true;
      break;
    case SQLITE_DROP_VTABLE:
      if (IsReserved(a1)) return Deny(c, Err::SystemObjectChange, a1 ? a1 : "");
      if (c.compiling) c.compiling->changes_schema = c.compiling->may_strand = true;
      break;
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      return Deny(c, Err::UnsupportedForm, "ATTACH and DETACH");
    default:
      break;
  }
  return SQLITE_OK;
}

}  // namespace

void InstallAuthorizer(Connection& c) {
  sqlite3_set_authorizer(c.db, Authorize, &c);
}

}  // namespace qx::engine
