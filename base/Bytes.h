// Bounded little-endian reading of a byte block, and the mirror-image writer that the file
// writers build their headers with. Reads past the end give 0, so a short file reads as zeros.
#pragma once

#include "base/File.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Sizes a scratch block (zero-filled), false instead of an exception when memory runs out.
inline bool resizeScratch(std::vector<uint8_t>& block, size_t size) {
    try {
        block.assign(size, 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

struct ByteReader {
    const uint8_t* data;
    size_t size;

    uint8_t u8(size_t at) const { return at < size ? data[at] : 0; }
    uint16_t le16(size_t at) const { return uint16_t(u8(at) | u8(at + 1) << 8); }
    uint32_t le32(size_t at) const { return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16; }
    int32_t s32(size_t at) const {
        uint32_t v = le32(at);
        int32_t s;
        memcpy(&s, &v, 4);
        return s;
    }
    size_t available(size_t at) const { return at < size ? size - at : 0; }
    // Copies n bytes from `at`; what lies past the end is zero.
    void copy(uint8_t* out, size_t at, size_t n) const {
        size_t have = available(at) < n ? available(at) : n;
        if (have) memcpy(out, data + at, have);
        if (have < n) memset(out + have, 0, n - have);
    }
};

struct ByteWriter {
    std::vector<uint8_t> bytes;

    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void le16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void le32(uint32_t v) {
        le16(v);
        le16(v >> 16);
    }
    void text(const char* s) { raw(s, strlen(s)); }
    void zeros(size_t n) { bytes.insert(bytes.end(), n, 0); }
    void raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // Writes everything as the file, whole or not at all (base/File.h); on failure the old file,
    // if any, is as it was.
    Failure save(const char* fileName) const { return writeWholeFile(fileName, bytes.data(), bytes.size()); }
};
