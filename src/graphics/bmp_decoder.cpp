// Windows bitmaps. Rows are stored bottom-up, each padded to a multiple of 4 bytes. Palette
// images of 1, 2, 4 and 8 bits, 16-bit images (5-5-5 or bit masks), 24-bit and 32-bit images
// are read; the 32-bit rows are taken as they are, fourth byte as alpha.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "base/bytes.hpp"
#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/image_decoding.hpp"

namespace kesto::graphics {
namespace {

// Values of the header's compression field. Which ones are accepted depends on the bit depth,
// checked in the switch below.
constexpr uint32_t kCompressionNone = 0;
constexpr uint32_t kCompressionBitFields = 3;
constexpr uint32_t kCompressionAlphaBitFields = 6;

constexpr size_t kFileHeaderSize = 14;
// The OS/2 core header: 16-bit width and height, 3-byte palette entries.
constexpr uint32_t kCoreHeaderSize = 12;

// Reads of the file's bytes; anything past its end reads as 0.
struct Bytes {
    std::span<const uint8_t> file;

    // Header reads past the end return 0 instead of failing, so a truncated header decodes to
    // zeros. Only the pixel area is length-checked, later on.
    uint32_t U8(size_t offset) const { return offset < file.size() ? file[offset] : 0; }
    uint32_t U16(size_t offset) const
    {
        std::array<uint8_t, 2> bytes {};
        Copy(offset, bytes);
        return base::ReadLe16(bytes.data());
    }
    uint32_t U32(size_t offset) const
    {
        std::array<uint8_t, 4> bytes {};
        Copy(offset, bytes);
        return base::ReadLe32(bytes.data());
    }

private:
    // The part of [offset, offset + out.size()) that lies inside the file.
    template <size_t N> void Copy(size_t offset, std::array<uint8_t, N>& out) const
    {
        // Copies only the bytes inside the file: in a 12-byte file, U32(10) takes two bytes and
        // leaves the upper two at 0.
        if (offset < file.size()) {
            std::memcpy(out.data(), file.data() + offset, std::min(N, file.size() - offset));
        }
    }
};

struct BmpHeader {
    int64_t width = 0;
    int64_t height = 0;
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    size_t paletteOffset = 0;
    size_t paletteEntrySize = 4;
};

// The 32-bit size at 14 is the length of the info header, and the palette starts right after it.
BmpHeader ReadHeader(const Bytes& bytes)
{
    BmpHeader header;
    const uint32_t size = bytes.U32(kFileHeaderSize);
    header.paletteOffset = kFileHeaderSize + size;
    // The core header's sizes are unsigned 16-bit, so its height is never negative. Compression
    // and coloursUsed stay 0, which means uncompressed with a full palette.
    if (size == kCoreHeaderSize) {
        header.width = bytes.U16(18);
        header.height = bytes.U16(20);
        header.bitCount = bytes.U16(24);
        header.paletteEntrySize = 3;
        return header;
    }
    // Shortened OS/2 headers end early; the fields they leave out read as 0.
    const auto field = [&](size_t offset, size_t width) -> uint32_t {
        // Offsets are relative to the info header. With a 16-byte header, bitCount (offset 14, 2
        // bytes) is read, but compression (offset 16) needs 20 bytes and reads as 0.
        if (offset + width > size) {
            return 0;
        }
        return width == 2 ? bytes.U16(kFileHeaderSize + offset) : bytes.U32(kFileHeaderSize + offset);
    };
    // The cast to int32_t comes before widening, so a stored 0xFFFFFFFF height becomes -1 and is
    // reported as top-down.
    header.width = static_cast<int32_t>(field(4, 4));
    header.height = static_cast<int32_t>(field(8, 4));
    header.bitCount = field(14, 2);
    header.compression = field(16, 4);
    header.coloursUsed = field(32, 4);
    return header;
}

// One colour channel of a 16-bit pixel, scaled to 0 ... 255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // The mask is stored even when rejected. 0x03E0 gives shift 5, run 0x1F and 5 bits, and is
    // accepted; 0x0505 leaves 0x0505 & 0x0506 = 0x0504, so it is rejected.
    bool Set(uint32_t value)
    {
        mask = value;
        if (value == 0) {
            return false;
        }
        shift = std::countr_zero(value);
        const uint32_t run = value >> shift;
        bits = std::popcount(run);
        // A mask must be one run of bits.
        return (run & (run + 1)) == 0;
    }

