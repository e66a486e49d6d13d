#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace kv::shell {

// The shell's state table: at most one value per type, owned by the table for the life of
// the application. Commands look their state up by type.
class ManagedState {
public:
  // Inserts `value` when nothing of type T is registered yet and returns true; otherwise keeps
  // the registered value, releases `value` at once and returns false.
  template <typename T> bool manage(std::unique_ptr<T> value) {
    std::lock_guard guard(mutex_);
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) return false;
    it->second = std::shared_ptr<T>(std::move(value));
    return true;
  }

  // The registered value of type T, or nullptr when none is.
  template <typename T> T* try_get() const {
    std::lock_guard guard(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::any_cast<const std::shared_ptr<T>&>(it->second).get();
  }

private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> values_;
};

} // namespace kv::shell
