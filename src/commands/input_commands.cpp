/*
 * Implements the cursor, clipboard and dialog commands. Each handler evaluates its arguments into
 * the VM's argument slots, reads them through the helpers here (optional numbers, copied texts and
 * destination variable elements, each false after an evaluation that reported), then acts through
 * engine.backend and engine.input. Results reach scripts only through StoreNumber or StoreText on
 * a destination that names a variable. CursorCommand applies each given setting on its own, and
 * DialogCommand chooses between the text-input dialog and a message box with buttons.
 */
#include "commands/input_commands.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "base/error_report.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/layer.hpp"
#include "input/clipboard_text.hpp"
#include "input/sampling.hpp"
#include "platform/cp932.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/variables.hpp"

namespace kesto::commands {
namespace {

namespace slot = formats::slot;
namespace parameter = formats::parameter;

const script::ArgumentSlot* Argument(const engine::Engine& engine, int index)
{
    return script::FindArgument(engine.vm.arguments, index);
}

bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A numeric parameter, unset when not given; false after an evaluation that reported.
bool OptionalNumber(engine::Engine& engine, int index, std::optional<int64_t>& value)
{
    const script::ArgumentSlot* argument = Argument(engine, index);
    if (argument == nullptr) {
        // Resetting keeps a value from an earlier read from looking like a given parameter.
        value.reset();
        return true;
    }
    value = script::ArgumentInteger(engine.vm, *argument);
    return !Reported(engine);
}

// A text parameter (empty when not given), copied since the argument buffers are reused; false
// after an evaluation that reported.
bool TextArgument(engine::Engine& engine, int index, std::string& text)
{
    text.clear();
    const script::ArgumentSlot* argument = Argument(engine, index);
    if (argument == nullptr) {
        return true;
    }
    text = script::ArgumentText(engine.vm, *argument, script::OwnTextKind(*argument));
    return !Reported(engine);
}

// The variable element a destination parameter names; not named when the parameter is absent.
bool Destination(engine::Engine& engine, int index, script::VariableElement& destination)
{
    // Cleared first so that an absent parameter leaves the element unnamed and callers only need
    // to test named before storing.
    destination = {};
    const script::ArgumentSlot* argument = Argument(engine, index);
    // An absent parameter counts as success; only a failed variable resolution gives false.
    return argument == nullptr || script::ArgumentVariable(engine.vm, *argument, destination) == 0;
}

// A dialog needs the cursor at once, not at the next frame.
void ShowCursorNow(engine::Engine& engine)
{
    input::ShowCursorRequest(engine.input.cursor);
    // The request is applied to the backend at once instead of waiting for the loop to apply it.
    input::ApplyCursorRequest(engine.input.cursor, engine.backend);
}

// Builds the cursor from a layer's pixels. Returns -1 when a group on the path is missing
// (reported), 0 otherwise; a missing layer changes nothing.
int LayerCursor(engine::Engine& engine, std::string_view name, int hotX, int hotY)
{
    std::string path;
    const base::PathResult kind
        = base::NormalizePath(engine.report, path, name, engine.layers.Tree().TopGroupName(), false);
    if (kind == base::PathResult::Error) {
        return -1;
    }
    if (path.empty()) {
        return 0;
    }
    // FindByPath signals a missing group on the path only by adding a report, so comparing the
    // report count before and after tells that case from a merely missing layer.
    const size_t reportsBefore = engine.report.history.size();
    const base::ObjectNode* node = base::FindByPath(engine.report, engine.layers.Root(), path,
        kind == base::PathResult::Group ? base::NodeKind::Group : base::NodeKind::Leaf);
    if (engine.report.history.size() != reportsBefore) {
        return -1;
    }
    const graphics::LayerRecord* layer = graphics::LayerOf(node);
    if (layer == nullptr) {
        return 0;
    }
    const auto& image = layer->image;
    // An empty or pixel-less image shows a message box and returns 0, keeping the previous cursor.
    if (image.width <= 0 || image.height <= 0 || image.pixels.data() == nullptr) {
        engine.backend.MessageBox({}, platform::Utf8ToCp932("CURSOR CreateDIBSection エラー"));
        return 0;
    }
    if (!engine.backend.SetImageCursor(image.pixels.data(), image.width, image.height, hotX, hotY)) {
        engine.backend.MessageBox({}, platform::Utf8ToCp932("CURSOR CreateIconIndirect エラー"));
        return 0;
    }
    // imageCursor marks the shape as taken from a layer; choosing a system shape clears it again.
    engine.input.cursor.imageCursor = true;
    return 0;
}

int32_t ToInt32(int64_t value)
{
    // Values beyond int32 saturate: 3,000,000,000 becomes 2,147,483,647 and -3,000,000,000 becomes
    // -2,147,483,648.
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

int CursorCommand(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kCursorCommand) != 0) {
        return -1;
    }
    std::optional<int64_t> mode;
    std::optional<int64_t> idle;
    std::optional<int64_t> onMove;
    std::optional<int64_t> onButton;
    std::optional<int64_t> onWheel;
    std::optional<int64_t> x;
    std::optional<int64_t> y;
    std::optional<int64_t> shape;
    std::optional<int64_t> hotX;
    std::optional<int64_t> hotY;
    std::string layerPath;
    // Every parameter is read before anything changes, so a reported evaluation leaves the cursor
    // exactly as it was.
    if (!OptionalNumber(engine, parameter::kCursorCommandMode, mode)
        || !OptionalNumber(engine, parameter::kCursorCommandIdleTime, idle)
        || !OptionalNumber(engine, parameter::kCursorCommandShowOnMove, onMove)
        || !OptionalNumber(engine, parameter::kCursorCommandShowOnButton, onButton)
        || !OptionalNumber(engine, parameter::kCursorCommandShowOnWheel, onWheel)
        || !OptionalNumber(engine, parameter::kCursorCommandX, x)
        || !OptionalNumber(engine, parameter::kCursorCommandY, y)
        || !OptionalNumber(engine, parameter::kCursorCommandShape, shape)
        || !OptionalNumber(engine, parameter::kCursorCommandHotSpotX, hotX)
        || !OptionalNumber(engine, parameter::kCursorCommandHotSpotY, hotY)
        || !TextArgument(engine, parameter::kCursorCommandLayerPath, layerPath)) {
        return -1;
    }
    auto& cursor = engine.input.cursor;
    if (mode) {
        // Mode is clamped into 0-2: -1 gives 0 and 7 gives 2.
        input::SetCursorMode(cursor, static_cast<int>(std::clamp<int64_t>(*mode, 0, 2)));
    }
    if (idle) {
        // Idle times below 0 become 0; larger ones are capped at the uint32 maximum.
        cursor.idleMs = static_cast<uint32_t>(std::clamp<int64_t>(*idle, 0, UINT32_MAX));
    }
    if (onMove) {
        // Only the low byte decides, for this and the next two flags: 256 turns the setting off
        // and 257 turns it on.
        cursor.showOnMove = static_cast<uint8_t>(*onMove) != 0;
    }
    if (onButton) {
        cursor.showOnButton = static_cast<uint8_t>(*onButton) != 0;
    }
    if (onWheel) {
        cursor.showOnWheel = static_cast<uint8_t>(*onWheel) != 0;
    }
    // The position is the main window's logical one; only the letterbox margin is added, as
    // a scaled picture is not undone for a cursor the game places itself.
    auto& main = engine.windows[0];
    auto& seen = engine.input.windows[0];
    if (x || y) {
        if (x) {
            // Both the window's record and the input's copy take the logical position, while the
            // client position adds the margin: X 100 with a left margin of 80 gives client X 180.
            main.mouseX = seen.mouseX = ToInt32(*x);
            seen.clientX = ToInt32(*x + main.marginLeft);
        }
        if (y) {
            main.mouseY = seen.mouseY = ToInt32(*y);
            seen.clientY = ToInt32(*y + main.marginTop);
        }
        // With only one coordinate given, the other client coordinate keeps its current value for
        // the warp; without a platform window only the recorded positions change.
        if (main.platformHandle >= 0) {
            engine.backend.WarpCursor(main.platformHandle, seen.clientX, seen.clientY);
        }
    }
    if (shape) {
        // Shapes 1-13 are used as given; any other number, 0 and negatives included, picks shape
        // 0.
        const int chosen = *shape >= 1 && *shape <= 13 ? static_cast<int>(*shape) : 0;
        engine.backend.SetSystemCursor(static_cast<platform::CursorShape>(chosen));
        cursor.shape = chosen;
        cursor.imageCursor = false;
    }
    if (!layerPath.empty()) {
        // The hot spot goes through uint16_t, so -1 becomes 65535 and 65537 becomes 1; the layer
        // shape is applied after any Shape, so it wins when both are given.
        return LayerCursor(engine, layerPath, hotX ? static_cast<uint16_t>(*hotX) : 0,
            hotY ? static_cast<uint16_t>(*hotY) : 0);
    }
    return 0;
}

int ClipboardPut(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kClipboardPut) != 0) {
        return -1;
    }
    // Both Enable and Text must be given; otherwise the command does nothing and succeeds.
    if (!Argument(engine, parameter::kClipboardPutEnable)
        || !Argument(engine, parameter::kClipboardPutText)) {
        return 0;
    }
    std::string text;
    if (!TextArgument(engine, parameter::kClipboardPutText, text)) {
        return -1;
    }
    // A text cut at its first NUL is what the clipboard's plain text can carry.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    // An empty text, including one that began with a NUL, is still passed to the backend.
    engine.backend.SetClipboardText(text);
    return 0;
}

