/*
 * Carries out the layer edits on records reached through LayerOf, each following one pattern: read
 * the target's picture, build the result either in a new buffer from NewBuffer or in the output's
 * own buffer when that has the right size, then hand it over. InstallPicture is the single place
 * where a new buffer, size and alpha flag replace a layer's picture, and it marks the owner's area
 * dirty before and after so that both the old and the new rectangle are composed again. FastForms
 * picks between the reference and fast forms of the kernels. A target without pixels makes every
 * operation except ResizeCanvas and SwapLayers return 0 untouched.
 */
#include "graphics/layer_edit.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "graphics/graphics_state.hpp"
#include "graphics/layer.hpp"
#include "graphics/resampling.hpp"
#include "graphics/scaling.hpp"
#include "platform/cp932.hpp"

namespace kesto::graphics {

namespace {

bool FastForms(const EditServices& services)
{
    // Any kernel set other than Reference selects the fast forms.
    return services.graphics.kernelSet != KernelSet::Reference;
}

PixelView ViewOf(const LayerRecord& layer)
{
    // The view borrows the record's buffer, so it goes stale once that buffer is replaced.
    return { layer.image.pixels.data(), layer.image.width, layer.image.height };
}

// A new picture's buffer, reported as 104030 without a file name when it cannot be had.
uint32_t* NewBuffer(const EditServices& services, PixelBuffer& buffer, int32_t width, int32_t height)
{
    // Passes an empty file name, so the 104030 report names no file.
    return AllocatePixels(services.report, services.resources, buffer, width, height, std::string_view());
}

// Makes buffer the owner's picture of width x height, marking the old area and the new one.
void InstallPicture(
    base::ObjectNode* owner, PixelBuffer&& buffer, int32_t width, int32_t height, bool hasAlpha)
{
    // The first mark uses the old size and position; without it a shrinking picture would leave
    // its old pixels on screen, e.g. 100 x 100 becoming 50 x 50 dirties the 100 x 100 rectangle
    // first and the 50 x 50 one second.
    LayerRecord& layer = *LayerOf(owner);
    MarkAreaDirty(owner);
    layer.image.pixels = std::move(buffer);
    layer.image.width = width;
    layer.image.height = height;
    layer.image.hasAlpha = hasAlpha;
    MarkAreaDirty(owner);
}

size_t PixelCount(int32_t width, int32_t height)
{
    // Multiplies in size_t, so 50000 x 50000 does not overflow int32.
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// The spare row and pixel behind a picture read as transparent black (the bilinear scaler's
// neighbours of the last row and column).
void ClearSpare(LayerImage& image)
{
    // Zeroes width + 1 pixels starting right after the last picture pixel, so the buffer must hold
    // at least width * height + width + 1 pixels.
    std::memset(image.pixels.data() + PixelCount(image.width, image.height), 0,
        (static_cast<size_t>(image.width) + 1) * sizeof(uint32_t));
}

bool WholeArea(const LayerRecord& layer, PixelArea area)
{
    // PixelArea corners are inclusive, so a 640 x 480 picture is whole at (0, 0)-(639, 479).
    return area.x0 == 0 && area.y0 == 0 && area.x1 == layer.Width() - 1 && area.y1 == layer.Height() - 1;
}

// Copies the look and position but neither the picture, the size nor the level, colour and GPU
// values.
void CopyLook(const LayerRecord& from, LayerRecord& to)
{
    to.visible = from.visible;
    to.opacity = from.opacity;
    to.x = from.x;
    to.y = from.y;
    to.maskProgress = from.maskProgress;
    to.maskSoftness = from.maskSoftness;
    to.blendMode = from.blendMode;
    to.maskPath = from.maskPath;
    to.text = from.text;
}

} // namespace

int ApplyPixelEffect(const EditServices& services, PixelEffect effect, base::ObjectNode* target,
    base::ObjectNode* output, PixelArea area, uint32_t p)
{
    LayerRecord& source = *LayerOf(target);
    if (!source.image.pixels) {
        return 0;
    }
    const PixelView view = ViewOf(source);
    const int32_t w = source.Width();
    const int32_t h = source.Height();

    // These four keep the picture's size and change only the area, so they can work in place; the
    // rest build a buffer of the area's size.
    const bool wholeImage = effect == PixelEffect::Threshold || effect == PixelEffect::FillOpaque
        || effect == PixelEffect::FillAlpha || effect == PixelEffect::FillColor;
    if (wholeImage) {
        InPlaceEffect kind = InPlaceEffect::Threshold;
        // Threshold and FillOpaque keep the source's alpha flag.
        bool hasAlpha = source.image.hasAlpha;
        const bool whole = WholeArea(source, area);
        if (effect == PixelEffect::FillOpaque) {
            kind = InPlaceEffect::FillOpaque;
        } else if (effect == PixelEffect::FillAlpha) {
            kind = InPlaceEffect::FillAlpha;
            // The fill alpha is p's low byte: 0xFF over the whole picture clears the flag, while
            // 0x80, or 0xFF over only part of it, sets it.
            hasAlpha = (p & 255) != 255 || !whole;
        } else if (effect == PixelEffect::FillColor) {
            kind = InPlaceEffect::FillColor;
            // FillColor takes its alpha from p's top byte, e.g. 0xFF336699 over the whole picture
            // leaves no alpha.
            hasAlpha = (p >> 24) < 255 || !whole;
        }
        // Without an output the target's own pixels change, and only its area is marked since its
        // size stays.
        if (output == nullptr) {
            ApplyInPlaceEffect(kind, source.image.pixels.data(), w, area, p);
            source.image.hasAlpha = hasAlpha;
            MarkAreaDirty(target);
            return 0;
        }
        // With an output the whole picture is copied first, so pixels outside the area match the
        // target.
        PixelBuffer copy;
        if (NewBuffer(services, copy, w, h) == nullptr) {
            return -1;
        }
        std::memcpy(copy.data(), view.pixels, PixelCount(w, h) * sizeof(uint32_t));
        ApplyInPlaceEffect(kind, copy.data(), w, area, p);
        InstallPicture(output, std::move(copy), w, h, hasAlpha);
        return 0;
    }

    const int32_t width = area.Width();
    const int32_t height = area.Height();
    PixelBuffer result;
    if (NewBuffer(services, result, width, height) == nullptr) {
        return -1;
    }
    uint32_t* out = result.data();
    switch (effect) {
    case PixelEffect::Saturation:
        ApplyAreaEffect(AreaEffect::Saturation, out, view, area, p);
        break;
    case PixelEffect::ColorBalance:
        ApplyAreaEffect(AreaEffect::ColorBalance, out, view, area, p);
        break;
    case PixelEffect::Sepia:
        ApplyAreaEffect(AreaEffect::Sepia, out, view, area, p);
        break;
    case PixelEffect::Brightness:
        ApplyAreaEffect(AreaEffect::Brightness, out, view, area, p);
        break;
    case PixelEffect::Negative:
        ApplyAreaEffect(AreaEffect::Negative, out, view, area, p);
        break;
    case PixelEffect::FlipVertical:
        ApplyAreaEffect(AreaEffect::FlipVertical, out, view, area, p);
        break;
    case PixelEffect::FlipHorizontal:
        ApplyAreaEffect(AreaEffect::FlipHorizontal, out, view, area, p);
        break;
    case PixelEffect::CopyLayer:
    case PixelEffect::CopyPixels:
        ApplyAreaEffect(AreaEffect::Copy, out, view, area, p);
        break;
    case PixelEffect::Blur: {
        // A radius of 0 still blurs with radius 1.
        const int32_t radius = std::max<int32_t>(static_cast<int32_t>(p), 1);
        if (FastForms(services)) {
            BlurAreaFast(out, view, area, radius, source.image.hasAlpha);
        } else {
            BlurArea(out, view, area, radius, source.image.hasAlpha);
        }
        break;
    }
    case PixelEffect::Mosaic:
        MosaicImage(out, view, static_cast<int32_t>(p));
        break;
    case PixelEffect::Shuffle:
        // Shuffle uses half of p and draws its randomness from std::rand.
        ShuffleImage(out, view, static_cast<int32_t>(p / 2), [] { return std::rand(); });
        break;
    default:
        break;
    }
    // Results go to output when given, otherwise they replace the target's picture.
    base::ObjectNode* owner = output != nullptr ? output : target;
    const bool hasAlpha = source.image.hasAlpha;
    if (effect == PixelEffect::CopyLayer && output != nullptr) {
        LayerRecord& destination = *LayerOf(output);
        // The old place is marked before the position moves with the look.
        MarkAreaDirty(output);
        // When both nodes share one record the look is already the same, and copying it onto
        // itself is skipped.
        if (&destination != &source) {
            CopyLook(source, destination);
        }
    }
    InstallPicture(owner, std::move(result), width, height, hasAlpha);
    return 0;
}

bool IsResampleMode(int mode)
{
    switch (mode) {
    case 10:
    case 21:
    case 31:
    case 41:
    case 42:
    case 43:
    case 44:
    case 51:
        return true;
    default:
        return false;
    }
}

int ResampleLayer(const EditServices& services, base::ObjectNode* target, base::ObjectNode* output, int mode,
    const ResampleGeometry& geometry)
{
    LayerRecord& source = *LayerOf(target);
    // The owner is marked before anything, even when the source has no pixels and nothing follows.
    base::ObjectNode* owner = output != nullptr ? output : target;
    LayerRecord& destination = *LayerOf(owner);
    MarkAreaDirty(owner);
    if (!source.image.pixels) {
        return 0;
    }
    // Hundredths are truncated, e.g. 12345 gives 123 pixels.
    const int32_t outW = geometry.outWidth100 / 100;
    const int32_t outH = geometry.outHeight100 / 100;

    // The output's own buffer serves when it has the new size, or when it is larger and its
    // KeepBuffer says so; never when it is the target's record, which is still being read.
    const bool separate = output != nullptr && &destination != &source && destination.image.pixels;
    // Reuse needs a separate record with pixels; a shared record is still being read as the
    // source.
    const bool sameSize = separate && destination.Width() == outW && destination.Height() == outH;
    // Example: an output of 200 x 200 with KeepBuffer 1 and a 150 x 100 result reuses its buffer,
    // which then is read with a 150-pixel row stride.
    const bool keptLarger = separate && !sameSize && destination.keepBuffer == 1 && destination.Width() > outW
        && destination.Height() > outH;
    PixelBuffer fresh;
    uint32_t* out = nullptr;
    if (sameSize || keptLarger) {
        out = destination.image.pixels.data();
    } else {
        out = NewBuffer(services, fresh, outW, outH);
        if (out == nullptr) {
            return -1;
        }
        // Whatever a filter leaves unwritten (a reduction asked to enlarge) reads as 0.
        std::memset(out, 0, PixelCount(outW, outH) * sizeof(uint32_t));
    }

    const PixelView view = ViewOf(source);
    // Whole-pixel source rectangle; only the bilinear mode 21 gets the hundredths themselves for
    // subpixel placement.
    const SourceRect whole { geometry.left100 / 100, geometry.top100 / 100, geometry.right100 / 100,
        geometry.bottom100 / 100 };
    switch (mode) {
    case 10:
        ScaleNearestRows(services.graphics, out, view.pixels, whole.left, whole.top, whole.right,
            whole.bottom, view.width, view.height, outW, outH);
        break;
    case 21:
        ScaleBilinear(services.graphics, out, view.pixels, geometry.left100, geometry.top100,
            geometry.right100, geometry.bottom100, view.width, view.height, geometry.outWidth100,
            geometry.outHeight100);
        break;
    case 31:
        if (FastForms(services)) {
            ResampleBicubicFast(out, outW, outH, view, whole);
        } else {
            ResampleBicubic(out, outW, outH, view, whole);
        }
        break;
    case 41:
    case 42:
    case 43:
        ResampleSupersampled(mode, FastForms(services), out, outW, outH, view, whole);
        break;
    case 44:
        // The box reduction reads the whole source picture rather than the geometry's rectangle.
        ReduceBox(services.graphics, out, view.pixels, view.width, view.height, outW, outH);
        break;
    case 51:
        if (FastForms(services)) {
            ResampleLanczosFast(out, outW, outH, view, whole);
        } else {
            ResampleLanczos(out, outW, outH, view, whole);
        }
        break;
    default:
        break;
    }

    // The size did not change, so one mark covers the new pixels.
    if (sameSize) {
        MarkAreaDirty(owner);
        return 0;
    }
    if (keptLarger) {
        // Only the recorded size shrinks; the larger buffer stays allocated for later reuse.
        destination.image.width = outW;
        destination.image.height = outH;
        ClearSpare(destination.image);
        MarkAreaDirty(owner);
        return 0;
    }
    // The new picture takes the source's alpha flag.
    InstallPicture(owner, std::move(fresh), outW, outH, source.image.hasAlpha);
    return 0;
}

int RotateLayer(const EditServices& services, base::ObjectNode* target, base::ObjectNode* output, int variant,
    int64_t angle)
{
    LayerRecord& source = *LayerOf(target);
    base::ObjectNode* owner = output != nullptr ? output : target;
    LayerRecord& destination = *LayerOf(owner);
    if (!source.image.pixels) {
        return 0;
    }
    const int32_t w = source.Width();
    const int32_t h = source.Height();
    // Only multiples of 180 keep the alpha flag, e.g. 180, 360 or -180; 90 or 45 force it on
    // because corners can be left uncovered.
    const bool hasAlpha = angle % 180 != 0 ? true : source.image.hasAlpha;
    // Reuses an output of the same size held by a separate record; its area is unchanged, so one
    // mark after drawing suffices.
    if (output != nullptr && &destination != &source && destination.image.pixels && destination.Width() == w
        && destination.Height() == h) {
        RotateImage(destination.image.pixels.data(), ViewOf(source), variant, angle);
        destination.image.hasAlpha = hasAlpha;
        MarkAreaDirty(owner);
        return 0;
    }
    PixelBuffer fresh;
    if (NewBuffer(services, fresh, w, h) == nullptr) {
        return -1;
    }
    // Pixels that variant 2 does not write read as 0 in a new picture.
    std::memset(fresh.data(), 0, PixelCount(w, h) * sizeof(uint32_t));
    RotateImage(fresh.data(), ViewOf(source), variant, angle);
    InstallPicture(owner, std::move(fresh), w, h, hasAlpha);
    return 0;
}

int PasteLayer(const EditServices& services, PasteKind kind, base::ObjectNode* source,
    base::ObjectNode* destination, base::ObjectNode* second, int64_t x, int64_t y, uint32_t level)
{
    // Overlap example: a 100 x 80 source at (-30, 10) on a 200 x 50 destination gives columns 0
    // ... 69 and rows 10 ... 49, with source column 30 at destination column 0.
    LayerRecord& from = *LayerOf(source);
    LayerRecord& to = *LayerOf(destination);
    if (!from.image.pixels || !to.image.pixels) {
        return 0;
    }
    // The overlap in destination coordinates; a crossfade reads its second picture at the
    // source's coordinates, so only where both the source and the second picture have pixels.
    int64_t sourceW = from.Width();
    int64_t sourceH = from.Height();
    const LayerRecord* blend = nullptr;
    if (kind == PasteKind::Crossfade) {
        blend = LayerOf(second);
        if (blend == nullptr || !blend->image.pixels) {
            return 0;
        }
        sourceW = std::min<int64_t>(sourceW, blend->Width());
        sourceH = std::min<int64_t>(sourceH, blend->Height());
    }
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + sourceW, to.Width());
    const int64_t bottom = std::min<int64_t>(y + sourceH, to.Height());
    if (left >= right || top >= bottom) {
        return 0;
    }
    // Any overlapping paste marks the destination as having alpha, whatever the kind.
    to.image.hasAlpha = true;
    const auto columns = static_cast<size_t>(right - left);

