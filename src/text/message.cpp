/*
 * Builds a queue of cp932 characters and control items, then types it out into a pixel layer a
 * frame at a time. QueueCharacters and QueueControl append to parallel per-item arrays in
 * MessageState, and each item keeps the style that was current when it was queued. StepMessage
 * runs a Pass over the queue. The pass times each character against a running delay clock, stops
 * at wait items until an advance, and places characters by the line-break rules. Once every item
 * is passed, the block's text may be added to the completed log and the queue is emptied for the
 * next block.
 */
#include "text/message.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "platform/cp932.hpp"

namespace kesto::text {
namespace {

// Two-byte characters in cp932, from their UTF-8 spelling.
std::vector<std::string> Cp932List(std::initializer_list<const char*> utf8)
{
    // Each UTF-8 literal is converted once; the lists hold the byte strings that a queued
    // character's bytes are compared against.
    std::vector<std::string> list;
    for (const char* character : utf8) {
        list.push_back(platform::Utf8ToCp932(character));
    }
    return list;
}

// Characters that may not begin a line: they may take the last place of one.
const std::vector<std::string>& NoLineStart()
{
    // Built on first use and kept for the program's life, so the conversion runs once per list.
    static const std::vector<std::string> list = Cp932List({ "ぁ", "ぃ", "ぅ", "ぇ", "ぉ", "ゃ", "ゅ", "ょ",
        "っ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ャ", "ュ", "ョ", "ッ", "。", "、", "」", "』", "）" });
    return list;
}

// Opening brackets, which do not stand among the last three places of a line.
const std::vector<std::string>& OpeningBrackets()
{
    static const std::vector<std::string> list = Cp932List({ "「", "『", "（" });
    return list;
}

bool InList(const std::vector<std::string>& list, std::string_view character)
{
    // Compares the bytes exactly; the character must match a list entry in full.
    return std::find(list.begin(), list.end(), character) != list.end();
}

void AppendItem(MessageState& state, char kind, int size, int height, int delay)
{
    // Index itemCount must stay below kMessageCapacity; QueueControl checks this with ItemsFit,
    // and QueueCharacters leaves it to its caller.
    const auto i = static_cast<size_t>(state.itemCount);
    state.itemKinds[i] = kind;
    state.itemSizes[i] = static_cast<int16_t>(size);
    state.itemHeights[i] = static_cast<int16_t>(height);
    // The delay is clamped into 0..65535 ms to fit the 16-bit array: 70000 is stored as 65535, a
    // negative delay as 0.
    state.itemDelays[i] = static_cast<uint16_t>(std::clamp(delay, 0, 0xFFFF));
    // The colours and bold flag current at queue time are copied, so later style changes leave
    // queued items as they were.
    state.itemColours[i] = state.colour;
    state.itemSecondColours[i] = state.secondColour;
    state.itemBold[i] = state.bold;
    ++state.itemCount;
}

// One frame's work over the queue. `changed` records whether any pixel was written, so StepMessage
// can report it.
struct Pass {
    MessageState& state;
    FontState& fonts;
    base::ReportState& report;
    const PixelTarget& layer;
    bool changed = false;

    std::string_view CharacterAt(int position, int bytes) const
    {
        // A range outside the text array gives an empty view, which LayOut treats like the end of
        // the text.
        if (position < 0 || position + bytes > kMessageCapacity) {
            return {};
        }
        return std::string_view(state.text.data() + position, static_cast<size_t>(bytes));
    }

    void Draw(int item, std::string_view character, int styleItem)
    {
        const auto s = static_cast<size_t>(styleItem);
        // The style is read from `styleItem`, not the drawn item, so the second half of a joined
        // pair takes the first half's style.
        GlyphStyle style;
        style.colour = state.itemColours[s];
        style.secondColour = state.itemSecondColours[s];
        style.size = state.itemSizes[s];
        style.height = state.itemHeights[s];
        style.bold = state.itemBold[s];
        style.smoothing = state.smoothing;
        style.blend = state.blend;
        style.thickening = 0;
        // DrawGlyph's return is the advance. The pen moves right by it, and the text position
        // moves by the character's byte count, which keeps textPosition in step with the items.
        state.penX += DrawGlyph(fonts, report, character, style, state.penX, state.penY, layer);
        state.textPosition += static_cast<int32_t>(character.size());
        changed = true;
        (void)item;
    }

