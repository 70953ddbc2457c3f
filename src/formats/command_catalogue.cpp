/*
 * Describes the 100 script command slots, 0-99, and prints them as a Markdown reference.
 * BuildCatalogue fills every slot through four helpers: Command, EvaluateOnly, NoOperation and
 * Unassigned. Each of these goes through Make, which turns a sparse list of written parameters
 * into one entry per index. CommandCatalogue builds the table once and serves it to the name
 * lookups and to RenderCommandReference. That renderer turns the form codes, check kinds and roles
 * into text through FormName, CheckName and RoleName. CheckKindRange gives the numeric bounds of
 * check kinds 3-22.
 */
#include "formats/command_catalogue.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace kesto::formats {
namespace {

// Value-form codes stored in each parameter; FormName prints 0-2 by name and any other value as
// "not evaluated".
constexpr uint8_t N = 0; // number
constexpr uint8_t T = 1; // text
constexpr uint8_t U = 2; // unevaluated: the command evaluates the code itself
constexpr uint8_t X = 3; // not evaluated: the record carries data the command reads raw

// Check kinds used below, by what they accept.
constexpr uint8_t kNonNegative = 1;
constexpr uint8_t kPositive = 2;
constexpr uint8_t kFlag = 3; // 0-1
constexpr uint8_t kZeroToTwo = 4;
constexpr uint8_t kBlendModes = 10; // 0-18
constexpr uint8_t kLevel = 11; // 0-256
constexpr uint8_t kWideLevel = 13; // 0-512
constexpr uint8_t kKeyCode = 14; // 0-1024
constexpr uint8_t kSaveSlot = 15; // 1-1024
constexpr uint8_t kFrameRate = 15; // 1-1024
constexpr uint8_t kSize = 19; // 0-8192
constexpr uint8_t kPositiveSize = 20; // 1-8192
constexpr uint8_t kColourOrNone = 23; // -1 … 0xFFFFFF
constexpr uint8_t kColour = 24; // 0 … 0xFFFFFF
constexpr uint8_t kWindow = 27; // 0-3

// One parameter as BuildCatalogue writes it: its index within the command, its name, its form
// (number unless given) and its check kind (0: none). Make copies it into the entry at that index.
struct P {
    int index;
    std::string name;
    uint8_t form = N;
    uint8_t check = 0;
};

// Parameters name + first … name + last at consecutive indexes from `index`.
void Series(std::vector<P>& out, int index, const std::string& name, int first, int last, uint8_t form,
    uint8_t check = 0)
{
    // Each call appends last − first + 1 parameters. Example: Series(out, 11, "Real", 1, 10, N)
    // gives Real1 … Real10 at indexes 11-20.
    for (int k = first; k <= last; ++k) {
        out.push_back({ index++, name + std::to_string(k), form, check });
    }
}

// The entry's parameter vector is sized by the largest index given, not by the number of
// parameters. Any index left out becomes a placeholder, and a later parameter with the same index
// overwrites an earlier one.
CatalogueCommand Make(int slot, std::string handler, std::string name, SlotRole role,
    std::vector<P> parameters, std::string note = {})
{
    CatalogueCommand command;
    command.slot = slot;
    command.handler = std::move(handler);
    command.name = std::move(name);
    command.role = role;
    command.note = std::move(note);
    int count = 0;
    for (const auto& p : parameters) {
        // Example: LayerSet's highest index is 38, so its entry has 39 parameters; an empty list
        // gives 0.
        count = std::max(count, p.index + 1);
    }
    // Places the command does not read keep a name of their own, so every index has one.
    command.parameters.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Placeholders are named "Unused" plus their index, use the not-evaluated form and no
        // check, and are flagged unused so the reference skips them.
        command.parameters[static_cast<size_t>(i)] = { "Unused" + std::to_string(i), X, 0, true };
    }
    for (auto& p : parameters) {
        command.parameters[static_cast<size_t>(p.index)] = { std::move(p.name), p.form, p.check, false };
    }
    return command;
}

CatalogueCommand Command(int slot, std::string name, std::vector<P> parameters, std::string note = {})
{
    // A regular command's handler name equals its command name; only the three special helpers
    // name a shared handler.
    std::string handler = name;
    return Make(slot, std::move(handler), std::move(name), formats::SlotRole::Command, std::move(parameters),
        std::move(note));
}

CatalogueCommand EvaluateOnly(int slot)
{
    // Every evaluate-only slot shares one handler. Slot 0 is named "Evaluate", and the others add
    // the slot number, e.g. slot 14 becomes "Evaluate14".
    return Make(slot, "EvaluateOnly", slot == 0 ? "Evaluate" : "Evaluate" + std::to_string(slot),
        formats::SlotRole::EvaluateOnly, { { 0, "Value", N }, { 1, "Text", T } },
        "Evaluates and checks its arguments and does nothing else; the catalogue gives it one number and "
        "one text parameter.");
}

