// The probe is bounded: an FFmpeg that never answers (it opened a console
// device and waits, say) is stopped with everything it started.
#include <gtest/gtest.h>

#include "convert/probe.h"
#include "support/never_ending.h"

namespace tv {
namespace {

TEST(ProbeLimit, AProbeThatNeverAnswersIsStoppedWithAllItStarted) {
  test::NeverEnding stand_in;
  const auto probed = probe_video(stand_in.program(), "clip.mp4", std::chrono::seconds(3));
  ASSERT_FALSE(probed.ok());
  EXPECT_EQ(probed.error(), "ffmpeg probe did not answer within 3 s");
  const auto pids = stand_in.pids();
  ASSERT_EQ(pids.size(), 2u);
  for (long pid : pids) EXPECT_TRUE(test::NeverEnding::ended(pid)) << pid;
}

}  // namespace
}  // namespace tv
