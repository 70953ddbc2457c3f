// A game's own ktbin\ktc.kbn, not our catalogue, decides each parameter's value form. One small
// game that uses every command naming a variable or reading raw expression code, and the layer
// commands' numbers and texts, is played under definition files that give one such parameter
// another form; it must end with exactly the variables (and layers) it ends with under our
// catalogue.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/disassembler.hpp"
#include "compiler/project.hpp"
#include "formats/command_numbers.hpp"
#include "formats/script_writer.hpp"
#include "graphics/image_fixtures.hpp"
#include "graphics/layer.hpp"
#include "support/game_run.hpp"

namespace kesto::commands {
namespace {

namespace w = formats::writer;
namespace slot = formats::slot;
namespace p = formats::parameter;

// Compiles one small game once, plays it under the definition files our catalogue builds, and
// keeps what it leaves as a baseline of variables, errors, end state and layer descriptions. It
// then replays the game once for each pair of a parameter from kParameters and a form from kForms,
// with a ktbin\ktc.kbn in which only that parameter's form differs, and requires the same results.
// SetUpTestSuite fills the shared files_, variables_ and baseline_ that every test reads. WithForm
// copies the files and rebuilds only the definition file, Play runs the game and collects results,
// and FirstDifference and DescribeLayer turn those results into comparable values. Two further
// tests check that a destination whose code names no variable stores nothing, and that a whole
// array is written with operator 'v' while its element 0 is written with 'V'.
constexpr const char* kGame = R"(
global int i = 0
global int j = 0
global int total = 0
global int passes = 0
global int branch = 0
global real r = 0
global text t = ""
global int ai[4]
global text at[3]
global int grown[2]
global real reals[2]
global text texts[1][1]
global text source = "abcdef"
global text part = ""
global text number = ""
global int size = 0
global int foundInteger = 0
global int foundReal = 0
global int foundText = 0
global int kind = 0
global real root = 0
global real power = 0
global int crc = 0
global int magnitude = 0
global real realMagnitude = 0
global int random = 0
global int li[8]
global real lr[40]
global int labelFound = 0
global int labelMissing = 0
global int taskExists = 0
global int taskOrder = 0
global int workerInteger = 0
global real workerReal = 0
global text workerText = ""
global int layerWidth = 0
global int layerMissing = 7
global int edge = 0
global int sum = 0
global real doubled = 0
global text shout = ""
global int single = 0
global int group[11]
global text groupMask = ""
global int picture[6]

SYSTEM_START:
    i = 7
    i += 3
    i *= 2
    r = 7 / 2
    r += 0.25
    t = "ab" + "c"
    t += str(i)
    ai[2] = i * 2
    at[1] = t + "!"
    DimensionInteger Variable = grown[5], Value = 4
    grown[4] += 1
    DimensionReal Variable = reals[3], Value = 2.5
    DimensionText Variable = texts[2][2], Value = "x" + "y"
    VariableTool Source = source, Destination = part, Substring, Start = 2, Length = 3
    VariableTool Source = i, Destination = number, Convert
    VariableTool Source = grown, Resize += 2
    VariableTool Source = grown, Insert = 1
    VariableTool Source = texts[1][0], UpperAscii
    VariableInfo Variable = grown, Result = size, Size1
    VariableInfo Variable = grown, Result = foundInteger, Search, SearchInteger = 4, SearchStart = 1
    VariableInfo Variable = reals, Result = foundReal, Search, SearchReal = 2.5
    VariableInfo Variable = at, Result = foundText, Search, SearchText = "ab" + "c20!"
    VariableInfo Variable = r, Result = kind, Type
    MathFunction Result = root, X = 2, Sqrt
    MathFunction Result = power, X = 1.5, Y = i / 10, Power
    MathFunction Result = crc, Text = "ab" + "c", Crc32
    MathFunction Result = magnitude, X = -4 - i, Abs
    MathFunction Result = realMagnitude, X = -2.5, Abs
    MathFunction Result = random, X = 5, Y = 5, Random
    li[1] = 1
    li[5] = 10
    li[6] = 30
    lr[13] = 10.5
    lr[18] = 4
    lr[16] = 50
    LayoutCompute Integers = li, Reals = lr
    LabelExists Label = "wor" + "ker", Result = labelFound, Query
    LabelExists Label = "nowhere", Result = labelMissing, Query
    start worker(i + 1, 2.5, "w" + t) as "w" + "1", Order = 2 + 1
    TaskInfo TaskPath = "w1", Result = taskExists, Exists
    TaskInfo TaskPath = "w" + "1", Result = taskOrder, Order
    LayerSet LayerPath = "g/", Width = 6, Height = 5, Order = 1
    LayerInfo LayerPath = "g" + "/", Result = layerWidth, Width
    LayerInfo LayerPath = "none/", Result = layerMissing, Width
    LayerInfo LayerPath = "g/", Result = edge, BoundingEdge, X = 1
    LayerSet LayerPath = "g" + "/", Opacity = 100 + 20, PosX = 2 + 3, PosY = -4, Order += 2, MaskProgress = 64 * 2, MaskLayer = "ma" + "sk", MaskSoftness = 30 + 2, BlendMode = 1 + 2, GpuValue1 = 150, GpuValue2 = 2 * 3, GpuValue3 = -7, GpuValue4 = 40, FloatValue1 = 3 + 4, FloatValue2 = -2, FloatValue3 = 9, PlaceX = 11, PlaceY = 12, Level = 200, ColourValue = 255 * 256, ByteValue = 1 + 1, LayerText = "te" + "xt", GpuLevel = 77, KeepBuffer = 1, ExtraValue = 9
    LayerSet LayerPath = "g/", Opacity -= 20, PosX *= 3, PosY += 1, Width = 2 * 4, Height = 3 + 4, MaskProgress /= 2, GpuValue1 -= 50, FloatValue1 *= 2, FloatValue2 += 1, PlaceX *= 2, Level += 100, ColourValue += 1, GpuLevel -= 7, KeepBuffer -= 1, ExtraValue *= 2, Visible = 1 - 1
    LayerInfo LayerPath = "g/", Result = group[0], Visible
    LayerInfo LayerPath = "g/", Result = group[1], Opacity
    LayerInfo LayerPath = "g/", Result = group[2], PosX
    LayerInfo LayerPath = "g/", Result = group[3], PosY
    LayerInfo LayerPath = "g/", Result = group[4], Order
    LayerInfo LayerPath = "g/", Result = group[5], MaskProgress
    LayerInfo LayerPath = "g/", Result = groupMask, MaskLayer
    LayerInfo LayerPath = "g/", Result = group[6], MaskSoftness
    LayerInfo LayerPath = "g/", Result = group[7], BlendMode
    LayerInfo LayerPath = "g/", Result = group[8], Width
    LayerInfo LayerPath = "g/", Result = group[9], Height
    LayerInfo LayerPath = "g/", Result = group[10], ExtraValue
    LayerSet LayerPath = "pic", ImageFile = "pic" + ".bmp", Order = 2, Width = 1 + 2, Height = 2
    LayerSet LayerPath = "copy", ShareImage = "p" + "ic", Order = 3
    LayerSet LayerPath = "pic", AlphaImage = "pic"
    LayerInfo LayerPath = "copy", Result = picture[0], Width
    LayerInfo LayerPath = "pic", Result = picture[1], BoundingEdge, X = 3
    LayerInfo LayerPath = "pic", Result = picture[2], BoundingEdge, X = 4
    LayerInfo LayerPath = "pic", Result = picture[3], LayerColour, X = 1, Y = 1
    LayerInfo LayerPath = "pic", Result = picture[4], WindowAlpha = 0, X = 1, Y = 0
    LayerSet LayerPath = "gone/", Width = 2, Height = 2, Order = 4
    LayerRemove LayerPath = "go" + "ne/"
    picture[5] = 7
    LayerInfo LayerPath = "gone/", Result = picture[5], Exists
    call add(i, 1.5, t) -> sum, doubled, shout
    call add(3) -> single
    if i > 100
        branch = 1
    elif i == 20
        branch = 2
    else
        branch = 3
    end
    // Every loop waits a frame per pass, so a condition or count read wrongly ends the run
    // with other variables instead of never ending the frame.
    while j < 3
        j += 1
        Wait Frames = 1
    end
    repeat 5
        if LoopCounter == 2
            continue
        end
        total += LoopCounter
        if LoopCounter == 4
            break
        end
        Wait Frames = 1
    end
    loop
        passes += 1
        Wait Frames = 1
        repeat 3
            if passes == 2
                break 2
            end
        end
    end
    Wait Frames = 3

sub add(int a, real b, text c)
    if given(b)
        return a + 1, b * 2, c + "?"
    end
    return a * 100
end

task worker(int n, real x, text name)
    workerInteger = TaskInteger[1]
    workerReal = TaskReal[2]
    workerText = TaskText[3]
end
)";

// A command's slot in the catalogue and the position of one of its parameters; WithForm uses the
// two as plain vector indices, so both must lie inside the catalogue's command and parameter
// lists.
struct Parameter {
    int slot;
    int index;
};

// LayerInfo's selector whose value is the window to read.
constexpr int kLayerInfoWindowAlpha = 15;

// Every parameter that names a variable or whose value its command reads, in the commands
// above. The dimension commands' variable is evaluated in declaration mode by its command
// whatever the form, and the jump targets that the compiler keeps in a record's length field
// are read from the record whatever the form.
const std::vector<Parameter> kParameters = {
    { slot::kAssign, p::kAssignTarget },
    { slot::kAssign, p::kAssignValue },
    { slot::kDimensionInteger, p::kDimensionVariable },
    { slot::kDimensionInteger, p::kDimensionValue },
    { slot::kDimensionReal, p::kDimensionVariable },
    { slot::kDimensionReal, p::kDimensionValue },
    { slot::kDimensionText, p::kDimensionVariable },
    { slot::kDimensionText, p::kDimensionValue },
    { slot::kVariableTool, p::kVariableToolSource },
    { slot::kVariableTool, p::kVariableToolDestination },
    { slot::kVariableTool, p::kVariableToolStart },
    { slot::kVariableTool, p::kVariableToolLength },
    { slot::kVariableTool, p::kVariableToolResize },
    { slot::kVariableTool, p::kVariableToolInsert },
    { slot::kVariableInfo, p::kVariableInfoVariable },
    { slot::kVariableInfo, p::kVariableInfoResult },
    { slot::kVariableInfo, p::kVariableInfoSearchInteger },
    { slot::kVariableInfo, p::kVariableInfoSearchReal },
    { slot::kVariableInfo, p::kVariableInfoSearchText },
    { slot::kVariableInfo, p::kVariableInfoSearchStart },
    { slot::kMathFunction, p::kMathFunctionResult },
    { slot::kMathFunction, p::kMathFunctionX },
    { slot::kMathFunction, p::kMathFunctionY },
    { slot::kMathFunction, p::kMathFunctionText },
    { slot::kLayoutCompute, p::kLayoutComputeIntegers },
    { slot::kLayoutCompute, p::kLayoutComputeReals },
    { slot::kLabelExists, p::kLabelExistsLabel },
    { slot::kLabelExists, p::kLabelExistsResult },
    { slot::kTaskSet, p::kTaskSetTaskPath },
    { slot::kTaskSet, p::kTaskSetOrder },
    { slot::kTaskSet, p::kTaskSetInteger1 },
    { slot::kTaskSet, p::kTaskSetReal1 + 1 },
    { slot::kTaskSet, p::kTaskSetText1 + 2 },
    { slot::kTaskSet, p::kTaskSetStartLabel },
    { slot::kTaskInfo, p::kTaskInfoTaskPath },
    { slot::kTaskInfo, p::kTaskInfoResult },
    { slot::kLayerSet, p::kLayerSetLayerPath },
    { slot::kLayerSet, p::kLayerSetVisible },
    { slot::kLayerSet, p::kLayerSetOpacity },
    { slot::kLayerSet, p::kLayerSetPosX },
    { slot::kLayerSet, p::kLayerSetPosY },
    { slot::kLayerSet, p::kLayerSetOrder },
    { slot::kLayerSet, p::kLayerSetWidth },
    { slot::kLayerSet, p::kLayerSetHeight },
    { slot::kLayerSet, p::kLayerSetGpuValue1 },
    { slot::kLayerSet, p::kLayerSetGpuValue1 + 3 },
    { slot::kLayerSet, p::kLayerSetFloatValue1 },
    { slot::kLayerSet, p::kLayerSetFloatValue1 + 1 },
    { slot::kLayerSet, p::kLayerSetPlaceX },
    { slot::kLayerSet, p::kLayerSetPlaceY },
    { slot::kLayerSet, p::kLayerSetLevel },
    { slot::kLayerSet, p::kLayerSetColourValue },
    { slot::kLayerSet, p::kLayerSetByteValue },
    { slot::kLayerSet, p::kLayerSetLayerText },
    { slot::kLayerSet, p::kLayerSetGpuLevel },
    { slot::kLayerSet, p::kLayerSetKeepBuffer },
    { slot::kLayerSet, p::kLayerSetImageFile },
    { slot::kLayerSet, p::kLayerSetShareImage },
    { slot::kLayerSet, p::kLayerSetAlphaImage },
    { slot::kLayerSet, p::kLayerSetMaskProgress },
    { slot::kLayerSet, p::kLayerSetMaskLayer },
    { slot::kLayerSet, p::kLayerSetMaskSoftness },
    { slot::kLayerSet, p::kLayerSetBlendMode },
    { slot::kLayerSet, p::kLayerSetExtraValue },
    { slot::kLayerRemove, p::kLayerRemoveLayerPath },
    { slot::kLayerInfo, p::kLayerInfoLayerPath },
    { slot::kLayerInfo, p::kLayerInfoResult },
    { slot::kLayerInfo, p::kLayerInfoX },
    { slot::kLayerInfo, p::kLayerInfoY },
    { slot::kLayerInfo, kLayerInfoWindowAlpha },
    { slot::kCall, p::kCallLabel },
    { slot::kCall, p::kCallInteger1 },
    { slot::kCall, p::kCallReal1 + 1 },
    { slot::kCall, p::kCallText1 + 2 },
    { slot::kReturn, p::kReturnInteger1 },
    { slot::kReturn, p::kReturnInteger1 + 11 }, // Real2
    { slot::kReturn, p::kReturnInteger1 + 22 }, // Text3
    { slot::kBlockBegin, p::kBlockBeginCondition },
    { slot::kBlockBegin, p::kBlockBeginNextBranch },
    { slot::kBlockBegin, p::kBlockBeginBlockEnd },
    { slot::kBlockBranch, p::kBlockBranchCondition },
    { slot::kBlockBranch, p::kBlockBranchNextBranch },
    { slot::kLoopBegin, p::kLoopBeginCount },
    { slot::kLoopBegin, p::kLoopBeginExit },
    { slot::kLoopBreak, p::kCount },
    { slot::kLoopContinue, p::kCount },
    { slot::kWait, p::kWaitFrames },
};

// 0 number, 1 text, 2 unevaluated; 3 and any higher value: not evaluated.
constexpr uint8_t kForms[] = { 0, 1, 2, 3, 7 };

// What one run leaves behind: the stored variable records, the errors, whether the run ended, and
// one description per path in kLayerPaths; a run that fails to start leaves every member empty and
// ended false.
struct Played {
    std::vector<script::VariableRecord> variables; // numbers 1000 and up
    // Errors in the order the run reports them; the tests compare the whole vector, so a change in
    // order also counts as a difference.
    std::vector<base::ErrorCode> errors;
    bool ended = false;
    // The attributes of the game's layers, those that LayerInfo cannot read back included.
    std::vector<std::string> layers;
};

// The layers the game leaves, by path.
constexpr const char* kLayerPaths[] = { "W0/g", "W0/pic", "W0/copy" };

// Describes a layer in one line, including attributes that LayerInfo cannot read back, such as gpu
// values, floats, place, level, colour, byte, text, gpuLevel and keep. A parameter misread under
// another form therefore changes the string even when no variable shows it, and a node with no
// layer record yields "none".
std::string DescribeLayer(const base::ObjectNode* node)
{
    const graphics::LayerRecord* layer = graphics::LayerOf(node);
    if (layer == nullptr) {
        return "none";
    }
    std::ostringstream out;
    // Byte-sized fields are widened with int{} so that they print as numbers and not as
    // characters.
    out << "order " << node->orderKey << " visible " << int { layer->visible } << " opacity "
        << layer->opacity << " at " << layer->x << "," << layer->y << " size " << layer->Width() << "x"
        << layer->Height() << " alpha " << layer->image.hasAlpha << " mask " << layer->maskPath << " "
        << layer->maskProgress << " " << layer->maskSoftness << " blend " << int { layer->blendMode }
        << " gpu";
    // Every gpu value is printed in order, so a value written to the wrong index also changes the
    // text.
    for (const int64_t value : layer->gpuValues) {
        out << " " << value;
    }
    out << " floats";
    for (const float value : layer->floatValues) {
        out << " " << value;
    }
    // The two place values print as "x,y"; together with the floats above they cover the
    // attributes that only LayerSet writes.
    out << " place " << layer->placeValues[0] << "," << layer->placeValues[1] << " level " << layer->level
        << " colour " << layer->colourValue << " byte " << int { layer->byteValue } << " text " << layer->text
        << " gpuLevel " << layer->gpuLevel << " keep " << int { layer->keepBuffer } << " extra "
        << layer->extraValue;
    return out.str();
}

// A 2x2 32-bit bitmap: blue only in its top-right pixel, so that the blue channel taken as
// alpha (AlphaImage naming the layer itself) leaves one visible pixel to find.
std::vector<uint8_t> Picture()
{
    // Rows are given bottom row first. The fourth value, 0xFF7080FF, is therefore the top-right
    // pixel, (1,0) in top-down coordinates, where the test expects WindowAlpha 255. The second
    // value, 0xFF304000, is the bottom-right pixel (1,1), which matches picture[3]'s expected
    // colour 0x304000.
    test::BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.bitCount = 32;
    for (const uint32_t pixel : { 0xFF102000u, 0xFF304000u, 0xFF506000u, 0xFF7080FFu }) { // bottom row first
        test::Put32(spec.rows, pixel);
    }
    return test::MakeBmp(spec);
}

Played Play(const std::vector<w::GameFile>& files)
{
    Played played;
    // The run gets every game file, including ktbin\ktc.kbn, so the game reads its value forms
    // from the file list passed in.
    auto run = test::RunGameFilesInProcess(files, 40);
    // EXPECT rather than ASSERT: a failed start records a failure and returns an empty Played,
    // which then differs from the baseline in its variable count as well.
    EXPECT_EQ(run->startResult, 0);
    if (run->startResult != 0) {
        return played;
    }
    const auto& records = run->engine->vm.variables.records;
    // Only records from kFirstStoredVariable on are copied, so built-in records below that number
    // never take part in the comparison.
    played.variables.assign(records.begin() + script::kFirstStoredVariable, records.end());
    played.errors = run->errors();
    played.ended = run->ended;
    for (const char* path : kLayerPaths) {
        // The game creates "g/" with a trailing slash, so that path is looked up as a group node,
        // while "pic" and "copy" are looked up as leaves.
        const bool group = std::string_view(path) == "W0/g";
        played.layers.push_back(DescribeLayer(base::FindByPath(run->engine->report,
            run->engine->layers.Root(), path, group ? base::NodeKind::Group : base::NodeKind::Leaf)));
    }
    return played;
}

// The first variable whose type, shape or content differs, or "" when all agree.
std::string FirstDifference(const Played& expected, const Played& actual)
{
    // A difference in count is reported before any element comparison, which also keeps the loop
    // below from indexing past the shorter vector.
    if (expected.variables.size() != actual.variables.size()) {
        return "variable count";
    }
    for (size_t k = 0; k < expected.variables.size(); ++k) {
        const script::VariableRecord& a = expected.variables[k];
        const script::VariableRecord& b = actual.variables[k];
        // Records are compared field by field on type, dimensions, element count and all three
        // value vectors, so a variable that is resized but keeps its values still differs.
        if (a.type != b.type || a.dimensionCount != b.dimensionCount || a.dimensions != b.dimensions
            || a.elementCount != b.elementCount || a.integers != b.integers || a.reals != b.reals
            || a.texts != b.texts) {
            // The position is turned back into a variable number, so the message names the game's
            // variable and not its index in the copy.
            return "variable " + std::to_string(k + script::kFirstStoredVariable);
        }
    }
    return "";
}

// Test suite sharing one compiled game and its baseline run across all tests; the three static
// pointers exist only between SetUpTestSuite and TearDownTestSuite.
class ValueForms : public ::testing::Test {
protected:
    // Compiles kGame once and keeps its files and its compiled variable table. It then adds
    // pic.bmp, which the game loads through ImageFile "pic" + ".bmp", before playing the baseline,
    // so the baseline and every variant run with the same image.
    static void SetUpTestSuite()
    {
        compiler::BuiltProject built;
        compiler::Diagnostics diagnostics;
        const bool compiled = compiler::BuildFromSources({ { "main.kts", kGame } }, {}, built, diagnostics);
        ASSERT_TRUE(compiled) << compiler::FormatDiagnostics(diagnostics);
        files_ = new std::vector<w::GameFile>(built.files);
        variables_ = new std::vector<compiler::CompiledVariable>(built.compiled.variables);
        files_->push_back({ "pic.bmp", Picture() });
        baseline_ = new Played(Play(*files_));
    }
    // Frees the shared state and resets each pointer to null, so nothing dangling stays reachable
    // after the suite ends.
    static void TearDownTestSuite()
    {
        delete files_;
        delete variables_;
        delete baseline_;
        files_ = nullptr;
        variables_ = nullptr;
        baseline_ = nullptr;
    }

