#include "commands/control_flow.hpp"
#include "base/error_codes.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/command_catalogue.hpp"
#include "formats/command_numbers.hpp"
#include "input/sampling.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/evaluator.hpp"
#include "script/script_loader.hpp"
#include "script/tasks.hpp"
#include "script/variables.hpp"

namespace kesto::commands {

namespace slot = formats::slot;
namespace parameter = formats::parameter;

namespace {

// The deepest call level: a call at this depth has no level left for its frames.
constexpr int kMaxCallDepth = script::kStackLevels - 1;
// The call evaluates its label and its text arguments in integer arithmetic.
constexpr int kCallTextKind = 3;

std::string CommandName(const engine::Engine& engine, int slot)
{
    // A definition file without a name for the slot still names the command.
    const std::string_view name = script::CommandName(engine.vm.scripts, slot);
    return !name.empty() ? std::string(name) : formats::CommandCatalogue()[static_cast<size_t>(slot)].name;
}

const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

// 101600: a stack has no level left for the construct of `slot`.
int ReportTooDeep(engine::Engine& engine, int slot)
{
    const std::string name = CommandName(engine, slot);
    base::ReportScriptError(engine.report, base::kNestingTooDeep, 1, { name, name, script::kStackLevels });
    return -1;
}

// 101300: the command of `slot` runs outside the construct opened by `opener`.
int ReportOutside(engine::Engine& engine, int slot, int opener)
{
    const std::string name = CommandName(engine, slot);
    base::ReportScriptError(
        engine.report, base::kCommandOutsideItsBlock, 1, { name, name, CommandName(engine, opener) });
    return -1;
}

int ReportMissingLabel(engine::Engine& engine, std::string_view name)
{
    base::ReportScriptError(engine.report, base::kLabelMissing, 1, { name });
    return -1;
}

// The expression code of an argument, kept inside its script's expression section.
void ArgumentCode(const engine::Engine& engine, uint32_t offset, uint32_t length, const uint8_t*& code,
    uint32_t& codeLength)
{
    const script::LoadedScript* script = engine.vm.scripts.execution.script;
    if (script == nullptr || script->expressions == nullptr) {
        code = nullptr;
        codeLength = 0;
        return;
    }
    const uint32_t start = std::min(offset, script->expressionLength);
    code = script->expressions + start;
    codeLength = std::min(length, script->expressionLength - start);
}

bool EvaluationReported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A numeric parameter as the pass computes one, `absent` when not given. False after an
// evaluation that reported.
bool NumberArgument(engine::Engine& engine, int parameter, int64_t absent, int64_t& value)
{
    const script::ArgumentSlot* argument = Argument(engine, parameter);
    if (argument == nullptr) {
        value = absent;
        return true;
    }
    value = script::ArgumentInteger(engine.vm, *argument);
    return !EvaluationReported(engine);
}

// The count of the break, repeat and continue commands: 1 when not given.
bool CountArgument(engine::Engine& engine, int64_t& count)
{
    return NumberArgument(engine, parameter::kCount, 1, count);
}

// A condition of the block commands: true when it is not given or not zero.
bool ConditionArgument(engine::Engine& engine, int parameter, bool& holds)
{
    int64_t value = 0;
    if (!NumberArgument(engine, parameter, 1, value)) {
        return false;
    }
    holds = value != 0;
    return true;
}

// The jump target that the compiler keeps in the length field of a record.
int32_t TargetOf(const engine::Engine& engine, int parameter)
{
    const script::ArgumentSlot* record = Argument(engine, parameter);
    return record ? static_cast<int32_t>(record->length) : 0;
}

// Moves the task to a label's script when it lies in another one. Binding reports a script
// that cannot be loaded and leaves the task as it was, so the jump is refused whole.
int BindForJump(engine::Engine& engine, script::TaskContext& task, uint16_t scriptNumber)
{
    if (task.script != nullptr && task.scriptNumber == scriptNumber) {
        return 0;
    }
    return script::BindTask(engine.vm, task, scriptNumber);
}

void ClearValue(script::CallValue& value)
{
    value.integer = 0;
    value.real = 0.0;
    value.text.clear(); // keeps its capacity for the next call
    value.given = false;
}

// Fills a call frame (arguments of a call, results of a return) from the parameters
// `first` + i (integer), `first` + 10 + i (real) and `first` + 20 + i (text) of slot i.
// Slots up to the highest given one take their value or are cleared, and so are the slots
// above it. A slot holds only the value it was given, never one left by an earlier call.
// Texts are read with `textKind` when given (the call's kind 3), else with their own kind.
int FillFrame(engine::Engine& engine, std::array<script::CallValue, script::kCallValues>& frame, int first,
    int textKind)
{
    for (int i = 0; i < script::kCallValues; ++i) {
        script::CallValue& value = frame[static_cast<size_t>(i)];
        ClearValue(value);
        if (const script::ArgumentSlot* integer = Argument(engine, first + i)) {
            value.integer = script::ArgumentInteger(engine.vm, *integer);
            value.given = true;
        } else if (const script::ArgumentSlot* real = Argument(engine, first + script::kCallValues + i)) {
            // A real is a double from the real evaluator, whatever its record's kind.
            value.real = script::ArgumentReal(engine.vm, *real);
            value.given = true;
        } else if (const script::ArgumentSlot* text = Argument(engine, first + 2 * script::kCallValues + i)) {
            value.text.assign(
                script::ArgumentText(engine.vm, *text, textKind >= 0 ? textKind : text->evaluatorKind));
            value.given = true;
        } else {
            continue;
        }
        if (EvaluationReported(engine)) {
            return -1;
        }
    }
    return 0;
}

script::CallValues& FrameOf(script::TaskContext& task, int level)
{
    if (task.callValues.size() <= static_cast<size_t>(level)) {
        task.callValues.resize(static_cast<size_t>(level) + 1);
    }
    return task.callValues[static_cast<size_t>(level)];
}

// The level a break, repeat or continue of count n leaves to: depth - n + 1, below 1 when
// the count reaches past the outermost construct.
int64_t TargetLevel(int depth, int64_t count)
{
    return static_cast<int64_t>(depth) - count + 1;
}

int LoopExit(engine::Engine& engine, int slot, bool keepCount)
{
    if (script::EvaluateArguments(engine.vm, slot) != 0) {
        return -1;
    }
    script::TaskContext* task = engine.vm.scripts.execution.task;
    if (!task) {
        return 0;
    }
    int64_t count = 1;
    if (!CountArgument(engine, count)) {
        return -1;
    }
    if (count <= 0) {
        return 0;
    }
    const int64_t level = TargetLevel(task->loopDepth, count);
    if (level <= 0) {
        return ReportOutside(engine, slot, slot::kLoopBegin);
    }
    script::LoopLevel& loop = task->loops[static_cast<size_t>(level - 1)];
    task->loopDepth = static_cast<uint8_t>(level);
    task->programCounter = loop.exit;
    task->blockDepth = loop.savedBlockDepth;
    if (!keepCount) {
        // Its loop end then finds the count used up and removes the level.
        loop.counter = 0;
        loop.limit = 0;
    }
    return 0;
}

} // namespace

int Goto(engine::Engine& engine)
{
    const script::ExecutionState& execution = engine.vm.scripts.execution;
    script::TaskContext* task = execution.task;
    const script::LoadedScript* script = execution.script;
    if (!task || !script || execution.instructionIndex < 0
        || execution.instructionIndex >= script->instructionCount) {
        return 0;
    }
    const auto index = static_cast<size_t>(execution.instructionIndex);
    const auto& labels = engine.vm.scripts.labels;
    int64_t label = -1;
    std::string name;
    if (script->argumentCounts[index] > 0) {
        const script::ArgumentRecord record = script::DecodeArgumentRecord(script->arguments[index]);
        if ((record.length & ~script::kResolvedLabelMask) != 0) {
            // Resolved when the script was loaded.
            label = record.length & script::kResolvedLabelMask;
        } else {
            const uint8_t* code = nullptr;
            uint32_t length = 0;
            ArgumentCode(engine, record.offset, record.length, code, length);
            script::EvaluateText(engine.vm, 3, name, code, length);
            if (EvaluationReported(engine)) {
                return -1;
            }
            label = script::FindLabel(engine.vm.scripts, name);
        }
    }
    if (label < 0 || static_cast<size_t>(label) >= labels.size()) {
        return ReportMissingLabel(engine, name);
    }
    const script::Label& target = labels[static_cast<size_t>(label)];

    // Label depths count from the base of the subroutine the label lies in.
    int blockDepth = target.blockDepth;
    int loopDepth = target.loopDepth;
    if (task->callDepth > 0) {
        const script::CallLevel& call = task->calls[static_cast<size_t>(task->callDepth - 1)];
        blockDepth += call.savedBlockDepth;
        loopDepth += call.savedLoopDepth;
    }
    if (blockDepth >= script::kStackLevels) {
        return ReportTooDeep(engine, slot::kBlockBegin);
    }
    if (loopDepth >= script::kStackLevels) {
        return ReportTooDeep(engine, slot::kLoopBegin);
    }
    if (BindForJump(engine, *task, target.script) != 0) {
        return -1;
    }
    task->blockDepth = static_cast<uint8_t>(blockDepth);
    task->loopDepth = static_cast<uint8_t>(loopDepth);
    task->programCounter = target.instruction;
    return 0;
}

int Call(engine::Engine& engine)
{
    if (script::EvaluateCallArguments(engine.vm, slot::kCall) != 0) {
        return -1;
    }
    const script::ExecutionState& execution = engine.vm.scripts.execution;
    script::TaskContext* task = execution.task;
    if (!task) {
        return 0;
    }
    if (task->callDepth >= kMaxCallDepth) {
        return ReportTooDeep(engine, slot::kCall);
    }

    // The loader keeps a constant label's index in bytes 2-3 of the label record (the
    // evaluator kind and attribute bytes); 0 leaves the lookup to this run.
    const auto& labels = engine.vm.scripts.labels;
    const script::ArgumentSlot* labelArgument = Argument(engine, parameter::kCallLabel);
    int64_t label = -1;
    std::string_view labelName;
    if (labelArgument) {
        label = labelArgument->evaluatorKind | labelArgument->attribute << 8;
        if (label == 0) {
            labelName = script::ArgumentText(engine.vm, *labelArgument, kCallTextKind);
            if (EvaluationReported(engine)) {
                return -1;
            }
            label = script::FindLabel(engine.vm.scripts, labelName);
        }
    }
    if (label < 0 || static_cast<size_t>(label) >= labels.size()) {
        if (labelArgument && labelName.empty()) {
            labelName = script::ArgumentText(engine.vm, *labelArgument, kCallTextKind);
        }
        return ReportMissingLabel(engine, labelName);
    }
    const script::Label& target = labels[static_cast<size_t>(label)];

    const int depth = task->callDepth;
    if (FillFrame(engine, FrameOf(*task, depth + 1).arguments, parameter::kCallInteger1, kCallTextKind)
        != 0) {
        return -1;
    }
    const uint16_t callerScript = task->scriptNumber;
    if (BindForJump(engine, *task, target.script) != 0) {
        return -1;
    }
    script::CallLevel& call = task->calls[static_cast<size_t>(depth)];
    call.savedBlockDepth = task->blockDepth;
    call.savedLoopDepth = task->loopDepth;
    call.returnInstruction = execution.instructionIndex + 1;
    call.returnScript = callerScript;
    task->callDepth = static_cast<uint8_t>(depth + 1);
    task->programCounter = target.instruction;
    return 0;
}

int Return(engine::Engine& engine)
{
    const script::ExecutionState& execution = engine.vm.scripts.execution;
    script::TaskContext* task = execution.task;
    if (!task) {
        return 0;
    }
    if (task->callDepth == 0) {
        if (task->systemFlag) {
            return ReportOutside(engine, slot::kReturn, slot::kCall);
        }
        // A task started at a label ends when it returns from its own level.
        script::EndTask(engine.vm.tasks, execution.taskNode);
        return -1;
    }
    if (script::EvaluateArguments(engine.vm, slot::kReturn) != 0) {
        return -1;
    }
    const int level = task->callDepth - 1;
    if (FillFrame(engine, FrameOf(*task, level).results, parameter::kReturnInteger1, -1) != 0) {
        return -1;
    }
    const script::CallLevel& call = task->calls[static_cast<size_t>(level)];
    if (BindForJump(engine, *task, call.returnScript) != 0) {
        return -1;
    }
    task->callDepth = static_cast<uint8_t>(level);
    task->programCounter = call.returnInstruction;
    // The caller goes on at the depths it called from, also when the subroutine returned
    // from inside a block or loop, so such returns never pile up levels.
    task->blockDepth = call.savedBlockDepth;
    task->loopDepth = call.savedLoopDepth;
    return 0;
}

int BlockBegin(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kBlockBegin,
            script::RawParameter(parameter::kBlockBeginNextBranch)
                | script::RawParameter(parameter::kBlockBeginBlockEnd))
        != 0) {
        return -1;
    }
    const script::ExecutionState& execution = engine.vm.scripts.execution;
    script::TaskContext* task = execution.task;
    if (!task) {
        return 0;
    }
    bool holds = true;
    if (!ConditionArgument(engine, parameter::kBlockBeginCondition, holds)) {
        return -1;
    }
    if (task->blockDepth + 1 >= script::kStackLevels) {
        return ReportTooDeep(engine, slot::kBlockBegin);
    }
    script::BlockLevel& block = task->blocks[task->blockDepth];
    block.start = execution.instructionIndex;
    block.end = TargetOf(engine, parameter::kBlockBeginBlockEnd);
    block.savedLoopDepth = task->loopDepth;
    ++task->blockDepth;
    if (!holds) {
        const int32_t nextBranch = TargetOf(engine, parameter::kBlockBeginNextBranch);
        task->programCounter = nextBranch != 0 ? nextBranch : block.end;
    }
    return 0;
}