    // A layer pasted onto itself (or crossfaded with itself) reads a copy, so no row is read
    // after it was written.
    PixelBuffer copy;
    const uint32_t* fromPixels = from.image.pixels.data();
    const uint32_t* blendPixels = blend != nullptr ? blend->image.pixels.data() : nullptr;
    // The copy has the destination's size and stride, which match the aliased source or second
    // picture since they are the same record.
    if (&from == &to || blend == &to) {
        const size_t count = PixelCount(to.Width(), to.Height());
        if (!copy.Resize(count)) {
            // Reported as out of memory with one empty file name.
            base::ReportError(services.report, base::kNoMemoryForFile, 1, { std::string_view() });
            return -1;
        }
        std::memcpy(copy.data(), to.image.pixels.data(), count * sizeof(uint32_t));
        if (&from == &to) {
            fromPixels = copy.data();
        }
        if (blend == &to) {
            blendPixels = copy.data();
        }
    }

    const PrimitiveKernels& kernels = services.graphics.kernels;
    const bool fast = FastForms(services);
    for (int64_t row = top; row < bottom; ++row) {
        auto* d = to.image.Row(static_cast<int32_t>(row)) + left;
        const size_t sourceOffset = static_cast<size_t>(row - y) * static_cast<size_t>(from.Width())
            + static_cast<size_t>(left - x);
        const uint32_t* s = fromPixels + sourceOffset;
        auto* dBytes = reinterpret_cast<uint8_t*>(d);
        const auto* sBytes = reinterpret_cast<const uint8_t*>(s);
        const size_t bytes = columns * sizeof(uint32_t);
        switch (kind) {
        case PasteKind::Paste:
            // Paste scales by the source's opacity only; 0 leaves the row untouched and 256 or
            // more uses the plain source-over kernel.
            if (from.opacity == 0) {
                break;
            }
            if (from.opacity >= kFullOpacity) {
                kernels.SourceOver(dBytes, sBytes, bytes);
            } else {
                kernels.SourceOverScaled(dBytes, sBytes, from.opacity, bytes);
            }
            break;
        case PasteKind::PasteMerge:
            // PasteMerge also scales by the destination's opacity.
            if (from.opacity >= kFullOpacity) {
                kernels.SourceOverDestScaled(dBytes, sBytes, to.opacity, bytes);
            } else {
                kernels.SourceOverBothScaled(dBytes, sBytes, to.opacity, from.opacity, bytes);
            }
            break;
        case PasteKind::Crossfade: {
            // The second picture is indexed with its own width, at the same source position as the
            // source pixel.
            const uint32_t* b = blendPixels
                + static_cast<size_t>(row - y) * static_cast<size_t>(blend->Width())
                + static_cast<size_t>(left - x);
            // Weight is min(level, 255) + 1, so level 0 gives 1 and level 300 gives 256.
            const int weight = static_cast<int>(std::min<uint32_t>(level, 255) + 1);
            kernels.LerpRows(dBytes, sBytes, reinterpret_cast<const uint8_t*>(b), weight, bytes);
            break;
        }
        case PasteKind::PasteDifference:
            (fast ? PasteDifferenceRowFast : PasteDifferenceRow)(d, s, columns);
            break;
        case PasteKind::PasteCommon:
            (fast ? PasteCommonRowFast : PasteCommonRow)(d, s, columns);
            break;
        }
    }
    // One mark after all rows; the destination's size is unchanged.
    MarkAreaDirty(destination);
    return 0;
}

int TrimLayer(
    const EditServices& services, base::ObjectNode* target, base::ObjectNode* output, uint32_t edges)
{
    LayerRecord& source = *LayerOf(target);
    if (!source.image.pixels) {
        return 0;
    }
    const int32_t w = source.Width();
    const int32_t h = source.Height();
    int32_t minX = w;
    int32_t minY = h;
    int32_t maxX = -1;
    int32_t maxY = -1;
    // Rows are scanned top to bottom, so the last row with a visible pixel is the bottom edge and
    // maxY can be assigned directly.
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* row = source.image.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            if ((row[x] >> 24) != 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = y;
            }
        }
    }
    // Without a visible pixel there is no box to trim to: the picture stays as it is.
    if (maxY < 0) {
        return 0;
    }
    // Edge example: a 100 x 100 picture with visible pixels in x 10 ... 89 and y 20 ... 59 and
    // edges 10 (top and left) gives the box (10, 20)-(99, 99), 90 x 80.
    const int32_t top = (edges & 8) != 0 ? minY : 0;
    const int32_t bottom = (edges & 4) != 0 ? maxY : h - 1;
    const int32_t left = (edges & 2) != 0 ? minX : 0;
    const int32_t right = (edges & 1) != 0 ? maxX : w - 1;
    const PixelArea box { left, top, right, bottom };
    base::ObjectNode* owner = output != nullptr ? output : target;
    LayerRecord& destination = *LayerOf(owner);
    // Same-size output with its own record is overwritten in place; otherwise a fresh buffer is
    // installed.
    if (output != nullptr && &destination != &source && destination.image.pixels
        && destination.Width() == box.Width() && destination.Height() == box.Height()) {
        ApplyAreaEffect(AreaEffect::Copy, destination.image.pixels.data(), ViewOf(source), box, 0);
        destination.image.hasAlpha = source.image.hasAlpha;
        MarkAreaDirty(owner);
        return 0;
    }
    PixelBuffer fresh;
    if (NewBuffer(services, fresh, box.Width(), box.Height()) == nullptr) {
        return -1;
    }
    ApplyAreaEffect(AreaEffect::Copy, fresh.data(), ViewOf(source), box, 0);
    InstallPicture(owner, std::move(fresh), box.Width(), box.Height(), source.image.hasAlpha);
    return 0;
}

