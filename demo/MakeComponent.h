// How the demo's forms create their components: owned by the form, named as the form lists them,
// and controls placed on their parent, in the form's component order (the order in which
// Loaded later runs on them).
#pragma once

#include <type_traits>

#include "platform/qt/Forms.h"

namespace qx {

template <class T>
T* MakeComponent(TComponent* owner, TWinControl* parent, const char* name) {
  T* c = new T(owner);
  c->SetName(name);
  if constexpr (std::is_base_of_v<TControl, T>) {
    if (parent != nullptr) c->SetParent(parent);
  }
  return c;
}

}  // namespace qx