int BlockBranch(engine::Engine& engine)
{
    if (script::EvaluateArguments(
            engine.vm, slot::kBlockBranch, script::RawParameter(parameter::kBlockBranchNextBranch))
        != 0) {
        return -1;
    }
    script::TaskContext* task = engine.vm.scripts.execution.task;
    if (!task) {
        return 0;
    }
    // Without a condition this is the unconditional last branch.
    bool holds = true;
    if (!ConditionArgument(engine, parameter::kBlockBranchCondition, holds)) {
        return -1;
    }
    if (task->blockDepth == 0) {
        return ReportOutside(engine, slot::kBlockBranch, slot::kBlockBegin);
    }
    if (!holds) {
        const int32_t nextBranch = TargetOf(engine, parameter::kBlockBranchNextBranch);
        task->programCounter = nextBranch != 0 ? nextBranch : task->blocks[task->blockDepth - 1u].end;
    }
    return 0;
}

int BlockJumpEnd(engine::Engine& engine)
{
    script::TaskContext* task = engine.vm.scripts.execution.task;
    if (!task) {
        return 0;
    }
    if (task->blockDepth == 0) {
        // Reported with the branch command's name, as for a branch outside a block.
        return ReportOutside(engine, slot::kBlockBranch, slot::kBlockBegin);
    }
    task->programCounter = task->blocks[task->blockDepth - 1u].end;
    return 0;
}