    // A global of the game as our catalogue leaves it.
    static const script::VariableRecord& Baseline(std::string_view name)
    {
        // The compiled table gives the variable's number, and the baseline copy starts at
        // kFirstStoredVariable, so the number minus that offset indexes the copy; at() throws if
        // the index lies outside it.
        for (const compiler::CompiledVariable& variable : *variables_) {
            if (variable.name == name) {
                return baseline_->variables.at(
                    static_cast<size_t>(variable.number - script::kFirstStoredVariable));
            }
        }
        // An unknown name records a non-fatal failure and returns a function-local static empty
        // record, so the caller still receives a valid reference.
        ADD_FAILURE() << "no variable " << name;
        static const script::VariableRecord kNone;
        return kNone;
    }

    // The game with a ktbin\ktc.kbn in which one parameter has `form` (and no range check,
    // as a definition file gives a parameter that the pass does not turn into a number).
    static std::vector<w::GameFile> WithForm(Parameter parameter, uint8_t form)
    {
        // The entries are rebuilt from the catalogue on every call, so each returned game differs
        // from the catalogue in exactly one parameter.
        std::vector<w::CommandEntry> commands = w::CatalogueCommandEntries();
        // The indices are used unchecked with operator[], so a Parameter outside the catalogue's
        // lists is undefined behaviour rather than a test failure.
        w::ParameterEntry& entry
            = commands[static_cast<size_t>(parameter.slot)].parameters[static_cast<size_t>(parameter.index)];
        entry.form = form;
        if (form != 0) {
            entry.check = 0;
        }
        // Works on a copy, so files_ and later calls are untouched; only the entry named
        // ktbin\ktc.kbn gets new bytes, and if no entry has that name the files come back
        // unchanged.
        std::vector<w::GameFile> files = *files_;
        for (auto& file : files) {
            if (file.name == "ktbin\\ktc.kbn") {
                file.bytes
                    = w::BuildCommandDefinitionFile(commands, w::DefaultCauseTexts(), w::DefaultKeyAliases());
            }
        }
        return files;
    }

