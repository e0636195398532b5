// The component model: ownership and notifications of TComponent, Assign of TPersistent,
// TStringList and the memory stream.
#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qx {
namespace {

// ---- Assign.

class TPoint : public TPersistent {
 public:
  int x = 0, y = 0;
  // Copies straight from another point. Any other source, including null (for which the cast
  // yields null as well), goes to the base class; there the source may still write itself through
  // its own AssignTo, and if that fails too EConvertError is raised.
  void Assign(const TPersistent* source) override {
    if (auto* p = dynamic_cast<const TPoint*>(source)) {
      x = p->x;
      y = p->y;
      return;
    }
    TPersistent::Assign(source);
  }

 protected:
  // A point can put itself into a string list, though the list knows nothing of points.
  void AssignTo(TPersistent* dest) const override {
    if (auto* list = dynamic_cast<TStringList*>(dest)) {
      // The list is emptied first so that it ends up holding only the pair: a point of 3 and 4
      // becomes the single line "3,4".
      list->Clear();
      list->Add(std::to_string(x) + "," + std::to_string(y));
      return;
    }
    TPersistent::AssignTo(dest);
  }
};

TEST(Persistent, AssignCopiesKnownClassesAndRefusesOthers) {
  TPoint a, b;
  b.x = 3;
  b.y = 4;
  a.Assign(&b);
  EXPECT_EQ(a.x, 3);
  EXPECT_EQ(a.y, 4);

  TStringList list;
  list.Assign(&b);  // through TPoint's AssignTo
  // Text ends every line with CR LF, the last one too, so one item still gives a line break.
  EXPECT_EQ(list.Text(), "3,4\r\n");

  try {
    a.Assign(&list);
    // FAIL records the failure and leaves the test at once; without it a silently accepted
    // assignment would pass, since the check of the message sits in the handler.
    FAIL() << "assigning a list to a point must fail";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TStringList to a TPoint");
  }
  try {
    a.Assign(nullptr);
    FAIL() << "assigning nothing must fail";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a nil to a TPoint");
  }
}

// ---- Components.

struct Journal {
  // One journal is shared by all probes of a test, so the lines show the order of calls across
  // objects and not only within one.
  std::vector<std::string> lines;
  void Add(const std::string& s) { lines.push_back(s); }
};

// A component that writes its destruction, loading and notifications into the journal. It keeps
// only a reference, so the journal must outlive it; the tests declare the journal before any probe
// for that reason.
class TProbe : public TComponent {
 public:
  TProbe(TComponent* owner, std::string name, Journal& journal)
      : TComponent(owner), journal_(journal) {
    // The name is given only after the base constructor has joined the component to its owner, so
    // a notification sent during that step finds an empty name.
    SetName(std::move(name));
  }
  // This runs before the base destructor, so the name and the state can still be read. A probe
  // deleted directly therefore shows no "destroying", while one deleted by its owner is already
  // marked.
  ~TProbe() override {
    journal_.Add("destroy " + Name() + (HasState(csDestroying) ? " destroying" : ""));
  }
  void Loaded() override {
    journal_.Add("loaded " + Name() + (HasState(csReading) ? " reading" : "") +
                 (HasState(csLoading) ? " loading" : ""));
    // Thrown before the base class's Loaded is reached, so the base gets no chance to end the
    // loading state for this component.
    if (fail_in_loaded) throw EDatabaseError("cannot open " + Name());
    TComponent::Loaded();
  }
  bool fail_in_loaded = false;
  TComponent* partner = nullptr;

 protected:
  // Drops the partner pointer when that component goes, so it can't dangle. The name of the
  // departing component is still readable here because its base part is alive while it notifies.
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == partner) partner = nullptr;
    journal_.Add(Name() + (operation == TOperation::opInsert ? " +" : " -") + component->Name());
  }

 private:
  Journal& journal_;
};

