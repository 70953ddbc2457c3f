/*
 * Script command handlers for font styles, the message queue and message settings, plus the
 * per-frame message drawing and the text log. Each handler first evaluates its command's
 * arguments, then reads optional parameters by index, reports failures through engine.report and
 * returns -1; most return 0 on success, while MessageEnd returns 1, and MessageSettings returns 1
 * after queuing a click wait on an active message. FontStyle writes into a font slot and mirrors
 * the values into the message style only when slot 0 is current; the queries read the message
 * style. MessageEnd sets the task's messageWait, and DrawMessage steps the message each pass until
 * text::StepMessage reports done, then clears it. StartTextService must run first: it enumerates
 * the faces that the handlers and the menu labels use, and it truncates the log that WriteTextLog
 * appends to.
 */
#include "commands/text_commands.hpp"
#include "commands/menu_labels.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "formats/command_numbers.hpp"
#include "graphics/layer.hpp"
#include "platform/cp932.hpp"
#include "script/arguments.hpp"
#include "script/assignment.hpp"
#include "script/variables.hpp"
#include "text/fonts.hpp"
#include "text/message.hpp"

namespace kesto::commands {
namespace {

namespace slot = formats::slot;
namespace parameter = formats::parameter;

// Null when the command was called without this parameter; every optional read below starts here.
const script::ArgumentSlot* Argument(const engine::Engine& engine, int index)
{
    return script::FindArgument(engine.vm.arguments, index);
}

// Callers check this after every ArgumentInteger or ArgumentText call and turn a report into -1,
// so a failed evaluation never reaches the engine state.
bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A numeric parameter as the pass computes one; unset when not given. False after an
// evaluation that reported.
bool OptionalNumber(engine::Engine& engine, int index, std::optional<int64_t>& value)
{
    const script::ArgumentSlot* argument = Argument(engine, index);
    if (argument == nullptr) {
        value.reset();
        return true;
    }
    // On a reported evaluation the optional still holds whatever ArgumentInteger returned, so
    // callers must act on the false return and not on the value.
    value = script::ArgumentInteger(engine.vm, *argument);
    return !Reported(engine);
}

// Whether a flag parameter is given with the value 1; false also after a reported evaluation.
bool FlagIsOne(engine::Engine& engine, int index)
{
    std::optional<int64_t> value;
    // An absent parameter leaves the optional unset, which never equals 1, so absence, any other
    // value and a reported evaluation all give false; callers that must tell a report apart check
    // Reported later.
    return OptionalNumber(engine, index, value) && value == 1;
}

std::string_view CommandName(const engine::Engine& engine, int commandSlot)
{
    return script::CommandName(engine.vm.scripts, commandSlot);
}

std::string_view ParameterName(const engine::Engine& engine, int commandSlot, int index)
{
    // commandSlot must index engine.vm.scripts.commands; every caller here passes one of the slot
    // constants.
    return script::ParameterName(engine.vm.scripts.commands[static_cast<size_t>(commandSlot)], index);
}

// A style value with its assignment operator on the message style's value: set keeps the value
// as given (the argument check has seen it), add stays at or below the upper bound, subtract
// at or above 0, multiply and divide within both.
int64_t StyleValue(uint8_t op, int64_t base, int64_t value, int64_t upper)
{
    // Worked cases: add with base 250, value 10 and upper 256 gives 260, clamped to 256; subtract
    // with base 5 and value 10 gives -5, raised to 0; any operator not listed returns the result
    // unchanged.
    const int64_t result = script::ApplyArgumentOperator(op, base, value);
    switch (op) {
    case script::kAssignAdd:
        return std::min(result, upper);
    case script::kAssignSubtract:
        return std::max<int64_t>(result, 0);
    case script::kAssignMultiply:
    case script::kAssignDivide:
        return std::clamp<int64_t>(result, 0, upper);
    default:
        return result;
    }
}

// Checks a face number of a script (1 ... face count); false after the report.
bool CheckFaceNumber(engine::Engine& engine, int commandSlot, int index, int64_t number)
{
    const std::string_view command = CommandName(engine, commandSlot);
    const std::string_view name = ParameterName(engine, commandSlot, index);
    // Numbers below 1 go to the generic range check instead of the font error; either way the
    // caller gets false and stops.
    if (number < 1) {
        script::CheckArgumentRange(engine.vm, 2, number, command, name);
        return false;
    }
    // With 3 faces, number 4 reports kFontNumberTooLarge and number 3 passes; callers then store
    // the 0-based index 2.
    const auto count = static_cast<int64_t>(engine.fonts.faces.size());
    if (number > count) {
        base::ReportScriptError(
            engine.report, base::kFontNumberTooLarge, 1, { command, name, static_cast<int>(number), count });
        return false;
    }
    return true;
}

// Sets the style of one font slot: slot, face by number, face by name, smoothing, then the six
// numeric styles, returning -1 at the first reported evaluation or failed check.
int FontStyle(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kFontStyle) != 0) {
        return -1;
    }
    text::FontState& fonts = engine.fonts;
    text::MessageState& message = engine.message;
    // Every exit, error or not, reselects slot 0, so a slot chosen by the slot parameter lasts
    // only for this command's own writes.
    const auto finish = [&fonts](int result) {
        text::SelectSlot(fonts, 0);
        return result;
    };
    std::optional<int64_t> number;
    if (!OptionalNumber(engine, parameter::kFontStyleSlot, number)) {
        return finish(-1);
    }
    if (number) {
        // Out-of-range slots are clamped rather than reported: 99 picks kFontSlotCount - 1 and -3
        // picks 0.
        text::SelectSlot(fonts, static_cast<int>(std::clamp<int64_t>(*number, 0, text::kFontSlotCount - 1)));
    }
    if (!OptionalNumber(engine, parameter::kFontStyleFaceNumber, number)) {
        return finish(-1);
    }
    if (number) {
        if (!CheckFaceNumber(engine, slot::kFontStyle, parameter::kFontStyleFaceNumber, *number)) {
            return finish(-1);
        }
        // Scripts count faces from 1; the font state keeps 0-based indexes.
        text::SetFaceIndex(fonts, static_cast<int>(*number - 1));
    }
    if (const script::ArgumentSlot* name = Argument(engine, parameter::kFontStyleFaceName)) {
        const std::string_view face = script::ArgumentText(engine.vm, *name, name->evaluatorKind);
        if (Reported(engine)) {
            return finish(-1);
        }
        // The name is applied after the number, so when both are given the name sets the face
        // last.
        text::SetFaceByName(fonts, face);
    }
    // Taken after the slot change, so only writes to slot 0 are copied into the message style.
    const bool messageSlot = fonts.currentSlot == 0;
    text::FontSlot& current = text::CurrentSlot(fonts);
    if (!OptionalNumber(engine, parameter::kFontStyleSmoothing, number)) {
        return finish(-1);
    }
    if (number) {
        current.smoothing = static_cast<uint8_t>(*number);
        if (messageSlot) {
            message.smoothing = current.smoothing;
        }
    }
    // The numeric styles, with the message style's value as the base of their operators.
    struct Style {
        int index;
        int64_t upper;
        int64_t base;
    };
    // The operator bases come from the message style even when another slot is current, so an add
    // on slot 3 starts from the message style's value, not slot 3's own.
    const Style styles[] = {
        { parameter::kFontStyleColour, 0xFFFFFF, message.colour },
        { parameter::kFontStyleSecondColour, 0xFFFFFF, message.secondColour },
        { parameter::kFontStyleBlend, 1, message.blend },
        { parameter::kFontStyleSize, 256, message.size },
        { parameter::kFontStyleHeight, 256, message.height },
        { parameter::kFontStyleBold, 1, message.bold },
    };
    for (const Style& style : styles) {
        const script::ArgumentSlot* argument = Argument(engine, style.index);
        if (argument == nullptr) {
            continue;
        }
        const int64_t given = script::ArgumentInteger(engine.vm, *argument);
        if (Reported(engine)) {
            return finish(-1);
        }
        // The clamped result is narrowed to 32 bits; with the uppers above it never exceeds
        // 0xFFFFFF.
        const auto value
            = static_cast<int32_t>(StyleValue(argument->attribute, style.base, given, style.upper));
        // Only the value given goes into the message style: its second colour starts at -1,
        // slot 0's at white.
        switch (style.index) {
        case parameter::kFontStyleColour:
            current.colour = value;
            message.colour = messageSlot ? value : message.colour;
            break;
        case parameter::kFontStyleSecondColour:
            current.secondColour = value;
            message.secondColour = messageSlot ? value : message.secondColour;
            break;
        case parameter::kFontStyleBlend:
            current.blend = static_cast<uint8_t>(value);
            message.blend = messageSlot ? current.blend : message.blend;
            break;
        case parameter::kFontStyleSize:
            current.size = value;
            message.size = messageSlot ? value : message.size;
            break;
        case parameter::kFontStyleHeight:
            current.height = value;
            message.height = messageSlot ? value : message.height;
            break;
        // Bold is the one style left in the table, so the default branch handles it.
        default:
            current.bold = value;
            message.bold = messageSlot ? static_cast<uint8_t>(value) : message.bold;
            break;
        }
    }
    return finish(0);
}

