// Fuzz target: the components' null-substitution parser. Properties: the list holds pairs of a
// name without blanks and a non-empty expression, parsing again gives the same list, and each
// name finds an expression.
#include "components/QxUtilsParams.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  TQxNullSubs subs;
  subs.AssignText(text);
  QX_FUZZ_CHECK(subs.FList.size() % 2 == 0, text);
  for (size_t i = 0; i < subs.FList.size(); i += 2) {
    const std::string& name = subs.FList[i];
    QX_FUZZ_CHECK(!name.empty() && name.find(' ') == std::string::npos, name);
    QX_FUZZ_CHECK(!subs.FList[i + 1].empty(), name);
    QX_FUZZ_CHECK(!subs.GetNullSubs(name).empty(), name);
  }
  const std::vector<std::string> first = subs.FList;
  subs.AssignText(text);
  QX_FUZZ_CHECK(subs.FList == first, text);
  return 0;
}
