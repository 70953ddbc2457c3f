// The message system's state: the queue of characters and control items that the message
// commands fill and that the frame step types out into the message layer, the pen, the keys
// that advance and skip, and the style of the message text.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kesto::text {

constexpr int kMessageCapacity = 8192;
constexpr int kMessageKeyCount = 4;
constexpr int kNoMessageKey = 1023;

// Item kinds.
constexpr char kItemOneByte = '1';
constexpr char kItemTwoBytes = '2';
constexpr char kItemWait = 'C';
constexpr char kItemEnd = 'E';
constexpr char kItemPage = 'P';
constexpr char kItemPageAlt = 'p';
constexpr char kItemLine = 'R';
constexpr char kItemLineAlt = 'r';

struct MessageState {
    // The message layer is found by its layer's mark, which freeing the layer clears; the
    // message state keeps no pointer that could outlive it.
    int32_t delay = 0; // ms before each two-byte character; one-byte characters take half
    uint8_t endNewline = 1;
    uint8_t endPage = 1;
    uint8_t endWait = 1;
    int32_t penX = 0;
    int32_t penY = 0;
    uint8_t active = 1;
    // The style of the message text (font slot 0).
    int32_t size = 20;
    int32_t height = 20;
    int32_t colour = 0xFFFFFF;
    int32_t secondColour = -1;
    uint8_t bold = 0;
    uint8_t blend = 0;
    uint8_t smoothing = 1;
    uint8_t waiting = 0;
    uint8_t resetPending = 1;
    // Set from the start, so that the first message's delay clock starts at its first item
    // rather than at time 0 (which would show the first message at once).
    uint8_t restartTiming = 1;
    uint8_t instantDisplay = 0;
    uint32_t delayClock = 0;
    std::array<int32_t, kMessageKeyCount> advanceKeys { 1, 13, kNoMessageKey, kNoMessageKey };
    std::array<int32_t, kMessageKeyCount> skipKeys { 17, kNoMessageKey, kNoMessageKey, kNoMessageKey };

    // The characters of the queued character items, back to back; NUL after the last.
    std::array<char, kMessageCapacity> text {};
    // The queue, as parallel arrays: the kind byte of each item ("1", "2", "C", "E", "P",
    // "p", "R", "r") and its style.
    std::array<char, kMessageCapacity> itemKinds {};
    std::array<int16_t, kMessageCapacity> itemSizes {};
    std::array<int16_t, kMessageCapacity> itemHeights {};
    std::array<uint16_t, kMessageCapacity> itemDelays {};
    std::array<int32_t, kMessageCapacity> itemColours {};
    std::array<int32_t, kMessageCapacity> itemSecondColours {};
    std::array<uint8_t, kMessageCapacity> itemBold {};
    int32_t textLength = 0;
    int32_t itemCount = 0;
    int32_t textPosition = 0;
    int32_t nextItem = 0;

    // The text of the message blocks completed so far and not yet handed to the text log
    // (cp932, one line per block); collected only when `collectCompleted` is set.
    bool collectCompleted = false;
    std::string completed;
};

} // namespace kesto::text
