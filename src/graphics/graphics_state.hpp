// The engine-wide state of the graphics subsystem: what the processor offers, the kernel tables
// chosen from it at start-up, the mask weights that composition rebuilds per masked layer, and
// what rendering and presenting keep between frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/pixel_kernels.hpp"

namespace kesto::formats {
struct MachineSettings;
}

namespace kesto::graphics {

class WorkerPool;

struct ProcessorFeatures {
    uint8_t mmx = 0;
    uint8_t sse = 0;
    uint8_t sse2 = 0;
    uint8_t ssse3 = 0;
    uint8_t avx2 = 0;
    // Fused multiply-add: the AVX2 kernel set needs it beside AVX2 (every processor with AVX2
    // in practice has it).
    uint8_t fma = 0;
    // AVX-512 Foundation and Byte/Word instructions, and the byte permutes (VBMI): the widest
    // kernel set needs all three.
    uint8_t avx512bw = 0;
    uint8_t avx512vbmi = 0;
};

// The windows whose root layers are the groups "W0" ... "W3" of the graphics tree.
constexpr int kWindowCount = 4;

// What rendering and presenting keep between frames.
struct RendererState {
    // Start-up started the pixel workers for the frame loop's rendering (kept after shutdown,
    // so the state dump shows how the run was drawn).
    bool installed = false;
    // Scaling to the shown size uses the bilinear scaler when on, the nearest one when off.
    bool smoothScaling = true;
    // The window showed a picture, so hiding its root must paint it black once.
    std::array<bool, kWindowCount> drawn {};
    // Holds the last picture that was scaled to a window's shown size, of that size.
    std::vector<uint32_t> presentBuffer;
    int32_t presentWidth = 0;
    int32_t presentHeight = 0;
    // Frames whose windows were presented.
    uint64_t framesPresented = 0;
};

struct GraphicsState {
    GraphicsState();

    ProcessorFeatures features;
    KernelSet kernelSet = KernelSet::Reference;
    // Until SelectKernels runs, the reference forms serve.
    PrimitiveKernels kernels;
    BlendKernelMatrix blendKernels;
    // The JPEG colour conversion may use its vector loop.
    bool vectorJpeg = false;
    MaskWeights maskWeights {};
    // The pixel worker threads (workers.hpp); empty until start-up starts them.
    std::shared_ptr<WorkerPool> workers;
    RendererState renderer;
};

// Asks the processor for its features.
ProcessorFeatures ProbeProcessor();

// The set start-up installs: a fast set when the processor reports SSE and the SSE setting is
// on, or SSE2 and the SSE2 setting is on; the widest the processor has of AVX-512, AVX2 and SSE2.
KernelSet ChooseKernelSet(const ProcessorFeatures& features, bool sseAllowed, bool sse2Allowed);

// Probes the processor and fills the kernel tables; called once at start-up after the machine
// settings are read, before anything touches pixels. Also builds the blend tables. The
// environment variable KESTO_NO_SIMD=1 keeps the reference forms, as checked builds always do;
// KESTO_NO_AVX512=1 keeps the processor's AVX-512 forms out (AVX2 serves instead).
void SelectKernels(GraphicsState& state, const formats::MachineSettings& settings);

// The sets this processor can run, the reference first (for tests and benchmarks).
int AvailableKernelSets(const ProcessorFeatures& features, KernelSet* sets);

} // namespace kesto::graphics
