// The message system's state: the queued characters and the kinds of the queued items.
#pragma once

#include <array>
#include <cstdint>

namespace kesto::text {

constexpr int kMessageCapacity = 8192;

struct MessageState {
    // The characters of the queued character items, back to back; NUL after the last.
    std::array<char, kMessageCapacity> text {};
    // The kind byte of each queued item ("1", "2", "C", "E", "P", "p", "R", "r").
    std::array<char, kMessageCapacity> itemKinds {};
};

} // namespace kesto::text
