// Builds shared by the callers that arrive while one runs: every caller gets
// an answer at least as fresh as its call, equal texts share one buffer, and
// a failed build reaches every caller that waited for it.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "server/shared_build.h"

namespace tv {
namespace {

TEST(SharedBuild, EveryAnswerComesFromABuildBegunAfterTheCall) {
  SharedBuild shared;
  std::atomic<uint64_t> begun{0};
  const auto build = [&] {
    const uint64_t number = ++begun;
    // Long enough for callers to pile up behind it.
    volatile uint64_t spin = 0;
    for (int i = 0; i < 200000; ++i) spin = spin + 1;
    return std::to_string(number);
  };
  constexpr int THREADS = 16;
  constexpr int CALLS = 25;
  struct Got {
    uint64_t begun_before;
    SharedText text;
  };
  std::vector<std::vector<Got>> got(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < CALLS; ++i) {
        const uint64_t before = begun.load();
        got[t].push_back(Got{before, shared.get(build)});
      }
    });
  for (auto& thread : threads) thread.join();

  std::map<std::string, const std::string*> buffer_of_build;
  for (const auto& calls : got)
    for (const Got& call : calls) {
      ASSERT_TRUE(call.text);
      EXPECT_GT(std::stoull(*call.text), call.begun_before) << "an answer from a build begun before the call";
      // The answers of one build are one buffer.
      const auto [at, inserted] = buffer_of_build.try_emplace(*call.text, call.text.get());
      if (!inserted) {
        EXPECT_EQ(at->second, call.text.get());
      }
    }
}

TEST(SharedBuild, EqualTextsShareOneBufferWhileItIsHeld) {
  SharedBuild shared;
  std::string next = "catalogue A";
  const auto build = [&] { return next; };
  const SharedText first = shared.get(build);
  const SharedText again = shared.get(build);
  EXPECT_EQ(first.get(), again.get());
  next = "catalogue B";
  const SharedText changed = shared.get(build);
  EXPECT_NE(changed.get(), first.get());
  EXPECT_EQ(*changed, "catalogue B");
  EXPECT_EQ(*first, "catalogue A");  // an answer on its way keeps its own text
  EXPECT_EQ(shared.get(build).get(), changed.get());
}

TEST(SharedBuild, FailedBuildReachesItsCallersAndTheNextCallBuildsAgain) {
  SharedBuild shared;
  std::atomic<bool> fail{true};
  std::atomic<int> builds{0};
  const auto build = [&]() -> std::string {
    ++builds;
    if (fail.load()) throw std::runtime_error("no memory");
    return "ok";
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      try {
        shared.get(build);
      } catch (const std::runtime_error&) {
        ++failures;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 8);
  fail = false;
  EXPECT_EQ(*shared.get(build), "ok");
}

}  // namespace
}  // namespace tv