CatalogueCommand NoOperation(int slot)
{
    // No parameters are listed, so the entry has an empty parameter vector and the reference
    // prints "No parameters.".
    return Make(slot, "NoOperation", "Nop" + std::to_string(slot), formats::SlotRole::NoOperation, {},
        "Does nothing; its arguments are not evaluated.");
}

CatalogueCommand Unassigned(int slot)
{
    // Named "Unassigned" plus the slot, e.g. "Unassigned45", with the shared handler
    // UnknownCommand.
    return Make(slot, "UnknownCommand", "Unassigned" + std::to_string(slot), formats::SlotRole::Unassigned,
        {}, "No command: an instruction of this slot reports error 900050 when it runs.");
}

// Each slot 0-99 is given an entry. The slots' numbers must match their array positions, because
// the reference anchors and FindCatalogueCommand report command.slot rather than the position.
std::array<CatalogueCommand, kCommandSlots> BuildCatalogue()
{
    std::array<CatalogueCommand, kCommandSlots> c;

    c[0] = EvaluateOnly(0);
    // Indexes 8-12, 32 and 37 are left out, so they become Unused8 … Unused12, Unused32 and
    // Unused37.
    c[1] = Command(1, "LayerSet",
        { { 0, "LayerPath", T }, { 1, "Visible", N, kFlag }, { 2, "Opacity" }, { 3, "PosX" }, { 4, "PosY" },
            { 5, "Order" }, { 6, "Width", N, kSize }, { 7, "Height", N, kSize }, { 13, "Capture" },
            { 14, "GpuValue1" }, { 15, "GpuValue2" }, { 16, "GpuValue3" }, { 17, "GpuValue4" },
            { 18, "FloatValue1" }, { 19, "FloatValue2" }, { 20, "FloatValue3" }, { 21, "PlaceX" },
            { 22, "PlaceY" }, { 23, "Level" }, { 24, "ColourValue" }, { 25, "ByteValue" },
            { 26, "LayerText", T }, { 27, "GpuLevel" }, { 28, "KeepBuffer" }, { 29, "ImageFile", T },
            { 30, "ShareImage", T }, { 31, "AlphaImage", T }, { 33, "MaskProgress" }, { 34, "MaskLayer", T },
            { 35, "MaskSoftness", N, kLevel }, { 36, "BlendMode", N, kBlendModes }, { 38, "ExtraValue" } },
        "Attributes written with an assignment operator are clamped by the command and carry no check; "
        "Width and Height accept 0 because a group created with a zero size is simply not created.");
    // Parameter 3 is left out and becomes Unused3; index 24 is left out too.
    c[2] = Command(2, "LayerEdit",
        { { 0, "Target", T }, { 1, "Output", T }, { 2, "Third", T }, { 4, "Param", U }, { 5, "Text", T },
            { 6, "Left" }, { 7, "Top" }, { 8, "Right" }, { 9, "Bottom" },
            { 10, "OutWidth", N, kPositiveSize }, { 11, "OutHeight", N, kPositiveSize }, { 12, "SrcLeft100" },
            { 13, "SrcTop100" }, { 14, "SrcRight100" }, { 15, "SrcBottom100" }, { 16, "OutWidth100" },
            { 17, "OutHeight100" }, { 18, "ScaleNearest" }, { 19, "ScaleBilinear" }, { 20, "ScaleBicubic" },
            { 21, "ScaleReduce" }, { 22, "ScaleLanczos" }, { 23, "Rotate" }, { 25, "Saturation" },
            { 26, "ColorBalance" }, { 27, "Sepia" }, { 28, "Paste" }, { 29, "PasteMerge" },
            { 30, "Crossfade" }, { 31, "PasteDifference" }, { 32, "PasteCommon" }, { 33, "Trim" },
            { 34, "Canvas" }, { 35, "Brightness" }, { 36, "Threshold" }, { 37, "FlipVertical" },
            { 38, "FlipHorizontal" }, { 39, "Mosaic" }, { 40, "Blur" }, { 41, "Shuffle" }, { 42, "Negative" },
            { 43, "FillOpaque" }, { 44, "FillAlpha" }, { 45, "FillColor" },
            { 46, "TextStyle", N, kNonNegative }, { 47, "DrawText" }, { 48, "CopyLayer" },
            { 49, "CopyPixels" }, { 50, "SwapImages" }, { 51, "SwapImagesOnly" }, { 52, "GpuPaste" } },
        "Param is passed unevaluated and evaluated by the command with its own range per operation. "
        "TextStyle is checked to be non-negative; the text styles are 0-7 and the command bounds the slot.");
    c[3] = Command(3, "LayerRemove", { { 0, "LayerPath", T } });
    c[4] = Command(4, "LayerInfo",
        { { 0, "LayerPath", T }, { 1, "Exists" }, { 2, "Visible" }, { 3, "Opacity" }, { 4, "PosX" },
            { 5, "PosY" }, { 6, "Order" }, { 8, "MaskProgress" }, { 9, "MaskLayer" }, { 10, "MaskSoftness" },
            { 11, "BlendMode" }, { 12, "Width" }, { 13, "Height" }, { 14, "WindowColour" },
            { 15, "WindowAlpha" }, { 16, "WindowPixel" }, { 17, "LayerColour" }, { 18, "BoundingEdge" },
            { 19, "ExtraValue" }, { 20, "Result" }, { 21, "X" }, { 22, "Y" } });
    c[5] = Command(5, "ClipboardPut", { { 0, "Enable" }, { 1, "Text", T } });
    c[6] = Command(6, "ClipboardGet", { { 0, "Enable" }, { 1, "Result" } });
    c[7] = Command(7, "CsvRead", { { 0, "FileName", T }, { 1, "Result" } });
    c[8] = Command(8, "CsvCount", { { 0, "FileName", T }, { 1, "Result" } });
    c[9] = NoOperation(9);
    // Indexes 2-8 and 12 are not written and become placeholders; the entry still has 20
    // parameters, ending at Icon (19).
    c[10] = Command(10, "DialogCommand",
        { { 0, "Caption", T }, { 1, "Message", T }, { 9, "InitialText", T }, { 10, "InputResult" },
            { 11, "Result" }, { 13, "OkCancel" }, { 14, "YesNo" }, { 15, "YesNoCancel" }, { 16, "Input" },
            { 17, "MaxLength" }, { 18, "DefaultButton" }, { 19, "Icon" } });
    c[11] = Command(11, "BlockBranch", { { 0, "Condition" }, { 1, "NextBranch", X } },
        "NextBranch carries the instruction index of the next branch in its length field.");
    c[12] = Command(12, "EndProgram", { { 0, "Restart" } });
    {
        std::vector<P> switches;
        // Indexes 2-99 carry Switch1 … Switch98, so the entry has 100 parameters, with 0 and 1 as
        // placeholders.
        Series(switches, 2, "Switch", 1, 98, N);
        c[13] = Command(13, "SetCommandSwitches", std::move(switches),
            "Parameters 2-99 set the switches 1-98; parameters 0 and 1 are not read.");
    }
    c[14] = EvaluateOnly(14);
    c[15] = Command(15, "FileCommand",
        { { 0, "FileA", T }, { 1, "FileB", T }, { 2, "Folder", T }, { 3, "CreateFolder" }, { 4, "Copy" },
            { 5, "Delete" }, { 6, "Open" }, { 7, "OpenAndWait" }, { 8, "Parameters", T }, { 9, "Quality" },
            { 10, "LayerPath", T }, { 11, "Bmp" }, { 12, "Png" }, { 13, "Jpeg" }, { 14, "PreloadImage" },
            { 15, "PreloadSound" } });
    c[16] = Command(16, "FileQuery",
        { { 0, "Folder", T }, { 1, "File", T }, { 2, "Image", T }, { 3, "Sound", T }, { 4, "Exists" },
            { 5, "Size" }, { 6, "Program" }, { 7, "Result" } });
    c[17] = Command(17, "FlashPlay",
        { { 0, "File", T }, { 1, "Play" }, { 2, "X" }, { 3, "Y" }, { 4, "Width" }, { 5, "Height" },
            { 6, "UserValue" } });
    // An empty list: the reference prints this command without a parameter table.
    c[18] = Command(18, "FlashStop", {});
    c[19] = Command(19, "FlashInfo",
        { { 0, "Playing" }, { 1, "RootValue" }, { 2, "X" }, { 3, "Y" }, { 4, "Width" }, { 5, "Height" },
            { 6, "Frame" }, { 7, "UserValue" }, { 8, "FrameCount" }, { 9, "Result" } });
    c[20] = Command(20, "DimensionReal", { { 0, "Variable", U }, { 1, "Value", U } },
        "Both records are evaluated by the command: the variable in declaration mode, the value as a real.");
    c[21] = Command(21, "FontStyle",
        { { 0, "Slot", N, kNonNegative }, { 1, "FaceNumber", N, kPositive }, { 2, "FaceName", T },
            { 3, "Smoothing" }, { 4, "Colour", N, kColour }, { 5, "SecondColour", N, kColourOrNone },
            { 6, "Blend", N, kFlag }, { 7, "Size", N, kLevel }, { 8, "Height", N, kLevel },
            { 9, "Bold", N, kFlag } },
        "Slot is checked to be non-negative; the command bounds it to the eight text styles. SecondColour "
        "accepts -1 (no second colour).");
    c[22] = Command(22, "FontStyleQuery",
        { { 0, "FaceNumber", N, kPositive }, { 1, "FaceName" }, { 2, "Smoothing" }, { 3, "Colour" },
            { 4, "SecondColour" }, { 5, "Blend" }, { 6, "Size" }, { 7, "Height" }, { 8, "Bold" },
            { 9, "FaceCount" }, { 10, "Reserved" }, { 11, "ScriptFlag" }, { 12, "Advance" },
            { 13, "InkHeight" }, { 15, "Character", T }, { 16, "Result" } },
        "Reserved (parameter 10) stores 0.");
    c[23] = Command(23, "FrameRateSet", { { 0, "FrameRate", N, kFrameRate }, { 1, "FrameSkip" } },
        "FrameRate is limited to 1-1024 frames per second.");
    // Slots 24-27 have no command.
    for (int slot = 24; slot <= 27; ++slot) {
        c[static_cast<size_t>(slot)] = Unassigned(slot);
    }
    c[28] = Command(28, "Goto", { { 0, "Label", T } },
        "The loader resolves a constant label and marks the record; the command evaluates the label itself.");
    {
        // The label comes first; Integer1-10 take indexes 1-10, Real1-10 take 11-20, and Text1-10
        // take 21-30, so Call has 31 parameters.
        std::vector<P> parameters = { { 0, "Label", T } };
        Series(parameters, 1, "Integer", 1, 10, N);
        Series(parameters, 11, "Real", 1, 10, N);
        Series(parameters, 21, "Text", 1, 10, T);
        c[29] = Command(29, "Call", std::move(parameters),
            "The loader stores a constant label's index in bytes 2-3 of the Label record.");
    }
    c[30] = Command(30, "BlockBegin", { { 0, "Condition" }, { 1, "NextBranch", X }, { 2, "BlockEnd", X } },
        "NextBranch and BlockEnd carry instruction indexes in their length fields.");
    c[31] = Command(31, "BlockJumpEnd", {});
    c[32] = Command(32, "BlockBreak", { { 0, "Count" } });
    c[33] = Command(33, "BlockRepeat", { { 0, "Count" } });
    c[34] = Command(34, "BlockEnd", {});
    c[35] = Command(35, "InputSwitches", { { 0, "Keyboard" }, { 1, "Joystick" }, { 2, "Mouse" } });
    c[36] = Command(36, "DimensionInteger", { { 0, "Variable", U }, { 1, "Value", U } },
        "Both records are evaluated by the command: the variable in declaration mode, the value as a "
        "number.");
    c[37] = NoOperation(37);
    c[38] = Command(38, "LabelExists", { { 0, "Label", T }, { 1, "Result" }, { 2, "Query" } });
    c[39] = Command(39, "Assign", { { 0, "Target", U }, { 1, "Value", U } },
        "Both records are evaluated by the command; the target's attribute byte is the assignment operator.");
    c[40] = Command(40, "LoadData",
        { { 0, "FileName", T }, { 1, "Slot", N, kSaveSlot }, { 2, "Variable" }, { 3, "LayerPath", T } });
    // Record 0 is given a name, so it is not a placeholder and appears in the reference, with the
    // not-evaluated form.
    c[41] = Command(41, "LoopBegin", { { 0, "Reserved", X }, { 1, "Count" }, { 2, "Exit", X } },
        "The command reads records 1 (count) and 2 (exit instruction); record 0 is not read.");
    c[42] = Command(42, "LoopBreak", { { 0, "Count" } });
    c[43] = Command(43, "LoopContinue", { { 0, "Count" } });
    c[44] = Command(44, "LoopEnd", {});
    c[45] = Unassigned(45);
    c[46] = Command(46, "MathFunction",
        { { 0, "Result" }, { 1, "X", U }, { 2, "Y", U }, { 3, "Text", U }, { 4, "Sin" }, { 5, "Asin" },
            { 6, "Sinh" }, { 7, "Cos" }, { 8, "Acos" }, { 9, "Cosh" }, { 10, "Tan" }, { 11, "Atan" },
            { 12, "Atan2" }, { 13, "Tanh" }, { 14, "Sqrt" }, { 15, "Abs" }, { 16, "Exp" }, { 17, "Log" },
            { 18, "Log10" }, { 19, "Power" }, { 20, "Random" }, { 21, "Crc32" } });
    c[47] = Command(47, "LayoutCompute", { { 0, "Integers" }, { 1, "Reals" } });
    c[48] = Command(48, "MenuItem",
        { { 0, "MenuPath", T }, { 1, "Text", T }, { 2, "Order" }, { 3, "Visible" }, { 4, "Enabled" },
            { 5, "Checked" }, { 6, "CommandId" } });
    c[49] = Command(49, "PopupMenu", { { 0, "MenuPath", T }, { 1, "Show" } });
    c[50] = Command(50, "MenuRemove", { { 0, "MenuPath", T } });
    c[51] = Command(51, "MenuQuery",
        { { 0, "Result" }, { 1, "MenuPath", T }, { 2, "Text" }, { 3, "Exists" }, { 4, "Order" },
            { 5, "Visible" }, { 6, "Enabled" }, { 7, "Checked" }, { 8, "CommandId" } });
    c[52] = EvaluateOnly(52);
    c[53] = EvaluateOnly(53);
    c[54] = EvaluateOnly(54);
    c[55] = Command(55, "CursorCommand",
        { { 0, "Mode", N, kZeroToTwo }, { 1, "IdleTime", N, kNonNegative }, { 2, "ShowOnMove" },
            { 3, "ShowOnButton" }, { 4, "ShowOnWheel" }, { 5, "X" }, { 6, "Y" }, { 7, "Shape" },
            { 8, "HotSpotX" }, { 9, "HotSpotY" }, { 10, "LayerPath", T } });
    c[56] = Command(56, "MoviePlay",
        { { 0, "File", T }, { 1, "Play" }, { 2, "X" }, { 3, "Y" }, { 4, "Width" }, { 5, "Height" },
            { 6, "Volume", N, kLevel } });
    c[57] = Command(57, "MovieStop", {});
    c[58] = Command(58, "MovieInfo",
        { { 0, "Playing" }, { 1, "X" }, { 2, "Y" }, { 3, "Width" }, { 4, "Height" }, { 5, "Volume" },
            { 6, "Result" } });
    c[59] = EvaluateOnly(59);
    c[60] = NoOperation(60);
    c[61] = Command(61, "RegistryRead", { { 0, "Key", T }, { 1, "ValueName", T }, { 2, "Result" } });
    {
        // Unlike Call there is no label, so the same three series start at 0: Integer 0-9, Real
        // 10-19, Text 20-29.
        std::vector<P> parameters;
        Series(parameters, 0, "Integer", 1, 10, N);
        Series(parameters, 10, "Real", 1, 10, N);
        Series(parameters, 20, "Text", 1, 10, T);
        c[62] = Command(62, "Return", std::move(parameters));
    }
    c[63] = NoOperation(63);
    // The identity record is marked not evaluated so no generic evaluation touches its bytes.
    c[64] = Command(64, "MessageEnd", { { 0, "Identity", X } },
        "The compiler puts the message's identity in the first 8 bytes of the first record; the command "
        "evaluates nothing.");
    c[65] = NoOperation(65);
    c[66] = NoOperation(66);
    c[67] = NoOperation(67);
    c[68] = Unassigned(68);
    c[69] = Command(69, "SaveData",
        { { 0, "FileName", T }, { 1, "Slot", N, kSaveSlot }, { 2, "Variable" }, { 3, "LayerPath", T } });
    c[70] = Command(70, "SaveSlotsClear", {});
    c[71] = EvaluateOnly(71);
    c[72] = Command(72, "SoundSet",
        { { 0, "Path", T }, { 1, "Enable" }, { 2, "File", T }, { 3, "Play" }, { 4, "Pause" },
            { 5, "FadeTime", N, kNonNegative }, { 6, "StartPos" }, { 7, "LoopStart", N, kNonNegative },
            { 8, "LoopEnd", N, kNonNegative }, { 9, "PlayCount", N, kNonNegative },
            { 10, "Volume", N, kLevel }, { 11, "Pan", N, kWideLevel }, { 12, "Frequency", N, kWideLevel } });
    c[73] = Command(73, "SoundDelete", { { 0, "Path", T } });
    c[74] = Command(74, "SoundInfo",
        { { 0, "Path", T }, { 1, "Loaded" }, { 2, "Enable" }, { 3, "Playing" }, { 4, "Paused" },
            { 5, "Volume" }, { 6, "Pan" }, { 7, "Frequency" }, { 8, "FileName" }, { 9, "Format" },
            { 10, "StartPos" }, { 11, "LoopStart" }, { 12, "LoopEnd" }, { 13, "PlayCount" },
            { 14, "PlayedCount" }, { 15, "Position" }, { 16, "Length" }, { 17, "Channels" },
            { 18, "BitsPerSample" }, { 19, "SamplesPerSecond" }, { 20, "BytesPerSecond" },
            { 21, "AverageBytesPerSecond" }, { 22, "Result" } });
    c[75] = Command(75, "DimensionText", { { 0, "Variable", U }, { 1, "Value", U } },
        "Both records are evaluated by the command: the variable in declaration mode, the value as a text.");
    c[76] = Command(76, "RunSettings",
        { { 0, "ScreenSaverBlock" }, { 1, "RunWhileInactive" }, { 2, "ClockRun1" }, { 3, "ClockRun2" },
            { 4, "ClockRun3" }, { 5, "ClockRun4" } });
    {
        // The series fill 4-33, then 34, 35 and 37 are added, which leaves index 36 as Unused36 in
        // a 38-entry list.
        std::vector<P> parameters
            = { { 0, "TaskPath", T }, { 1, "RunFlagA" }, { 2, "RunFlagB" }, { 3, "Order" } };
        Series(parameters, 4, "Integer", 1, 10, N);
        Series(parameters, 14, "Real", 1, 10, N);
        Series(parameters, 24, "Text", 1, 10, T);
        parameters.push_back({ 34, "StartLabel", T });
        parameters.push_back({ 35, "State", T });
        parameters.push_back({ 37, "Rerun" });
        c[77] = Command(77, "TaskSet", std::move(parameters),
            "Parameters 24-33 are the ten text parameters of the task, beside the integer (4-13) and real "
            "(14-23) ones.");
    }
    c[78] = Command(78, "TaskEnd", { { 0, "TaskPath", T } });
    c[79] = Command(79, "TaskInfo",
        { { 0, "TaskPath", T }, { 1, "Result" }, { 2, "Exists" }, { 3, "RunFlagA" }, { 4, "RunFlagB" },
            { 5, "Order" }, { 6, "SourceFile" }, { 7, "ScriptNumber" }, { 8, "Line" },
            { 9, "CallerSourceFile" }, { 10, "CallerScriptNumber" }, { 11, "CallerLine" },
            { 12, "MessageId1" }, { 13, "MessageId2" }, { 16, "BlockDepth" }, { 17, "CallDepth" },
            { 18, "LoopDepth" }, { 19, "State" } });
    c[80] = Command(80, "MessageSettings",
        { { 0, "LayerPath", T }, { 1, "Active" }, { 2, "AdvanceKey1", N, kKeyCode },
            { 3, "AdvanceKey2", N, kKeyCode }, { 4, "AdvanceKey3", N, kKeyCode },
            { 5, "AdvanceKey4", N, kKeyCode }, { 6, "SkipKey1", N, kKeyCode }, { 7, "SkipKey2", N, kKeyCode },
            { 8, "SkipKey3", N, kKeyCode }, { 9, "SkipKey4", N, kKeyCode }, { 10, "Delay", N, kNonNegative },
            { 11, "LineBreak" }, { 12, "PageBreak" }, { 13, "LineBreakAlt" }, { 14, "PageBreakAlt" },
            { 15, "WaitClick" }, { 16, "Reset" }, { 17, "EndNewLine" }, { 18, "EndPage" },
            { 19, "EndWait" } },
        "Key codes are checked against 0-1024; the key-state table has 1024 entries, 1023 stands for no "
        "key.");
    // Index 0 is not written, so this entry starts with Unused0.
    c[81] = Command(81, "MessageSettingsQuery",
        { { 1, "Active" }, { 2, "PenX" }, { 3, "PenY" }, { 4, "Waiting" }, { 5, "EndNewLine" },
            { 6, "EndPage" }, { 7, "EndWait" }, { 8, "Result" } });
    c[82] = Command(
        82, "TrayIcon", { { 0, "Show" }, { 1, "Tooltip", T }, { 2, "IconLayer", T }, { 3, "MenuPath", T } });
    c[83] = EvaluateOnly(83);
    c[84] = Command(84, "VariableTool",
        { { 0, "Source" }, { 1, "Destination" }, { 2, "Remove" }, { 3, "Substring" },
            { 4, "Start", N, kNonNegative }, { 5, "Length", N, kNonNegative }, { 6, "Convert" },
            { 7, "UpperAscii" }, { 8, "Upper" }, { 9, "LowerAscii" }, { 10, "Lower" }, { 11, "FullWidth" },
            { 12, "HalfWidth" }, { 13, "Resize" }, { 14, "Insert", N, kNonNegative },
            { 15, "Delete", N, kNonNegative } });
    {
        // Size1-8 take indexes 5-12, directly before Length at 13.
        std::vector<P> parameters = { { 0, "Variable" }, { 1, "Result" }, { 2, "Type" },
            { 3, "FirstCharacter" }, { 4, "Dimensions" } };
        Series(parameters, 5, "Size", 1, 8, N);
        parameters.push_back({ 13, "Length" });
        parameters.push_back({ 14, "Search" });
        parameters.push_back({ 15, "SearchInteger" });
        parameters.push_back({ 16, "SearchReal", U });
        parameters.push_back({ 17, "SearchText", T });
        parameters.push_back({ 18, "SearchStart", N, kNonNegative });
        c[85] = Command(85, "VariableInfo", std::move(parameters),
            "SearchReal is passed unevaluated: the command evaluates it as a real, so a fraction is kept.");
    }
    c[86] = Command(86, "Wait", { { 0, "Frames", N, kNonNegative }, { 1, "Milliseconds", N, kNonNegative } });
    c[87] = Command(87, "WindowCommand",
        { { 0, "Window", N, kWindow }, { 1, "Title", T }, { 2, "Opacity", N, kLevel }, { 3, "Visible" },
            { 4, "X" }, { 5, "Y" }, { 6, "ZOrder" }, { 7, "Width", N, kPositiveSize },
            { 8, "Height", N, kPositiveSize }, { 9, "ShownWidth", N, kPositive },
            { 10, "ShownHeight", N, kPositive }, { 11, "Foreground" }, { 12, "MaximiseBox" },
            { 13, "FullScreen" }, { 14, "Minimise" }, { 15, "ToggleMaximise" }, { 16, "MaximiseAllowed" },
            { 17, "MinimiseAllowed" }, { 18, "CloseMode", N, kWindow }, { 19, "FlashCount", N, kNonNegative },
            { 20, "FlashInterval", N, kNonNegative }, { 21, "RootLayer", T }, { 22, "MenuName", T },
            { 23, "ShapeLayer", T }, { 24, "DragLayer", T }, { 25, "Resizable" } },
        "CloseMode takes the window-number check (0-3); the command refuses 3 for window 0.");
    c[88] = Command(88, "WindowHide", { { 0, "Window", N, kWindow } });
    c[89] = Command(89, "WindowQuery",
        { { 0, "Window", N, kWindow }, { 1, "Result" }, { 2, "Open" }, { 3, "Opacity" }, { 4, "Visible" },
            { 5, "Active" }, { 6, "Title" }, { 7, "X" }, { 8, "Y" }, { 10, "Width" }, { 11, "Height" },
            { 12, "ClientWidth" }, { 13, "ClientHeight" }, { 14, "Monitor" }, { 15, "FullScreen" },
            { 16, "Maximised" }, { 17, "Minimised" } });
    c[90] = Command(90, "MessageText", { { 0, "Text", T } });
    c[91] = Command(91, "FrameSequence",
        { { 0, "LayerPath", T }, { 1, "FileName", T }, { 2, "Frame", N, kNonNegative } });
    c[92] = Command(92, "FrameSequenceFree", {});
    c[93] = Command(93, "FrameSequenceInfo",
        { { 0, "Result" }, { 1, "FrameCount" }, { 2, "Value1" }, { 3, "Value2" }, { 4, "Value3" } });
    c[94] = Command(94, "MessageValue", { { 0, "Value", U } },
        "The value is evaluated by the command as a number, a real or a text according to its kind.");
    // Slots 95-99 have no command.
    for (int slot = 95; slot <= 99; ++slot) {
        c[static_cast<size_t>(slot)] = Unassigned(slot);
    }
    return c;
}

