// Fills a primitive table and a blend-mode matrix from one set of kernel forms. `Forms` is a
// struct of static functions named after the kernels, plus the templates BlendOpaqueFull,
// BlendOpaqueScaled, BlendAlphaFull, BlendAlphaScaled, BlendMaskedRow and BlendMaskedAlphaRow
// over the mode. Each set instantiates this with a Forms type local to its translation unit.
#pragma once

#include <utility>

#include "graphics/pixel_kernels.hpp"

namespace kesto::graphics {

template <class Forms> struct BlendMatrixEntries {
    // The normal mode is drawn by primitive kernels; the other modes that have a primitive of
    // their own (add, subtract, multiply, screen, lighten, darken, linear burn, linear light)
    // compute exactly what the mode's template does, so the template serves them.
    template <int Mode> static void OpaqueFull(uint8_t* dst, const uint8_t* src, int, size_t n)
    {
        if constexpr (Mode == kBlendNormal) {
            Forms::CopyBytes(dst, src, n);
        } else {
            Forms::template BlendOpaqueFull<Mode>(dst, src, n);
        }
    }

    template <int Mode> static void OpaqueScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
    {
        if constexpr (Mode == kBlendNormal) {
            Forms::BlendConstant(dst, src, a, n);
        } else {
            Forms::template BlendOpaqueScaled<Mode>(dst, src, a, n);
        }
    }

    template <int Mode> static void AlphaFull(uint8_t* dst, const uint8_t* src, int, size_t n)
    {
        if constexpr (Mode == kBlendNormal) {
            Forms::BlendSourceAlpha(dst, src, n);
        } else {
            Forms::template BlendAlphaFull<Mode>(dst, src, n);
        }
    }

    template <int Mode> static void AlphaScaled(uint8_t* dst, const uint8_t* src, int a, size_t n)
    {
        if constexpr (Mode == kBlendNormal) {
            Forms::BlendSourceAlphaScaled(dst, src, a, n);
        } else {
            Forms::template BlendAlphaScaled<Mode>(dst, src, a, n);
        }
    }

    template <int Mode>
    static void Masked(
        uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n)
    {
        if constexpr (Mode == kBlendNormal) {
            Forms::BlendMasked(dst, src, mask, weights, n);
        } else {
            Forms::template BlendMaskedRow<Mode>(dst, src, mask, weights, n);
        }
    }

    template <int Mode>
    static void MaskedAlpha(
        uint8_t* dst, const uint8_t* src, const uint8_t* mask, const MaskWeights& weights, size_t n)
    {
        Forms::template BlendMaskedAlphaRow<Mode>(dst, src, mask, weights, n);
    }

    template <size_t... Modes> static void Fill(BlendKernelMatrix& matrix, std::index_sequence<Modes...>)
    {
        ((matrix.rows[kCategoryOpaque][Modes] = { &OpaqueScaled<Modes>, &OpaqueFull<Modes> }), ...);
        ((matrix.rows[kCategorySourceAlpha][Modes] = { &AlphaScaled<Modes>, &AlphaFull<Modes> }), ...);
        ((matrix.masked[kCategoryMasked - 2][Modes] = { &Masked<Modes>, &Masked<Modes> }), ...);
        ((matrix.masked[kCategoryMaskedAlpha - 2][Modes] = { &MaskedAlpha<Modes>, &MaskedAlpha<Modes> }),
            ...);
    }
};

template <class Forms> KernelTables MakeKernelTables()
{
    KernelTables tables;
    PrimitiveKernels& p = tables.primitives;
    p.ZeroBytes = Forms::ZeroBytes;
    p.FillBytes = Forms::FillBytes;
    p.FillPixels = Forms::FillPixels;
    p.CopyBytes = Forms::CopyBytes;
    p.BlendConstant = Forms::BlendConstant;
    p.BlendSourceAlpha = Forms::BlendSourceAlpha;
    p.BlendSourceAlphaScaled = Forms::BlendSourceAlphaScaled;
    p.BlendMasked = Forms::BlendMasked;
    p.LerpRows = Forms::LerpRows;
    p.AddSaturate = Forms::AddSaturate;
    p.AddScaled = Forms::AddScaled;
    p.SubtractSaturate = Forms::SubtractSaturate;
    p.MultiplyRows = Forms::MultiplyRows;
    p.ScreenRows = Forms::ScreenRows;
    p.ScreenScaled = Forms::ScreenScaled;
    p.LightenRows = Forms::LightenRows;
    p.DarkenRows = Forms::DarkenRows;
    p.LinearBurnRows = Forms::LinearBurnRows;
    p.LinearLightRows = Forms::LinearLightRows;
    p.Reduce2x2 = Forms::Reduce2x2;
    p.SourceOver = Forms::SourceOver;
    p.SourceOverScaled = Forms::SourceOverScaled;
    p.SourceOverDestScaled = Forms::SourceOverDestScaled;
    p.SourceOverBothScaled = Forms::SourceOverBothScaled;
    BlendMatrixEntries<Forms>::Fill(tables.blend, std::make_index_sequence<kBlendModeCount>());
    return tables;
}

} // namespace kesto::graphics
