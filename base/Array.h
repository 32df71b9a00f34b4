// Array: the framework's growable array of plain values.
//
// Three fields: capacity, count and the data block. Appending to a full array sets the capacity
// to 32 when it was 0 and doubles it otherwise; elements move bitwise (realloc), so only
// trivially copyable types may be stored. Destroying the array frees the block only, never what
// the elements point to.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

template <typename T>
class Array {
    static_assert(std::is_trivially_copyable<T>::value, "Array moves its elements bitwise");

public:
    uint32_t capacity = 0;
    uint32_t count = 0;
    T* data = nullptr;

    Array() = default;
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    ~Array() { free(data); }

    uint32_t getCount() const { return count; }
    T& operator[](uint32_t i) { return data[i]; }
    const T& operator[](uint32_t i) const { return data[i]; }

    // Appends a copy of value and returns its index.
    uint32_t add(const T& value) {
        if (count == capacity) {
            uint32_t grown = capacity == 0 ? 32 : capacity * 2;
            data = static_cast<T*>(realloc(static_cast<void*>(data), size_t(grown) * sizeof(T)));
            capacity = grown;
        }
        memcpy(static_cast<void*>(data + count), &value, sizeof(T));
        return count++;
    }

    // Removes element i; the elements behind it move up by one, keeping their order.
    void remove(uint32_t i) {
        if (i >= count) return;
        memmove(static_cast<void*>(data + i), data + i + 1, size_t(count - i - 1) * sizeof(T));
        count--;
    }

    // Removes element i by moving the last element into its place.
    void removeUnordered(uint32_t i) {
        if (i >= count) return;
        if (i != count - 1) memcpy(static_cast<void*>(data + i), data + count - 1, sizeof(T));
        count--;
    }

    void clear() { count = 0; }

    // Frees the block and returns to the empty state.
    void reset() {
        free(data);
        data = nullptr;
        capacity = count = 0;
    }
};
