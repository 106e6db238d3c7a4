/*
 * Enters the private network first, then gtest parses flags and runs.
 */
#include <gtest/gtest.h>

#include "private_network.h"

int main(int argc, char** argv) {
  // Called before InitGoogleTest, so every test runs after the switch and can check
  // in_private_network to decide whether to skip.
  tv::test::enter_private_network();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