    static std::vector<w::GameFile>* files_;
    static std::vector<compiler::CompiledVariable>* variables_;
    static Played* baseline_;
};

// Out-of-class definitions of the suite's static pointers, which stay null until SetUpTestSuite
// runs.
std::vector<w::GameFile>* ValueForms::files_ = nullptr;
std::vector<compiler::CompiledVariable>* ValueForms::variables_ = nullptr;
Played* ValueForms::baseline_ = nullptr;

TEST_F(ValueForms, OurCatalogueRunsTheGameCleanly)
{
    // The comparisons below only show that a form changes nothing, so the baseline itself must end
    // cleanly; otherwise a variant that fails in the same way would pass.
    EXPECT_TRUE(baseline_->ended);
    EXPECT_TRUE(baseline_->errors.empty());
}

// Every layer attribute the game sets shows in its variables, so that a misread one differs.
TEST_F(ValueForms, OurCatalogueSetsTheLayerAttributes)
{
    // Visible, Opacity, PosX, PosY, Order, MaskProgress, MaskSoftness, BlendMode, Width, Height,
    // ExtraValue of the group after its two statements.
    EXPECT_EQ(Baseline("group").integers, (std::vector<int64_t> { 0, 100, 15, -3, 3, 64, 32, 3, 8, 7, 18 }));
    // MaskLayer "ma" + "sk" gives "mask". The group integers above trace as follows: Opacity 120
    // then -= 20 gives 100, PosX 5 * 3 gives 15, PosY -4 + 1 gives -3, Order 1 + 2 gives 3,
    // MaskProgress 128 / 2 gives 64, MaskSoftness 30 + 2 gives 32, BlendMode 1 + 2 gives 3, Width
    // 8, Height 7, and ExtraValue 9 * 2 gives 18.
    EXPECT_EQ(Baseline("groupMask").texts, std::vector<std::string> { "mask" });
    // The shared record's width, the left and right edges of the one pixel whose blue became
    // alpha, a pixel's colour, that pixel's alpha in the window, the removed group's existence.
    EXPECT_EQ(Baseline("picture").integers, (std::vector<int64_t> { 3, 1, 1, 0x304000, 255, 0 }));
}

TEST_F(ValueForms, EveryFormGivesTheVariablesOfOurCatalogue)
{
    // Every pair of parameter and form plays the whole game once, so the test's cost grows with
    // both lists.
    for (const Parameter& parameter : kParameters) {
        for (const uint8_t form : kForms) {
            const Played played = Play(WithForm(parameter, form));
            // Slot, index and form are attached to each expectation, so a failure names the exact
            // pair that produced it.
            const std::string where = "slot " + std::to_string(parameter.slot) + " parameter "
                + std::to_string(parameter.index) + " form " + std::to_string(form);
            // Errors, ending, every stored variable and every layer description must all match the
            // baseline; the layer descriptions catch attributes that no variable reads.
            EXPECT_EQ(played.errors, baseline_->errors) << where;
            EXPECT_EQ(played.ended, baseline_->ended) << where;
            EXPECT_EQ(FirstDifference(*baseline_, played), "") << where;
            EXPECT_EQ(played.layers, baseline_->layers) << where;
        }
    }
}

// A destination whose code names no variable at all receives nothing; it is never taken for
// variable 0 (a built-in value that cannot be assigned, or whose record a declaration would
// reshape).
TEST(NoVariableNamed, CommandsStoreNothing)
{
    // The one declared variable; the last Assign stores 1 in it through a reference, so finding 1
    // there shows that the run got past every command before it.
    constexpr uint16_t kMarker = 1000;
    // An integer constant, so its code names no variable; it is passed as the destination or
    // variable of each command under test.
    const w::Bytes constant = w::IntegerCode(5);
    // Builds an argument for the given parameter whose code is that constant.
    const auto with = [&](uint8_t parameter) {
        w::ArgumentSpec argument;
        argument.parameterIndex = parameter;
        argument.code = constant;
        return argument;
    };
    w::GameSpec game;
    game.scripts.push_back({ "main.kts",
        { {
            { slot::kAssign, { with(p::kAssignTarget), w::NumberArgument(p::kAssignValue, 1) } },
            { slot::kDimensionInteger,
                { with(p::kDimensionVariable), w::NumberArgument(p::kDimensionValue, 1) } },
            { slot::kMathFunction,
                { with(p::kMathFunctionResult), w::NumberArgument(p::kMathFunctionX, 4),
                    w::NumberArgument(p::kMathFunctionSqrt, 1) } },
            { slot::kLabelExists,
                { w::TextArgument(p::kLabelExistsLabel, "SYSTEM_START"), with(p::kLabelExistsResult),
                    w::NumberArgument(p::kLabelExistsQuery, 1) } },
            { slot::kVariableInfo,
                { with(p::kVariableInfoVariable), with(p::kVariableInfoResult),
                    w::NumberArgument(p::kVariableInfoType, 1) } },
            { slot::kAssign,
                { { p::kAssignTarget, 1, 0, w::Expression().Reference(kMarker) },
                    w::NumberArgument(p::kAssignValue, 1) } },
            { slot::kWait, { w::NumberArgument(p::kWaitFrames, 1000) } },
        } } });
    // SYSTEM_START points at the start of the script, so the run begins with the first command
    // above.
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    game.declarations.push_back({ 1, 0, kMarker, 1, {}, 0, 0.0, {} });
    const auto run = test::RunGameInProcess(game, 2);
    ASSERT_EQ(run->startResult, 0);
    EXPECT_TRUE(run->errors().empty());
    // Records are indexed directly by variable number, so kMarker reads the declared variable's
    // own record.
    EXPECT_EQ(run->engine->vm.variables.records[kMarker].integers, std::vector<int64_t> { 1 });
    // Variable 0's element count stays 0, so the DimensionInteger whose variable is a constant did
    // not reshape record 0.
    EXPECT_EQ(run->engine->vm.variables.records[0].elementCount, 0);
}

// ktcom writes a whole array given to a command as a reference ("v"), so that the engine can
// tell it from the array's element 0, which is written as an element.
TEST(WholeArrayDestination, IsWrittenAsAReference)
{
    compiler::BuiltProject built;
    compiler::Diagnostics diagnostics;
    ASSERT_TRUE(compiler::BuildFromSources({ { "main.kts",
                                               "global int a[3]\n"
                                               "global int n = 0\n"
                                               "SYSTEM_START:\n"
                                               "    VariableInfo Variable = a, Result = n, Size1\n"
                                               "    VariableInfo Variable = a[0], Result = n, Size1\n" } },
        {}, built, diagnostics))
        << compiler::FormatDiagnostics(diagnostics);
    std::vector<uint8_t> operators;
    // The entry at index 6 is parsed as script records; the next line requires that it is script
    // 0's file.
    const auto script = compiler::ReadScriptRecords(built.files.at(6).bytes);
    ASSERT_EQ(built.files.at(6).name, formats::writer::ScriptFileName(0));
    for (const auto& instruction : script.instructions) {
        for (const auto& argument : instruction.arguments) {
            // Only the Variable parameter of VariableInfo is collected, taking one operator byte
            // per statement in source order.
            if (instruction.slot == slot::kVariableInfo
                && argument.parameterIndex == p::kVariableInfoVariable) {
                // The first byte of an argument's code is its operator, which tells a reference
                // apart from an element.
                operators.push_back(argument.code.at(0));
            }
        }
    }
    // Whole array a gives 'v' and a[0] gives 'V', in the order the two statements appear.
    EXPECT_EQ(operators, (std::vector<uint8_t> { 'v', 'V' }));
}

} // namespace
} // namespace kesto::commands
