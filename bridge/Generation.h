// What differs between the engine generations that the bridge serves. The bridge library of one
// generation is built with QX_GENERATION set to 5, 6, 7, 9 or 10 and uses
// Generation(QX_GENERATION).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "bridge/ClientNames.h"

namespace qx::bridge {

// How the bridge runs its own statements without a cursor.
enum class StatementForm {
  ExecuteImmediate,  // dbpp_execute_imm with kind 2 (control statements of generation 5)
  PrepareRunDrop,    // prepared with kind 2, executed or selected, dropped
  ExecDropCall       // one dbpp_prepare_exec_drop call
};

struct GenerationSettings {
  int number;                     // 5, 6, 7, 9 or 10
  std::string_view client_name;   // the client library's file name
  std::string_view win32s_name;   // its variant on platform id 0; empty when there is none
  std::string_view registry_key;  // holds the value "Location"
  uint32_t registry_access;       // access mask the key is opened with
  bool sqlengine_variable;        // the search looks at $SQLENGINE
  std::span<const std::string_view> names;  // looked up in the client library
  bool all_names_required;                  // acceptance needs every name
  uint32_t check_number;                    // argument of db_version_check
  bool module_record;                       // dbpp_ calls take the module record second
  int16_t module_version[2];                // the module record's version pair
  int16_t module_level;                     // the module record's level
  std::span<const int32_t> event_kinds;     // registered in this order
  uint32_t forward_only_options;            // cursor options for flag 2 (read-only adds 2)
  StatementForm control_form;               // BEGIN TRANSACTION, CREATE/DROP VARIABLE sUniBuf
  StatementForm statement_form;             // piece assignments and the blank-padding query
};

inline constexpr int32_t kEventKinds5[] = {1, 0, 2};
inline constexpr int32_t kEventKinds[] = {1, 0, 2, 7};
inline constexpr int32_t kEventKinds7[] = {1, 0, 2, 7, 8};

inline constexpr GenerationSettings kGenerations[] = {
    {5,
     "dbl50t.so",
     "dbl5032s.so",
     "Software\\EngineVendor\\SQL Engine\\EngineVendor SQL Engine 5.0",
     0xF003F,
     true,
     kNames5,
     false,
     4,
     true,
     {4, 2},
     4,
     kEventKinds5,
     4,
     StatementForm::ExecuteImmediate,
     StatementForm::PrepareRunDrop},
    {6,
     "dblib6.so",
     "dblib6s.so",
     "Software\\EngineVendor\\Server Engine\\6.0",
     0xF003F,
     false,
     kNames6,
     false,
     6,
     true,
     {6, 4},
     6,
     kEventKinds,
     4,
     StatementForm::PrepareRunDrop,
     StatementForm::PrepareRunDrop},
    {7,
     "dblib7.so",
     "dblib7s.so",
     "Software\\EngineVendor\\Server Engine\\7.0",
     0xF003F,
     false,
     kNames7,
     false,
     7,
     false,
     {0, 0},
     0,
     kEventKinds7,
     4,
     StatementForm::PrepareRunDrop,
     StatementForm::PrepareRunDrop},
    {9,
     "dblib9.so",
     "",
     "Software\\EngineVendor\\Server Engine\\9.0",
     0xF003F,
     false,
     kNames9,
     false,
     9,
     false,
     {0, 0},
     0,
     kEventKinds,
     0x4000,
     StatementForm::PrepareRunDrop,
     StatementForm::PrepareRunDrop},
    {10,
     "dblib10.so",
     "",
     "Software\\EngineVendor\\SQL Engine\\10.0",
     0x0001,
     false,
     kNames10,
     true,
     10,
     false,
     {0, 0},
     0,
     kEventKinds,
     0x4000,
     StatementForm::ExecDropCall,
     StatementForm::ExecDropCall},
};

constexpr const GenerationSettings& Generation(int number) {
  for (const auto& g : kGenerations) {
    if (g.number == number) return g;
  }
  throw "no such engine generation";  // only reachable at compile time
}

// Cursor options for dbpp_declare from the caller's cursor flags: 1 scrollable, 2 forward-only,
// 4 insensitive, 8 read-only. Flag 2 is tested before flag 4; flag 1 adds nothing.
constexpr uint32_t CursorOptions(const GenerationSettings& g, int32_t flags) {
  const uint32_t base = (flags & 2) ? g.forward_only_options : (flags & 4) ? 0x400u : 0u;
  return base | ((flags & 8) ? 2u : 0u);
}

}  // namespace qx::bridge