// Answers one question about the message style or the faces and stores the answer in the result
// variable; the first parameter given, in the order of the chain below, chooses the question.
int FontStyleQuery(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kFontStyleQuery) != 0) {
        return -1;
    }
    script::VariableElement destination;
    // The destination is resolved before any answer is computed, so a bad result argument fails
    // the command even when the question itself is valid.
    if (const script::ArgumentSlot* result = Argument(engine, parameter::kFontStyleQueryResult);
        result && script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    const text::MessageState& message = engine.message;
    text::FontState& fonts = engine.fonts;
    const auto given = [&engine](int index) { return Argument(engine, index) != nullptr; };
    // The face a name or script-flag query asks about: argument 0, else the current face.
    const auto faceOf = [&](int& face) {
        std::optional<int64_t> number;
        if (!OptionalNumber(engine, parameter::kFontStyleQueryFaceNumber, number)) {
            return false;
        }
        if (!number) {
            face = text::CurrentSlot(fonts).faceIndex;
            return true;
        }
        if (!CheckFaceNumber(engine, slot::kFontStyleQuery, parameter::kFontStyleQueryFaceNumber, *number)) {
            return false;
        }
        face = static_cast<int>(*number - 1);
        return true;
    };
    // Measures the character parameter with the message style's size, height, bold and smoothing,
    // not the current slot's; an absent or empty character gives 0 without measuring.
    const auto measured = [&](bool advance, int64_t& value) {
        const script::ArgumentSlot* character = Argument(engine, parameter::kFontStyleQueryCharacter);
        value = 0;
        if (character == nullptr) {
            return true;
        }
        const std::string_view text = script::ArgumentText(engine.vm, *character, character->evaluatorKind);
        if (Reported(engine)) {
            return false;
        }
        if (!text.empty()) {
            const text::GlyphMetrics metrics = text::MeasureGlyph(
                fonts, engine.report, text, message.size, message.height, message.bold, message.smoothing);
            value = advance ? metrics.advance : metrics.inkHeight;
        }
        return true;
    };
    std::optional<int64_t> number;
    std::optional<std::string> text;
    // Most questions need only the parameter's presence; face count, face name and script flag
    // need the value 1 and otherwise fall through to later questions.
    if (given(parameter::kFontStyleQuerySmoothing)) {
        number = message.smoothing;
    } else if (given(parameter::kFontStyleQueryColour)) {
        number = message.colour;
    } else if (given(parameter::kFontStyleQuerySecondColour)) {
        number = message.secondColour;
    } else if (given(parameter::kFontStyleQueryBlend)) {
        number = message.blend;
    } else if (given(parameter::kFontStyleQuerySize)) {
        number = message.size;
    } else if (given(parameter::kFontStyleQueryHeight)) {
        number = message.height;
    } else if (given(parameter::kFontStyleQueryBold)) {
        number = message.bold;
    } else if (FlagIsOne(engine, parameter::kFontStyleQueryFaceCount)) {
        number = static_cast<int64_t>(fonts.faces.size());
    } else if (given(parameter::kFontStyleQueryReserved)) {
        number = 0;
    } else if (given(parameter::kFontStyleQueryAdvance) || given(parameter::kFontStyleQueryInkHeight)) {
        int64_t value = 0;
        if (!measured(given(parameter::kFontStyleQueryAdvance), value)) {
            return -1;
        }
        number = value;
    } else if (FlagIsOne(engine, parameter::kFontStyleQueryFaceName)) {
        int face = 0;
        if (!faceOf(face)) {
            return -1;
        }
        // A current face index outside the face list gives an empty name here and a script flag of
        // 1 below.
        text = face >= 0 && face < static_cast<int>(fonts.faces.size())
            ? fonts.faces[static_cast<size_t>(face)].name
            : std::string();
    } else if (FlagIsOne(engine, parameter::kFontStyleQueryScriptFlag)) {
        int face = 0;
        if (!faceOf(face)) {
            return -1;
        }
        number = face >= 0 && face < static_cast<int>(fonts.faces.size())
            ? fonts.faces[static_cast<size_t>(face)].scriptFlag
            : 1;
    } else {
        // No recognised question answers 0.
        number = 0;
    }
    // A FlagIsOne in the chain may have reported, so the check comes here; a query with no named
    // destination computes its answer but stores nothing.
    if (Reported(engine) || !destination.named) {
        return Reported(engine) ? -1 : 0;
    }
    // Only the face name is a text answer, and it needs a text variable; numeric stores are left
    // to StoreNumber's own checks.
    if (text) {
        const script::VariableRecord* variable
            = script::FindVariable(engine.vm.variables, destination.number);
        if (variable == nullptr || variable->type != script::kTypeText) {
            base::ReportScriptError(engine.report, base::kWrongVariableType, 1);
            return -1;
        }
        return script::StoreText(engine.vm, destination.number, destination.element, *text) != 0 ? -1 : 0;
    }
    // Every branch that did not return set either text or number, so number is set when text is
    // not.
    return script::StoreNumber(engine.vm, destination.number, destination.element, *number) != 0 ? -1 : 0;
}

