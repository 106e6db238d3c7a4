#include "shell/event_listeners.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace tv::shell {

int64_t EventListeners::listen(std::string event, int64_t handler) {
  std::lock_guard g(mutex_);
  const int64_t id = next_id_++;
  listeners_.push_back({std::move(event), id, handler});
  return id;
}

bool EventListeners::unlisten(std::string_view event, int64_t event_id) {
  std::lock_guard g(mutex_);
  const auto before = listeners_.size();
  std::erase_if(listeners_,
                [&](const EventListener& l) { return l.event == event && l.event_id == event_id; });
  return listeners_.size() != before;
}

std::vector<int64_t> EventListeners::handlers_for(std::string_view event) const {
  std::lock_guard g(mutex_);
  std::vector<int64_t> out;
  for (const auto& l : listeners_)
    if (l.event == event) out.push_back(l.handler);
  return out;
}

void EventListeners::clear() {
  std::lock_guard g(mutex_);
  listeners_.clear();
}

std::string event_dispatch_script(std::string_view event, int64_t handler,
                                  std::string_view payload_json) {
  // The event name goes through the JSON writer so it cannot break out of the literal;
  // the payload is already JSON.
  const std::string name = nlohmann::json(std::string(event)).dump(
      -1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string script = "window.__TESSVANE_EVENT__&&window.__TESSVANE_EVENT__({event:";
  script += name;
  script += ",id:";
  script += std::to_string(handler);
  script += ",payload:";
  script += payload_json.empty() ? std::string_view("null") : payload_json;
  script += "})";
  return script;
}

bool is_valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  return std::all_of(event.begin(), event.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace tv::shell
