// The blob stream against the engine: what each mode does to a memo or blob value (a write stream
// empties it, gaps read as zeros, overwriting inside a value, seeking from the stream's size, no
// bytes before position 0), the field-change event that keeps a cleared value through the next
// browse-mode check, the declared size of a short column against the unlimited long types, and
// large values written through the stream, posted directly or from the cache, and read back whole
// by another dataset, with and without the cp866 translation.
#include <memory>
#include <string>

#include "components/QxDb/QxDbInternal.h"
#include "components/QxDb/tests/DsTestSupport.h"
#include "components/tests/qxcatch.h"

namespace qx {
namespace {

class BlobTest : public QxDbTest {
 protected:
  // Table lv: m a long character column, b a long binary one, v a varying character column too
  // long for a short string (a blob field of declared size 300).
  void MakeTable() {
    Exec(
        "CREATE TABLE lv (id INTEGER NOT NULL PRIMARY KEY, m LONG VARCHAR, b LONG BINARY, "
        "v VARCHAR(300))");
    Exec("INSERT INTO lv (id, m) VALUES (1, 'abcde'), (2, NULL), (3, '0123456789')");
  }

  std::unique_ptr<TQxDs> OpenTable(int32_t id, TQxCursorType cursor = cDynScroll) {
    auto ds = std::make_unique<TQxDs>(nullptr);
    ds->SetQxDb(db.get());
    ds->SetDsType(dsTable);
    ds->SetTblNames("lv");
    ds->SetTblFields("id, m, b, v");
    ds->SetTblKeys("id");
    ds->SetCursorType(cursor);
    ds->Open();
    EXPECT_TRUE(ds->Locate("id", Variant(id), {}));
    return ds;
  }

  static TBlobField* Blob(TQxDs& ds, const char* name) {
    auto* field = dynamic_cast<TBlobField*>(ds.FieldByName(name));
    EXPECT_NE(field, nullptr) << name;
    return field;
  }

  // The field's value as a read stream gives it.
  static std::string ValueOf(TQxDs& ds, const char* name) {
    TMemoryStream data;
    Blob(ds, name)->SaveToStream(data);
    return std::string(data.Data().begin(), data.Data().end());
  }

  // The value of column Name of row Id, read whole through a new dataset on Conn (db when nil);
  // "<null>" for NULL. The cursor is forward-only: a sensitive one reads the row again for every
  // piece of a long value.
  std::string ReadBack(const std::string& name, int32_t id, TQxDb* conn = nullptr) {
    TQxDs other(nullptr);
    other.SetQxDb(conn != nullptr ? conn : db.get());
    other.SetCursorType(cNoScroll);
    other.SetQuerySQL("SELECT " + name + " FROM lv WHERE id = " + std::to_string(id));
    other.Open();
    EXPECT_FALSE(other.Eof());
    if (other.Fields().Fields(0)->IsNull()) return "<null>";
    TMemoryStream data;
    dynamic_cast<TBlobField*>(other.Fields().Fields(0))->SaveToStream(data);
    return std::string(data.Data().begin(), data.Data().end());
  }