int ResizeCanvas(const EditServices& services, base::ObjectNode* target, base::ObjectNode* output,
    int64_t left, int64_t right, int64_t top, int64_t bottom)
{
    LayerRecord& source = *LayerOf(target);
    const int64_t w = source.Width();
    const int64_t h = source.Height();
    // Margins add to each side, e.g. width 100 with left -20 and right 10 gives 90.
    const int64_t newW = w + left + right;
    const int64_t newH = h + top + bottom;
    if (newW <= 0 || newH <= 0) {
        // The message is converted to cp932 once and kept for later calls.
        static const std::string message = platform::Utf8ToCp932("リサイズ後のサイズが不正です。");
        base::ShowSystemMessage(services.report.dialogs, "", message);
        return -1;
    }
    PixelBuffer fresh;
    // Sizes above INT32_MAX are clamped before narrowing, and NewBuffer decides whether such a
    // buffer can be had.
    const auto width = static_cast<int32_t>(std::min<int64_t>(newW, INT32_MAX));
    const auto height = static_cast<int32_t>(std::min<int64_t>(newH, INT32_MAX));
    if (NewBuffer(services, fresh, width, height) == nullptr) {
        return -1;
    }
    // Every pixel starts transparent grey, so grown margins and an empty source both read as that.
    std::fill_n(fresh.data(), PixelCount(width, height), kTransparentGrey);
    if (source.image.pixels) {
        // The old picture's top-left lands at (left, top); negative margins cut it.
        const int64_t firstRow = std::max<int64_t>(0, -top);
        const int64_t endRow = std::min<int64_t>(h, newH - top);
        const int64_t firstColumn = std::max<int64_t>(0, -left);
        const int64_t endColumn = std::min<int64_t>(w, newW - left);
        // The column test stops the loop when no column of the old picture survives the cut.
        for (int64_t y = firstRow; y < endRow && firstColumn < endColumn; ++y) {
            std::memcpy(fresh.data() + static_cast<size_t>(y + top) * static_cast<size_t>(width)
                    + static_cast<size_t>(firstColumn + left),
                source.image.Row(static_cast<int32_t>(y)) + firstColumn,
                static_cast<size_t>(endColumn - firstColumn) * sizeof(uint32_t));
        }
    }
    // Only pure cropping can keep the old alpha flag; any growth adds transparent pixels.
    const bool onlyCut = left <= 0 && right <= 0 && top <= 0 && bottom <= 0;
    const bool hasAlpha = onlyCut ? source.image.hasAlpha : true;
    InstallPicture(output != nullptr ? output : target, std::move(fresh), width, height, hasAlpha);
    return 0;
}

