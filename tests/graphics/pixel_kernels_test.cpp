/*
 * Checks that every fast kernel set the processor offers gives the same bytes as the reference
 * set, and pins the reference formulas themselves. Each kernel is wrapped as a KernelCall that
 * runs against any KernelTables on a Rows value. Compare runs one call with the reference tables
 * and with a fast set on copies of the same rows, and reports the first differing pixel. Rows come
 * either from seeded random data at random offsets and lengths, or from a pattern that gives every
 * channel every byte pair. Single-pixel cases, blend-mode edge values and the kernel-set choice
 * from processor features, settings and environment variables are checked without the fast sets.
 */
#include "graphics/pixel_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "formats/settings.hpp"
#include "graphics/graphics_state.hpp"

namespace kesto::graphics {
namespace {
using namespace base;
using namespace formats;

// Names a set for failure messages; "?" appears only for a value outside the four enumerators.
const char* SetName(KernelSet set)
{
    switch (set) {
    case KernelSet::Reference:
        return "reference";
    case KernelSet::Sse2:
        return "SSE2";
    case KernelSet::Avx2:
        return "AVX2";
    case KernelSet::Avx512:
        return "AVX-512";
    }
    return "?";
}

// The rows one kernel call works on. Every row lives inside a larger buffer, starting at a
// random offset (rows may start at any address) and followed by guard bytes that no kernel
// may touch.
struct Rows {
    // Bytes past each row's end. A fast kernel that writes there differently from the reference
    // shows up, since Compare compares whole vectors.
    static constexpr size_t kGuard = 40;
    // Row length in bytes, four per pixel.
    size_t bytes = 0;
    // Start of the rows in dst, src and extra alike; 0 to 31 in the random tests.
    size_t offset = 0;
    std::vector<uint8_t> dst, src, extra;
    // Parameters handed to scaled kernels; b is read only by SourceOverBothScaled.
    int a = 0;
    int b = 0;
    size_t stride = 0; // Reduce2x2: pixels between its two source rows
    // Table for masked kernels. It points into a vector the caller keeps for the whole run, and
    // copies of Rows share it.
    const MaskWeights* weights = nullptr;

