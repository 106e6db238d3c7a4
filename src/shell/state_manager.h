#pragma once
// Shared objects registered by type. The first registration of a type is kept
// for the life of the process; commands look their state up by type.
#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "common/result.h"

namespace tv {

class StateManager {
 public:
  // Returns false (and keeps the earlier object) when T is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard g(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard g(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // The lookup a command parameter makes; the error names the parameter and the command.
  template <class T>
  Result<std::shared_ptr<T>> get(std::string_view parameter, std::string_view command) const {
    if (auto value = try_get<T>()) return value;
    return error("state for parameter `" + std::string(parameter) + "` of command `" +
                 std::string(command) + "` is not registered with the application");
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace tv
