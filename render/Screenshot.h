// Screenshots: the picture in the lower-left `width` x `height` pixels of the current frame
// buffer, written top row first as a 24-bit TGA to a file the caller has created. False, with why
// in `failure` ("cannot write NAME" and the reason), when the picture cannot be read or the file
// cannot be written whole.
#pragma once

#include "base/File.h"

#include <cstdint>
#include <vector>

bool saveFrameBuffer(const char* fileName, int32_t width, int32_t height, Failure& failure);

// The same picture in memory, RGB, top row first.
bool readFrameBuffer(int32_t width, int32_t height, std::vector<uint8_t>& rgb);