int SwapLayers(base::ObjectNode* a, base::ObjectNode* b, bool keepLook)
{
    LayerRecord* first = LayerOf(a);
    LayerRecord* second = LayerOf(b);
    // The walk includes the node itself and every ancestor up to the root.
    auto within = [](const base::ObjectNode* node, const base::ObjectNode* group) {
        for (const base::ObjectNode* p = node; p != nullptr; p = p->parent) {
            if (p == group) {
                return true;
            }
        }
        return false;
    };
    // A group never trades places with a layer inside it: the tree would loop.
    if (a == b || first == nullptr || second == nullptr || a->parent == nullptr || b->parent == nullptr
        || first->windowRoot || second->windowRoot || within(a, b) || within(b, a)) {
        return 0;
    }
    // The old places are marked before the nodes move, so both are composed again.
    MarkAreaDirty(a);
    MarkAreaDirty(b);
    base::ObjectNode* parentA = a->parent;
    base::ObjectNode* parentB = b->parent;
    // Keys are read before unlinking so each node can take the other's slot.
    const int64_t keyA = a->orderKey;
    const int64_t keyB = b->orderKey;
    base::UnlinkChild(a);
    base::UnlinkChild(b);
    // Names move with the slots, so a path lookup now reaches the other node.
    std::swap(a->name, b->name);
    // A hash carries the group bit of its own node.
    const uint32_t hashA = (b->hash & ~base::kGroupHashBit) | (a->group ? base::kGroupHashBit : 0);
    const uint32_t hashB = (a->hash & ~base::kGroupHashBit) | (b->group ? base::kGroupHashBit : 0);
    a->hash = hashA;
    b->hash = hashB;
    // Each node goes under the other's old parent at the other's old key.
    base::InsertChild(parentB, a, keyB);
    base::InsertChild(parentA, b, keyA);

    // Swapping the positions back leaves each path with its old position; with one shared record
    // there is nothing to exchange.
    if (first != second) {
        std::swap(first->x, second->x);
        std::swap(first->y, second->y);
        if (keepLook) {
            std::swap(first->visible, second->visible);
            std::swap(first->opacity, second->opacity);
            std::swap(first->maskProgress, second->maskProgress);
            std::swap(first->maskSoftness, second->maskSoftness);
            std::swap(first->blendMode, second->blendMode);
        }
    }
    // The new places are marked as well.
    MarkAreaDirty(a);
    MarkAreaDirty(b);
    return 0;
}

} // namespace kesto::graphics
