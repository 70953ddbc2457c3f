// GIF87a and GIF89a pictures: the first image of the file, drawn at its place on the logical
// screen; later images are read past. Every read is bounds-checked and yields 0 past the end of
// the file, so a truncated file ends in a block that is not recognised rather than in a read
// outside the buffer.
#include <array>
#include <vector>

#include "base/bytes.hpp"
#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/image_decoding.hpp"

namespace kesto::graphics {
namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeSize = 12;

struct Reader {
    std::span<const uint8_t> file;
    size_t position = 0;

    uint8_t Byte()
    {
        const uint8_t value = position < file.size() ? file[position] : 0;
        if (position <= file.size()) {
            ++position;
        }
        return value;
    }
    uint32_t U16()
    {
        // A braced list is evaluated left to right: the low byte comes first.
        const uint8_t bytes[2] = { Byte(), Byte() };
        return base::ReadLe16(bytes);
    }
    void Skip(size_t count)
    {
        const size_t left = file.size() - std::min(position, file.size());
        position = count > left ? file.size() + 1 : position + count;
    }
    // Skips data sub-blocks up to and including the empty one that ends them.
    void SkipSubBlocks()
    {
        for (uint8_t size = Byte(); size != 0; size = Byte()) {
            Skip(size);
        }
    }
};

struct Palette {
    std::array<uint8_t, 3 * 256> rgb {};

    void Read(Reader& reader, uint8_t flags)
    {
        rgb.fill(0);
        const size_t entries = size_t { 1 } << ((flags & 7) + 1);
        for (size_t i = 0; i < 3 * entries; ++i) {
            rgb[i] = reader.Byte();
        }
    }
};

// Where the decoded indices of the first image go: the image's rectangle on the screen, rows
// in file order (or in the four interlace passes), pixels outside the screen dropped.
struct Canvas {
    uint32_t* pixels = nullptr;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool interlaced = false;
    std::array<uint32_t, 256> colours {};

    int32_t x = 0;
    int32_t y = 0;
    int pass = 0;
    bool full = false;

    uint32_t* At(int32_t column, int32_t row) const
    {
        const int32_t screenX = left + column;
        const int32_t screenY = top + row;
        if (screenX >= screenWidth || screenY >= screenHeight) {
            return nullptr;
        }
        return pixels + static_cast<size_t>(screenY) * static_cast<size_t>(screenWidth)
            + static_cast<size_t>(screenX);
    }

    // The index data starts as zeros: pixels the data never reaches keep index 0.
    void Clear()
    {
        for (int32_t row = 0; row < height && top + row < screenHeight; ++row) {
            for (int32_t column = 0; column < width && left + column < screenWidth; ++column) {
                *At(column, row) = colours[0];
            }
        }
        full = width == 0 || height == 0;
    }

    void NextRow()
    {
        static constexpr int kPassStart[4] = { 0, 4, 2, 1 };
        static constexpr int kPassStep[4] = { 8, 8, 4, 2 };
        x = 0;
        if (!interlaced) {
            // Rows below the screen would be dropped: the image is done.
            ++y;
            full = y >= height || top + y >= screenHeight;
            return;
        }
        y += kPassStep[pass];
        while (y >= height) {
            if (++pass == 4) {
                full = true;
                return;
            }
            y = kPassStart[pass];
        }
    }

    void Put(uint8_t index)
    {
        if (full) {
            return;
        }
        if (uint32_t* pixel = At(x, y)) {
            *pixel = colours[index];
        }
        if (++x == width) {
            NextRow();
        }
    }
};

// Variable-length codes, least significant bit first, read across the image's data sub-blocks.
struct CodeReader {
    Reader& reader;
    uint8_t blockLeft = 0;
    bool ended = false;
    uint32_t bits = 0;
    int bitCount = 0;

    // The next code, or -1 when the sub-blocks have ended.
    int Next(int size)
    {
        while (bitCount < size) {
            if (blockLeft == 0) {
                if (ended || (blockLeft = reader.Byte()) == 0) {
                    ended = true;
                    return -1;
                }
            }
            bits |= static_cast<uint32_t>(reader.Byte()) << bitCount;
            bitCount += 8;
            --blockLeft;
        }
        const int code = static_cast<int>(bits & ((1u << size) - 1));
        bits >>= size;
        bitCount -= size;
        return code;
    }