// Byte-wise comparison through std::tolower; strings of different lengths never match, and two
// empty strings match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

const char* FormName(uint8_t form)
{
    switch (form) {
    case N:
        return "number";
    case T:
        return "text";
    case U:
        return "unevaluated";
    default:
        return "not evaluated";
    }
}

// Kinds 0-2 and 23-27 have fixed texts; kind 0 gives an empty string, so the reference's Check
// cell stays blank. Any other kind is printed from CheckKindRange, e.g. 11 becomes "11: 0 … 256".
std::string CheckName(int kind)
{
    switch (kind) {
    case 0:
        return "";
    case 1:
        return "1: ≥ 0";
    case 2:
        return "2: ≥ 1";
    case 23:
        return "23: −1 … 16777215";
    case 24:
        return "24: 0 … 16777215";
    case 25:
        return "25: 0 … window width − 1";
    case 26:
        return "26: 0 … window height − 1";
    case 27:
        return "27: 0 … 3";
    default: {
        const CheckRange range = CheckKindRange(kind);
        return std::to_string(kind) + ": " + std::to_string(range.minimum) + " … "
            + std::to_string(range.maximum);
    }
    }
}

const char* RoleName(SlotRole role)
{
    switch (role) {
    case formats::SlotRole::Command:
        return "command";
    case formats::SlotRole::EvaluateOnly:
        return "evaluates only";
    case formats::SlotRole::NoOperation:
        return "no operation";
    case formats::SlotRole::Unassigned:
        return "unassigned";
    }
    // Reached only for a value outside the four roles.
    return "";
}

} // namespace

