/*
 * Builds the reference kernel tables. ReferenceForms exposes each scalar reference kernel under
 * the name of its PrimitiveKernels field, and gives per-mode templates for the opaque, alpha,
 * masked and masked-alpha blend rows. ReferenceKernelTables hands this struct to MakeKernelTables
 * as a type argument, and MakeKernelTables assembles the tables from it.
 */
#include "graphics/reference_kernels.hpp"

#include "graphics/kernel_registration.hpp"

namespace kesto::graphics {
namespace {

struct ReferenceForms {
    // The 24 primitives, in table order, as constexpr function pointers.
    static constexpr auto ZeroBytes = &reference::ZeroBytes;
    static constexpr auto FillBytes = &reference::FillBytes;
    static constexpr auto FillPixels = &reference::FillPixels;
    static constexpr auto CopyBytes = &reference::CopyBytes;
    static constexpr auto BlendConstant = &reference::BlendConstant;
    static constexpr auto BlendSourceAlpha = &reference::BlendSourceAlpha;
    static constexpr auto BlendSourceAlphaScaled = &reference::BlendSourceAlphaScaled;
    static constexpr auto BlendMasked = &reference::BlendMasked;
    static constexpr auto LerpRows = &reference::LerpRows;
    static constexpr auto AddSaturate = &reference::AddSaturate;
    static constexpr auto AddScaled = &reference::AddScaled;
    static constexpr auto SubtractSaturate = &reference::SubtractSaturate;
    static constexpr auto MultiplyRows = &reference::MultiplyRows;
    static constexpr auto ScreenRows = &reference::ScreenRows;
    static constexpr auto ScreenScaled = &reference::ScreenScaled;
    static constexpr auto LightenRows = &reference::LightenRows;
    static constexpr auto DarkenRows = &reference::DarkenRows;
    static constexpr auto LinearBurnRows = &reference::LinearBurnRows;
    static constexpr auto LinearLightRows = &reference::LinearLightRows;
    static constexpr auto Reduce2x2 = &reference::Reduce2x2;
    static constexpr auto SourceOver = &reference::SourceOver;
    static constexpr auto SourceOverScaled = &reference::SourceOverScaled;
    static constexpr auto SourceOverDestScaled = &reference::SourceOverDestScaled;
    static constexpr auto SourceOverBothScaled = &reference::SourceOverBothScaled;

    // Opaque category at full opacity. This form takes no opacity argument.
    template <int Mode> static void BlendOpaqueFull(uint8_t* dst, const uint8_t* src, size_t n)
    {
        reference::BlendOpaqueFull<Mode>(dst, src, n);
    }
    // Opaque category with the layer opacity a.
    template <int Mode> static void BlendOpaqueScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
    {
        reference::BlendOpaqueScaled<Mode>(dst, src, a, n);
    }
    // Source-alpha category at full opacity.
    template <int Mode> static void BlendAlphaFull(uint8_t* dst, const uint8_t* src, size_t n)
    {
        reference::BlendAlphaFull<Mode>(dst, src, n);
    }
    // Source-alpha category with the layer opacity a.
    template <int Mode> static void BlendAlphaScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
    {
        reference::BlendAlphaScaled<Mode>(dst, src, a, n);
    }
    // Masked category, where the opacity is already folded into the mask weights.
    template <int Mode>
    static void BlendMaskedRow(
        uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n)
    {
        reference::BlendMaskedRow<Mode>(dst, src, mask, weights, n);
    }
    // Masked category that also uses the source alpha.
    template <int Mode>
    static void BlendMaskedAlphaRow(
        uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n)
    {
        reference::BlendMaskedAlphaRow<Mode>(dst, src, mask, weights, n);
    }
};

} // namespace

// Each call builds a fresh copy of the tables.
KernelTables ReferenceKernelTables()
{
    return MakeKernelTables<ReferenceForms>();
}

} // namespace kesto::graphics