// Appends the text parameter to the message queue; an absent parameter does nothing and returns 0.
int MessageText(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kMessageText) != 0) {
        return -1;
    }
    const script::ArgumentSlot* argument = Argument(engine, parameter::kMessageTextText);
    if (argument == nullptr) {
        return 0;
    }
    const std::string_view bytes = script::ArgumentText(engine.vm, *argument, argument->evaluatorKind);
    if (Reported(engine)) {
        return -1;
    }
    text::MessageState& message = engine.message;
    // The sum must stay below capacity minus 1: with capacity C and length C - 10, 9 bytes reach C
    // - 1 and are refused.
    if (message.textLength + static_cast<int64_t>(bytes.size()) >= text::kMessageCapacity - 1
        || !text::ItemsFit(message, static_cast<int>(bytes.size()))) {
        base::ReportScriptError(engine.report, base::kMessageBufferFull, 1);
        return -1;
    }
    // MessageValue passes true for this last argument, so the two commands queue their characters
    // differently.
    text::QueueCharacters(message, bytes, false);
    return 0;
}

// Appends a value written as text to the message queue, with a 1024-byte limit and its own
// capacity test.
int MessageValue(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kMessageValue) != 0) {
        return -1;
    }
    const script::ArgumentSlot* argument = Argument(engine, parameter::kMessageValueValue);
    if (argument == nullptr) {
        return 0;
    }
    std::string value;
    const int kind = argument->evaluatorKind;
    // Kinds 3 and 4 are texts (computed in integer or real arithmetic), 2 and the real kinds
    // numbers written with "%f", every other kind an integer.
    if (kind == 3 || kind == 4) {
        value = script::ArgumentText(engine.vm, *argument, kind);
    } else {
        const script::NumberResult number = script::ArgumentNumber(engine.vm, *argument, kind);
        if (kind == 2 || script::NumericResultIsReal(kind)) {
            // The "%f" form always prints six decimals, so 2.5 queues as "2.500000".
            char buffer[512];
            std::snprintf(buffer, sizeof buffer, "%f", number.real);
            value = buffer;
        } else {
            value = std::to_string(number.integer);
        }
    }
    if (Reported(engine)) {
        return -1;
    }
    text::MessageState& message = engine.message;
    // The length limit is checked before capacity, so an over-long value reports kTextTooLong even
    // when the queue is also full.
    if (value.size() > 1024) {
        base::ReportScriptError(engine.report, base::kTextTooLong, 1);
        return -1;
    }
    // Unlike MessageText this test uses greater-than against capacity minus 3: with length C - 13,
    // 10 characters reach exactly C - 3 and are accepted.
    if (message.textLength + static_cast<int64_t>(value.size()) > text::kMessageCapacity - 3
        || !text::ItemsFit(message, static_cast<int>(value.size()))) {
        base::ReportScriptError(engine.report, base::kMessageBufferFull, 1);
        return -1;
    }
    text::QueueCharacters(message, value, true);
    return 0;
}

