#pragma once
// The page's event listeners: which handler numbers want which event. Shared
// between the bridge (main thread) and emitters; behind its own lock.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tv::shell {

struct EventListener {
  std::string event;
  int64_t event_id = 0;  // what listen answered; unlisten names it
  int64_t handler = 0;   // the page's own callback number
};

class EventListeners {
 public:
  // Returns the new listener's event id.
  int64_t listen(std::string event, int64_t handler);
  // True when a listener was removed.
  bool unlisten(std::string_view event, int64_t event_id);
  // Handler numbers listening to `event`, in registration order.
  std::vector<int64_t> handlers_for(std::string_view event) const;
  // The page reloaded: its callbacks are gone.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<EventListener> listeners_;
  int64_t next_id_ = 1;
};

// The script that hands one event to one page handler.
std::string event_dispatch_script(std::string_view event, int64_t handler,
                                  std::string_view payload_json);

// Names an event may carry: letters, digits, '-', '/', ':', '_'.
bool is_valid_event_name(std::string_view event);

}  // namespace tv::shell
