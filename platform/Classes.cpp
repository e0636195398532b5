// The component model and containers of the class library, implemented: TObject, TPersistent,
// TComponent, TStringList and the streams.
#include "platform/Classes.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

namespace qx {

// ---- TObject, TPersistent.

std::string TObject::ClassName() const {
  // typeid on *this gives the run-time type, because TObject is polymorphic, so an error raised by
  // a base method still names the derived class.
  const char* mangled = typeid(*this).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so the holder must release it with free and
  // not delete.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // The last "::" ends the namespaces: in "qx::TStringList" it is found at 2, and the text from 4
  // on is "TStringList".
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void TPersistent::Assign(const TPersistent* source) {
  // AssignError never returns, so a null source does not reach the call below.
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  // Raised on dest, so that the message names this object as the source and dest as the target.
  dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  throw EConvertError("Cannot assign a " + (source ? source->ClassName() : std::string("nil")) +
                      " to a " + ClassName());
}

// ---- TComponent.

TComponent::TComponent(TComponent* owner) {
  // This runs while only the TComponent part exists: the owner's opInsert notification must not
  // count on anything the derived constructor sets up.
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Marks the whole tree before anything is torn down, so owned components can already see
  // csDestroying while partners are told.
  Destroying();
  std::vector<TComponent*> partners;
  // The list is emptied first because the base Notification calls RemoveFreeNotification, which
  // erases from this component's list. Looping over the member itself would break under that.
  partners.swap(free_notifies_);
  for (TComponent* partner : partners) {
    std::erase(partner->free_notifies_, this);
    partner->Notification(this, TOperation::opRemove);
  }
  DestroyComponents();
  // DestroyComponents clears owner_ before deleting, so only a component destroyed on its own
  // comes back to its owner here.
  if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
  name_ = name;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components have an empty name, and an empty search would otherwise return the first of
  // them.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->Name(), name)) return c;
  return nullptr;
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
  component->owner_ = this;
  // A component joining an owner in the designer takes on the state with all it owns. Joining an
  // ordinary owner does not clear it.
  if (HasState(csDesigning)) component->SetDesigning(true);
}

void TComponent::Remove(TComponent* component) {
  std::erase(components_, component);
  component->owner_ = nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  // Inserting twice neither duplicates the entry nor notifies again.
  if (component->owner_ == this) return;
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (component->owner_ != this) return;
  // Notified while the component is still listed and still has its owner, so handlers can look at
  // both. InsertComponent likewise notifies only after linking.
  Notification(component, TOperation::opRemove);
  Remove(component);
}

void TComponent::DestroyComponents() {
  // The list is read afresh each round, since a destructor may take other components out of it.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Unlinked before the delete: the destructor then finds no owner and does not call
    // RemoveComponent on this one.
    Remove(last);
    delete last;
  }
}

void TComponent::SetDesigning(bool designing, bool include_owned) {
  if (designing)
    state_ |= csDesigning;
  else
    state_ &= static_cast<TComponentState>(~csDesigning);
  if (include_owned)
    for (TComponent* c : components_) c->SetDesigning(designing, true);
}

void TComponent::Destroying() {
  // Ends the walk at a component already marked, so a derived destructor may call this first and
  // the base destructor again.
  if (HasState(csDestroying)) return;
  state_ |= csDestroying;
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::ReadState() {
  state_ |= csLoading | csReading;
}

void TComponent::EndRead() {
  state_ &= static_cast<TComponentState>(~csReading);
}

void TComponent::Loaded() {
  state_ &= static_cast<TComponentState>(~csLoading);
}

void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  // A pair is linked once however often it is asked for, so one destruction brings one
  // notification.
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end())
    free_notifies_.push_back(component);
  // The link is kept at both ends, so whichever dies first can find the other and erase itself
  // there.
  auto& theirs = component->free_notifies_;
  if (std::find(theirs.begin(), theirs.end(), this) == theirs.end()) theirs.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  std::erase(free_notifies_, component);
  std::erase(component->free_notifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // Leaving an owner drops the link as well as being destroyed does, since both arrive as
  // opRemove.
  if (operation == TOperation::opRemove) RemoveFreeNotification(component);
  // A copy: a handler may insert or remove components.
  std::vector<TComponent*> owned = components_;
  for (TComponent* c : owned)
    if (c != component) c->Notification(component, operation);
}

namespace {
void CollectTree(TComponent& c, std::vector<TComponent*>& out) {
  // A component goes in ahead of what it owns, which gives the root-first order of Loaded.
  out.push_back(&c);
  for (int i = 0; i < c.ComponentCount(); ++i) CollectTree(*c.Components(i), out);
}
}  // namespace

void ReadComponents(TComponent& root, const std::function<void()>& read_properties) {
  std::vector<TComponent*> tree;
  CollectTree(root, tree);
  // Every component enters the reading state before any property is set, so a setter that defers
  // its work, as TDataSet::SetActive does, defers it whatever the order of the properties.
  for (TComponent* c : tree) c->ReadState();
  auto end_loading = [&tree] {
    for (TComponent* c : tree) c->state_ &= static_cast<TComponentState>(~(csReading | csLoading));
  };
  try {
    if (read_properties) read_properties();
  } catch (...) {
    end_loading();
    throw;
  }
  // Reading ends for the whole tree before the first Loaded, so values set from a Loaded override
  // take effect at once instead of being stored as streamed ones.
  for (TComponent* c : tree) c->EndRead();
  std::exception_ptr first;
  for (TComponent* c : tree) {
    try {
      c->Loaded();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // An override that raised before calling the base would leave csLoading on, so the flags are
  // cleared directly.
  end_loading();
  if (first) std::rethrow_exception(first);
}

// ---- TStringList.

TStringList::TStringList(std::initializer_list<std::string> lines) : items_(lines) {}

// The limit itself is allowed: Count() - 1 for an existing line, Count() for an insertion at the
// end. On an empty list the first form gives -1 and refuses every index.
void TStringList::CheckIndex(int index, int limit) const {
  if (index < 0 || index > limit)
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index, Count() - 1);
  return items_[index];
}

void TStringList::Put(int index, std::string s) {
  CheckIndex(index, Count() - 1);
  // The index is checked before this, so a bad one raises the error without firing OnChanging.
  Changing();
  items_[index] = std::move(s);
  Changed();
}

int TStringList::Add(std::string s) {
  Insert(Count(), std::move(s));
  return Count() - 1;
}

void TStringList::Insert(int index, std::string s) {
  CheckIndex(index, Count());
  Changing();
  items_.insert(items_.begin() + index, std::move(s));
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count() - 1);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i) {
    bool same = case_sensitive_ ? items_[i] == s : AnsiCompareText(items_[i], s) == 0;
    if (same) return i;
  }
  return -1;
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : items_) text += line + "\r\n";
  return text;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  items_.clear();
  size_t start = 0;
  while (start < text.size()) {
    // "a\r\nb\n" yields "a" with the break at 1 and 2, then "b" from 3 to 4. The next start is 5,
    // the size, so no empty third line follows.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    items_.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  EndUpdate();
}

