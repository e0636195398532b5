// The messages: exact Windows-1251 texts under their string-table ids.
#include <gtest/gtest.h>

#include <set>

#include "QxConsts.h"

namespace qx {
namespace {

const int32_t kIds[] = {65184, 65185, 65186, 65187, 65188, 65189, 65190, 65191,
                        65192, 65193, 65211, 65212, 65213, 65214, 65215};

TEST(QxConsts, EveryIdHasItsOwnText) {
  std::set<std::string> texts;
  for (int32_t id : kIds) {
    const std::string& text = QxLoadStr(id);
    EXPECT_FALSE(text.empty()) << id;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(kIds));
  EXPECT_TRUE(QxLoadStr(65194).empty());
  EXPECT_TRUE(QxLoadStr(0).empty());
}

TEST(QxConsts, TextsAreWindows1251Bytes) {
  // "Нет соединения с БД" in Windows-1251.
  EXPECT_EQ(QxLoadStr(SQxNoConnection),
            "\xCD\xE5\xF2 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 \xC1\xC4");
  EXPECT_EQ(QxLoadStr(SQxLinkInitError).substr(QxLoadStr(SQxLinkInitError).size() - 5), ": %d.");
}

}  // namespace
}  // namespace qx
