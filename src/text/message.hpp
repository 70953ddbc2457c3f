// The message system: the message commands queue characters and control items; once per frame
// the task that ended a message block has the queue typed out into the message layer, with
// the delay clock, the advance and skip keys and the Japanese line-break rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/fonts.hpp"
#include "text/message_state.hpp"

namespace kesto::text {

// Whether `count` more text bytes and items fit (MessageText: the text must stay below 8191
// bytes; MessageValue passes its own limit).
bool ItemsFit(const MessageState& state, int items);

// Appends the characters of `bytes` (cp932) with the message style and delay: a lead byte and
// its trail make one two-byte character. In value mode one-byte characters outside 32-126
// become blanks. The caller has checked that they fit.
void QueueCharacters(MessageState& state, std::string_view bytes, bool valueMode);
// Appends a control item; line items carry `size` and `height`. False when the queue is full.
bool QueueControl(MessageState& state, char kind, int size, int height);

// Empties the queue when a reset is pending.
void ResetMessage(MessageState& state);

// What the advance and skip keys do this frame.
struct MessageInput {
    bool skipHeld = false; // a skip key is held
    bool advancePressed = false; // an advance key went down in this frame
};

// What a pass drew: the caller marks the message layer as changed.
struct MessagePass {
    bool layerChanged = false;
    bool done = false; // the task that waits for its message goes on
};

// One frame of the message for the task that waits for it. `layer` is the message layer's
// pixels, null while there is none (nothing is then drawn and the queue stands still).
MessagePass StepMessage(MessageState& state, FontState& fonts, base::ReportState& report, uint32_t now,
    MessageInput input, const PixelTarget* layer);

// The text of the queue as shown: characters, a line feed for each line item (cp932).
std::string QueuedText(const MessageState& state);

} // namespace kesto::text