const std::array<CatalogueCommand, kCommandSlots>& CommandCatalogue()
{
    // Built on the first call only; C++ runs this static initialisation once even if several
    // threads call at the same time.
    static const std::array<CatalogueCommand, kCommandSlots> catalogue = BuildCatalogue();
    return catalogue;
}

// Exact, case-sensitive match on the name at each index of the slot, placeholders included, so
// "Unused3" finds index 3 where that index is a placeholder. Returns -1 for a slot outside 0-99 or
// an unknown name.
int FindCatalogueParameter(int slot, std::string_view name)
{
    if (slot < 0 || slot >= kCommandSlots) {
        return -1;
    }
    const auto& parameters = CommandCatalogue()[static_cast<size_t>(slot)].parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Case-insensitive search in slot order; the first match wins, and -1 means no command has that
// name.
int FindCatalogueCommand(std::string_view name)
{
    for (const auto& command : CommandCatalogue()) {
        if (EqualsIgnoringCase(command.name, name)) {
            return command.slot;
        }
    }
    return -1;
}

CheckRange CheckKindRange(int kind)
{
    // Position k holds the range of kind k + 3: kind 3 is 0-1 and kind 22 is 128-8192.
    static constexpr CheckRange kRanges[] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 3 }, { 0, 4 }, { 1, 8 },
        { 0, 15 }, { 0, 18 }, { 0, 256 }, { 1, 256 }, { 0, 512 }, { 0, 1024 }, { 1, 1024 }, { 128, 1024 },
        { 0, 2048 }, { 1, 2048 }, { 0, 8192 }, { 1, 8192 }, { 16, 8192 }, { 128, 8192 } };
    // Kinds outside 3-22 return a default-constructed CheckRange.
    if (kind < 3 || kind > 22) {
        return {};
    }
    return kRanges[kind - 3];
}