TEST(Component, OwnerDestroysWhatItOwnsLastCreatedFirst) {
  Journal j;
  auto* form = new TProbe(nullptr, "form", j);
  new TProbe(form, "db", j);
  auto* ds = new TProbe(form, "ds", j);
  new TProbe(ds, "field", j);
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(ds->Owner(), form);
  EXPECT_EQ(form->FindComponent("DS"), ds);
  EXPECT_EQ(form->FindComponent("field"), nullptr);  // owned by ds, not by form
  // Forgets the insertion lines, leaving only what the deletion writes.
  j.lines.clear();
  delete form;
  // The form's own destructor runs before its base destroys the owned components; ds's runs
  // before ds's base destroys the field.
  EXPECT_EQ(j.lines,
            (std::vector<std::string>{"destroy form", "destroy ds destroying",
                                      "destroy field destroying", "destroy db destroying"}));
}

// Deleting an owned component directly is allowed: it takes itself out of the owner's list. The
// remaining sibling is told first and the owner last, both at insertion and at removal.
TEST(Component, AComponentDestroyedAloneLeavesItsOwnerAndTellsTheOthers) {
  Journal j;
  TProbe form(nullptr, "form", j);
  auto* db = new TProbe(&form, "db", j);
  auto* ds = new TProbe(&form, "ds", j);
  // Insertion is told while the new component is being constructed, before it has a name.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"form +", "db +", "form +"}));
  j.lines.clear();
  delete db;
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), ds);
  EXPECT_EQ(j.lines, (std::vector<std::string>{"destroy db", "ds -db", "form -db"}));
}

// InsertComponent takes the component away from its former owner by itself, so no RemoveComponent
// on a is needed. After b removes it, nobody owns it and the test has to delete it.
TEST(Component, InsertComponentMovesBetweenOwners) {
  Journal j;
  TProbe a(nullptr, "a", j), b(nullptr, "b", j);
  auto* c = new TProbe(&a, "c", j);
  b.InsertComponent(c);
  EXPECT_EQ(a.ComponentCount(), 0);
  EXPECT_EQ(b.ComponentCount(), 1);
  EXPECT_EQ(c->Owner(), &b);
  b.RemoveComponent(c);
  EXPECT_EQ(c->Owner(), nullptr);
  delete c;
}

TEST(Component, FreeNotificationReachesAPartnerOfAnotherOwner) {
  Journal j;
  TProbe form1(nullptr, "form1", j), form2(nullptr, "form2", j);
  auto* db = new TProbe(&form1, "db", j);
  auto* ds = new TProbe(&form2, "ds", j);
  ds->partner = db;
  // The two have different owners, so this link is what carries the news. The call is made on ds,
  // and ds is then told when db is destroyed and clears its partner.
  ds->FreeNotification(db);
  delete db;
  EXPECT_EQ(ds->partner, nullptr);
  // The partner is gone from ds's list: destroying ds now touches nothing freed.
  delete ds;
}

TEST(Component, RemovedFreeNotificationIsNotSent) {
  Journal j;
  TProbe db(nullptr, "db", j);
  auto* ds = new TProbe(nullptr, "ds", j);
  ds->FreeNotification(&db);
  ds->RemoveFreeNotification(&db);
  j.lines.clear();
  delete ds;
  // With the link taken back, ds leaves only its own line; a "db -ds" here would mean that db was
  // still being told.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"destroy ds"}));
}

TEST(Component, ReadingStateUntilLoaded) {
  Journal j;
  TProbe form(nullptr, "form", j);
  auto* db = new TProbe(&form, "db", j);
  auto* ds = new TProbe(&form, "ds", j);
  j.lines.clear();
  // The callback stands for the reading of properties: while it runs, the root and the components
  // it owns are both reading and loading.
  ReadComponents(form, [&] {
    EXPECT_TRUE(db->HasState(csReading));
    EXPECT_TRUE(ds->HasState(csLoading));
    EXPECT_TRUE(form.HasState(csReading));
  });
  // Reading has ended before the first Loaded, but loading has not, so each line says "loading"
  // alone. The root comes first, then its components in the order they were created.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"loaded form loading", "loaded db loading",
                                               "loaded ds loading"}));
  for (TComponent* c : {static_cast<TComponent*>(&form), static_cast<TComponent*>(db),
                        static_cast<TComponent*>(ds)})
    EXPECT_EQ(c->ComponentState(), 0);
}

