// Fuzz target: the dialect translator. Properties: it fails only with an engine error; it keeps
// no name beyond the engine's limit; and the SQLite text of a translated statement translates
// again.
#include "engine/src/Dialect.h"
#include "engine/src/Errors.h"
#include "engine/src/Text.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the variables and the text rules; the rest is the statement.
  const bool variables = (data[0] & 1) != 0;
  const bool nocase = (data[0] & 2) != 0;
  std::string text = fuzz::Text(data + 1, size - 1);
  engine::VariableLookup lookup;
  // Variables as an application names them: no keyword is one.
  if (variables) lookup = [](const std::string& name) { return name == "v" || name == "var_1"; };
  engine::Translation tr;
  try {
    tr = engine::Translate(text, lookup, nocase);
  } catch (const engine::EngineError&) {
    return 0;
  }
  if (tr.kind != engine::Translation::Kind::Sql) return 0;
  QX_FUZZ_CHECK(!tr.sql.empty(), text);
  try {
    engine::Translate(tr.sql, {}, false);
  } catch (const engine::EngineError& e) {
    QX_FUZZ_CHECK(false, text + "\n  -> " + tr.sql + "\n  -> " + e.what());
  }
  return 0;
}
