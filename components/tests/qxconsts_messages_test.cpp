// The messages: exact Windows-1251 texts under their string-table ids.
#include <gtest/gtest.h>

#include <set>

#include "components/QxConsts.h"
#include "platform/SysUtils.h"

namespace qx {
namespace {

// The ids form two runs, 65184 to 65193 and 65211 to 65215, which makes 15 texts with a gap
// between them.
const int32_t kIds[] = {65184, 65185, 65186, 65187, 65188, 65189, 65190, 65191,
                        65192, 65193, 65211, 65212, 65213, 65214, 65215};

TEST(QxConsts, EveryIdHasItsOwnText) {
  std::set<std::string> texts;
  for (int32_t id : kIds) {
    const std::string& text = QxLoadStr(id);
    EXPECT_FALSE(text.empty()) << id;
    texts.insert(text);
  }
  // Equal texts collapse in the set, so a size of 15 proves that no two ids share a message.
  EXPECT_EQ(texts.size(), std::size(kIds));
  // 65194 lies just past the first run. An unknown id yields an empty text and no exception, so
  // callers cannot tell it from a missing message by catching an error.
  EXPECT_TRUE(QxLoadStr(65194).empty());
  EXPECT_TRUE(QxLoadStr(0).empty());
}

TEST(QxConsts, TextsAreTheRussianMessagesInWindows1251) {
  struct Case {
    int32_t id;
    const char* utf8;
  };
  // The texts are kept here in UTF-8 and converted before the comparison. The placeholders %s and
  // %d are part of the compared text, because callers fill them through Format.
  const Case cases[] = {
      {SQxNoConnection, "Нет соединения с БД"},
      {SQxUnsupportedType, "Тип поля не поддерживается: %s"},
      {SQxNotImplemented, "Поддержка '%s' пока не реализована"},
      {SQxInvalidCall, "Вызов %s недопустим при текущих условиях"},
      {SQxUpdateRecordChanged,
       "Ошибка обновления записи: запись удалена или изменена другим пользователем"},
      {SQxDeleteRecordChanged,
       "Ошибка удаления записи: запись удалена или изменена другим пользователем"},
      {SQxUpdateManyRecords,
       "Ошибка обновления записи: несколько записей попадает под критерий обновления"},
      {SQxDeleteManyRecords,
       "Ошибка удаления записи: несколько записей попадает под критерий удаления"},
      {SQxSysLibNotFound, "Системные библиотеки СУБД не найдены"},
      {SQxVersionMismatch, "Несовпадение версий СУБД"},
      {SQxLinkInitError, "Ошибка инициализации линковочной библиотеки: %s. Код ошибки: %d."},
      {SQxGeneralError, "Ошибка общего плана"},
      {SQxBadParams, "Ошибочные параметры"},
      {SQxUnknownError, "Неизвестная ошибка"},
      {SQxParamNameReused, "Повторное использование имени параметра"},
  };
  // The expected side runs through Utf8ToCp1251, so a mistake in that converter could hide here;
  // the literal bytes below do not depend on it.
  for (const Case& c : cases) EXPECT_EQ(QxLoadStr(c.id), Utf8ToCp1251(c.utf8)) << c.id;
  // One spelled out byte by byte: "Нет соединения с БД".
  EXPECT_EQ(QxLoadStr(SQxNoConnection),
            "\xCD\xE5\xF2 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 \xC1\xC4");
}

}  // namespace
}  // namespace qx
