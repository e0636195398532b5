// Fuzz target: the components' token reader that splits parameter, order and null-substitution
// texts (GetToken with its bracket stack). Properties: every call moves forward and stays within
// the text, and every token is a trimmed piece of the text.
#include "components/QxUtilsParams.h"
#include "platform/SysUtils.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char sep = static_cast<char>(data[0]);
  const std::string text = fuzz::Text(data + 1, size - 1);
  const int32_t len = static_cast<int32_t>(text.size());
  int32_t pos = 1;
  while (pos <= len) {
    const int32_t before = pos;
    std::string token = GetToken(text, sep, pos);
    QX_FUZZ_CHECK(pos > before && pos <= len + 1, text);
    QX_FUZZ_CHECK(token == Trim(token), token);
    QX_FUZZ_CHECK(text.find(token) != std::string::npos, token);
  }
  return 0;
}