    // The line layout before character item k, then the character; returns the number of
    // items consumed (2 for "！？" drawn together).
    int LayOut(int k)
    {
        const auto i = static_cast<size_t>(k);
        const int bytes = state.itemKinds[i] == kItemTwoBytes ? 2 : 1;
        const std::string_view character = CharacterAt(state.textPosition, bytes);
        // Once textPosition reaches textLength (set there when the layer fills up), every
        // remaining character item is consumed without drawing.
        if (state.textPosition >= state.textLength || character.empty()) {
            return 1; // a cut message: nothing left to draw
        }
        const int width = layer.width;
        const int height = layer.height;
        const int w = state.itemSizes[i];
        const int h = state.itemHeights[i];
        // The fullness test uses the following item's height, so a line is refused when the next
        // one would not fit with a 2-pixel margin: for a layer 480 high, penY 440 and a next
        // height of 40 give 482 >= 480.
        const int nextHeight = k + 1 < state.itemCount ? state.itemHeights[i + 1] : 0;
        const auto full = [&] { return state.penY + nextHeight + 2 >= height; };
        const auto lineBreak = [&] {
            state.penX = 0;
            state.penY += h;
            if (full()) {
                // Moving textPosition to the end cuts the rest of the block; later items are
                // passed over by the check above.
                state.textPosition = state.textLength;
                return false;
            }
            return true;
        };
        if (full()) {
            state.textPosition = state.textLength;
            return 1;
        }
        const bool twoBytes = bytes == 2;
        // Three zones by distance to the right edge, in widths w of this character plus 2 pixels.
        // With width 640 and w 20: penX 620 breaks before the character, penX 600 makes it the
        // last on the line, and penX 560 puts it among the last three places.
        if (state.penX + w + 2 >= width) {
            if (!lineBreak()) {
                return 1;
            }
        } else if (state.penX + 2 * w + 2 >= width) {
            // The last place is left empty by breaking first, unless the character may not start a
            // line, in which case it takes that place; one-byte characters always break here.
            if (!(twoBytes && InList(NoLineStart(), character)) && !lineBreak()) {
                return 1;
            }
        } else if (state.penX + 4 * w + 2 >= width && twoBytes) {
            static const std::string exclamation = platform::Utf8ToCp932("！");
            static const std::string question = platform::Utf8ToCp932("？");
            // A "！" followed by a two-byte "？" is drawn together with it, so the pair is never
            // split across lines. After the first Draw the text position has moved two bytes on,
            // so CharacterAt there reads the "？".
            if (character == exclamation && k + 1 < state.itemCount && state.itemKinds[i + 1] == kItemTwoBytes
                && CharacterAt(state.textPosition + 2, 2) == question) {
                Draw(k, character, k);
                Draw(k + 1, CharacterAt(state.textPosition, 2), k);
                return 2;
            }
            // An opening bracket this near the end starts a new line instead.
            if (InList(OpeningBrackets(), character) && !lineBreak()) {
                return 1;
            }
        }
        Draw(k, character, k);
        return 1;
    }

    void ClearLayer()
    {
        for (int y = 0; y < layer.height; ++y) {
            // Each of the layer's rows is zeroed across width × 4 bytes, and the pen goes back to
            // the top left.
            std::memset(layer.pixels + static_cast<ptrdiff_t>(y) * layer.stride, 0,
                static_cast<size_t>(layer.width) * 4);
        }
        state.penX = 0;
        state.penY = 0;
        changed = true;
    }