// A control item; false after reporting a full queue.
bool Queue(engine::Engine& engine, char kind, int size, int height)
{
    // Size and height go into the item; MessageSettings passes the message style's size and height
    // for its control items.
    if (!text::QueueControl(engine.message, kind, size, height)) {
        base::ReportScriptError(engine.report, base::kMessageBufferFull, 1);
        return false;
    }
    return true;
}

// Ends the script's message: records its identity in the task, queues the configured end items,
// appends the end item and makes the task wait for DrawMessage.
int MessageEnd(engine::Engine& engine)
{
    text::MessageState& message = engine.message;
    script::TaskContext* task = engine.vm.scripts.execution.task;
    // The compiler puts the message's identity into the first 8 bytes of the first record.
    const script::ExecutionState& execution = engine.vm.scripts.execution;
    const script::LoadedScript* loaded = execution.script;
    // The identity is read only inside a task with a loaded script whose current instruction has
    // at least one argument record; otherwise the task keeps its earlier identity.
    if (task != nullptr && loaded != nullptr && execution.instructionIndex >= 0
        && static_cast<size_t>(execution.instructionIndex) < loaded->arguments.size()
        && loaded->argumentCounts[static_cast<size_t>(execution.instructionIndex)] > 0) {
        const uint8_t* record = loaded->arguments[static_cast<size_t>(execution.instructionIndex)];
        task->messageIdentity[0] = base::ReadLe32(record);
        task->messageIdentity[1] = base::ReadLe32(record + 4);
    }
    // Active messages append wait, line and page in that order; the short-circuit stops at the
    // first item that does not fit, so later ones are never queued.
    if (message.active) {
        if ((message.endWait && !Queue(engine, text::kItemWait, 0, 0))
            || (message.endNewline && !Queue(engine, text::kItemLine, message.size, message.height))
            || (message.endPage && !Queue(engine, text::kItemPage, 0, 0))) {
            return -1;
        }
    } else {
        // An inactive message only asks for a reset.
        message.resetPending = 1;
    }
    // The end item always has its place: the queue keeps one for it.
    if (message.itemCount < text::kMessageCapacity) {
        message.itemKinds[static_cast<size_t>(message.itemCount)] = text::kItemEnd;
        ++message.itemCount;
    }
    // DrawMessage acts only on tasks with this flag and clears it when a pass reports done.
    if (task != nullptr) {
        task->messageWait = 1;
    }
    return 1;
}

