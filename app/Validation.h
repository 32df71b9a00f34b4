// Validation: a demo's fixed views, drawn and compared with reference pictures made with Mesa's
// software renderer, so that a driver that draws them wrong (light, fog, textures, sky) is told
// apart from one that only rounds differently. Each picture is reduced to the means of blocks of
// 20 x 20 pixels (an 800 x 600 view gives 40 x 30), which filtering and precision differences
// hardly move and a wrong light, fog or texture moves a lot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t VALIDATION_WIDTH = 800, VALIDATION_HEIGHT = 600, VALIDATION_BLOCK = 20;
// The largest block difference a correct driver stays under, in percent of full scale. Measured
// with Mesa's llvmpipe over the four views: windowed and headless 0.0 %, with FSAA 4 and
// anisotropic filtering 2.3 % at most; a fog 20 % thicker gives 8.7-9.5 %, GL_EXP for GL_EXP2 fog
// 11.4-13.1 %, the light raised from 26 to 38 degrees 4.5-7.0 %.
constexpr double VALIDATION_TOLERANCE = 3.5;

// The block means of an RGB picture, top row first, (width / block) x (height / block) x 3 bytes.
std::vector<uint8_t> blockMeans(const uint8_t* rgb, int32_t width, int32_t height, int32_t block);

// The largest difference of one channel of one block, in percent of full scale; 100 when the two
// do not have the same size. `at` (when given) is where it is: the index of that byte.
double largestBlockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t* at = nullptr);