int BlockBreak(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kBlockBreak) != 0) {
        return -1;
    }
    script::TaskContext* task = engine.vm.scripts.execution.task;
    if (!task) {
        return 0;
    }
    int64_t count = 1;
    if (!CountArgument(engine, count)) {
        return -1;
    }
    if (count <= 0) {
        return 0;
    }
    const int64_t level = TargetLevel(task->blockDepth, count);
    if (level <= 0) {
        return ReportOutside(engine, slot::kBlockBreak, slot::kBlockBegin);
    }
    // The level stays open: its block end, where the jump lands, removes it.
    const script::BlockLevel& block = task->blocks[static_cast<size_t>(level - 1)];
    task->blockDepth = static_cast<uint8_t>(level);
    task->programCounter = block.end;
    task->loopDepth = block.savedLoopDepth;
    return 0;
}

int BlockRepeat(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kBlockRepeat) != 0) {
        return -1;
    }
    script::TaskContext* task = engine.vm.scripts.execution.task;
    if (!task) {
        return 0;
    }
    int64_t count = 1;
    if (!CountArgument(engine, count)) {
        return -1;
    }
    if (count <= 0) {
        return 0;
    }
    const int64_t level = TargetLevel(task->blockDepth, count);
    if (level <= 0) {
        return ReportOutside(engine, slot::kBlockRepeat, slot::kBlockBegin);
    }
    // Back to the block's beginning, which opens the level again and tests its condition.
    const script::BlockLevel& block = task->blocks[static_cast<size_t>(level - 1)];
    task->programCounter = block.start;
    task->loopDepth = block.savedLoopDepth;
    task->blockDepth = static_cast<uint8_t>(level - 1);
    return 0;
}