// Depth first over each sibling and its children; recursion goes as deep as the layer tree.
void ClearMessageMarks(base::ObjectNode* node)
{
    for (base::ObjectNode* child = node; child != nullptr; child = child->next) {
        if (graphics::LayerRecord* layer = graphics::LayerOf(child)) {
            layer->messageLayer = false;
        }
        ClearMessageMarks(child->firstChild);
    }
}

// Pre-order, so the first marked layer found wins; MessageSettings clears every mark before
// setting one.
base::ObjectNode* FindMarked(base::ObjectNode* node)
{
    for (base::ObjectNode* child = node; child != nullptr; child = child->next) {
        if (const graphics::LayerRecord* layer = graphics::LayerOf(child); layer && layer->messageLayer) {
            return child;
        }
        if (base::ObjectNode* found = FindMarked(child->firstChild)) {
            return found;
        }
    }
    return nullptr;
}

// Applies every given setting in a fixed order: message layer, active flag, keys, delay, click
// wait, break items, reset, then the end flags.
int MessageSettings(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kMessageSettings) != 0) {
        return -1;
    }
    text::MessageState& message = engine.message;
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kMessageSettingsLayerPath)) {
        const std::string_view name = script::ArgumentText(engine.vm, *argument, argument->evaluatorKind);
        if (Reported(engine)) {
            return -1;
        }
        std::string path;
        const base::PathResult kind
            = base::NormalizePath(engine.report, path, name, engine.layers.Tree().TopGroupName(), false);
        if (kind == base::PathResult::Error) {
            return -1;
        }
        // FindByPath may report its own error; the history length tells whether it did, so the
        // missing-object error is only added when nothing was reported.
        const size_t reportsBefore = engine.report.history.size();
        base::ObjectNode* node = path.empty()
            ? nullptr
            : base::FindByPath(engine.report, engine.layers.Root(), path,
                kind == base::PathResult::Group ? base::NodeKind::Group : base::NodeKind::Leaf);
        graphics::LayerRecord* layer = graphics::LayerOf(node);
        if (layer == nullptr) {
            if (engine.report.history.size() == reportsBefore) {
                base::ReportScriptError(engine.report, base::kObjectMissing, 1,
                    { CommandName(engine, slot::kMessageSettings), std::string(name) });
            }
            return -1;
        }
        // Clearing the whole tree first keeps at most one marked layer for MessageLayerNode to
        // find.
        ClearMessageMarks(engine.layers.Root());
        layer->messageLayer = true;
    }
    std::optional<int64_t> number;
    if (!OptionalNumber(engine, parameter::kMessageSettingsActive, number)) {
        return -1;
    }
    if (number) {
        message.active = static_cast<uint8_t>(*number);
    }
    // For each key index k, advance key k is read before skip key k; the parameters for keys 1 and
    // up must have consecutive indexes.
    for (int k = 0; k < text::kMessageKeyCount; ++k) {
        for (auto [first, keys] :
            { std::pair { parameter::kMessageSettingsAdvanceKey1, &message.advanceKeys },
                std::pair { parameter::kMessageSettingsSkipKey1, &message.skipKeys } }) {
            if (!OptionalNumber(engine, first + k, number)) {
                return -1;
            }
            if (number) {
                (*keys)[static_cast<size_t>(k)]
                    = *number == 0 ? text::kNoMessageKey : static_cast<int32_t>(*number);
            }
        }
    }
    if (!OptionalNumber(engine, parameter::kMessageSettingsDelay, number)) {
        return -1;
    }
    if (number) {
        // Negative delays become 0 and values above INT32_MAX become INT32_MAX.
        message.delay = static_cast<int32_t>(std::clamp<int64_t>(*number, 0, INT32_MAX));
    }
    if (FlagIsOne(engine, parameter::kMessageSettingsWaitClick)) {
        if (!Queue(engine, text::kItemWait, message.size, message.height)) {
            return -1;
        }
        // With an active message the command returns 1 at once, so break items, reset and end
        // flags given in the same command are not applied.
        if (message.active) {
            return 1;
        }
    }
    // Break items are queued in this order when several flags are 1.
    const std::pair<int, char> controls[] = {
        { parameter::kMessageSettingsLineBreak, text::kItemLine },
        { parameter::kMessageSettingsPageBreak, text::kItemPage },
        { parameter::kMessageSettingsLineBreakAlt, text::kItemLineAlt },
        { parameter::kMessageSettingsPageBreakAlt, text::kItemPageAlt },
    };
    for (const auto& [index, kind] : controls) {
        if (FlagIsOne(engine, index) && !Queue(engine, kind, message.size, message.height)) {
            return -1;
        }
    }
    // Reset comes after any break items this command has queued.
    if (FlagIsOne(engine, parameter::kMessageSettingsReset)) {
        message.resetPending = 1;
        text::ResetMessage(message);
    }
    // These flags only take effect at the next MessageEnd on an active message.
    const std::pair<int, uint8_t*> flags[] = {
        { parameter::kMessageSettingsEndNewLine, &message.endNewline },
        { parameter::kMessageSettingsEndPage, &message.endPage },
        { parameter::kMessageSettingsEndWait, &message.endWait },
    };
    for (const auto& [index, flag] : flags) {
        if (!OptionalNumber(engine, index, number)) {
            return -1;
        }
        if (number) {
            *flag = static_cast<uint8_t>(*number);
        }
    }
    // Any report left by a FlagIsOne read above turns the result into -1.
    return Reported(engine) ? -1 : 0;
}

