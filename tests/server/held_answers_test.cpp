// The watch's bound on the answer texts that open connections hold: past it,
// the connections holding the texts given out longest ago are cut, the latest
// text is always kept, and a text shared by many counts once.
#ifndef _WIN32
#include <sys/socket.h>
#endif
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "server/head_watch.h"

namespace tv {
namespace {

using Clock = std::chrono::steady_clock;

struct Held {
  HeadClock clock;
  NativeSocket ends[2] = {NO_SOCKET, NO_SOCKET};
  // A connected pair, the watch given one end.
  bool open(HeadWatch& watch) {
#ifdef _WIN32
    Result<platform::SocketPair> pair = platform::loopback_socket_pair();
    if (!pair) return false;
    ends[0] = pair.value().near_end;
    ends[1] = pair.value().far_end;
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return false;
#endif
    watch.track(clock, ends[0]);
    HeadWatch::request_whole(clock);
    return true;
  }
  void close(HeadWatch& watch) {
    watch.forget(clock);
    for (NativeSocket end : ends) platform::close_socket(end);
  }
};

// The watch orders texts by the millisecond they were given out.
void next_millisecond() {
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(2)) {
  }
}

TEST(HeldAnswers, OldestTextsGoPastTheBound) {
  struct Case {
    const char* what;
    uint64_t bound;
    std::vector<size_t> sizes;    // texts, oldest first
    std::vector<unsigned> holders;  // connections holding each
    std::vector<bool> cut;        // whether each text's holders are cut
  };
  const std::vector<Case> cases = {
      {"two of four fit", 250, {100, 100, 100, 100}, {2, 1, 3, 1}, {true, true, false, false}},
      {"a shared text counts once", 250, {100, 100, 100}, {1, 40, 1}, {true, false, false}},
      {"the latest is kept alone past the bound", 50, {100, 100, 100}, {1, 1, 1}, {true, true, false}},
  };
  for (const Case& c : cases) {
    HeadWatch watch(std::chrono::seconds(30), WatchLimits{512, 512, 64, c.bound});
    std::vector<std::shared_ptr<const std::string>> texts;
    std::vector<std::vector<std::unique_ptr<Held>>> holders(c.sizes.size());
    // A text whose answer has gone counts no more.
    Held gone;
    ASSERT_TRUE(gone.open(watch));
    {
      const auto huge = std::make_shared<const std::string>(10 * c.bound, 'x');
      watch.hold_answer(gone.clock, huge);
      watch.hold_answer(gone.clock, nullptr);
    }
    for (size_t t = 0; t < c.sizes.size(); ++t) {
      next_millisecond();
      texts.push_back(std::make_shared<const std::string>(c.sizes[t], 'a'));
      for (unsigned h = 0; h < c.holders[t]; ++h) {
        auto held = std::make_unique<Held>();
        ASSERT_TRUE(held->open(watch));
        watch.hold_answer(held->clock, texts.back());
        holders[t].push_back(std::move(held));
      }
    }
    // One look cuts all it cuts; the watch looks once a second.
    const auto until = Clock::now() + std::chrono::seconds(60);
    size_t expected = 0;
    for (size_t t = 0; t < c.sizes.size(); ++t) expected += c.cut[t] ? c.holders[t] : 0;
    auto cut_count = [&] {
      size_t count = 0;
      for (const auto& list : holders)
        for (const auto& held : list) count += held->clock.cut.load() ? 1 : 0;
      return count;
    };
    while (cut_count() < expected && Clock::now() < until) std::this_thread::yield();
    for (size_t t = 0; t < c.sizes.size(); ++t)
      for (const auto& held : holders[t]) EXPECT_EQ(held->clock.cut.load(), c.cut[t]) << c.what << ", text " << t;
    EXPECT_FALSE(gone.clock.cut.load()) << c.what;
    for (auto& list : holders)
      for (auto& held : list) held->close(watch);
    gone.close(watch);
  }
}

}  // namespace
}  // namespace tv
