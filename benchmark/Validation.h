// Validation: a demo's fixed views, drawn and compared with reference pictures made with Mesa's
// software renderer, so that a driver that draws them wrong (light, fog, textures, sky) is told
// apart from one that only rounds differently. Each picture is reduced to blocks of 20 x 20
// pixels (an 800 x 600 view gives 40 x 30), two numbers a block and channel:
//   - its mean, which filtering and precision differences hardly move and a wrong light or fog
//     moves a lot;
//   - its detail, the standard deviation of its pixels, compared only where the reference is
//     smooth (the block and its eight neighbours): there it is the texture's filtering that shows,
//     and not an edge that multisampling moved by a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t VALIDATION_WIDTH = 800, VALIDATION_HEIGHT = 600, VALIDATION_BLOCK = 20;
// The largest block difference a correct driver stays under, in percent of full scale. Measured
// with Mesa's llvmpipe over the views: windowed and headless 0.0 %, with FSAA 4 and anisotropic
// filtering 2.3 % at most; a fog 20 % thicker gives 8.7-9.5 %, GL_EXP for GL_EXP2 fog
// 11.4-13.1 %, the light raised from 26 to 38 degrees 4.5-7.0 %.
constexpr double VALIDATION_TOLERANCE = 3.5;
// The same for the detail of smooth blocks: windowed and headless 0.0 %, with FSAA 4 and
// anisotropic filtering 0.3 % at most; nearest filtering without mip levels 1.1 % where the
// grass is seen up close.
constexpr double VALIDATION_DETAIL_TOLERANCE = 0.6;
// A block is smooth when its detail and its neighbours' is under this, in percent of full scale.
constexpr double VALIDATION_SMOOTH = 1.5;

// The block means of an RGB picture, top row first, (width / block) x (height / block) x 3 bytes.
std::vector<uint8_t> blockMeans(const uint8_t* rgb, int32_t width, int32_t height, int32_t block);
// The blocks' detail, laid out as the means: standard deviations in quarters of a level, at most 255.
std::vector<uint8_t> blockDetail(const uint8_t* rgb, int32_t width, int32_t height, int32_t block);

// The largest difference of one channel of one block, in percent of full scale; 100 when the two
// do not have the same size. `at` (when given) is where it is: the index of that byte.
double largestBlockDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t* at = nullptr);
// The same for the detail of the blocks that are smooth in `expected` (`columns` blocks a row);
// 0 when none is. `coverage` (when given) is how much of the picture those blocks are, in percent:
// in a textured scene little may be smooth (the sky alone), and a detail that passes there says
// little of the rest.
double largestDetailDifference(const std::vector<uint8_t>& obtained, const std::vector<uint8_t>& expected,
                               int32_t columns, size_t* at = nullptr, double* coverage = nullptr);
// Under this coverage a view's answer warns that its detail check saw little of the picture.
constexpr double VALIDATION_LOW_COVERAGE = 20.0;