// Answers one message-setting question; the first parameter given, in the table's order, chooses
// it, and its value is not read.
int MessageSettingsQuery(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kMessageSettingsQuery) != 0) {
        return -1;
    }
    const text::MessageState& message = engine.message;
    std::optional<int64_t> value;
    const std::pair<int, int64_t> answers[] = {
        { parameter::kMessageSettingsQueryActive, message.active },
        { parameter::kMessageSettingsQueryPenX, message.penX },
        { parameter::kMessageSettingsQueryPenY, message.penY },
        { parameter::kMessageSettingsQueryWaiting, message.waiting },
        { parameter::kMessageSettingsQueryEndNewLine, message.endNewline },
        { parameter::kMessageSettingsQueryEndPage, message.endPage },
        { parameter::kMessageSettingsQueryEndWait, message.endWait },
    };
    for (const auto& [index, answer] : answers) {
        if (Argument(engine, index) != nullptr) {
            value = answer;
            break;
        }
    }
    script::VariableElement destination;
    const script::ArgumentSlot* result = Argument(engine, parameter::kMessageSettingsQueryResult);
    // Without a question or a result parameter the command returns 0 without resolving the
    // variable.
    if (!value || result == nullptr) {
        return 0;
    }
    if (script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    if (!destination.named) {
        return 0;
    }
    return script::StoreNumber(engine.vm, destination.number, destination.element, *value) != 0 ? -1 : 0;
}

