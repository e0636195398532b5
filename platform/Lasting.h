// Process-wide state of a library the program loads at run time (the engine's client library, a
// bridge library) that lasts as long as it is used, whichever goes first: the library's statics
// or its last user. A program that ends with a connection still open (a connection component
// that is one of its globals) closes it from its own static destructors, which run after those
// of the libraries it loaded later; the live connections, loads and descriptors they keep must
// still be known then. The state is made on first use in the library's static storage and
// destroyed once the library's statics are gone and the state says it is no longer in use, so
// that neither a use after free nor a leak follows. Header only: the engine's client library
// links nothing of the platform layer.
#pragma once

#include <mutex>
#include <new>
#include <type_traits>

namespace qx {

// T is default-constructible and tells whether anything still uses it: bool InUse() const.
// Declare it constinit at namespace scope, with a LastingStatics beside it.
template <typename T>
class Lasting {
 public:
  constexpr Lasting() = default;
  Lasting(const Lasting&) = delete;
  Lasting& operator=(const Lasting&) = delete;

  // Runs f with the state, under its lock.
  template <typename F>
  decltype(auto) With(F&& f) {
    std::lock_guard lock(mutex_);
    if (!made_) {
      new (storage_) T();
      made_ = true;
    }
    struct DropUnused {
      Lasting& lasting;
      ~DropUnused() { lasting.DropUnused(); }
    } drop{*this};
    return f(State());
  }

  // The library's statics are going: from now on the state goes as soon as nothing uses it.
  void StaticsGone() {
    std::lock_guard lock(mutex_);
    statics_gone_ = true;
    DropUnused();
  }

 private:
  T& State() { return *std::launder(reinterpret_cast<T*>(storage_)); }
  void DropUnused() {
    if (made_ && statics_gone_ && !State().InUse()) {
      State().~T();
      made_ = false;
    }
  }

  // Nothing here has a destructor: the lock and the flags stay usable after the statics are gone.
  static_assert(std::is_trivially_destructible_v<std::mutex>);
  std::mutex mutex_;
  alignas(T) unsigned char storage_[sizeof(T)] = {};
  bool made_ = false;
  bool statics_gone_ = false;
};

// Tells a Lasting when the library's statics are destroyed; declared right after it.
template <typename T>
class LastingStatics {
 public:
  explicit constexpr LastingStatics(Lasting<T>& lasting) : lasting_(lasting) {}
  LastingStatics(const LastingStatics&) = delete;
  LastingStatics& operator=(const LastingStatics&) = delete;
  ~LastingStatics() { lasting_.StaticsGone(); }

 private:
  Lasting<T>& lasting_;
};

}  // namespace qx