TEST(Component, AFailingLoadedStillLetsTheOthersLoad) {
  Journal j;
  TProbe form(nullptr, "form", j);
  auto* db = new TProbe(&form, "db", j);
  new TProbe(&form, "ds", j);
  db->fail_in_loaded = true;
  j.lines.clear();
  try {
    // Without a callback nothing is read, yet the Loaded calls are still made.
    ReadComponents(form, nullptr);
    FAIL() << "the failing Loaded must raise";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "cannot open db");
  }
  // Form, db and ds all wrote a line, so ds had its turn although db failed before it; the error
  // is raised to the caller only afterwards.
  EXPECT_EQ(j.lines.size(), 3u);
  // The probe threw before calling the base, so ReadComponents has to clear the state even for a
  // component that failed.
  EXPECT_FALSE(db->HasState(csLoading));
}

// The state reaches components already owned and is also taken on by one created later under a
// designing owner; switching it off reaches both as well.
TEST(Component, DesigningPassesToOwnedComponents) {
  Journal j;
  TProbe form(nullptr, "form", j);
  auto* db = new TProbe(&form, "db", j);
  form.SetDesigning(true);
  EXPECT_TRUE(db->HasState(csDesigning));
  auto* ds = new TProbe(&form, "ds", j);
  EXPECT_TRUE(ds->HasState(csDesigning));
  form.SetDesigning(false);
  EXPECT_FALSE(ds->HasState(csDesigning));
}

TEST(Component, ClassNameHasNoNamespace) {
  Journal j;
  TProbe p(nullptr, "p", j);
  EXPECT_EQ(p.ClassName(), "TProbe");
  EXPECT_EQ(TStringList().ClassName(), "TStringList");
}

// ---- String lists.

TEST(StringList, EditingAndSearching) {
  TStringList list{"one", "two"};
  EXPECT_EQ(list.Add("three"), 2);
  list.Insert(0, "zero");
  // The list is now zero, one, two, three, so index 2 removes "two".
  list.Delete(2);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"zero", "one", "three"}));
  EXPECT_EQ(list.IndexOf("ONE"), 1);
  list.Add("\xC6\xD3\xCA");                    // ЖУК in Windows-1251
  // Ignoring case works for Cyrillic letters of the code page too, not just for ASCII.
  EXPECT_EQ(list.IndexOf("\xE6\xF3\xEA"), 3);  // жук
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf("ONE"), -1);
  EXPECT_EQ(list.IndexOf("missing"), -1);
  // Four items are left, so 3 is the last valid index. Bad indexes raise, while a failed search
  // merely returns -1.
  EXPECT_THROW(list.Strings(4), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  EXPECT_THROW(list.Insert(6, "x"), EListError);
  list.Put(0, "nil");
  EXPECT_EQ(list[0], "nil");
}

TEST(StringList, TextSplitsAtAnyLineBreak) {
  TStringList list;
  // CR LF counts as one break, and a lone CR or LF as one each. The break at the end closes "d"
  // and adds no empty line, whereas the doubled break in the next text does give one.
  list.SetText("a\r\nb\nc\rd\r\n");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
  list.SetText("x\n\ny");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"x", "", "y"}));
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Text(), "");
}