int ClipboardGet(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kClipboardGet) != 0) {
        return -1;
    }
    if (!Argument(engine, parameter::kClipboardGetEnable)) {
        return 0;
    }
    script::VariableElement destination;
    // The destination is resolved before the clipboard is read, so a bad variable fails without
    // touching the clipboard.
    if (!Destination(engine, parameter::kClipboardGetResult, destination)) {
        return -1;
    }
    std::string clipboard;
    if (!engine.backend.ClipboardText(clipboard)) {
        // The variable keeps its old value when this read fails.
        return -1;
    }
    if (destination.named) {
        script::StoreText(
            engine.vm, destination.number, destination.element, input::ClipboardTextForScript(clipboard));
    }
    return 0;
}

int DialogCommand(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kDialogCommand) != 0) {
        return -1;
    }
    std::string caption;
    std::string message;
    script::VariableElement result;
    // Caption, Message and Result are read for both kinds of dialog.
    if (!TextArgument(engine, parameter::kDialogCommandCaption, caption)
        || !TextArgument(engine, parameter::kDialogCommandMessage, message)
        || !Destination(engine, parameter::kDialogCommandResult, result)) {
        return -1;
    }

    if (Argument(engine, parameter::kDialogCommandInput)) {
        auto& dialog = engine.input.dialog;
        std::optional<int64_t> maxLength;
        script::VariableElement inputResult;
        // The dialog state is reset before it is filled, so nothing of an earlier dialog carries
        // over; InitialText is read straight into it.
        dialog = {};
        if (!TextArgument(engine, parameter::kDialogCommandInitialText, dialog.initialText)
            || !OptionalNumber(engine, parameter::kDialogCommandMaxLength, maxLength)
            || !Destination(engine, parameter::kDialogCommandInputResult, inputResult)) {
            return -1;
        }
        ShowCursorNow(engine);
        // open is true only while the backend call runs.
        dialog.open = true;
        dialog.caption = caption;
        dialog.prompt = message;
        dialog.maxBytes
            = maxLength && *maxLength > 0 ? static_cast<int>(std::min<int64_t>(*maxLength, INT32_MAX)) : 0;
        std::string answer;
        const bool answered = engine.backend.InputText(
            dialog.caption, dialog.prompt, dialog.initialText, dialog.maxBytes, answer);
        dialog.open = false;
        if (!answered) {
            // An unanswered input fails without storing anything, Result included.
            return -1;
        }
        // The answer buffer holds 4095 bytes and a NUL.
        answer = platform::LimitCp932Bytes(answer, 4095);
        if (result.named) {
            // Result gets 1 for an answered input; the text goes into InputResult.
            script::StoreNumber(engine.vm, result.number, result.element, 1);
        }
        if (inputResult.named) {
            script::StoreText(engine.vm, inputResult.number, inputResult.element, answer);
        }
        return 0;
    }

    platform::MessageButtons buttons = platform::MessageButtons::Ok;
    // When several button sets are given, YesNoCancel wins over YesNo and YesNo over OkCancel;
    // none of them gives a single OK button.
    if (Argument(engine, parameter::kDialogCommandYesNoCancel)) {
        buttons = platform::MessageButtons::YesNoCancel;
    } else if (Argument(engine, parameter::kDialogCommandYesNo)) {
        buttons = platform::MessageButtons::YesNo;
    } else if (Argument(engine, parameter::kDialogCommandOkCancel)) {
        buttons = platform::MessageButtons::OkCancel;
    }
    std::optional<int64_t> defaultButton;
    std::optional<int64_t> icon;
    if (!OptionalNumber(engine, parameter::kDialogCommandDefaultButton, defaultButton)
        || !OptionalNumber(engine, parameter::kDialogCommandIcon, icon)) {
        return -1;
    }
    // DefaultButton 2 and 3 select indexes 1 and 2; any other value, absent included, selects
    // index 0.
    const int defaultIndex = defaultButton == 2 ? 1 : defaultButton == 3 ? 2 : 0;
    platform::MessageIcon shownIcon = platform::MessageIcon::None;
    if (icon && *icon >= 1 && *icon <= 4) {
        // Icons 1-4 are cast straight to MessageIcon; other values show no icon.
        shownIcon = static_cast<platform::MessageIcon>(*icon);
    }
    ShowCursorNow(engine);
    const platform::MessageAnswer answer
        = engine.backend.AskChoice(caption, message, buttons, defaultIndex, shownIcon);
    int64_t stored = 0;
    // OK and Yes store 1 and No stores 2; Cancel stores 3 with Yes/No/Cancel but 2 with OK/Cancel,
    // where it is the second button.
    switch (answer) {
    case platform::MessageAnswer::Ok:
    case platform::MessageAnswer::Yes:
        stored = 1;
        break;
    case platform::MessageAnswer::No:
        stored = 2;
        break;
    case platform::MessageAnswer::Cancel:
        stored = buttons == platform::MessageButtons::YesNoCancel ? 3 : 2;
        break;
    case platform::MessageAnswer::None:
        break;
    }
    // A None answer leaves stored at 0 and the variable untouched.
    if (stored != 0 && result.named) {
        script::StoreNumber(engine.vm, result.number, result.element, stored);
    }
    return 0;
}

void RegisterInputCommands(script::ScriptSystem& scripts)
{
    // Each handler is bound to the command slot whose arguments it evaluates.
    script::RegisterCommandHandler(scripts, slot::kCursorCommand, CursorCommand);
    script::RegisterCommandHandler(scripts, slot::kClipboardPut, ClipboardPut);
    script::RegisterCommandHandler(scripts, slot::kClipboardGet, ClipboardGet);
    script::RegisterCommandHandler(scripts, slot::kDialogCommand, DialogCommand);
}

} // namespace kesto::commands
