// The suite's subsystems keep their state (and the lock that guards it) in an
// object of their own type. The manager holds one object of each type, made at
// the first use, and hands it out; core thus never names a subsystem's type.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>

namespace zalefi::uzalefi {

class TSuiteParts {
 public:
  // The one object of type T (default-constructed on first use). Its address
  // stays the same as long as the parts live.
  template <typename T>
  T& Get() {
    // Held only for the look-up: a part's own work runs under its own lock.
    std::lock_guard<std::mutex> guard(mutex_);
    std::shared_ptr<void>& slot = parts_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> parts_;
};

}  // namespace zalefi::uzalefi
