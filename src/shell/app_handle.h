#pragma once
// The application handle: any thread may emit an event to every listener of
// the page, and resolve the per-user application folder. Cheap to copy.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tv {

class AppHandle {
 public:
  // Receives the event name and its JSON payload text; must be safe to call from any thread.
  using Deliver = std::function<void(const std::string& event, const std::string& payload_json)>;
  using FolderResolver = std::function<Result<std::filesystem::path>()>;

  AppHandle(Deliver deliver, FolderResolver app_folder)
      : impl_(std::make_shared<const Impl>(Impl{std::move(deliver), std::move(app_folder)})) {}

  // Plain nlohmann::json payloads convert to ordered_json implicitly.
  void emit(const std::string& event, const nlohmann::ordered_json& payload) const {
    impl_->deliver(event,
                   payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }

  // The per-user application folder (not created here).
  Result<std::filesystem::path> app_folder() const { return impl_->app_folder(); }

 private:
  struct Impl {
    Deliver deliver;
    FolderResolver app_folder;
  };
  std::shared_ptr<const Impl> impl_;
};

}  // namespace tv