    void Run(uint32_t now)
    {
        while (state.nextItem < state.itemCount) {
            // After a reset or an advance past a wait, the delay clock starts from this frame's
            // time, so the pause does not count as elapsed delay.
            if (state.restartTiming) {
                state.restartTiming = 0;
                state.delayClock = now;
            }
            const auto i = static_cast<size_t>(state.nextItem);
            switch (state.itemKinds[i]) {
            case kItemOneByte:
            case kItemTwoBytes: {
                // The first character of a block (textPosition 0), and any character under instant
                // display, is drawn without waiting.
                if (!state.instantDisplay && state.textPosition != 0) {
                    if (now - state.delayClock < state.itemDelays[i]) {
                        state.instantDisplay = 0;
                        return;
                    }
                    // Adding the delay to the clock, rather than setting the clock to now, lets a
                    // late frame catch up. With 50 ms delays and now 120 ms past the clock, two
                    // characters are drawn and the third waits until 150 ms.
                    state.delayClock += state.itemDelays[i];
                }
                // LayOut may consume two items for a joined pair.
                state.nextItem += LayOut(state.nextItem);
                continue;
            }
            case kItemWait:
                // The wait item stays current, and only Advance steps past it. Clearing
                // instantDisplay makes an instant display stop at each wait.
                state.waiting = 1;
                state.instantDisplay = 0;
                return;
            case kItemEnd:
                break;
            case kItemPage:
            case kItemPageAlt:
                ClearLayer();
                break;
            case kItemLine:
            case kItemLineAlt:
                state.penX = 0;
                state.penY += state.itemHeights[i];
                break;
            default:
                // An unknown kind is reported, and the pass stops without stepping past it.
                base::ReportError(report, base::kUnknownControlCode, 1);
                state.instantDisplay = 0;
                return;
            }
            ++state.nextItem;
        }
        // Instant display lasts for one pass: every exit of Run clears it.
        state.instantDisplay = 0;
    }
};

// An advance or skip: past the wait item when the queue stands at one, else the rest of the
// block up to the next wait at once.
void Advance(MessageState& state, bool onlyWhenItemsRemain)
{
    // A pending wait is passed: the queue steps past the wait item, and the delay clock restarts
    // so the next character's delay counts from the next pass. Otherwise the rest of the block up
    // to the next wait is shown at once. With onlyWhenItemsRemain, nothing is set once the queue
    // is done.
    if (state.waiting) {
        state.waiting = 0;
        state.restartTiming = 1;
        ++state.nextItem;
    } else if (!onlyWhenItemsRemain || state.nextItem < state.itemCount) {
        state.instantDisplay = 1;
    }
}

} // namespace

bool ItemsFit(const MessageState& state, int items)
{
    // Strictly below the capacity: with 8190 items, one more fits (8191 < 8192) and two do not.
    return state.itemCount + items < kMessageCapacity;
}

void QueueCharacters(MessageState& state, std::string_view bytes, bool valueMode)
{
    size_t at = 0;
    // One byte is always kept for the NUL written after the loop; a two-byte character needs two
    // free places besides it.
    while (at < bytes.size() && state.textLength + 1 < kMessageCapacity) {
        const auto lead = static_cast<uint8_t>(bytes[at]);
        // A lead byte that is the input's last byte, or that has too little room, falls through
        // and is queued as a one-byte character.
        if (platform::IsLeadByte(lead) && at + 1 < bytes.size() && state.textLength + 2 < kMessageCapacity) {
            state.text[static_cast<size_t>(state.textLength)] = bytes[at];
            state.text[static_cast<size_t>(state.textLength + 1)] = bytes[at + 1];
            state.textLength += 2;
            AppendItem(state, kItemTwoBytes, state.size, state.height, state.delay);
            at += 2;
            continue;
        }
        char c = bytes[at];
        // Only one-byte characters are blanked in value mode: control bytes and bytes above 126
        // become spaces.
        if (valueMode && (lead < 32 || lead > 126)) {
            c = ' ';
        }
        state.text[static_cast<size_t>(state.textLength)] = c;
        ++state.textLength;
        // One-byte characters take half the message delay: 30 ms for a delay of 60, and also for
        // 61, since integer division rounds down.
        AppendItem(state, kItemOneByte, state.size, state.height, state.delay / 2);
        ++at;
    }
    state.text[static_cast<size_t>(state.textLength)] = '\0';
}

bool QueueControl(MessageState& state, char kind, int size, int height)
{
    if (!ItemsFit(state, 1)) {
        return false;
    }
    AppendItem(state, kind, size, height, 0);
    return true;
}

void ResetMessage(MessageState& state)
{
    // Does nothing unless resetPending is set. The pen is never moved here, so the next block goes
    // on where this one stopped unless a page item clears the layer.
    if (!state.resetPending) {
        return;
    }
    state.resetPending = 0;
    state.textLength = 0;
    state.itemCount = 0;
    state.textPosition = 0;
    state.nextItem = 0;
    // The next block's delay clock starts at the first pass that runs it.
    state.restartTiming = 1;
    state.text.fill('\0');
    state.itemKinds.fill('\0');
    state.itemSizes.fill(0);
    state.itemHeights.fill(0);
    state.itemDelays.fill(0);
    state.itemColours.fill(0);
    state.itemSecondColours.fill(0);
    state.itemBold.fill(0);
}

std::string QueuedText(const MessageState& state)
{
    std::string text;
    int position = 0;
    for (int i = 0; i < state.itemCount; ++i) {
        const char kind = state.itemKinds[static_cast<size_t>(i)];
        // Control items take no text bytes, so only character items move the text position.
        const int bytes = kind == kItemTwoBytes ? 2 : kind == kItemOneByte ? 1 : 0;
        // A character whose bytes lie past textLength is left out; line items become line feeds,
        // and other control items add nothing.
        if (bytes > 0 && position + bytes <= state.textLength) {
            text.append(state.text.data() + position, static_cast<size_t>(bytes));
        } else if (kind == kItemLine || kind == kItemLineAlt) {
            text += '\n';
        }
        position += bytes;
    }
    return text;
}

MessagePass StepMessage(MessageState& state, FontState& fonts, base::ReportState& report, uint32_t now,
    MessageInput input, const PixelTarget* layer)
{
    MessagePass result;
    // An inactive message system ends the waiting task at once, after any pending reset.
    if (state.active != 1) {
        ResetMessage(state);
        result.done = true;
        return result;
    }
    // A held skip is applied before the pass, so the pass shows the block up to its next wait at
    // once, or steps past a wait already reached.
    if (input.skipHeld) {
        Advance(state, false);
    }
    // With no layer nothing is typed, and the queue moves on only past a wait.
    if (layer != nullptr && layer->pixels != nullptr) {
        Pass pass { state, fonts, report, *layer };
        pass.Run(now);
        result.layerChanged = pass.changed;
    }
    // The advance comes after the pass: an instant display it sets takes effect on the next frame,
    // while a wait reached in this pass is passed now. A held skip takes this path too, so each
    // frame passes one more wait.
    if (state.itemCount > 0 && (input.advancePressed || input.skipHeld)) {
        Advance(state, true);
    }
    // Items remain, so the task keeps waiting.
    if (state.nextItem < state.itemCount) {
        return result;
    }
    if (state.itemCount > 0) {
        // Marking the reset pending lets ResetMessage below empty the queue.
        state.resetPending = 1;
        if (state.collectCompleted) {
            std::string text = QueuedText(state);
            // Trailing line feeds are dropped, so each block's entry ends in exactly one line feed
            // and a block with no text adds nothing.
            while (!text.empty() && text.back() == '\n') {
                text.pop_back();
            }
            if (!text.empty()) {
                state.completed += text;
                state.completed += '\n';
            }
        }
    }
    ResetMessage(state);
    result.done = true;
    return result;
}

} // namespace kesto::text
