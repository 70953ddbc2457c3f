#include "graphics/graphics_state.hpp"

#include <cstdlib>
#include <cstring>

#include "formats/settings.hpp"
#include "graphics/simd_kernel_sets.hpp"

namespace kesto::graphics {

GraphicsState::GraphicsState()
{
    const KernelTables tables = ReferenceKernelTables();
    kernels = tables.primitives;
    blendKernels = tables.blend;
}

ProcessorFeatures ProbeProcessor()
{
    ProcessorFeatures features;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    features.mmx = __builtin_cpu_supports("mmx") ? 1 : 0;
    features.sse = __builtin_cpu_supports("sse") ? 1 : 0;
    features.sse2 = __builtin_cpu_supports("sse2") ? 1 : 0;
    features.ssse3 = __builtin_cpu_supports("ssse3") ? 1 : 0;
    features.avx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
    features.fma = __builtin_cpu_supports("fma") ? 1 : 0;
    features.avx512bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? 1 : 0;
    features.avx512vbmi = __builtin_cpu_supports("avx512vbmi") ? 1 : 0;
#endif
    return features;
}

namespace {

// The AVX2 set divides with fused multiply-adds besides AVX2 itself.
bool Avx2SetUsable(const ProcessorFeatures& features)
{
    return features.avx2 && features.fma;
}

} // namespace

KernelSet ChooseKernelSet(const ProcessorFeatures& features, bool sseAllowed, bool sse2Allowed)
{
    // Either setting admits the fast forms, as long as the processor has what it names; the
    // fast forms themselves need SSE2, which every 64-bit x86 processor has.
    const bool fast = (features.sse && sseAllowed) || (features.sse2 && sse2Allowed);
    if (!fast || !features.sse2) {
        return KernelSet::Reference;
    }
    if (features.avx512bw && features.avx512vbmi && features.avx2) {
        return KernelSet::Avx512;
    }
    return Avx2SetUsable(features) ? KernelSet::Avx2 : KernelSet::Sse2;
}

KernelTables KernelTablesFor(KernelSet set)
{
#if defined(__x86_64__) || defined(__i386__)
    switch (set) {
    case KernelSet::Sse2:
        return Sse2KernelTables();
    case KernelSet::Avx2:
        return Avx2KernelTables();
    case KernelSet::Avx512:
        return Avx512KernelTables();
    case KernelSet::Reference:
        break;
    }
#endif
    return ReferenceKernelTables();
}

int AvailableKernelSets(const ProcessorFeatures& features, KernelSet* sets)
{
    int count = 0;
    sets[count++] = KernelSet::Reference;
#if defined(__x86_64__) || defined(__i386__)
    if (features.sse2) {
        sets[count++] = KernelSet::Sse2;
    }
    if (Avx2SetUsable(features)) {
        sets[count++] = KernelSet::Avx2;
    }
    if (features.avx2 && features.avx512bw && features.avx512vbmi) {
        sets[count++] = KernelSet::Avx512;
    }
#endif
    return count;
}

void SelectKernels(GraphicsState& state, const formats::MachineSettings& settings)
{
    state.features = ProbeProcessor();
    SharedBlendTables();
    // The widest set can be kept out on its own, to compare it with AVX2 on the same machine.
    ProcessorFeatures usable = state.features;
    const char* noAvx512 = std::getenv("KESTO_NO_AVX512");
    if (noAvx512 != nullptr && std::strcmp(noAvx512, "1") == 0) {
        usable.avx512bw = 0;
    }
#ifdef KESTO_CHECKED_BUILD
    // Checked builds run the engine on the reference forms; the kernel tests still compare
    // every fast form with them.
    const bool simdOff = true;
#else
    const char* noSimd = std::getenv("KESTO_NO_SIMD");
    const bool simdOff = noSimd != nullptr && std::strcmp(noSimd, "1") == 0;
#endif
    state.kernelSet
        = simdOff ? KernelSet::Reference : ChooseKernelSet(usable, settings.sseAllowed, settings.sse2Allowed);
    const KernelTables tables = KernelTablesFor(state.kernelSet);
    state.kernels = tables.primitives;
    state.blendKernels = tables.blend;
    // The vector colour conversion of JPEG rows shuffles bytes with SSSE3.
    state.vectorJpeg = !simdOff && state.features.sse && state.features.ssse3 && settings.sseAllowed;
}

} // namespace kesto::graphics