std::string RenderCommandReference()
{
    std::string out;
    out += "# Kesto commands\n\n";
    out += "<!-- Generated from src/formats/command_catalogue.cpp; the format tests compare this file with "
           "the\n"
           "     catalogue. Regenerate with: KESTO_UPDATE_DOCS=1 build/tests/tests_formats "
           "--gtest_filter='CommandCatalogue.*' -->\n\n";
    out += "Every compiled instruction names a command slot (0-99). `ktbin\\ktc.kbn` gives each slot its "
           "name and its parameters; an argument record names its parameter by index. The engine evaluates "
           "a parameter by its value form (number, text, unevaluated: the command evaluates the code itself, "
           "not evaluated: the record carries data the command reads raw) and checks a number by its check "
           "kind.\n\n";
    out += "The forms below are those of our catalogue. A game compiled by another tool ships its own "
           "`ktbin\\ktc.kbn`, which may give a parameter another form, and every command works whatever "
           "the form: a command never reads a parameter's value, text, code or variable on the strength of "
           "the form it expects, but asks the argument layer (`src/script/arguments.hpp`) for the variable "
           "element the parameter names or for its value as a number, a real or a text of a given evaluator "
           "kind. The layer reuses what the generic evaluation computed when it computed it the same way, "
           "and otherwise evaluates the record's code as the command needs it. A destination whose code "
           "names no variable receives nothing. The dimension commands' Variable is never evaluated by the "
           "generic pass, whatever its form: the command evaluates it in declaration mode. Every command "
           "added later follows the same rules.\n\n";
    out += "Check kinds: 1 ≥ 0; 2 ≥ 1; 3-22 a range on the low 32 bits; 23 −1 … 16777215; 24 0 … 16777215; "
           "25 and 26 within the main window's width and height; 27 0 … 3. Parameters marked unused keep "
           "their "
           "index free: the command does not read them.\n\n";
    // A summary table with one row per slot; each name links to the section anchor named by the
    // slot number.
    out += "| Slot | Command | Handler | Role |\n|---|---|---|---|\n";
    for (const auto& command : CommandCatalogue()) {
        out += "| " + std::to_string(command.slot) + " | [" + command.name + "](#"
            + std::to_string(command.slot) + ") | `" + command.handler + "` | " + RoleName(command.role)
            + " |\n";
    }
    for (const auto& command : CommandCatalogue()) {
        out += "\n## <a id=\"" + std::to_string(command.slot) + "\"></a>" + std::to_string(command.slot) + " "
            + command.name + "\n\n";
        out += "Handler `" + command.handler + "`, " + RoleName(command.role) + ".";
        if (!command.note.empty()) {
            out += " " + command.note;
        }
        out += "\n";
        // A command with no entries, or with only placeholders, counts as having no parameters.
        bool any = false;
        for (const auto& parameter : command.parameters) {
            any = any || !parameter.unused;
        }
        if (!any) {
            out += "\nNo parameters.\n";
            continue;
        }
        out += "\n| Index | Parameter | Form | Check |\n|---|---|---|---|\n";
        // The Index column uses the vector position, which equals the parameter index because Make
        // placed each parameter at its own index.
        for (size_t i = 0; i < command.parameters.size(); ++i) {
            const auto& parameter = command.parameters[i];
            if (parameter.unused) {
                continue;
            }
            out += "| " + std::to_string(i) + " | " + parameter.name + " | " + FormName(parameter.form)
                + " | " + CheckName(parameter.check) + " |\n";
        }
    }
    return out;
}

} // namespace kesto::formats