// pressed asks for a held count of exactly 1, otherwise any positive count; keys outside 0 to
// kKeyCount - 1 and the no-key value are skipped.
bool AnyKey(
    const engine::Engine& engine, const std::array<int32_t, text::kMessageKeyCount>& keys, bool pressed)
{
    for (const int32_t key : keys) {
        if (key < 0 || key >= input::kKeyCount || key == input::kNoKey) {
            continue;
        }
        const int64_t held = engine.input.keys.keys[static_cast<size_t>(key)].held;
        if (pressed ? held == 1 : held > 0) {
            return true;
        }
    }
    return false;
}

// Appends the message's finished text to the log, converted from CP932 to UTF-8, opening the file
// again on each call.
void WriteTextLog(engine::Engine& engine)
{
    text::MessageState& message = engine.message;
    if (message.completed.empty()) {
        return;
    }
    if (!engine.options.textLogPath.empty()) {
        std::ofstream log(engine.options.textLogPath, std::ios::app | std::ios::binary);
        log << platform::Cp932ToUtf8(message.completed);
    }
    // Cleared even without a log path, so the completed text never builds up.
    message.completed.clear();
}

} // namespace

// Null when no layer carries the message mark.
base::ObjectNode* MessageLayerNode(engine::Engine& engine)
{
    return FindMarked(engine.layers.Root());
}

