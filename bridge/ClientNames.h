// The entry-point names that each generation's bridge looks up in its client library. Every name
// is looked up and stored; only the entry points of ClientEntry are ever called. Generation 10
// accepts a client library only when all of its names are found; for the older generations a
// missing name does not matter to the acceptance test.
#pragma once

#include <array>
#include <string_view>

#include "engine/include/client_entry_points.h"

namespace qx::bridge {

// The entry points the bridge calls, in every generation that has them: the one list of them.
// PLAIN(name) for those called as they are, DBPP(name) for the dbpp_ calls, which take the
// connection's SQLCA first and, in generations 5 and 6, the module record second.
#define QX_CLIENT_CALLS(PLAIN, DBPP) \
  PLAIN(db_init)                     \
  PLAIN(db_fini)                     \
  PLAIN(db_string_connect)           \
  PLAIN(db_register_a_callback)      \
  PLAIN(db_cancel_request)           \
  PLAIN(db_version_check)            \
  PLAIN(db_verify_version_10)        \
  PLAIN(sqlerror_message)            \
  PLAIN(alloc_sqlda)                 \
  PLAIN(fill_sqlda)                  \
  PLAIN(free_sqlda)                  \
  PLAIN(free_filled_sqlda)           \
  DBPP(dbpp_setconnect)              \
  DBPP(dbpp_disconnect)              \
  DBPP(dbpp_commit)                  \
  DBPP(dbpp_rollback)                \
  DBPP(dbpp_prepare_describe)        \
  DBPP(dbpp_prepare_exec_drop)       \
  DBPP(dbpp_select)                  \
  DBPP(dbpp_execute_into)            \
  DBPP(dbpp_dropstmt)                \
  DBPP(dbpp_execute_imm)             \
  DBPP(dbpp_declare)                 \
  DBPP(dbpp_open)                    \
  DBPP(dbpp_fetch)                   \
  DBPP(dbpp_close)                   \
  DBPP(dbpp_resume)                  \
  DBPP(dbpp_get_data)                \
  DBPP(dbpp_put_into)                \
  DBPP(dbpp_update)                  \
  DBPP(dbpp_delete)                  \
  DBPP(dbpp_describe)                \
  DBPP(dbpp_describe_cursor)

#define QX_CLIENT_ENTRY(name) name,
enum class ClientEntry { QX_CLIENT_CALLS(QX_CLIENT_ENTRY, QX_CLIENT_ENTRY) count };
#undef QX_CLIENT_ENTRY

#define QX_CLIENT_ENTRY_NAME(name) #name,
inline constexpr std::array<std::string_view, static_cast<size_t>(ClientEntry::count)>
    kClientEntryNames = {QX_CLIENT_CALLS(QX_CLIENT_ENTRY_NAME, QX_CLIENT_ENTRY_NAME)};
#undef QX_CLIENT_ENTRY_NAME

// Generation 10: every one of these must be found.
inline constexpr const auto& kNames10 = qx::kGeneration10EntryPoints;

// A name list made from another: without the names of Removed (each must be in Base), with the
// names of Added at the end.
template <size_t N, size_t R, size_t A>
consteval std::array<std::string_view, N - R + A> Revise(
    const std::array<std::string_view, N>& base, const std::array<std::string_view, R>& removed,
    const std::array<std::string_view, A>& added) {
  std::array<std::string_view, N - R + A> names{};
  size_t n = 0, found = 0;
  for (std::string_view name : base) {
    bool drop = false;
    for (std::string_view r : removed) drop = drop || r == name;
    if (drop) {
      ++found;
    } else {
      names[n++] = name;
    }
  }
  if (found != R) throw "a removed name is not in the base list";
  for (std::string_view name : added) names[n++] = name;
  return names;
}

// Generation 9: the generation-10 family without the version-10 verification, with the
// single-row select.
inline constexpr auto kNames9 =
    Revise(kNames10, std::to_array<std::string_view>({"db_verify_version_10"}),
           std::to_array<std::string_view>({"dbpp_select"}));
static_assert(kNames9.size() == 83);

// Generation 7: the family before the user-type descriptions and character-set changes, with
// the older connect and execute forms.
inline constexpr auto kNames7 =
    Revise(kNames9,
           std::to_array<std::string_view>(
               {"dbpp_describe_usertypes", "dbpp_describe_usertypes_cursor",
                "dbpp_describe_usertypes_names", "db_locate_servers_ex", "db_time_change",
                "db_change_char_charset", "db_change_nchar_charset"}),
           std::to_array<std::string_view>({"dbpp_connect", "dbpp_prepare_into", "dbpp_execute",
                                            "dbpp_execute_drop", "dbpp_describe_input",
                                            "db_connect", "db_disconnect", "db_build_parms"}));
static_assert(kNames7.size() == 84);

// Generation 6: the generation-7 family without the multi-row forms, with the older connection,
// option, savepoint and memory entry points.
inline constexpr auto kNames6 =
    Revise(kNames7,
           std::to_array<std::string_view>(
               {"dbpp_connect_40", "dbpp_execute_array", "dbpp_fetch_array", "dbpp_put_array"}),
           std::to_array<std::string_view>({"dbpp_prepare",
                                            "dbpp_describe_output",
                                            "dbpp_declare_sqlda",
                                            "dbpp_open_array",
                                            "dbpp_fetch_len",
                                            "dbpp_fetch_multi",
                                            "dbpp_get_data_len",
                                            "dbpp_put_into_array",
                                            "dbpp_close_all",
                                            "dbpp_drop_all",
                                            "dbpp_set_option",
                                            "dbpp_get_option",
                                            "dbpp_savepoint",
                                            "dbpp_release_savepoint",
                                            "dbpp_rollback_to_savepoint",
                                            "dbpp_lock_table",
                                            "dbpp_checkpoint",
                                            "dbpp_validate_table",
                                            "dbpp_message",
                                            "dbpp_set_sqlca",
                                            "dbpp_sqlda_storage",
                                            "db_string_connect_ex",
                                            "db_start",
                                            "db_stop",
                                            "db_string_to_parms",
                                            "db_find_server",
                                            "db_server_info",
                                            "db_register_callback",
                                            "db_set_callback",
                                            "db_get_callback",
                                            "db_set_message_hook",
                                            "db_new_sqlca",
                                            "db_free_sqlca",
                                            "db_sqlca_size",
                                            "db_set_isolation",
                                            "db_get_isolation",
                                            "db_log_message",
                                            "db_trace_on",
                                            "db_trace_off",
                                            "db_enum_databases",
                                            "db_enum_servers",
                                            "db_get_version",
                                            "db_translate",
                                            "db_set_timeout",
                                            "db_get_timeout",
                                            "alloc_sqlda_ex",
                                            "fill_sqlda_ex",
                                            "free_sqlda_ex",
                                            "sqlda_size",
                                            "sqlda_copy",
                                            "sqlerror_code",
                                            "sqlerror_state",
                                            "DBStrDup",
                                            "DBFreeStr"}));
static_assert(kNames6.size() == 134);

// Generation 5: the generation-6 family before the property, locate and ping entry points.
inline constexpr auto kNames5 = Revise(
    kNames6,
    std::to_array<std::string_view>({"db_ping_server", "db_string_ping_server", "db_locate_servers",
                                     "db_get_property", "db_set_property"}),
    std::to_array<std::string_view>({"db_license_info"}));
static_assert(kNames5.size() == 130);

// The position of a name in a list, or -1.
template <size_t N>
constexpr int NameIndex(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

template <size_t N>
constexpr bool AllDistinct(const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    for (size_t j = i + 1; j < N; ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

static_assert(AllDistinct(kNames5) && AllDistinct(kNames6) && AllDistinct(kNames7) &&
                  AllDistinct(kNames9) && AllDistinct(kNames10),
              "a name list holds each name once");

}  // namespace qx::bridge
