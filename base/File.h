// Reading a whole file into memory, for every reader of the program's files (settings, demos,
// images, textures). Only a regular file is read: a FIFO, a device or a folder where a file is
// expected is refused at once instead of blocking or misbehaving. A read that fails part-way is
// a failure, never a shorter file.
#pragma once

#include <cstdint>
#include <string>

// 0 when `out` holds the whole file; otherwise an errno value: ENOENT when there is no such
// file, EINVAL when it is not a regular file, EFBIG when it holds more than `limit` bytes, or
// the system's own reason. `out` is empty after a failure.
int readWholeFile(const char* path, std::string& out, uint64_t limit = UINT64_C(1) << 32);

// The reason for a failure code of readWholeFile, for messages.
std::string fileErrorText(int code);