// Runs one message pass for a waiting task: reads the keys, draws into the marked layer when it
// has pixels, and ends the wait when the pass reports done.
void DrawMessage(engine::Engine& engine, script::TaskContext& task)
{
    if (!task.messageWait) {
        return;
    }
    text::MessageState& message = engine.message;
    text::MessageInput input;
    // Skipping follows a held key; advancing needs a key on its first held count.
    input.skipHeld = AnyKey(engine, message.skipKeys, false);
    input.advancePressed = AnyKey(engine, message.advanceKeys, true);
    base::ObjectNode* node = MessageLayerNode(engine);
    graphics::LayerRecord* layer = graphics::LayerOf(node);
    std::optional<text::PixelTarget> target;
    if (layer != nullptr && layer->image.pixels) {
        // The target treats the layer as rows of 4 bytes per pixel starting at row 0, with a
        // stride of width times 4.
        target = text::PixelTarget { reinterpret_cast<uint8_t*>(layer->image.Row(0)), layer->Width(),
            layer->Height(), layer->Width() * 4 };
    }
    // Without a marked layer with pixels the pass still runs, with a null target.
    const text::MessagePass pass = text::StepMessage(
        message, engine.fonts, engine.report, engine.backend.NowMs(), input, target ? &*target : nullptr);
    if (pass.layerChanged) {
        graphics::MarkAreaDirty(node);
    }
    if (pass.done) {
        task.messageWait = 0;
    }
    // The log is written on every pass, not only when the message ends.
    WriteTextLog(engine);
}

// Enumerates the font faces, hands them to the menu labels and prepares the text log; it must run
// before the handlers read engine.fonts.faces.
void StartTextService(engine::Engine& engine)
{
    text::EnumerateFonts(engine.fonts);
    // The engine-drawn menus label their items with the same faces.
    engine.windowing.labels = std::make_shared<GlyphMenuLabels>(engine.fonts.faces);
    // Finished text is collected only when a log path is set, and WriteTextLog writes only then.
    engine.message.collectCompleted = !engine.options.textLogPath.empty();
    if (engine.message.collectCompleted) {
        // A new run starts a new log.
        std::ofstream log(engine.options.textLogPath, std::ios::trunc | std::ios::binary);
    }
}

// Binds each text handler to its command slot; commands without a handler here are bound
// elsewhere.
void RegisterTextCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, slot::kFontStyle, FontStyle);
    script::RegisterCommandHandler(scripts, slot::kFontStyleQuery, FontStyleQuery);
    script::RegisterCommandHandler(scripts, slot::kMessageEnd, MessageEnd);
    script::RegisterCommandHandler(scripts, slot::kMessageSettings, MessageSettings);
    script::RegisterCommandHandler(scripts, slot::kMessageSettingsQuery, MessageSettingsQuery);
    script::RegisterCommandHandler(scripts, slot::kMessageText, MessageText);
    script::RegisterCommandHandler(scripts, slot::kMessageValue, MessageValue);
}

} // namespace kesto::commands
