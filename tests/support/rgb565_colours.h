// The plain colours of an RGB565 frame buffer, named once for every test.
#ifndef TESTS_SUPPORT_RGB565_COLOURS_H_
#define TESTS_SUPPORT_RGB565_COLOURS_H_

#include <cstdint>

namespace rgb565 {

constexpr uint16_t kWhite = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kBlue = 0x001F;

}  // namespace rgb565

#endif  // TESTS_SUPPORT_RGB565_COLOURS_H_