    uint32_t Expand(uint32_t pixel) const
    {
        const uint32_t value = (pixel & mask) >> shift;
        // Masks of 8 bits or more keep their top 8 bits.
        if (bits >= 8) {
            return value >> (bits - 8);
        }
        const uint32_t top = (1u << bits) - 1;
        // Rounds to 0 ... 255: for 5 bits, 31 gives (7905 + 15) / 31 = 255, and 16 gives 4095 / 31
        // = 132.
        return (value * 255 + top / 2) / top;
    }
};

// Reports the error against the image name and returns the decoder's failure value -1.
int Fail(base::ReportState& report, base::ErrorCode code, std::string_view name)
{
    base::ReportScriptError(report, code, 1, { name });
    return -1;
}

} // namespace

int DecodeBmpBytes(const GraphicsState& graphics, base::ReportState& report,
    const resources::ResourceStore& resources, LayerImage& layer, std::span<const uint8_t> file,
    std::string_view name)
{
    const Bytes bytes { file };
    if (bytes.U8(0) != 'B' || bytes.U8(1) != 'M') {
        return Fail(report, base::kNotBmp, name);
    }
    const uint32_t dataOffset = bytes.U32(10);
    // Offsets of 10 or less are rejected here; the rest is only checked against the file size
    // further down.
    if (dataOffset <= 10) {
        return Fail(report, base::kBadBmpDataOffset, name);
    }
    const BmpHeader header = ReadHeader(bytes);
    // This runs before the sign check, so a negative height passes it and is reported as top-down
    // instead.
    if (header.width > kMaxImageSide || header.height > kMaxImageSide) {
        return Fail(report, base::kImageTooLarge, name);
    }
    if (header.height < 0) {
        return Fail(report, base::kTopDownBmp, name);
    }
    if (header.width <= 0 || header.height == 0) {
        return Fail(report, base::kFileUnreadable, name);
    }
    const uint32_t bits = header.bitCount;
    std::array<Channel, 3> channels; // R, G, B
    switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
        // Compressed palette images get their own error, reported through ReportError rather than
        // Fail.
        if (header.compression != kCompressionNone) {
            base::ReportError(report, base::kCompressedBmp, 1, { name });
            return -1;
        }
        break;
    case 16:
        if (header.compression == kCompressionNone) {
            // Without masks, 16-bit pixels are 5-5-5 and the top bit is ignored.
            channels[0].Set(0x7C00);
            channels[1].Set(0x03E0);
            channels[2].Set(0x001F);
        } else if (header.compression == kCompressionBitFields
            || header.compression == kCompressionAlphaBitFields) {
            // The masks follow the 40-byte part of the header, inside a longer header or after it.
            for (size_t i = 0; i < 3; ++i) {
                // The red, green and blue masks are read at file offsets 54, 58 and 62. No alpha
                // mask is read, so every 16-bit pixel comes out opaque.
                if (!channels[i].Set(bytes.U32(kFileHeaderSize + 40 + 4 * i))) {
                    return Fail(report, base::kFileUnreadable, name);
                }
            }
        } else {
            return Fail(report, base::kUnsupportedImageKind, name);
        }
        break;
    case 24:
        if (header.compression != kCompressionNone) {
            return Fail(report, base::kUnsupportedImageKind, name);
        }
        break;
    case 32:
        // Mask forms are accepted for 32-bit images, but the rows are still copied as they are.
        if (header.compression != kCompressionNone && header.compression != kCompressionBitFields
            && header.compression != kCompressionAlphaBitFields) {
            return Fail(report, base::kUnsupportedImageKind, name);
        }
        break;
    default:
        return Fail(report, base::kUnsupportedImageKind, name);
    }

    const int32_t width = static_cast<int32_t>(header.width);
    const int32_t height = static_cast<int32_t>(header.height);
    // Rows are padded to 4 bytes: a width of 5 at 24 bits gives 15 row bytes and a stride of 16.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    const size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
    // The last row may lack its padding; everything else must be in the file.
    if (dataOffset > file.size() || (height - 1) * stride + rowBytes > file.size() - dataOffset) {
        return Fail(report, base::kFileUnreadable, name);
    }

    std::array<uint32_t, 256> palette;
    // Entries past the used count stay opaque black, so an index beyond the palette draws black.
    palette.fill(0xFF000000);
    if (bits <= 8) {
        const uint32_t capacity = 1u << bits;
        // A coloursUsed of 0 means a full palette; larger counts are capped at 1 << bits.
        const uint32_t used = header.coloursUsed == 0 ? capacity : std::min(header.coloursUsed, capacity);
        for (uint32_t i = 0; i < used; ++i) {
            const size_t at = header.paletteOffset + i * header.paletteEntrySize;
            // Entries are stored blue, green, red in both the 3-byte and the 4-byte forms; any
            // fourth byte is skipped.
            palette[i] = 0xFF000000 | bytes.U8(at + 2) << 16 | bytes.U8(at + 1) << 8 | bytes.U8(at);
        }
    }

    // The layer is sized only after every check on the file has passed.
    if (!ResizeLayerImage(report, resources, layer, width, height, name)) {
        return -1;
    }
    for (int32_t k = 0; k < height; ++k) {
        const uint8_t* in = file.data() + dataOffset + static_cast<size_t>(k) * stride;
        // Row k of the file is row height-1-k of the image, because the file stores rows
        // bottom-up.
        uint32_t* out = layer.Row(height - 1 - k);
        switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8: {
            // Pixels are packed from the most significant bits of each byte.
            const uint32_t perByte = 8 / bits;
            const uint32_t valueMask = (1u << bits) - 1;
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t byte = in[x / perByte];
                // For 4 bits there are 2 pixels per byte: x = 3 reads byte 1, slot 0, which is its
                // low nibble.
                const uint32_t slot = perByte - 1 - x % perByte;
                out[x] = palette[(byte >> (slot * bits)) & valueMask];
            }
            break;
        }
        case 16:
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t value = base::ReadLe16(in + 2 * x);
                out[x] = 0xFF000000 | channels[0].Expand(value) << 16 | channels[1].Expand(value) << 8
                    | channels[2].Expand(value);
            }
            break;
        case 24:
            for (int32_t x = 0; x < width; ++x) {
                out[x] = 0xFF000000 | in[3 * x + 2] << 16 | in[3 * x + 1] << 8 | in[3 * x];
            }
            break;
        case 32:
            // Each pixel's four stored bytes are copied straight into the layer, so the fourth
            // byte becomes the alpha.
            std::memcpy(out, in, static_cast<size_t>(width) * 4);
            break;
        }
    }
    // Only 32-bit images are marked as having alpha.
    layer.hasAlpha = bits == 32;
    return 0;
}

int DecodeBmp(const GraphicsState& graphics, base::ReportState& report, resources::ResourceStore& resources,
    LayerImage& layer, resources::ResourceData& record, std::string_view name)
{
    if (resources::ReadResourceFile(resources, record, name, true, false) != 0) {
        return -1;
    }
    const int result = DecodeBmpBytes(graphics, report, resources, layer, record.data, name);
    // Swapping with an empty vector releases the file bytes whatever the decode result.
    std::vector<uint8_t>().swap(record.data);
    return result;
}

} // namespace kesto::graphics
