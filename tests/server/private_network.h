#pragma once
// The test process moves into a network namespace of its own, with only
// loopback up, so the fixed candidate ports are free and nothing leaves.

namespace tv::test {

// Called once at the start of main, before any thread exists.
void enter_private_network();

// True when the namespace could be entered (needs root).
bool in_private_network();

}  // namespace tv::test
