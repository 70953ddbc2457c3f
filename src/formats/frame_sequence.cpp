/*
 * Reads and writes frame sequence files, which hold a 32-byte header, then three tables of `count`
 * 32-bit words (offsets, colour lengths and alpha lengths), then each frame's colour part followed
 * by its alpha part. OpenFrameSequence checks the header and tables against the file and zeroes
 * frames whose parts do not fit. It then unscrambles the parts in place, so the same buffer must
 * not be opened twice. BuildFrameSequence lays out the same structure and scrambles each part as
 * it appends it.
 */
#include "formats/frame_sequence.hpp"

#include <algorithm>

#include "base/bytes.hpp"

namespace kesto::formats {

// Byte i of a part uses pattern byte i mod 16. The same call therefore both scrambles and
// unscrambles, but only when the part is passed whole from its first byte.
void ScrambleFramePart(std::span<uint8_t> part)
{
    for (size_t i = 0; i < part.size(); ++i) {
        part[i] ^= kFrameSequencePattern[i % kFrameSequencePattern.size()];
    }
}

bool OpenFrameSequence(
    std::vector<uint8_t>& file, FrameSequenceHeader& header, std::vector<FrameSequenceFrame>& frames)
{
    // Cleared first, so a failed open leaves no frames from an earlier call.
    frames.clear();
    if (file.size() < kFrameSequenceHeaderSize) {
        return false;
    }
    const uint8_t* bytes = file.data();
    const uint32_t count = base::ReadLe32(bytes + 8);
    // The table bound is summed in 64 bits. For example, a count of 3 needs 32 + 36 = 68 bytes of
    // file.
    if (count > kFrameSequenceMaxFrames
        || kFrameSequenceHeaderSize + 12ull * count > static_cast<uint64_t>(file.size())) {
        return false;
    }
    header.frameCount = count;
    header.alphaFlag = base::ReadLe32(bytes + 12);
    for (int i = 0; i < 3; ++i) {
        header.values[static_cast<size_t>(i)] = static_cast<int32_t>(base::ReadLe32(bytes + 16 + 4 * i));
    }
    frames.resize(count);
    // The three tables follow the header back to back: offsets at 32, colour lengths at 32 + 4 *
    // count, alpha lengths at 32 + 8 * count.
    const uint8_t* offsets = bytes + kFrameSequenceHeaderSize;
    const uint8_t* colourLengths = offsets + 4ull * count;
    const uint8_t* alphaLengths = offsets + 8ull * count;
    for (uint32_t i = 0; i < count; ++i) {
        FrameSequenceFrame& frame = frames[i];
        frame.offset = base::ReadLe32(offsets + 4ull * i);
        const uint32_t colour = base::ReadLe32(colourLengths + 4ull * i);
        const uint32_t alpha = base::ReadLe32(alphaLengths + 4ull * i);
        // Summed in 64 bits, so an offset and length near 2^32 cannot wrap below the file size.
        const uint64_t colourEnd = static_cast<uint64_t>(frame.offset) + colour;
        if (colourEnd > file.size()) {
            // Both lengths stay 0 here, so the unscramble loop below skips this frame.
            frame.offset = 0;
            continue;
        }
        frame.colourLength = colour;
        // The alpha part is kept only when it also fits right after the colour part. Otherwise the
        // frame keeps its colour part and an alpha length of 0.
        if (colourEnd + alpha <= file.size()) {
            frame.alphaLength = alpha;
        }
    }
    // Two frames may share bytes in a crafted file; each part is unscrambled once per
    // reference, which only garbles that file's own pictures.
    for (const FrameSequenceFrame& frame : frames) {
        if (frame.colourLength == 0 && frame.alphaLength == 0) {
            continue;
        }
        // These subspans stay inside the file, because offset plus both kept lengths was bounded
        // by the file size above.
        ScrambleFramePart(std::span<uint8_t>(file).subspan(frame.offset, frame.colourLength));
        ScrambleFramePart(std::span<uint8_t>(file).subspan(
            static_cast<size_t>(frame.offset) + frame.colourLength, frame.alphaLength));
    }
    return true;
}

std::vector<uint8_t> BuildFrameSequence(
    const std::vector<FrameSequenceSource>& frames, const std::array<int32_t, 3>& values)
{
    // The flag is set only when there is at least one frame and every frame has alpha. A single
    // frame without alpha drops the alpha bytes of all frames from the file.
    bool alpha = !frames.empty();
    for (const auto& frame : frames) {
        alpha = alpha && !frame.alpha.empty();
    }
    const auto count = static_cast<uint32_t>(frames.size());
    std::vector<uint8_t> out;
    out.resize(8, 0);
    // The eight magic characters, without the string's terminating NUL.
    std::copy_n("KTFS0100", 8, out.begin());
    base::AppendLe32(out, count);
    base::AppendLe32(out, alpha ? 1 : 0);
    for (int32_t value : values) {
        base::AppendLe32(out, static_cast<uint32_t>(value));
    }
    // A reserved zero word that completes the 32-byte header: 8 + 4 + 4 + 12 + 4.
    base::AppendLe32(out, 0);
    // Data starts after the three tables. For example, two frames with colour parts of 100 and 50
    // bytes and alpha parts of 20 and 10 bytes get offsets 56 and 176.
    uint64_t offset = kFrameSequenceHeaderSize + 12ull * count;
    for (const auto& frame : frames) {
        base::AppendLe32(out, static_cast<uint32_t>(offset));
        offset += frame.colour.size() + (alpha ? frame.alpha.size() : 0);
    }
    for (const auto& frame : frames) {
        base::AppendLe32(out, static_cast<uint32_t>(frame.colour.size()));
    }
    for (const auto& frame : frames) {
        base::AppendLe32(out, alpha ? static_cast<uint32_t>(frame.alpha.size()) : 0);
    }
    for (const auto& frame : frames) {
        // Each part is scrambled from its own start, as OpenFrameSequence unscrambles it.
        const size_t at = out.size();
        out.insert(out.end(), frame.colour.begin(), frame.colour.end());
        ScrambleFramePart(std::span<uint8_t>(out).subspan(at));
        if (alpha) {
            const size_t alphaAt = out.size();
            out.insert(out.end(), frame.alpha.begin(), frame.alpha.end());
            ScrambleFramePart(std::span<uint8_t>(out).subspan(alphaAt));
        }
    }
    return out;
}

} // namespace kesto::formats
