#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "graphics/pixel_kernels.hpp"

namespace kesto::graphics {
namespace {

// Soft light follows a curve through square roots: K - sqrt(256 - d) stays just under
// 16384, so below 128 the source moves the destination by about (s - 128) / 2, and above 128
// by a quarter of it; near black the curve is steeper.
int SoftLight(int s, int d)
{
    int x;
    if (s < 128) {
        x = d + ((SoftLightFactor(d, false) * (s - 128)) >> 15);
    } else if (d <= 32) {
        x = d + ((SoftLightFactor(d, true) * (s - 128)) >> 15);
    } else {
        x = d + ((SoftLightFactor(d, false) * (s - 128)) >> 16);
    }
    return std::clamp(x, 0, 255);
}

} // namespace

int SoftLightFactor(int d, bool steep)
{
    constexpr double kK = 16384.0;
    const double root = std::sqrt(static_cast<double>(256 - d));
    return static_cast<int>(steep ? kK - (768 - 8 * d) * root : kK - root);
}

int BlendFunction(int mode, int s, int d)
{
    switch (mode) {
    case kBlendNormal:
        return s;
    case kBlendAdd:
        return std::min(s + d, 255);
    case kBlendSubtract:
        // The layer minus the picture below it.
        return std::max(s - d, 0);
    case kBlendMultiply:
        return s * d / 255;
    case kBlendDivide:
        if (d == 0) {
            return s > 0 ? 255 : 0;
        }
        return std::min(255 * s / d, 255);
    case kBlendScreen:
        return s + d - s * d / 255;
    case kBlendLighten:
        return std::max(s, d);
    case kBlendDarken:
        return std::min(s, d);
    case kBlendDifference:
        return std::abs(s - d);
    case kBlendExclusion:
        return s + d - 2 * (s * d / 255);
    case kBlendOverlay:
        if (d < 128) {
            return 2 * s * d / 255;
        }
        if (d == 128) {
            return s;
        }
        return 2 * d - 257 + 2 * s * (256 - d) / 255;
    case kBlendColorDodge:
        return std::min(256 * d / (256 - s), 255);
    case kBlendColorBurn:
        return std::max(255 - 256 * (255 - d) / (s + 1), 0);
    case kBlendLinearBurn:
        return std::clamp(s + d - 255, 0, 255);
    case kBlendHardLight:
        if (s < 128) {
            return 2 * s * d / 255;
        }
        if (s == 128) {
            return d;
        }
        return 2 * s - 257 + 2 * d * (256 - s) / 255;
    case kBlendSoftLight:
        return SoftLight(s, d);
    case kBlendVividLight:
        if (s == 0) {
            return 0;
        }
        if (s < 128) {
            // C++ division truncates toward zero, as this branch wants.
            return std::max((510 * s - 65025 + 255 * d) / (2 * s), 0);
        }
        if (s == 255) {
            return 255;
        }
        return std::min(255 * d / (510 - 2 * s), 255);
    case kBlendLinearLight:
        return std::clamp(2 * s + d - 256, 0, 255);
    case kBlendPinLight:
        return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    default:
        return d;
    }
}

const BlendTables& SharedBlendTables()
{
    // Built once, on the first call (start-up makes that call before any worker exists).
    static const std::unique_ptr<BlendTables> tables = [] {
        auto built = std::make_unique<BlendTables>();
        built->reciprocal[0].fill(0);
        for (int c = 1; c < 256; ++c) {
            for (int x = 0; x < 256; ++x) {
                built->reciprocal[c][x] = static_cast<uint16_t>(256 * x / c);
            }
        }
        for (int mode = 0; mode < kBlendModeCount; ++mode) {
            for (int s = 0; s < 256; ++s) {
                for (int d = 0; d < 256; ++d) {
                    built->mode[mode][s][d] = static_cast<uint8_t>(BlendFunction(mode, s, d));
                }
            }
        }
        return built;
    }();
    return *tables;
}

} // namespace kesto::graphics
