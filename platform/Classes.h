// The component model and the containers of the class library: TObject, TPersistent (Assign),
// TComponent (owner, ownership, state, Loaded, notifications), TStringList and the streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SysUtils.h"

namespace qx {

// ---- Objects.
class TObject {
 public:
  virtual ~TObject() = default;
  // The class's name without namespaces ("TStringList").
  std::string ClassName() const;
};

// Something that can take the contents of another object.
class TPersistent : public TObject {
 public:
  // Copies source into this object. The base asks source to AssignTo this object, and the base
  // AssignTo raises the assignment error; classes override one or the other for the classes they
  // know and pass everything else to the base. A null source is an error too.
  virtual void Assign(const TPersistent* source);

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  // EConvertError "Cannot assign a <source class> to a <this class>" ("nil" for no source).
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

// ---- Components.
using TComponentState = uint16_t;
constexpr TComponentState csLoading = 1 << 0;  // being read and not yet Loaded
constexpr TComponentState csReading = 1 << 1;  // its stored properties are being read
constexpr TComponentState csWriting = 1 << 2;
constexpr TComponentState csDestroying = 1 << 3;
constexpr TComponentState csDesigning = 1 << 4;  // in the form designer

enum class TOperation : uint8_t { opInsert, opRemove };

// A component owns the components created with it as owner and destroys them when it is
// destroyed (the last created first). Components are created with `new` and given an owner, or
// held by the creator; a component destroyed on its own leaves its owner's list.
//
// Destruction runs derived destructors first, so by the time the base destroys the owned
// components, a derived class's Notification override no longer runs. A class that must hear of
// its owned components going, or of its own end, calls Destroying() and DestroyComponents() at
// the start of its own destructor.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* owner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(index); }
  // The owned component of that name (compared without ASCII case), or null.
  TComponent* FindComponent(std::string_view name) const;
  // Moves a component to this owner (from its previous owner, if any).
  void InsertComponent(TComponent* component);
  // Takes a component out of this owner's list without destroying it.
  void RemoveComponent(TComponent* component);
  void DestroyComponents();

  TComponentState ComponentState() const { return state_; }
  bool HasState(TComponentState flags) const { return (state_ & flags) != 0; }
  void SetDesigning(bool designing, bool include_owned = true);
  // Sets csDestroying on this component and everything it owns.
  void Destroying();

  // Form streaming. ReadState(): csLoading and csReading on, while the stored properties are set;
  // EndRead(): csReading off; Loaded(): csLoading off, after every component of the form has
  // been read. A component acts on streamed values in its Loaded override, after which it calls
  // the base.
  void ReadState();
  void EndRead();
  virtual void Loaded();

  // Asks to be told (Notification with opRemove) when `component` is destroyed; both ways.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

 protected:
  // Told of components inserted into or removed from the owner, and of the destruction of
  // components this one asked to hear of. The base forwards removals to owned components.
  virtual void Notification(TComponent* component, TOperation operation);

 private:
  void Insert(TComponent* component);
  void Remove(TComponent* component);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> free_notifies_;
  TComponentState state_ = 0;

  friend void ReadComponents(TComponent& root, const std::function<void()>& read_properties);
};

// Streams a form built in code: every component of root's tree (root included) is put in the
// reading state, read_properties sets their stored properties, then reading ends and Loaded runs
// on each, root first, as reading a form stream does. csLoading is cleared on every component
// even when a Loaded raises; the first exception then leaves the call.
void ReadComponents(TComponent& root, const std::function<void()>& read_properties);

// ---- String lists.
// An index outside the list: "List index out of bounds (n)".
class EListError : public Exception {
  using Exception::Exception;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

class TStringList : public TPersistent {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines);

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  void Put(int index, std::string s);
  const std::vector<std::string>& Items() const { return items_; }

  int Add(std::string s);  // returns the new line's index
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear();
  // Index of the first line equal to s, or -1. Lines compare by AnsiCompareText (Windows-1251
  // letters without case) unless CaseSensitive, then byte for byte.
  int IndexOf(std::string_view s) const;

  // The lines, each followed by CR LF. Setting splits at CR LF, LF or CR; a final line break adds
  // no empty line.
  std::string Text() const;
  void SetText(std::string_view text);

  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool value) { case_sensitive_ = value; }

  // The outermost BeginUpdate raises OnChanging and the matching EndUpdate OnChange; changes in
  // between raise neither.
  void BeginUpdate();
  void EndUpdate();

  // Takes the lines of another TStringList.
  void Assign(const TPersistent* source) override;

  TNotifyEvent OnChanging;
  TNotifyEvent OnChange;

 private:
  void Changing();
  void Changed();
  void CheckIndex(int index, int limit) const;

  std::vector<std::string> items_;
  bool case_sensitive_ = false;
  int update_count_ = 0;
};
using TStrings = TStringList;

// ---- Streams. Positions and sizes are 64-bit; one transfer moves at most a 32-bit count.
enum TSeekOrigin : uint16_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

class EStreamError : public Exception {
  using Exception::Exception;
};

class TStream : public TObject {
 public:
  // Copies up to count bytes; returns the number copied (0 at the end).
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Returns the number of bytes written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;
  virtual void SetSize(int64_t size);

  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t position) { Seek(position, soFromBeginning); }
  // The end's position; the position is kept.
  virtual int64_t Size();

  // Exactly count bytes or EStreamError ("Stream read error" / "Stream write error").
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);
  // Copies count bytes from source's position; count 0 copies all of source from its start.
  // Returns the number copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
 public:
  int32_t Read(void* buffer, int32_t count) override;
  // Writing past the end grows the stream (a gap reads as zero bytes).
  int32_t Write(const void* buffer, int32_t count) override;
  // Any position is allowed; one outside the data reads nothing.
  int64_t Seek(int64_t offset, uint16_t origin) override;
  void SetSize(int64_t size) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  void Clear();
  char* Memory() { return data_.data(); }
  const std::vector<char>& Data() const { return data_; }
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest);

 private:
  std::vector<char> data_;
  int64_t position_ = 0;
};

}  // namespace qx