int BlockEnd(engine::Engine& engine)
{
    script::TaskContext* task = engine.vm.scripts.execution.task;
    if (!task) {
        return 0;
    }
    if (task->blockDepth == 0) {
        return ReportOutside(engine, slot::kBlockEnd, slot::kBlockBegin);
    }
    --task->blockDepth;
    task->blocks[task->blockDepth].end = 0;
    return 0;
}

int LoopBegin(engine::Engine& engine)
{
    if (script::EvaluateArguments(
            engine.vm, slot::kLoopBegin, script::RawParameter(parameter::kLoopBeginExit))
        != 0) {
        return -1;
    }
    const script::ExecutionState& execution = engine.vm.scripts.execution;
    script::TaskContext* task = execution.task;
    if (!task) {
        return 0;
    }
    // A loop written without a count runs until it is left.
    int64_t limit = -1;
    if (!NumberArgument(engine, parameter::kLoopBeginCount, -1, limit)) {
        return -1;
    }
    if (task->loopDepth + 1 >= script::kStackLevels) {
        return ReportTooDeep(engine, slot::kLoopBegin);
    }
    script::LoopLevel& loop = task->loops[task->loopDepth];
    loop.start = execution.instructionIndex + 1;
    loop.savedBlockDepth = task->blockDepth;
    loop.exit = TargetOf(engine, parameter::kLoopBeginExit);
    loop.counter = 1;
    loop.limit = limit;
    ++task->loopDepth;
    if (loop.limit == 0) {
        // Straight to the loop's end, which removes the level.
        loop.counter = 0;
        task->programCounter = loop.exit;
    }
    return 0;
}