  // Writes Value through a write stream in chunks, as loading a field from a stream does.
  static void Load(TQxDs& ds, const char* name, const std::string& value) {
    TMemoryStream source;
    source.WriteBuffer(value.data(), static_cast<int32_t>(value.size()));
    source.SetPosition(0);
    Blob(ds, name)->LoadFromStream(source);
  }
};

TEST_F(BlobTest, StreamModesOnTheActiveRecord) {
  MakeTable();
  auto ds = OpenTable(1);
  TBlobField* m = Blob(*ds, "m");
  ds->Edit();

  // A read-write stream reports size 0, yet reads the value from position 0.
  {
    auto s = ds->CreateBlobStream(m, bmReadWrite);
    EXPECT_EQ(s->Size(), 0);
    char buf[16] = {};
    EXPECT_EQ(s->Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "abcde");
    // Writing at 20 of a 5-byte value: the gap reads as zeros.
    EXPECT_EQ(s->Seek(20, soFromBeginning), 20);
    EXPECT_EQ(s->Write("0123456789", 10), 10);
    EXPECT_EQ(s->Position(), 30);
  }
  EXPECT_EQ(ValueOf(*ds, "m"), "abcde" + std::string(15, '\0') + "0123456789");

  // No bytes lie before position 0.
  {
    auto s = ds->CreateBlobStream(m, bmReadWrite);
    EXPECT_EQ(s->Seek(-3, soFromBeginning), -3);
    char buf[4] = {};
    EXPECT_EQ(s->Read(buf, 4), 0);
    EXPECT_EQ(s->Write("xyz", 3), 0);
    EXPECT_EQ(s->Position(), -3);
  }
  EXPECT_EQ(ValueOf(*ds, "m").size(), 30u);

  // A write stream's size stays 0 after writes: seeking from the end goes to the offset itself.
  {
    auto s = ds->CreateBlobStream(m, bmWrite);
    EXPECT_EQ(s->Write("12345", 5), 5);
    EXPECT_EQ(s->Seek(0, soFromEnd), 0);
    EXPECT_EQ(s->Seek(3, soFromEnd), 3);
    EXPECT_EQ(s->Write("Z", 1), 1);
  }
  EXPECT_EQ(ValueOf(*ds, "m"), "123Z5");
  ds->Cancel();

  // Overwriting: at position 0 the value is replaced, inside it only the bytes written change.
  ASSERT_TRUE(ds->Locate("id", Variant(3), {}));
  ds->Edit();
  {
    auto s = ds->CreateBlobStream(m, bmReadWrite);
    s->Seek(2, soFromBeginning);
    EXPECT_EQ(s->Write("xyz", 3), 3);
  }
  EXPECT_EQ(ValueOf(*ds, "m"), "01xyz56789");
  {
    auto s = ds->CreateBlobStream(m, bmReadWrite);
    EXPECT_EQ(s->Write("xyz", 3), 3);
  }
  EXPECT_EQ(ValueOf(*ds, "m"), "xyz");
  ds->Cancel();

  // A read stream on NULL: size 0; a read past the end copies nothing and keeps the position.
  ASSERT_TRUE(ds->Locate("id", Variant(2), {}));
  auto s = ds->CreateBlobStream(m, bmRead);
  EXPECT_EQ(s->Size(), 0);
  s->Seek(7, soFromBeginning);
  char buf[4];
  EXPECT_EQ(s->Read(buf, 4), 0);
  EXPECT_EQ(s->Position(), 7);
}

// Clearing a value is a change like any other: it survives the browse-mode check that cancels an
// unmodified edit. Each write stream that changes the value sends one field-change event.
TEST_F(BlobTest, ClearingAndWritingSendOneFieldChangeEventPerStream) {
  MakeTable();
  auto ds = OpenTable(1);
  TDataSource source(nullptr);
  int changes = 0;
  source.OnDataChange = [&](TDataSource*, TField* field) {
    if (field != nullptr) ++changes;
  };
  source.SetDataSet(ds.get());

  ds->Edit();
  Blob(*ds, "m")->Clear();
  EXPECT_TRUE(Blob(*ds, "m")->IsNull());
  EXPECT_EQ(changes, 1);
  ds->CheckBrowseMode();
  EXPECT_EQ(ReadBack("m", 1), "<null>");

  // A write of zero bytes turns NULL into an empty value.
  ASSERT_TRUE(ds->Locate("id", Variant(2), {}));
  ds->Edit();
  Blob(*ds, "m")->SetAsString("");
  EXPECT_FALSE(Blob(*ds, "m")->IsNull());
  EXPECT_EQ(changes, 2);
  ds->CheckBrowseMode();
  EXPECT_EQ(Scalar("SELECT length(m) FROM lv WHERE id = 2").AsInteger(), 0);

  // Many chunks, one event; a stream that changes nothing sends none.
  ASSERT_TRUE(ds->Locate("id", Variant(3), {}));
  ds->Edit();
  Load(*ds, "m", std::string(20000, 'q'));
  EXPECT_EQ(changes, 3);
  ds->CreateBlobStream(Blob(*ds, "b"), bmWrite).reset();  // b is NULL already
  EXPECT_EQ(changes, 3);
  ds->Post();
  EXPECT_EQ(ReadBack("m", 3), std::string(20000, 'q'));
  source.SetDataSet(nullptr);
}

// A short column stops a write at its declared size and says how much it stored; the long types
// keep every byte.
TEST_F(BlobTest, OnlyADeclaredSizeStopsAWrite) {
  MakeTable();
  auto ds = OpenTable(1);
  TBlobField* v = Blob(*ds, "v");
  ASSERT_EQ(v->Size(), 300);
  ds->Edit();
  const std::string big(70000, 'w');
  {
    auto s = ds->CreateBlobStream(v, bmWrite);
    EXPECT_EQ(s->Write(big.data(), 400), 300);
    EXPECT_EQ(s->Write(big.data(), 1), 0);
    EXPECT_THROW(s->WriteBuffer(big.data(), 1), EStreamError);
  }
  EXPECT_EQ(ValueOf(*ds, "v"), std::string(300, 'w'));
  {
    auto s = ds->CreateBlobStream(Blob(*ds, "m"), bmWrite);
    EXPECT_EQ(s->Write(big.data(), 70000), 70000);
  }
  ds->Post();
  EXPECT_EQ(ReadBack("m", 1), big);
  EXPECT_EQ(ReadBack("v", 1), std::string(300, 'w'));
}

TEST_F(BlobTest, NoRecordAndNoBlobField) {
  Exec(
      "CREATE TABLE lv (id INTEGER NOT NULL PRIMARY KEY, m LONG VARCHAR, b LONG BINARY, "
      "v VARCHAR(300))");
  auto ds = std::make_unique<TQxDs>(nullptr);
  ds->SetQxDb(db.get());
  ds->SetQuerySQL("SELECT id, m FROM lv");
  ds->Open();
  auto s = ds->CreateBlobStream(ds->FieldByName("m"), bmWrite);
  EXPECT_EQ(s->Write("abc", 3), 0);
  EXPECT_EQ(ds->CreateBlobStream(ds->FieldByName("m"), bmRead)->Size(), 0);

  QxException e = CatchQx([&] { ds->CreateBlobStream(ds->FieldByName("id"), bmRead); });
  EXPECT_STREQ(e.what(), "Invalid class typecast");
  EXPECT_NE(e.CallStack.find("TQxDs.CreateBlobStream"), std::string::npos);
}

// A 1 MiB memo and a 5 MiB binary value written through the stream come back byte for byte, posted
// at once or applied later from the cache.
TEST_F(BlobTest, LargeValuesRoundTripPostedAndCached) {
  MakeTable();
  std::string memo(1 << 20, ' ');
  for (size_t i = 0; i < memo.size(); ++i) memo[i] = static_cast<char>(' ' + i * 7 % 95);
  std::string bin(5 << 20, '\0');
  for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>(i * 131 % 251);

  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached" : "posted");
    const int32_t id = cached ? 3 : 1;
    // Insensitive, as ReadBack's cursor is forward-only.
    auto ds = OpenTable(id, cInsensitive);
    ds->SetCached(cached);
    ds->Edit();
    Load(*ds, "m", memo);
    Load(*ds, "b", bin);
    ds->Post();
    if (cached) {
      EXPECT_EQ(ReadBack("m", id), "0123456789");
      ds->ApplyCache();
    }
    EXPECT_TRUE(ReadBack("m", id) == memo);
    EXPECT_TRUE(ReadBack("b", id) == bin);
  }
}

// With the cp866 translation the memo is stored in the database's code page and reads back as
// the program's text.
TEST_F(BlobTest, MemoTextIsTranslatedBothWays) {
  MakeTable();
  db->SetActive(false);
  db->SetTranslator(stCp866);
  db->SetActive(true);
  // "Привет, мир" and the rest of the alphabet, in the program's code page (Windows-1251).
  std::string text;
  for (int c = 0xC0; c <= 0xFF; ++c) text += static_cast<char>(c);
  text += " \xA8\xB8 plain ASCII";
  auto ds = OpenTable(1);
  ds->Edit();
  Load(*ds, "m", text);
  ds->Post();
  EXPECT_EQ(ReadBack("m", 1), text);
  std::string stored = text;
  Translate(stored.data(), static_cast<int32_t>(stored.size()), 0, stCp866);
  ASSERT_NE(stored, text);
  TQxDb plain(nullptr);
  Configure(plain, qx100);
  plain.SetActive(true);
  EXPECT_EQ(ReadBack("m", 1, &plain), stored);
}

}  // namespace
}  // namespace qx