TEST(StringList, ChangeNotificationOncePerChangeOrUpdate) {
  TStringList list;
  int changing = 0, changed = 0;
  list.OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, &list);
    ++changing;
  };
  list.OnChange = [&](TObject*) { ++changed; };
  list.Add("a");
  list.Add("b");
  EXPECT_EQ(changed, 2);
  // Updates nest: the inner EndUpdate stays silent, and the outer one sends a single notification
  // for the Clear and the Add together, taking the count from 2 to 3.
  list.BeginUpdate();
  list.Clear();
  list.BeginUpdate();
  list.Add("c");
  list.EndUpdate();
  EXPECT_EQ(changed, 2);
  list.EndUpdate();
  EXPECT_EQ(changed, 3);
  list.SetText("x\ny");
  EXPECT_EQ(changed, 4);
  EXPECT_EQ(changing, changed);
  list.Clear();
  list.Clear();  // nothing to clear: no notification
  EXPECT_EQ(changed, 5);
}

// ---- Streams.

TEST(MemoryStream, PositionsBeyondFourGiB) {
  TMemoryStream s;
  s.Write("abc", 3);
  // 5 GiB, or 5368709120, does not fit in 32 bits. The shift is done on a 64-bit value, since an
  // int would overflow.
  const int64_t far = int64_t{5} << 30;
  EXPECT_EQ(s.Seek(far, soFromBeginning), far);
  EXPECT_EQ(s.Position(), far);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 0);  // outside the data
  EXPECT_EQ(s.Seek(-far, soFromCurrent), 0);
  // Seeking far past the end moved only the position; the data is still three bytes.
  EXPECT_EQ(s.Size(), 3);
  // The end is at 3, so adding the largest 64-bit value would overflow; that must raise and not
  // wrap to a negative position.
  EXPECT_THROW(s.Seek(INT64_MAX, soFromEnd), EStreamError);
}

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("hello", 5), 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Seek(3, soFromBeginning), 3);
  // Overwrites "lo" at 3 and 4, turning "hello" into "help!" without growing the stream.
  EXPECT_EQ(s.Write("p!", 2), 2);
  EXPECT_EQ(s.Seek(-2, soFromCurrent), 3);
  EXPECT_EQ(s.Seek(-1, soFromEnd), 4);
  char buf[8] = {};
  s.SetPosition(0);
  // Asks for 8 but only 5 remain: a short read returns what there was and does not raise.
  EXPECT_EQ(s.Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "help!");
  EXPECT_EQ(s.Read(buf, 8), 0);  // at the end

  s.SetPosition(8);  // beyond the end: a write leaves a gap of zero bytes
  s.Write("x", 1);
  EXPECT_EQ(s.Size(), 9);
  // Bytes 5 to 7 are the gap and byte 8 is the "x". The comparison is by length because the
  // expected text itself contains zeros.
  EXPECT_EQ(std::memcmp(s.Memory() + 5, "\0\0\0x", 4), 0);

  // A negative position is accepted, but reads and writes there transfer nothing and return 0.
  s.SetPosition(-3);
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_EQ(s.Write("y", 1), 0);

  s.SetPosition(9);
  // Shrinking pulls a position beyond the new end back to it, here from 9 to 2.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, CopyAndExactReads) {
  TMemoryStream a, b;
  a.WriteBuffer("0123456789", 10);
  EXPECT_EQ(b.CopyFrom(a, 0), 10);  // all of a, from its start
  EXPECT_EQ(b.Size(), 10);
  a.SetPosition(2);
  TMemoryStream c;
  // A count other than 0 copies from the source's current position, so bytes 2 to 4 are taken.
  EXPECT_EQ(c.CopyFrom(a, 3), 3);
  EXPECT_EQ(std::string(c.Memory(), 3), "234");
  char buf[20];
  a.SetPosition(8);
  // Only two bytes remain after position 8. Where Read would return 2, ReadBuffer raises because
  // it must deliver all five.
  EXPECT_THROW(a.ReadBuffer(buf, 5), EStreamError);
  // Set again so that the next check does not depend on where the failed read left the position.
  a.SetPosition(8);
  EXPECT_THROW(c.CopyFrom(a, 5), EStreamError);
  TMemoryStream d;
  d.LoadFromStream(b);
  EXPECT_EQ(d.Data(), b.Data());
  // The loaded stream is left at its start, ready to be read.
  EXPECT_EQ(d.Position(), 0);
}

}  // namespace
}  // namespace qx
