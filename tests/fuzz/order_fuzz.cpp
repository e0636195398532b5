// Fuzz target: the components' sort-order parser. Properties: every item has a name, found again
// at its own index and listed once; a marking parse marks every item as a key; parsing the same
// text again adds nothing.
#include "components/QxUtilsParams.h"
#include "tests/fuzz/FuzzCheck.h"

using namespace qx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool mark = (data[0] & 1) != 0;
  const std::string text = fuzz::Text(data + 1, size - 1);
  TQxOrder order;
  order.StringToQxOrder(text, mark);
  const int32_t count = order.GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    const TQxOrderItem* item = order.GetItem(i);
    QX_FUZZ_CHECK(item != nullptr && !item->FieldName.empty(), text);
    QX_FUZZ_CHECK(order.GetIndexByName(item->FieldName) == i, item->FieldName);
    QX_FUZZ_CHECK(!mark || (item->Flags & ofKey) != 0, item->FieldName);
    const uint8_t sort = order.GetFieldSort(item->FieldName);
    QX_FUZZ_CHECK(sort == ((item->Flags & ofDesc) ? 2 : 1), item->FieldName);
  }
  QX_FUZZ_CHECK(order.GetItem(count) == nullptr && order.GetItem(-1) == nullptr, text);
  order.StringToQxOrder(text, mark);
  QX_FUZZ_CHECK(order.GetItemCount() == count, text);
  return 0;
}
