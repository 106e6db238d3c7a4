// The frame resizer gives the same bytes as Pillow's bilinear resize.
#include <fstream>
#include <iterator>

#include "convert/image_resize.h"
#include "convert_test_support.h"

namespace tv {
namespace {

using namespace tv::test;

std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RgbResizer, SameBytesAsPillowBilinear) {
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{1280, 720}, {320, 240}, {37, 1000}, {1920, 1080}}) {
    const std::string name = "resize_" + std::to_string(w) + "x" + std::to_string(h);
    const auto src = read_bytes(fixture(name + ".rgb"));
    const auto expected = read_bytes(fixture(name + ".pillow518.rgb"));
    ASSERT_EQ(src.size(), size_t{w} * h * 3) << name;
    ASSERT_EQ(expected.size(), 518u * 518u * 3u) << name;
    RgbResizer resizer(w, h, 518, 518);
    std::vector<uint8_t> out(expected.size());
    ASSERT_TRUE(resizer.resize(src.data(), src.size(), out.data()));
    size_t differing = 0;
    for (size_t i = 0; i < out.size(); ++i) differing += out[i] != expected[i];
    EXPECT_EQ(differing, 0u) << name;
  }
}

TEST(RgbResizer, RefusesShortOrEmptyInput) {
  RgbResizer resizer(16, 16, 518, 518);
  std::vector<uint8_t> src(16 * 16 * 3 - 1), out(518 * 518 * 3);
  EXPECT_FALSE(resizer.resize(src.data(), src.size(), out.data()));
  RgbResizer empty(0, 16, 518, 518);
  EXPECT_FALSE(empty.resize(src.data(), src.size(), out.data()));
}

TEST(RgbResizer, ConstantPictureStaysConstant) {
  for (uint8_t v : {uint8_t{0}, uint8_t{77}, uint8_t{255}}) {
    std::vector<uint8_t> src(1280 * 720 * 3, v), out(518 * 518 * 3);
    RgbResizer resizer(1280, 720, 518, 518);
    ASSERT_TRUE(resizer.resize(src.data(), src.size(), out.data()));
    for (uint8_t b : out) ASSERT_EQ(b, v);
  }
}

}  // namespace
}  // namespace tv
