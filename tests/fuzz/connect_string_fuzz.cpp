// Fuzz target: the engine's connection-string parser, and the string that the connection
// parameters build from typed values. Properties: the parser fails only with an engine error;
// any values, built into a string and parsed again, come back as they were (the password
// exactly, the others but for their surrounding blanks), and no value adds an item.
#include <algorithm>
#include <vector>

#include "components/QxDbBase.h"
#include "engine/src/Errors.h"
#include "engine/src/Session.h"
#include "engine/src/Text.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace qx;

namespace {

// The fields of the input: values separated by the byte 0x01, without NULs (a C string cannot
// carry them).
std::vector<std::string> Fields(std::string text, size_t count) {
  std::erase(text, '\0');
  std::vector<std::string> fields(count);
  size_t i = 0;
  for (char c : text) {
    if (c == '\x01') {
      if (++i == count) break;
      continue;
    }
    fields[i] += c;
  }
  return fields;
}

void ParseAsGiven(const std::string& text) {
  try {
    engine::ParseConnectString(text.c_str());
  } catch (const engine::EngineError&) {
  }
}

void RoundTrip(const std::string& text) {
  std::vector<std::string> f = Fields(text, 5);
  TQxConnectParams p;
  p.LoginUid = f[0];
  p.LoginPwd = f[1];
  p.DatabaseFile = f[2];
  p.ServerName = f[3];
  std::string s;
  p.GetConnectParams(f[4], qx90, s);
  engine::ConnectItems items;
  try {
    items = engine::ParseConnectString(s.c_str());
  } catch (const engine::EngineError& e) {
    // Only a name beyond the engine's limit may be refused.
    QX_FUZZ_CHECK(e.Code() == engine::Err::NameTooLong, s + " -> " + e.what());
    return;
  }
  QX_FUZZ_CHECK(items.pwd == p.LoginPwd, s);
  // Blanks around the other values do not count (a quoted value keeps them).
  auto same = [](const std::string& a, const std::string& b) {
    return engine::TrimBlanks(a) == engine::TrimBlanks(b);
  };
  QX_FUZZ_CHECK(same(items.uid, p.LoginUid), s);
  QX_FUZZ_CHECK(same(items.dbf, p.DatabaseFile), s);
  QX_FUZZ_CHECK(same(items.eng, p.ServerName), s);
  QX_FUZZ_CHECK(!items.has_con && items.dbn.empty() && items.autostop, s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = fuzz::Text(data, size);
  ParseAsGiven(text.substr(0, text.find('\0')));
  RoundTrip(text);
  return 0;
}
