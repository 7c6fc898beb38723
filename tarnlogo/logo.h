// The logo "LOGO_COLOR": a 296 x 312 picture in the 16 colours of the standard VGA palette,
// drawn by the code in logo.cpp when it is first needed (a stack of database discs over the
// letters "KR" and "dBASE" on a blue ground in a silver frame). Nothing of it comes from
// elsewhere; the drawing is deterministic, so every run has the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarnlogo {

constexpr int32_t kLogoWidth = 296;
constexpr int32_t kLogoHeight = 312;

// The 16 colours, 0xRRGGBB, in the VGA order (0 black ... 15 white).
const std::array<uint32_t, 16>& LogoPalette();
// kLogoWidth * kLogoHeight palette indexes, row by row from the top.
const std::vector<uint8_t>& LogoPixels();

}  // namespace tarnlogo