void TStringList::BeginUpdate() {
  // Called before the count goes up, because Changing is silent while it is above zero.
  if (update_count_ == 0) Changing();
  ++update_count_;
}

void TStringList::EndUpdate() {
  // The count falls to zero before Changed is called, and an EndUpdate without a BeginUpdate does
  // nothing.
  if (update_count_ > 0 && --update_count_ == 0) Changed();
}

void TStringList::Assign(const TPersistent* source) {
  if (auto* other = dynamic_cast<const TStringList*>(source)) {
    if (other == this) return;
    BeginUpdate();
    items_ = other->items_;
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

void TStringList::Changing() {
  if (update_count_ == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (update_count_ == 0 && OnChange) OnChange(this);
}

// ---- Streams.

void TStream::SetSize(int64_t) {}

int64_t TStream::Size() {
  int64_t position = Seek(0, soFromCurrent);
  // Measured by seeking to the end, so a descendant whose Seek cannot do this must override Size.
  int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EStreamError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EStreamError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int32_t kChunk = 64 * 1024;
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(count, kChunk)));
  for (int64_t left = count; left > 0;) {
    // A count of 150000 goes in pieces of 65536, 65536 and 18928 bytes.
    const auto n = static_cast<int32_t>(std::min<int64_t>(left, kChunk));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int64_t size = Size();
  // Seek may leave the position before the start or past the end, and both read nothing.
  if (count <= 0 || position_ < 0 || position_ >= size) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, size - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  // Tested by subtraction before the sum is formed, since signed overflow is undefined.
  if (position_ > INT64_MAX - count) throw EStreamError("Stream write error");
  const int64_t end = position_ + count;
  if (static_cast<uint64_t>(end) > data_.max_size()) throw EStreamError("Stream write error");
  // Writing 2 bytes at position 10 of a 4-byte stream makes it 12 bytes long, with bytes 4 to 9
  // zero from the resize.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, uint16_t origin) {
  if (origin > soFromEnd) return position_;
  const int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : Size();
  if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset))
    throw EStreamError("Stream seek error");
  position_ = base + offset;
  return position_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(size, 0)));
  // Shrinking pulls the position back to the new end, and growing leaves it alone.
  position_ = std::min(position_, Size());
}

void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  SetSize(size);
  for (int64_t done = 0; done < size;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, INT32_MAX));
    source.ReadBuffer(data_.data() + done, n);
    done += n;
  }
  position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) {
  // The whole content is written whatever position_ is, and position_ is left as it was.
  for (int64_t done = 0; done < Size();) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(Size() - done, INT32_MAX));
    dest.WriteBuffer(data_.data() + done, n);
    done += n;
  }
}

}  // namespace qx