int LoopEnd(engine::Engine& engine)
{
    script::TaskContext* task = engine.vm.scripts.execution.task;
    if (!task) {
        return 0;
    }
    if (task->loopDepth == 0) {
        base::ReportError(engine.report, base::kLoopEndOutsideLoop, 1);
        return -1;
    }
    script::AdvanceLoop(*task);
    return 0;
}

int LoopBreak(engine::Engine& engine)
{
    return LoopExit(engine, slot::kLoopBreak, false);
}

int LoopContinue(engine::Engine& engine)
{
    return LoopExit(engine, slot::kLoopContinue, true);
}

int EndProgram(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kEndProgram) != 0) {
        return -1;
    }
    if (Argument(engine, parameter::kEndProgramRestart)) {
        int64_t restart = 0;
        if (!NumberArgument(engine, parameter::kEndProgramRestart, 0, restart)) {
            return -1;
        }
        engine.loop.restartOnExit = (restart & 0xFF) != 0;
    }
    // The frame step that finds the stop byte set closes the engine; shutdown then starts
    // the engine again when asked to.
    engine.report.stopFlag = 1;
    return 0;
}

int LabelExists(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kLabelExists) != 0) {
        return -1;
    }
    if (!Argument(engine, parameter::kLabelExistsQuery)) {
        return 0;
    }
    bool found = false;
    if (const script::ArgumentSlot* name = Argument(engine, parameter::kLabelExistsLabel)) {
        const std::string_view text = script::ArgumentText(engine.vm, *name, name->evaluatorKind);
        if (EvaluationReported(engine)) {
            return -1;
        }
        found = script::FindLabel(engine.vm.scripts, text) >= 0;
    }
    const script::ArgumentSlot* result = Argument(engine, parameter::kLabelExistsResult);
    if (result == nullptr) {
        return 0;
    }
    script::VariableElement destination;
    if (script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    if (!destination.named) {
        return 0;
    }
    return script::StoreNumber(engine.vm, destination.number, destination.element, found ? 1 : 0) != 0 ? -1
                                                                                                       : 0;
}

