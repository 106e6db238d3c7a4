// Which connection gives up its place to a newcomer at the connection limit.
#include "server/slot_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv {
namespace {

// Only the identity of each address matters here: holder keeps a pointer to one of these strings,
// so they must outlive every case.
const std::string CROWD_A = "A";
const std::string CROWD_B = "B";
const std::string HEADSET = "H";
const std::string NEWCOMER = "N";

// A connection by address, how long its request is still due (0: whole), how
// long its answer has waited for its client (0: not waiting) and its opening time.
SlotHolder holder(const std::string& address, int64_t due, int64_t unread_since, int64_t opened) {
  // Stores the string's address, not a copy, so passing a temporary would leave the holder
  // dangling.
  return SlotHolder{&address, due, unread_since, opened};
}

struct Case {
  const char* what;
  std::vector<SlotHolder> open;
  const std::string* newcomer;
  // Compared with the long that choose_slot_to_free returns.
  long chosen;  // index into open, -1 for none
};

TEST(SlotChoice, OnlyTheAddressHoldingTheMostGivesUpAPlace) {
  // Worked numbers: A holds 3 and B holds 1; a newcomer from B would make B 2, and 3 > 2, so one
  // of A's goes. A holds 2 and B holds 1; a newcomer from B makes 2 against 2, so nobody goes.
  // Within one address, a request with a due value beats any whole one, and 300 beats 900. Among
  // whole answers, a waiting one beats one that is not waiting, and 20 beats 50. Otherwise the
  // smallest opening time wins: 4 beats 7 and 9.
  const std::vector<Case> cases = {
      {"a headset's stalled request is spared while a crowd holds more, even whole answers",
       {holder(HEADSET, 100, 0, 1), holder(CROWD_A, 0, 0, 5), holder(CROWD_A, 0, 0, 6), holder(CROWD_A, 0, 0, 7)},
       &NEWCOMER, 1},
      {"within the address its longest-stalled incomplete request goes before any whole one",
       {holder(CROWD_A, 0, 10, 1), holder(CROWD_A, 900, 0, 2), holder(CROWD_A, 300, 0, 3)}, &NEWCOMER, 2},
      {"else the answer that has waited longest for its client",
       {holder(CROWD_A, 0, 0, 1), holder(CROWD_A, 0, 50, 2), holder(CROWD_A, 0, 20, 3)}, &NEWCOMER, 2},
      {"else the oldest", {holder(CROWD_A, 0, 0, 9), holder(CROWD_A, 0, 0, 4), holder(CROWD_A, 0, 0, 7)}, &NEWCOMER,
       1},
      {"equal waits: the oldest", {holder(CROWD_A, 0, 20, 9), holder(CROWD_A, 0, 20, 4)}, &NEWCOMER, 1},
      {"equal stalls: the oldest", {holder(CROWD_A, 70, 0, 9), holder(CROWD_A, 70, 0, 4)}, &NEWCOMER, 1},
      {"the newcomer's own address holds the most: nobody",
       {holder(CROWD_A, 5, 0, 1), holder(CROWD_A, 6, 0, 2), holder(CROWD_B, 1, 0, 3)}, &CROWD_A, -1},
      {"the biggest would hold no more than the newcomer's address: nobody",
       {holder(CROWD_A, 5, 0, 1), holder(CROWD_A, 6, 0, 2), holder(CROWD_B, 1, 0, 3)}, &CROWD_B, -1},
      {"the biggest holds two more than the newcomer's would: one goes",
       {holder(CROWD_A, 5, 0, 1), holder(CROWD_A, 6, 0, 2), holder(CROWD_A, 7, 0, 3), holder(CROWD_B, 1, 0, 4)},
       &CROWD_B, 0},
      {"one address alone holding two, a newcomer from elsewhere: one goes",
       {holder(HEADSET, 0, 0, 1), holder(HEADSET, 0, 0, 2)}, &NEWCOMER, 0},
      {"one address alone holding one: nobody", {holder(HEADSET, 50, 0, 1)}, &NEWCOMER, -1},
      {"addresses tied for the most: the best candidate among them",
       {holder(CROWD_A, 0, 0, 1), holder(CROWD_A, 0, 0, 2), holder(CROWD_B, 0, 0, 3), holder(CROWD_B, 400, 0, 4),
        holder(HEADSET, 10, 0, 0)},
       &NEWCOMER, 3},
      {"nothing open: nobody", {}, &NEWCOMER, -1},
  };
  // On a mismatch the case's text is printed, so a failure names its rule.
  for (const Case& c : cases) EXPECT_EQ(choose_slot_to_free(c.open, *c.newcomer), c.chosen) << c.what;
}

}  // namespace
}  // namespace tv
