#pragma once

namespace tv::test {

// How many cuts this build's shutdown has left held open.
unsigned held_cuts();

}  // namespace tv::test