    // What the decoder did not read of the image's data.
    void Finish()
    {
        if (!ended) {
            reader.Skip(blockLeft);
            reader.SkipSubBlocks();
        }
    }
};

// LZW: codes below `clear` are literal indices, `clear` restarts the table, `clear + 1` ends
// the data; new entries extend the previous string by one index, and the code width grows
// when the next entry would not fit, up to 12 bits. A code that names no entry ends the data.
void DecodeLzw(Reader& reader, int minimumSize, Canvas& canvas)
{
    const int clear = 1 << minimumSize;
    const int end = clear + 1;
    std::vector<int16_t> prefix(kMaxCodes, -1);
    std::vector<uint8_t> suffix(kMaxCodes, 0);
    std::vector<uint8_t> first(kMaxCodes, 0);
    std::vector<uint8_t> stack(kMaxCodes);
    for (int i = 0; i < clear; ++i) {
        suffix[i] = static_cast<uint8_t>(i);
        first[i] = static_cast<uint8_t>(i);
    }
    CodeReader codes { reader };
    int size = minimumSize + 1;
    int next = clear + 2;
    int previous = -1;
    const auto emit = [&](int code) {
        size_t depth = 0;
        for (; code >= 0 && depth < stack.size(); code = prefix[code]) {
            stack[depth++] = suffix[code];
        }
        while (depth > 0) {
            canvas.Put(stack[--depth]);
        }
    };
    while (!canvas.full) {
        const int code = codes.Next(size);
        if (code < 0 || code == end) {
            break;
        }
        if (code == clear) {
            size = minimumSize + 1;
            next = clear + 2;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= clear) {
                break;
            }
            emit(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kMaxCodes)) {
            break;
        }
        const uint8_t head = code < next ? first[code] : first[previous];
        if (next < kMaxCodes) {
            prefix[next] = static_cast<int16_t>(previous);
            suffix[next] = head;
            first[next] = first[previous];
            ++next;
            if (next == (1 << size) && size < kMaxCodeSize) {
                ++size;
            }
        }
        emit(code);
        previous = code;
    }
    codes.Finish();
}

} // namespace

int DecodeGifBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name)
{
    Reader reader { file };
    // The signature is not checked: the file's type already said GIF.
    reader.Skip(6);
    const int32_t screenWidth = static_cast<int32_t>(reader.U16());
    const int32_t screenHeight = static_cast<int32_t>(reader.U16());
    const uint8_t screenFlags = reader.Byte();
    reader.Byte(); // background index
    reader.Byte(); // aspect
    Palette global;
    if (screenFlags & 0x80) {
        global.Read(reader, screenFlags);
    }
    if (screenWidth > kMaxImageSide || screenHeight > kMaxImageSide) {
        base::ReportScriptError(report, base::kImageTooLarge, 1, { name });
        return -1;
    }
    if (screenWidth == 0 || screenHeight == 0) {
        return -1;
    }

    bool transparencyPending = false;
    uint8_t transparentPending = 0;
    bool drawn = false;
    bool transparency = false;
    for (;;) {
        const uint8_t block = reader.Byte();
        if (block == ';') {
            break;
        }
        if (block == '!') {
            const uint8_t label = reader.Byte();
            if (label == 0xF9) {
                const uint8_t size = reader.Byte();
                if (size == 0) {
                    continue;
                }
                const size_t start = reader.position;
                const uint8_t flags = reader.Byte();
                reader.U16(); // delay
                const uint8_t index = reader.Byte();
                // Disposal ((flags >> 2) & 7) and delay matter only to animation.
                transparencyPending = size >= 4 && (flags & 1) != 0;
                transparentPending = index;
                reader.position = start;
                reader.Skip(size);
            }
            reader.SkipSubBlocks();
            continue;
        }
        if (block != ',') {
            return -1;
        }
        Canvas canvas;
        canvas.left = static_cast<int32_t>(reader.U16());
        canvas.top = static_cast<int32_t>(reader.U16());
        canvas.width = static_cast<int32_t>(reader.U16());
        canvas.height = static_cast<int32_t>(reader.U16());
        const uint8_t flags = reader.Byte();
        canvas.interlaced = (flags & 0x40) != 0;
        Palette local;
        if (flags & 0x80) {
            local.Read(reader, flags);
        }
        const uint8_t minimumSize = reader.Byte();
        const bool transparent = transparencyPending;
        transparencyPending = false;
        if (drawn) {
            reader.SkipSubBlocks();
            continue;
        }
        if (minimumSize < 1 || minimumSize >= kMaxCodeSize) {
            return -1;
        }
        if (!ResizeLayerImage(report, resources, layer, screenWidth, screenHeight, name)) {
            return -1;
        }
        graphics.kernels.ZeroBytes(
            layer.RowBytes(0), static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight) * 4);
        const Palette& palette = (flags & 0x80) ? local : global;
        for (int i = 0; i < 256; ++i) {
            const uint32_t alpha = transparent && i == transparentPending ? 0 : 0xFF000000;
            canvas.colours[i] = alpha | static_cast<uint32_t>(palette.rgb[3 * i]) << 16
                | static_cast<uint32_t>(palette.rgb[3 * i + 1]) << 8 | palette.rgb[3 * i + 2];
        }
        canvas.pixels = layer.pixels.data();
        canvas.screenWidth = screenWidth;
        canvas.screenHeight = screenHeight;
        canvas.Clear();
        DecodeLzw(reader, minimumSize, canvas);
        drawn = true;
        transparency = transparent;
    }
    if (!drawn) {
        // A file without an image shows an empty screen.
        if (!ResizeLayerImage(report, resources, layer, screenWidth, screenHeight, name)) {
            return -1;
        }
        graphics.kernels.ZeroBytes(
            layer.RowBytes(0), static_cast<size_t>(screenWidth) * static_cast<size_t>(screenHeight) * 4);
    }
    layer.hasAlpha = transparency;
    return 0;
}

int DecodeGif(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name)
{
    if (resources::ReadResourceFile(resources, record, name, true, false) != 0) {
        return -1;
    }
    const int result = DecodeGifBytes(graphics, report, resources, layer, record.data, name);
    std::vector<uint8_t>().swap(record.data);
    return result;
}

} // namespace kesto::graphics