    uint8_t* Dst() { return dst.data() + offset; }
    const uint8_t* Src() const { return src.data() + offset; }
    const uint8_t* Extra() const { return extra.data() + offset; }
};

// One call of a kernel through a table, with the rows and parameters it reads.
struct KernelCall {
    std::string name;
    // Takes the tables as an argument, so one call runs unchanged against the reference set and
    // each fast set.
    std::function<void(const KernelTables&, Rows&)> run;
};

// Builds one call per primitive kernel. row and scaled wrap pointer-to-member entries with the two
// common signatures; kernels with other arguments are written out.
std::vector<KernelCall> PrimitiveCalls()
{
    using P = PrimitiveKernels;
    std::vector<KernelCall> calls;
    // The helpers capture calls by reference only while this function runs; the lambdas they store
    // capture just the member pointer.
    const auto row = [&](const char* name, RowKernel P::*entry) {
        calls.push_back({ name,
            [entry](const KernelTables& t, Rows& r) { (t.primitives.*entry)(r.Dst(), r.Src(), r.bytes); } });
    };
    const auto scaled = [&](const char* name, ScaledRowKernel P::*entry) {
        calls.push_back({ name, [entry](const KernelTables& t, Rows& r) {
                             (t.primitives.*entry)(r.Dst(), r.Src(), r.a, r.bytes);
                         } });
    };
    calls.push_back(
        { "ZeroBytes", [](const KernelTables& t, Rows& r) { t.primitives.ZeroBytes(r.Dst(), r.bytes); } });
    calls.push_back({ "FillBytes", [](const KernelTables& t, Rows& r) {
                         // The fill value takes a into its low bits, so it changes from trial to
                         // trial.
                         t.primitives.FillBytes(r.Dst(), r.bytes, 0x12345600u | static_cast<uint32_t>(r.a));
                     } });
    calls.push_back({ "FillPixels", [](const KernelTables& t, Rows& r) {
                         t.primitives.FillPixels(r.Dst(), r.bytes, 0x80C0E0F0u ^ static_cast<uint32_t>(r.a));
                     } });
    calls.push_back({ "CopyBytes",
        [](const KernelTables& t, Rows& r) { t.primitives.CopyBytes(r.Dst(), r.Src(), r.bytes); } });
    scaled("BlendConstant", &P::BlendConstant);
    row("BlendSourceAlpha", &P::BlendSourceAlpha);
    scaled("BlendSourceAlphaScaled", &P::BlendSourceAlphaScaled);
    calls.push_back({ "BlendMasked", [](const KernelTables& t, Rows& r) {
                         t.primitives.BlendMasked(r.Dst(), r.Src(), r.Extra(), *r.weights, r.bytes);
                     } });
    calls.push_back({ "LerpRows", [](const KernelTables& t, Rows& r) {
                         t.primitives.LerpRows(r.Dst(), r.Src(), r.Extra(), r.a, r.bytes);
                     } });
    row("AddSaturate", &P::AddSaturate);
    scaled("AddScaled", &P::AddScaled);
    row("SubtractSaturate", &P::SubtractSaturate);
    row("MultiplyRows", &P::MultiplyRows);
    row("ScreenRows", &P::ScreenRows);
    scaled("ScreenScaled", &P::ScreenScaled);
    row("LightenRows", &P::LightenRows);
    row("DarkenRows", &P::DarkenRows);
    row("LinearBurnRows", &P::LinearBurnRows);
    row("LinearLightRows", &P::LinearLightRows);
    calls.push_back({ "Reduce2x2", [](const KernelTables& t, Rows& r) {
                         // bytes / 4 output pixels from two source rows of twice that many.
                         t.primitives.Reduce2x2(r.Dst(), r.Src(), r.stride, r.bytes / 4);
                     } });
    row("SourceOver", &P::SourceOver);
    scaled("SourceOverScaled", &P::SourceOverScaled);
    scaled("SourceOverDestScaled", &P::SourceOverDestScaled);
    calls.push_back({ "SourceOverBothScaled", [](const KernelTables& t, Rows& r) {
                         t.primitives.SourceOverBothScaled(r.Dst(), r.Src(), r.a, r.b, r.bytes);
                     } });
    return calls;
}

// Covers every entry of the blend matrix: four categories x kBlendModeCount modes x two variants.
// Categories 0 and 1 index blend.rows with opacity a; 2 and 3 index blend.masked with the extra
// row and the weights. Names carry the three indices for failure messages.
std::vector<KernelCall> MatrixCalls()
{
    std::vector<KernelCall> calls;
    for (int category = 0; category < 4; ++category) {
        for (int mode = 0; mode < kBlendModeCount; ++mode) {
            for (int variant = 0; variant < 2; ++variant) {
                char name[64];
                std::snprintf(name, sizeof name, "matrix[%d][%d][%d]", category, mode, variant);
                if (category < 2) {
                    // Captures the loop indices by value, since each lambda outlives its
                    // iteration.
                    calls.push_back({ name, [=](const KernelTables& t, Rows& r) {
                                         t.blend.rows[category][mode][variant](
                                             r.Dst(), r.Src(), r.a, r.bytes);
                                     } });
                } else {
                    calls.push_back({ name, [=](const KernelTables& t, Rows& r) {
                                         t.blend.masked[category - 2][mode][variant](
                                             r.Dst(), r.Src(), r.Extra(), *r.weights, r.bytes);
                                     } });
                }
            }
        }
    }
    return calls;
}

// Bytes that favour the ends of the range, where rounding and saturation differ.
uint8_t RandomByte(std::mt19937& random)
{
    // One pick in 16 each gives 0, 255, or a value from 127 to 129; the other 13 in 16 are
    // uniform.
    const uint32_t pick = random() % 16;
    if (pick == 0) {
        return 0;
    }
    if (pick == 1) {
        return 255;
    }
    if (pick == 2) {
        return static_cast<uint8_t>(127 + random() % 3);
    }
    return static_cast<uint8_t>(random());
}

int RandomOpacity(std::mt19937& random)
{
    static constexpr int kEdges[] = { 0, 1, 2, 127, 128, 129, 254, 255, 256 };
    // A third of the picks take a value at or beside 0, 128, 255 and 256; the rest are uniform
    // over 0 to 256.
    return random() % 3 == 0 ? kEdges[random() % std::size(kEdges)] : static_cast<int>(random() % 257);
}

// The weights composition builds for progress p, softness s and opacity a, and a wild table
// with weights above 256 and below 0, which the fast forms must hand to the reference.
MaskWeights BuildWeights(int progress, int softness, int opacity)
{
    MaskWeights weights {};
    for (int m = 0; m < 256; ++m) {
        int w;
        // Softness 256 is a hard step: weight 0 below 256 - progress, else 256. Progress 128 gives
        // 0 to masks under 128.
        if (softness == 256) {
            w = m < 256 - progress ? 0 : 256;
        } else {
            // A linear ramp in m, capped at 256, then scaled by opacity / 256. BuildWeights(180,
            // 0, 128) gives f = 180, w = 181 and weight 128 * 181 >> 8 = 90 for every m.
            const int f = progress + (softness >> 1) * progress - 128 * softness + ((m * softness) >> 1);
            w = f < 256 ? f + 1 : 256;
        }
        weights[m] = (opacity * w) >> 8;
    }
    return weights;
}

std::vector<MaskWeights> WeightTables(std::mt19937& random)
{
    // Four tables from the formula: 256 everywhere, a step between 0 and 200, a soft ramp, and 90
    // everywhere.
    std::vector<MaskWeights> tables = { BuildWeights(256, 256, 256), BuildWeights(128, 256, 200),
        BuildWeights(100, 40, 256), BuildWeights(180, 0, 128) };
    MaskWeights wild {};
    for (auto& w : wild) {
        // Weights from -300 to 399, outside the 0 to 256 the formula yields.
        w = static_cast<int32_t>(random() % 700) - 300;
    }
    tables.push_back(wild);
    return tables;
}

void FillRow(std::vector<uint8_t>& row, std::mt19937& random)
{
    for (auto& byte : row) {
        byte = RandomByte(random);
    }
}

// Sprite-like alpha: source alpha in runs of clear, opaque and random pixels, over an opaque
// destination or one of random alpha, so whole vectors take the forms' shortcuts for clear and
// opaque pixels.
void ShapeAlpha(std::vector<uint8_t>& dst, std::vector<uint8_t>& src, size_t offset, bool opaqueBelow,
    std::mt19937& random)
{
    // Alpha is every fourth byte from offset + 3; destination alphas become 255 only when
    // opaqueBelow is set.
    for (size_t at = offset + 3; opaqueBelow && at < dst.size(); at += 4) {
        dst[at] = 255;
    }
    int kind = 0;
    for (size_t at = offset + 3; at < src.size(); at += 4) {
        // About one pixel in 24 switches kind, so runs average 24 pixels: kind 0 is clear, 1
        // opaque and 2 random. The first run is clear.
        if (random() % 24 == 0) {
            kind = static_cast<int>(random() % 3);
        }
        src[at] = kind == 0 ? 0 : kind == 1 ? 255 : RandomByte(random);
    }
}

std::string Hex(const uint8_t* pixel)
{
    char text[16];
    // Prints byte 3 down to byte 0, the same order as the packed hex values of the single-pixel
    // cases.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", pixel[3], pixel[2], pixel[1], pixel[0]);
    return text;
}

// Runs a kernel of the reference set and of `fast` on copies of the same rows; returns the
// first differing pixel, or an empty text.
std::string Compare(
    const KernelCall& call, const KernelTables& reference, const KernelTables& fast, Rows& rows)
{
    // mine is a full copy with its own vectors. before keeps the destination as it was, so the
    // message can show it. rows ends up holding the reference result.
    Rows mine = rows;
    const std::vector<uint8_t> before = rows.dst;
    call.run(reference, rows);
    call.run(fast, mine);
    // The comparison spans the whole vector, offset bytes and guard included.
    if (rows.dst == mine.dst) {
        return {};
    }
    for (size_t i = 0; i < rows.dst.size(); ++i) {
        if (rows.dst[i] != mine.dst[i]) {
            // at is the pixel index counted from offset; a difference before offset is reported at
            // pixel 0.
            const size_t at = i < rows.offset ? 0 : (i - rows.offset) / 4;
            const size_t pixel = rows.offset + 4 * at;
            char text[256];
            std::snprintf(text, sizeof text,
                "%s, %zu bytes, a=%d b=%d: first difference at pixel %zu byte %zu: reference %s, fast %s "
                "(destination %s, source %s)",
                call.name.c_str(), rows.bytes, rows.a, rows.b, at, (i - rows.offset) % 4,
                Hex(&rows.dst[pixel]).c_str(), Hex(&mine.dst[pixel]).c_str(), Hex(&before[pixel]).c_str(),
                pixel + 4 <= rows.src.size() ? Hex(&rows.src[pixel]).c_str() : "-");
            return text;
        }
    }
    return {};
}

class FastKernels : public ::testing::Test {
protected:
    // Every set after the first that AvailableKernelSets lists is tested as a fast set; with none,
    // the whole fixture is skipped.
    void SetUp() override
    {
        KernelSet sets[kKernelSetCount];
        const int count = AvailableKernelSets(ProbeProcessor(), sets);
        for (int i = 1; i < count; ++i) {
            fast.push_back(sets[i]);
        }
        if (fast.empty()) {
            GTEST_SKIP() << "this processor has no fast kernel set";
        }
    }
    std::vector<KernelSet> fast;
    // Built once per test and compared against each fast set.
    const KernelTables reference = ReferenceKernelTables();
};

// Random rows of every length from 1 to 67 pixels and a few long ones (which reach the forms
// that take several vectors at a time), at random addresses, with a fixed seed.
void ExpectSameAsReference(const std::vector<KernelCall>& calls, const std::vector<KernelSet>& sets,
    const KernelTables& reference, uint32_t seed)
{
    // A fixed seed, so a failing length, offset and data set repeat on every run.
    std::mt19937 random(seed);
    const std::vector<MaskWeights> weights = WeightTables(random);
    std::vector<size_t> lengths;
    for (size_t pixels = 1; pixels <= 67; ++pixels) {
        lengths.push_back(pixels);
    }
    // 67 short lengths, then four long ones: 71 lengths with six trials each.
    lengths.insert(lengths.end(), { 130, 257, 300, 515 });
    for (const KernelSet set : sets) {
        const KernelTables tables = KernelTablesFor(set);
        for (const auto& call : calls) {
            std::string failure;
            // Stops at the first failure of a call, so each call reports at most one difference
            // per set.
            for (size_t at = 0; at < lengths.size() && failure.empty(); ++at) {
                const size_t pixels = lengths[at];
                for (int trial = 0; trial < 6 && failure.empty(); ++trial) {
                    Rows rows;
                    rows.bytes = 4 * pixels;
                    rows.offset = random() % 32;
                    // Two source rows, each twice the output width, plus 0 to 2 pixels of gap.
                    rows.stride = 2 * pixels + random() % 3;
                    // Reduce2x2 reads 2 x bytes from each of two rows `stride` pixels apart.
                    const size_t sourceBytes = rows.offset + 4 * rows.stride + 2 * rows.bytes + Rows::kGuard;
                    rows.dst.resize(rows.offset + rows.bytes + Rows::kGuard);
                    rows.src.resize(sourceBytes);
                    rows.extra.resize(rows.offset + rows.bytes + Rows::kGuard);
                    FillRow(rows.dst, random);
                    FillRow(rows.src, random);
                    FillRow(rows.extra, random);
                    // Odd trials use sprite-like alpha; trials 1 and 3 keep an opaque destination,
                    // and trial 5 a random one.
                    if (trial % 2 == 1) {
                        ShapeAlpha(rows.dst, rows.src, rows.offset, trial != 5, random);
                    }
                    rows.a = RandomOpacity(random);
                    rows.b = RandomOpacity(random);
                    // Trials cycle through the five tables: trial 4 gets the wild one, and trial 5
                    // the first again.
                    rows.weights = &weights[trial % weights.size()];
                    failure = Compare(call, reference, tables, rows);
                }
            }
            // An empty failure means every length and trial matched.
            EXPECT_EQ(failure, "") << SetName(set);
        }
    }
}

TEST_F(FastKernels, PrimitivesMatchTheReferenceOnRandomRows)
{
    ExpectSameAsReference(PrimitiveCalls(), fast, reference, 20240611);
}

TEST_F(FastKernels, BlendMatrixMatchesTheReferenceOnRandomRows)
{
    ExpectSameAsReference(MatrixCalls(), fast, reference, 7);
}

// Every source and destination byte pair, with the alpha bytes swept the same way, through
// every kernel and matrix entry at a few opacities.
TEST_F(FastKernels, EveryBytePairMatchesTheReference)
{
    std::vector<KernelCall> calls = PrimitiveCalls();
    const std::vector<KernelCall> matrix = MatrixCalls();
    calls.insert(calls.end(), matrix.begin(), matrix.end());
    Rows pattern;
    // 65536 pixels. In the colour channels dst is the low byte and src the high byte of the index,
    // so every source and destination pair appears once.
    pattern.bytes = 4 * 65536;
    pattern.dst.resize(pattern.bytes + Rows::kGuard);
    // Three row lengths of source, room for Reduce2x2's two rows.
    pattern.src.resize(3 * pattern.bytes + Rows::kGuard);
    pattern.extra.resize(pattern.bytes + Rows::kGuard);
    for (size_t i = 0; i < 65536; ++i) {
        for (size_t c = 0; c < 4; ++c) {
            // Each channel sees every pair; the alpha bytes are offset so colour and alpha vary apart.
            pattern.dst[4 * i + c] = static_cast<uint8_t>(c == 3 ? (i >> 8) * 7 : i & 255);
            pattern.src[4 * i + c] = static_cast<uint8_t>(c == 3 ? i * 13 : i >> 8);
            pattern.extra[4 * i + c] = static_cast<uint8_t>(i * 5 + c);
        }
    }
    // The second source row starts 65536 pixels in, right after the first.
    pattern.stride = 2 * 65536 / 2;
    std::mt19937 random(3);
    const std::vector<MaskWeights> weights = WeightTables(random);
    for (const KernelSet set : fast) {
        const KernelTables tables = KernelTablesFor(set);
        for (const auto& call : calls) {
            for (const int a : { 77, 128, 256 }) {
                Rows rows = pattern;
                rows.a = a;
                // b is the complement of a: a = 256 gives b = 0.
                rows.b = 256 - a;
                // 77, 128 and 256 modulo 5 pick tables 2, 3 and 1.
                rows.weights = &weights[static_cast<size_t>(a) % weights.size()];
                // Halved, Reduce2x2 makes 32768 pixels and reads 262144 bytes from each of its two
                // rows, which both fit in src.
                if (call.name == "Reduce2x2") {
                    rows.bytes /= 2;
                }
                const std::string failure = Compare(call, reference, tables, rows);
                EXPECT_EQ(failure, "") << SetName(set);
                // After the first failure of a call, the remaining opacities are skipped.
                if (!failure.empty()) {
                    break;
                }
            }
        }
    }
}

// One pixel through one kernel of the reference set.
struct PixelCase {
    const char* what;
    // Gets the tables and one destination, source and mask pixel of four bytes each.
    std::function<void(const KernelTables&, uint8_t*, const uint8_t*, const uint8_t*)> run;
    // Pixels are packed with byte 0 in the low bits, as RunPixel unpacks them.
    uint32_t destination;
    uint32_t source;
    uint32_t expected;
};

// Unpacks the three values low byte first, runs the case and packs the destination back the same
// way. No case here passes a mask, so masked cases see all-zero mask bytes.
uint32_t RunPixel(const PixelCase& c, const KernelTables& tables, uint32_t mask = 0)
{
    uint8_t d[4], s[4], m[4];
    for (int i = 0; i < 4; ++i) {
        d[i] = static_cast<uint8_t>(c.destination >> (8 * i));
        s[i] = static_cast<uint8_t>(c.source >> (8 * i));
        m[i] = static_cast<uint8_t>(mask >> (8 * i));
    }
    c.run(tables, d, s, m);
    // d[3] is widened before the shift by 24, so the top byte cannot overflow int.
    return static_cast<uint32_t>(d[0]) | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
}

TEST(ReferenceKernels, FormulasOnSinglePixels)
{
    const KernelTables t = ReferenceKernelTables();
    const auto constant = [](int a) {
        return [a](const KernelTables& k, uint8_t* d, const uint8_t* s, const uint8_t*) {
            k.primitives.BlendConstant(d, s, a, 4);
        };
    };
    const auto row = [](RowKernel PrimitiveKernels::*entry) {
        return [entry](const KernelTables& k, uint8_t* d, const uint8_t* s, const uint8_t*) {
            (k.primitives.*entry)(d, s, 4);
        };
    };
    const auto entry = [](int category, int mode, int variant, int a) {
        return [=](const KernelTables& k, uint8_t* d, const uint8_t* s, const uint8_t*) {
            k.blend.rows[category][mode][variant](d, s, a, 4);
        };
    };
    // Static, so the by-value lambdas below use it without capturing it; every mask value weighs
    // 256.
    static MaskWeights full {};
    full.fill(256);
    const auto masked = [](int category, int mode) {
        return [=](const KernelTables& k, uint8_t* d, const uint8_t* s, const uint8_t* m) {
            k.blend.masked[category - 2][mode][0](d, s, m, full, 4);
        };
    };
    // Opacity 128 on a destination byte of 3 over a source of 0: (0 - 3) * 128 / 256 = -1.5,
    // rounded down to -2, leaves 1.
    const PixelCase cases[] = {
        { "opacity 0 leaves the destination", constant(0), 0x11223344, 0xAABBCCDD, 0x11223344 },
        { "opacity 256 copies the source", constant(256), 0x11223344, 0xAABBCCDD, 0xAABBCCDD },
        { "opacity rounds down", constant(128), 0x00000003, 0x00000000, 0x00000001 },
        { "source alpha 255 copies colours, keeps alpha", row(&PrimitiveKernels::BlendSourceAlpha),
            0x40102030, 0xFFA0B0C0, 0x40A0B0C0 },
        // (s - d) / 256 rounded down: one lower where s < d, unchanged where s > d.
        { "source alpha 0 lowers by one where the source is darker", row(&PrimitiveKernels::BlendSourceAlpha),
            0x40102030, 0x00200010, 0x40101F2F },
        { "screen", row(&PrimitiveKernels::ScreenRows), 0x00FF8000, 0xFF808080, 0xFFFFC080 },
        { "multiply", row(&PrimitiveKernels::MultiplyRows), 0x00FF8040, 0xFF808080, 0x00804020 },
        { "subtract takes the layer minus the picture below", row(&PrimitiveKernels::SubtractSaturate),
            0x0000C80A, 0x00000AC8, 0x000000BE },
        { "linear light", row(&PrimitiveKernels::LinearLightRows), 0x00101010, 0x00FF8040, 0x00FF1000 },
        { "source over onto transparent takes the source", row(&PrimitiveKernels::SourceOver), 0x00123456,
            0x80A0B0C0, 0x80A0B0C0 },
        { "source over, half on half", row(&PrimitiveKernels::SourceOver), 0x80000000, 0x80FFFFFF,
            0xC0A9A9A9 },
        // At opacity 0 the normal mode still moves by 1 / 256; the template form does not move.
        { "normal with alpha and opacity uses a * sA / 256 + 1", entry(1, kBlendNormal, 0, 0), 0x00FFFFFF,
            0x00000000, 0x00FEFEFE },
        { "other modes with alpha and opacity use a * (sA + 1) / 256", entry(1, kBlendDarken, 0, 0),
            0x00FFFFFF, 0x00000000, 0x00FFFFFF },
        // Difference 2 against 3 at half opacity: trunc(-1 * 128 / 256) = 0, where rounding
        // down would give 2.
        { "difference with opacity rounds toward zero", entry(0, kBlendDifference, 0, 128), 0x03030303,
            0x01010101, 0x03030303 },
        { "masked, full weight, draws the mode", masked(2, kBlendMultiply), 0x00FF8040, 0x00808080,
            0x00804020 },
        // w' = 256 * 255 = 65280: 100 + (200 - 100) * 65280 / 65536 = 199.
        { "masked with alpha weighs the normal mode by sA", masked(3, kBlendNormal), 0x00646464, 0xFFC8C8C8,
            0x00C7C7C7 },
        { "masked with alpha weighs other modes by sA + 1", masked(3, kBlendLighten), 0x00646464, 0xFFC8C8C8,
            0x00C8C8C8 },
    };
    // Every case runs on the reference tables; a mismatch prints the result in the same hex form.
    for (const auto& c : cases) {
        char text[16];
        const uint32_t result = RunPixel(c, t);
        std::snprintf(text, sizeof text, "%08X", result);
        EXPECT_EQ(result, c.expected) << c.what << ": got " << text;
    }
}

// Each mask pixel's first byte is 0, 1, 2 and 3 in turn, and weights 1, 0 and -40 stand at entries
// 0 to 2. The first three pixels (12 bytes) must keep 10 in every masked entry; the fourth pixel,
// with weight 2, is not checked.
TEST(ReferenceKernels, MaskWeightsOfOneOrLessLeaveThePixel)
{
    const KernelTables t = ReferenceKernelTables();
    MaskWeights weights {};
    weights[0] = 1;
    weights[1] = 0;
    weights[2] = -40;
    weights[3] = 2;
    const uint8_t source[16]
        = { 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200 };
    const uint8_t mask[16] = { 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0 };
    for (int category = 2; category < 4; ++category) {
        for (int mode = 0; mode < kBlendModeCount; ++mode) {
            for (int variant = 0; variant < 2; ++variant) {
                uint8_t dst[16];
                std::fill(std::begin(dst), std::end(dst), uint8_t { 10 });
                t.blend.masked[category - 2][mode][variant](dst, source, mask, weights, 16);
                EXPECT_TRUE(std::all_of(dst, dst + 12, [](uint8_t b) { return b == 10; }))
                    << category << "/" << mode << "/" << variant;
            }
        }
    }
}

// Each point is checked through BlendFunction and through the precomputed table mode[mode][s][d],
// so both must agree there.
TEST(BlendTables, ModeFunctionsAtTheirEdges)
{
    struct Case {
        int mode, s, d, expected;
    };
    const Case cases[] = {
        { kBlendSubtract, 10, 200, 0 },
        { kBlendSubtract, 200, 10, 190 },
        { kBlendDivide, 1, 0, 255 },
        { kBlendDivide, 0, 0, 0 },
        { kBlendDivide, 100, 200, 127 },
        { kBlendColorDodge, 255, 0, 0 },
        { kBlendColorDodge, 255, 1, 255 },
        { kBlendColorDodge, 128, 64, 128 },
        { kBlendColorBurn, 0, 254, 0 },
        { kBlendColorBurn, 0, 255, 255 },
        { kBlendVividLight, 0, 255, 0 },
        { kBlendVividLight, 255, 0, 255 },
        { kBlendVividLight, 64, 200, 145 },
        { kBlendVividLight, 192, 100, 202 },
        { kBlendOverlay, 100, 64, 50 },
        { kBlendOverlay, 100, 128, 100 },
        { kBlendOverlay, 0, 255, 253 },
        { kBlendHardLight, 64, 100, 50 },
        { kBlendHardLight, 128, 77, 77 },
        { kBlendHardLight, 255, 0, 253 },
        { kBlendExclusion, 128, 128, 128 },
        { kBlendDifference, 3, 250, 247 },
        { kBlendLinearBurn, 100, 100, 0 },
        { kBlendLinearLight, 200, 10, 154 },
        { kBlendPinLight, 10, 200, 20 },
        { kBlendPinLight, 200, 10, 145 },
        // Soft light: below 128 v = trunc(16384 - sqrt(256 - d)) moves d by (v * (s - 128)) >> 15;
        // above, near black the curve is (768 - 8d) times steeper, elsewhere half as strong.
        { kBlendSoftLight, 0, 0, 0 },
        { kBlendSoftLight, 64, 200, 168 },
        { kBlendSoftLight, 255, 0, 15 },
        { kBlendSoftLight, 255, 32, 65 },
        { kBlendSoftLight, 255, 100, 131 },
        { kBlendSoftLight, 255, 255, 255 },
    };
    const BlendTables& tables = SharedBlendTables();
    for (const auto& c : cases) {
        EXPECT_EQ(BlendFunction(c.mode, c.s, c.d), c.expected)
            << "mode " << c.mode << " s " << c.s << " d " << c.d;
        EXPECT_EQ(tables.mode[c.mode][c.s][c.d], c.expected) << "table of mode " << c.mode;
    }
    // The four reciprocal entries fit reciprocal[a][b] = b * 256 / a rounded down, with 0 where a
    // is 0: 2 * 256 / 3 = 170 and 255 * 256 / 1 = 65280.
    EXPECT_EQ(tables.reciprocal[0][200], 0);
    EXPECT_EQ(tables.reciprocal[255][255], 256);
    EXPECT_EQ(tables.reciprocal[3][2], 170);
    EXPECT_EQ(tables.reciprocal[1][255], 65280);
}

TEST(KernelSelection, SettingsAndProcessorChooseTheSet)
{
    // Each feature set adds to the one before.
    ProcessorFeatures none;
    ProcessorFeatures sse2;
    sse2.mmx = sse2.sse = sse2.sse2 = 1;
    ProcessorFeatures avx2WithoutFma = sse2;
    avx2WithoutFma.avx2 = 1;
    ProcessorFeatures avx2 = avx2WithoutFma;
    avx2.fma = 1;
    ProcessorFeatures avx512 = avx2;
    avx512.avx512bw = 1;
    // Copied before avx512vbmi is set, so it has AVX-512BW without VBMI, and the table below
    // expects AVX2 for it.
    ProcessorFeatures avx512WithoutPermutes = avx512;
    avx512.avx512vbmi = 1;
    struct Case {
        ProcessorFeatures features;
        bool sse, sse2;
        KernelSet expected;
    };
    // In these cases either the sse or the sse2 flag is enough for a vector set; with both false
    // the choice falls to Reference, even on AVX2 and AVX-512 processors.
    const Case cases[] = {
        { none, true, true, KernelSet::Reference },
        { sse2, true, true, KernelSet::Sse2 },
        { avx2, true, true, KernelSet::Avx2 },
        { avx2, false, true, KernelSet::Avx2 },
        { avx2, true, false, KernelSet::Avx2 },
        { avx2, false, false, KernelSet::Reference },
        // The AVX2 set divides with fused multiply-adds.
        { avx2WithoutFma, true, true, KernelSet::Sse2 },
        { avx512, true, true, KernelSet::Avx512 },
        { avx512, false, true, KernelSet::Avx512 },
        { avx512, false, false, KernelSet::Reference },
        { avx512WithoutPermutes, true, true, KernelSet::Avx2 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseKernelSet(c.features, c.sse, c.sse2), c.expected) << c.sse << c.sse2;
    }

    // Settings that allow neither SSE nor SSE2 select the reference set, turn vectorJpeg off and
    // install the reference SourceOver.
    GraphicsState state;
    formats::MachineSettings off;
    off.sseAllowed = false;
    off.sse2Allowed = false;
    SelectKernels(state, off);
    EXPECT_EQ(state.kernelSet, KernelSet::Reference);
    EXPECT_FALSE(state.vectorJpeg);
    EXPECT_EQ(state.kernels.SourceOver, ReferenceKernelTables().primitives.SourceOver);

    // KESTO_NO_SIMD forces the reference set even with default settings; it is unset right away so
    // later selections don't see it.
    setenv("KESTO_NO_SIMD", "1", 1);
    SelectKernels(state, formats::MachineSettings {});
    unsetenv("KESTO_NO_SIMD");
    EXPECT_EQ(state.kernelSet, KernelSet::Reference);

#if !defined(KESTO_CHECKED_BUILD)
    // Keeping AVX-512 out leaves the next widest set the processor has.
    setenv("KESTO_NO_AVX512", "1", 1);
    SelectKernels(state, formats::MachineSettings {});
    unsetenv("KESTO_NO_AVX512");
    // Without AVX-512 the choice is AVX2 where the processor has AVX2 and FMA, else what
    // ChooseKernelSet gives for its features.
    EXPECT_NE(state.kernelSet, KernelSet::Avx512);
    EXPECT_EQ(state.kernelSet,
        state.features.avx2 && state.features.fma ? KernelSet::Avx2
                                                  : ChooseKernelSet(state.features, true, true));
    // With the variable gone, selection returns to the processor's own choice.
    SelectKernels(state, formats::MachineSettings {});
    EXPECT_EQ(state.kernelSet, ChooseKernelSet(state.features, true, true));
#endif
}

} // namespace
} // namespace kesto::graphics