int SetCommandSwitches(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kSetCommandSwitches) != 0) {
        return -1;
    }
    auto& switches = engine.run.commandSwitches;
    // Switch n (1-98) is parameter n + 1 and kept at index n.
    for (int index = parameter::kSetCommandSwitchesSwitch1; index <= parameter::kSetCommandSwitchesSwitch98;
         ++index) {
        if (Argument(engine, index)) {
            int64_t value = 0;
            if (!NumberArgument(engine, index, 0, value)) {
                return -1;
            }
            switches[static_cast<size_t>(index - 1)] = static_cast<uint8_t>(value);
        }
    }
    return 0;
}

int InputSwitches(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kInputSwitches) != 0) {
        return -1;
    }
    int64_t value = 0;
    if (Argument(engine, parameter::kInputSwitchesKeyboard)) {
        if (!NumberArgument(engine, parameter::kInputSwitchesKeyboard, 0, value)) {
            return -1;
        }
        engine.run.keyboardInput = static_cast<uint8_t>(value) != 0;
    }
    if (Argument(engine, parameter::kInputSwitchesJoystick)) {
        if (!NumberArgument(engine, parameter::kInputSwitchesJoystick, 0, value)) {
            return -1;
        }
        engine.run.joystickInput = static_cast<uint8_t>(value) != 0;
    }
    if (Argument(engine, parameter::kInputSwitchesMouse)) {
        if (!NumberArgument(engine, parameter::kInputSwitchesMouse, 0, value)) {
            return -1;
        }
        const bool on = static_cast<uint8_t>(value) != 0;
        // A game that stops reading the mouse hides the cursor with it, and shows it again
        // when the mouse comes back.
        if (on != engine.run.mouseInput) {
            on ? input::ShowCursorRequest(engine.input.cursor)
               : input::HideCursorRequest(engine.input.cursor);
            input::ApplyCursorRequest(engine.input.cursor, engine.backend);
        }
        engine.run.mouseInput = on;
    }
    return 0;
}

void RegisterControlFlowCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, slot::kBlockBranch, BlockBranch);
    script::RegisterCommandHandler(scripts, slot::kEndProgram, EndProgram);
    script::RegisterCommandHandler(scripts, slot::kSetCommandSwitches, SetCommandSwitches);
    script::RegisterCommandHandler(scripts, slot::kGoto, Goto);
    script::RegisterCommandHandler(scripts, slot::kCall, Call);
    script::RegisterCommandHandler(scripts, slot::kBlockBegin, BlockBegin);
    script::RegisterCommandHandler(scripts, slot::kBlockJumpEnd, BlockJumpEnd);
    script::RegisterCommandHandler(scripts, slot::kBlockBreak, BlockBreak);
    script::RegisterCommandHandler(scripts, slot::kBlockRepeat, BlockRepeat);
    script::RegisterCommandHandler(scripts, slot::kBlockEnd, BlockEnd);
    script::RegisterCommandHandler(scripts, slot::kInputSwitches, InputSwitches);
    script::RegisterCommandHandler(scripts, slot::kLabelExists, LabelExists);
    script::RegisterCommandHandler(scripts, slot::kLoopBegin, LoopBegin);
    script::RegisterCommandHandler(scripts, slot::kLoopBreak, LoopBreak);
    script::RegisterCommandHandler(scripts, slot::kLoopContinue, LoopContinue);
    script::RegisterCommandHandler(scripts, slot::kLoopEnd, LoopEnd);
    scripts.coreHandlers.loopEnd = LoopEnd;
    script::RegisterCommandHandler(scripts, slot::kReturn, Return);
}

} // namespace kesto::commands
