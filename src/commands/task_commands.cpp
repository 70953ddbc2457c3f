/*
 * Runs the script commands that start, adjust, end and inspect tasks, and the Wait command that
 * suspends the running one. Tasks are leaf nodes of the task tree under TaskTopGroup, each
 * carrying a TaskContext found with ContextOf. When a command's path argument is empty it acts on
 * execution.taskNode, the task now running. Every handler first evaluates its arguments for its
 * slot, then reads them in a set order, returning -1 as soon as a read or lookup reports. TaskEnd
 * also returns -1 after ending the running task itself, and Wait returns 1 once it has set a wait.
 */
#include "commands/task_commands.hpp"
#include "base/error_codes.hpp"

#include <string>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "script/assignment.hpp"
#include "script/command_table.hpp"
#include "script/script_loader.hpp"

namespace kesto::commands {
namespace {

namespace slot = formats::slot;
namespace parameter = formats::parameter;

// A null result means the script did not give that parameter.
const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

// Checked after each argument read, to tell a reported evaluation apart from a value.
bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A text parameter read with its own kind; empty when not given. False after an evaluation
// that reported.
bool TextArgument(engine::Engine& engine, const script::ArgumentSlot* argument, std::string_view& text)
{
    // A parameter that was not given reads as empty text and never counts as a failure.
    text
        = argument ? script::ArgumentText(engine.vm, *argument, argument->evaluatorKind) : std::string_view();
    return argument == nullptr || !Reported(engine);
}

// A numeric parameter read with its own kind. False after an evaluation that reported.
bool NumberArgument(engine::Engine& engine, const script::ArgumentSlot& argument, int64_t& value)
{
    // Keeps the full 64-bit value; callers narrow it where they store it.
    value = script::ArgumentInteger(engine.vm, argument);
    return !Reported(engine);
}

// Resolves a task path argument into `path`; false after an error. `group` tells whether it
// was written with a trailing "/".
bool NormalizeTaskPath(engine::Engine& engine, std::string_view name, std::string& path, bool& group)
{
    // Paths are normalised against the task tree's top group name.
    const base::PathResult result
        = base::NormalizePath(engine.report, path, name, engine.vm.tasks.tree.TopGroupName(), false);
    if (result == base::PathResult::Error) {
        return false;
    }
    group = result == base::PathResult::Group;
    return true;
}

// Re-inserting under the same parent lets InsertChild place the node by its new key; a node that
// had no parent is not put back.
void MoveToKey(base::ObjectNode* node, int64_t key)
{
    base::ObjectNode* parent = base::UnlinkChild(node);
    if (parent) {
        base::InsertChild(parent, node, key);
    }
}

// Applies an order-key argument (`value` with the argument's assignment operator) to the
// current key; a key that an operator brings to 0 or below becomes 1.
int64_t ApplyOrderKey(const script::ArgumentSlot& argument, int64_t value, int64_t current)
{
    // Only operators from kAssignSubtract to kAssignDivide are clamped: a current key of 3 minus 5
    // gives -2, which becomes 1.
    const int64_t key = script::ApplyArgumentOperator(argument.attribute, current, value);
    return argument.attribute >= script::kAssignSubtract && argument.attribute <= script::kAssignDivide
            && key <= 0
        ? 1
        : key;
}

// Writes a number answer into the destination variable element of a query.
void AnswerNumber(engine::Engine& engine, const script::VariableElement& destination, int64_t value)
{
    // Stores a number into the destination's element.
    script::StoreNumber(engine.vm, destination.number, destination.element, value);
}

void AnswerText(engine::Engine& engine, const script::VariableElement& destination, std::string_view text)
{
    // Stores text into the destination's element.
    script::StoreText(engine.vm, destination.number, destination.element, text);
}

// Returns the destination's declared type, or kTypeUndeclared when there is no record; callers use
// it to choose a text or number answer.
uint8_t DestinationType(engine::Engine& engine, const script::VariableElement& destination)
{
    const script::VariableRecord* record = script::FindVariable(engine.vm.variables, destination.number);
    return record ? record->type : uint8_t { script::kTypeUndeclared };
}

} // namespace

// Finds or creates a task and sets it up in this order: order key, start label with its script and
// parameters, run flags, encoded state, rerun request. An existing task needs no label; a missing
// one is created only when a label is given.
int TaskSet(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kTaskSet) != 0) {
        return -1;
    }
    auto& execution = engine.vm.scripts.execution;
    base::ObjectNode* top = script::TaskTopGroup(engine.vm.tasks);
    std::string path;
    base::ObjectNode* node = nullptr;
    std::string_view pathText;
    if (!TextArgument(engine, Argument(engine, parameter::kTaskSetTaskPath), pathText)) {
        return -1;
    }
    // An empty path means the running task, and there may be none.
    if (!pathText.empty()) {
        bool group = false;
        if (!NormalizeTaskPath(engine, pathText, path, group)) {
            return -1;
        }
        // A path ending in '/' names a group, which cannot be a task.
        if (group) {
            base::ReportScriptError(engine.report, base::kTaskIsGroup, 1,
                { script::CommandName(engine.vm.scripts, slot::kTaskSet), path });
            return -1;
        }
        // A leaf that does not exist leaves node null without an error; it may be created below if
        // a label is given.
        node = base::FindByPath(engine.report, top, path, base::NodeKind::Leaf);
        if (engine.report.stopFlag) {
            return -1;
        }
    } else {
        node = execution.taskNode;
    }
    script::TaskContext* task = script::ContextOf(node);

    const script::ArgumentSlot* keyArgument = Argument(engine, parameter::kTaskSetOrder);
    // A new task starts from key 1 and an existing one from its own key, before the operator is
    // applied.
    int64_t key = node ? node->orderKey : 1;
    int64_t keyValue = 0;
    if (keyArgument) {
        if (!NumberArgument(engine, *keyArgument, keyValue)) {
            return -1;
        }
        key = ApplyOrderKey(*keyArgument, keyValue, key);
        // An existing node moves now; a node created below takes the key at creation.
        if (node) {
            MoveToKey(node, key);
        }
    }

    const script::ArgumentSlot* labelArgument = Argument(engine, parameter::kTaskSetStartLabel);
    // Without a task to change and no label to start one, there is nothing to act on.
    if (!task && !labelArgument) {
        base::ReportScriptError(engine.report, base::kTaskMissing, 1,
            { script::CommandName(engine.vm.scripts, slot::kTaskSet), path });
        return -1;
    }
    if (labelArgument) {
        std::string_view labelName;
        if (!TextArgument(engine, labelArgument, labelName)) {
            return -1;
        }
        const int32_t label = script::FindLabel(engine.vm.scripts, labelName);
        if (label < 0) {
            base::ReportScriptError(engine.report, base::kLabelMissing, 1, { std::string(labelName) });
            return -1;
        }
        if (!task) {
            // Every group above the new task must already exist.
            base::ObjectNode* parent = base::ResolveParent(engine.report, path, top);
            if (!parent) {
                return -1;
            }
            // The new task's name is the part after the last '/', or the whole path when there is
            // no '/'.
            const std::string_view name = std::string_view(path).substr(
                path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            node = base::CreateChild(
                engine.report, engine.vm.tasks.tree, parent, name, false, keyArgument ? key : 1);
            if (!node) {
                return -1;
            }
            task = script::NewTask(engine.vm.tasks, node);
        }
        const script::Label& start = engine.vm.scripts.labels[static_cast<size_t>(label)];
        // The task is bound to the script holding the label before its counter is set to the
        // label's instruction.
        if (script::BindTask(engine.vm, *task, start.script) != 0) {
            return -1;
        }
        task->programCounter = start.instruction;
        // All parameters are cleared first, so a restart keeps none of the old values beyond those
        // given now.
        task->integerParameters.fill(0);
        task->realParameters.fill(0.0);
        for (auto& text : task->textParameters) {
            text.clear();
        }
        // Parameter i is read from the i-th integer, real and text parameter numbers. Real
        // parameters come through the integer reader and are widened to double.
        for (int i = 0; i < script::kTaskParameters; ++i) {
            int64_t number = 0;
            if (const script::ArgumentSlot* value = Argument(engine, parameter::kTaskSetInteger1 + i)) {
                if (!NumberArgument(engine, *value, number)) {
                    return -1;
                }
                task->integerParameters[i] = number;
            }
            if (const script::ArgumentSlot* value = Argument(engine, parameter::kTaskSetReal1 + i)) {
                if (!NumberArgument(engine, *value, number)) {
                    return -1;
                }
                task->realParameters[i] = static_cast<double>(number);
            }
            std::string_view text;
            if (const script::ArgumentSlot* value = Argument(engine, parameter::kTaskSetText1 + i)) {
                if (!TextArgument(engine, value, text)) {
                    return -1;
                }
                task->textParameters[i] = std::string(text);
            }
        }
    }
    int64_t flag = 0;
    if (const script::ArgumentSlot* flagArgument = Argument(engine, parameter::kTaskSetRunFlagA)) {
        if (!NumberArgument(engine, *flagArgument, flag)) {
            return -1;
        }
        // Flags keep the low 8 bits: 300 is stored as 44.
        task->runFlagA = static_cast<uint8_t>(flag);
    }
    if (const script::ArgumentSlot* flagArgument = Argument(engine, parameter::kTaskSetRunFlagB)) {
        if (!NumberArgument(engine, *flagArgument, flag)) {
            return -1;
        }
        task->runFlagB = static_cast<uint8_t>(flag);
    }
    if (const script::ArgumentSlot* state = Argument(engine, parameter::kTaskSetState)) {
        std::string_view stateText;
        if (!TextArgument(engine, state, stateText)) {
            return -1;
        }
        const uint16_t before = task->scriptNumber;
        // A negative result means an error was reported. A positive one with a new script number
        // needs the task bound to that script again.
        const int result = script::DecodeTaskState(engine.vm, stateText, task);
        if (result < 0) {
            return -1;
        }
        if (result > 0 && task->scriptNumber != before
            && script::BindTask(engine.vm, *task, task->scriptNumber) != 0) {
            return -1;
        }
    }
    // Rerun raises the loop's request and applies the order argument once more, this time to the
    // node's key as it now stands: adding 2 to a key of 5 gives 7 above and 9 here.
    if (Argument(engine, parameter::kTaskSetRerun)) {
        engine.loop.rerunRequest = true;
        if (keyArgument) {
            key = ApplyOrderKey(*keyArgument, keyValue, node->orderKey);
            MoveToKey(node, key);
        }
    }
    return 0;
}

// Ends the task a path names, or the running task when there is no path. The path "SYSTEM", a task
// marked systemFlag, and having no task at all are refused with kSystemTaskCannotEnd.
int TaskEnd(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kTaskEnd) != 0) {
        return -1;
    }
    auto& execution = engine.vm.scripts.execution;
    base::ObjectNode* node = execution.taskNode;
    std::string_view pathText;
    if (!TextArgument(engine, Argument(engine, parameter::kTaskEndTaskPath), pathText)) {
        return -1;
    }
    if (!pathText.empty()) {
        std::string path;
        bool group = false;
        if (!NormalizeTaskPath(engine, pathText, path, group)) {
            return -1;
        }
        if (path == "SYSTEM") {
            base::ReportScriptError(engine.report, base::kSystemTaskCannotEnd, 1,
                { script::CommandName(engine.vm.scripts, slot::kTaskEnd) });
            return -1;
        }
        node = base::FindByPath(
            engine.report, script::TaskTopGroup(engine.vm.tasks), path, base::NodeKind::Leaf);
        if (!node) {
            // The lookup may already have reported; only a quiet miss gets its own kTaskMissing.
            if (!engine.report.stopFlag) {
                base::ReportScriptError(engine.report, base::kTaskMissing, 1,
                    { script::CommandName(engine.vm.scripts, slot::kTaskEnd), path });
            }
            return -1;
        }
    }
    const script::TaskContext* task = script::ContextOf(node);
    // Node is null here only when no path was given and no task is running.
    if (!node || (task && task->systemFlag)) {
        base::ReportScriptError(engine.report, base::kSystemTaskCannotEnd, 1,
            { script::CommandName(engine.vm.scripts, slot::kTaskEnd) });
        return -1;
    }
    // The node leaves the tree now and is freed after the walk, which may still hold it.
    script::EndTask(engine.vm.tasks, node);
    return node == execution.taskNode ? -1 : 0;
}

// Writes one property of a task into the result variable; only the first selector given in the
// list below is answered.
int TaskInfo(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kTaskInfo) != 0) {
        return -1;
    }
    const script::ArgumentSlot* destinationArgument = Argument(engine, parameter::kTaskInfoResult);
    if (!destinationArgument) {
        return 0;
    }
    script::VariableElement destination;
    // The destination is resolved before the path, so its errors come first.
    if (script::ArgumentVariable(engine.vm, *destinationArgument, destination) != 0) {
        return -1;
    }
    base::ObjectNode* node = engine.vm.scripts.execution.taskNode;
    std::string_view pathText;
    if (!TextArgument(engine, Argument(engine, parameter::kTaskInfoTaskPath), pathText)) {
        return -1;
    }
    if (!pathText.empty()) {
        std::string path;
        bool group = false;
        if (!NormalizeTaskPath(engine, pathText, path, group)) {
            return -1;
        }
        node = base::FindByPath(
            engine.report, script::TaskTopGroup(engine.vm.tasks), path, base::NodeKind::Leaf);
        if (engine.report.stopFlag) {
            return -1;
        }
    }
    // An unnamed destination gets no answer, although the path was still checked.
    if (!destination.named) {
        return 0;
    }
    const script::TaskContext* task = script::ContextOf(node);
    const bool textDestination = DestinationType(engine, destination) == script::kTypeText;
    // A missing task answers empty text or 0, depending on the destination's type, so asking
    // Exists of a missing task gives 0.
    if (!task) {
        textDestination ? AnswerText(engine, destination, "") : AnswerNumber(engine, destination, 0);
        return 0;
    }
    const auto& scripts = engine.vm.scripts.scripts;
    const auto sourceName = [&](uint16_t number) {
        // A script number outside the table has an empty name.
        return number < scripts.size() ? scripts[number].sourceName : std::string();
    };
    const bool inCall = task->callDepth > 0;
    // This is the innermost call level; a depth above kStackLevels reads the last stored level.
    const script::CallLevel* call
        = inCall ? &task->calls[std::min<int>(task->callDepth, script::kStackLevels) - 1] : nullptr;
    const auto lineOf = [&](uint16_t number, int32_t instruction) {
        script::LoadedScript* script = script::FindLoadedScript(engine.vm.scripts, number);
        return script ? script::SourceLine(*script, instruction) : 1;
    };
    // The instruction a task is at: the one running for the current task, else the next one.
    const int32_t current = node == engine.vm.scripts.execution.taskNode
        ? engine.vm.scripts.execution.instructionIndex
        : task->programCounter;
    const int order[] = { parameter::kTaskInfoExists, parameter::kTaskInfoRunFlagA,
        parameter::kTaskInfoRunFlagB, parameter::kTaskInfoOrder, parameter::kTaskInfoSourceFile,
        parameter::kTaskInfoCallerSourceFile, parameter::kTaskInfoLine, parameter::kTaskInfoCallerLine,
        parameter::kTaskInfoMessageId1, parameter::kTaskInfoMessageId2, parameter::kTaskInfoBlockDepth,
        parameter::kTaskInfoCallDepth, parameter::kTaskInfoLoopDepth, parameter::kTaskInfoScriptNumber,
        parameter::kTaskInfoCallerScriptNumber, parameter::kTaskInfoState };
    for (const int parameter : order) {
        if (!Argument(engine, parameter)) {
            continue;
        }
        switch (parameter) {
        case parameter::kTaskInfoExists:
            AnswerNumber(engine, destination, 1);
            break;
        case parameter::kTaskInfoRunFlagA:
            AnswerNumber(engine, destination, task->runFlagA);
            break;
        case parameter::kTaskInfoRunFlagB:
            AnswerNumber(engine, destination, task->runFlagB);
            break;
        case parameter::kTaskInfoOrder:
            AnswerNumber(engine, destination, node->orderKey);
            break;
        case parameter::kTaskInfoSourceFile:
            // Text selectors write nothing into a non-text destination.
            if (textDestination) {
                AnswerText(engine, destination, sourceName(task->scriptNumber));
            }
            break;
        case parameter::kTaskInfoCallerSourceFile:
            if (textDestination) {
                AnswerText(engine, destination, sourceName(call ? call->returnScript : task->scriptNumber));
            }
            break;
        case parameter::kTaskInfoLine:
            AnswerNumber(engine, destination, lineOf(task->scriptNumber, current));
            break;
        case parameter::kTaskInfoCallerLine:
            AnswerNumber(engine, destination,
                call ? lineOf(call->returnScript, call->returnInstruction - 1)
                     : lineOf(task->scriptNumber, current));
            break;
        case parameter::kTaskInfoMessageId1:
        case parameter::kTaskInfoMessageId2:
            // Message ids 1 and 2 map to entries 0 and 1.
            AnswerNumber(engine, destination,
                task->messageIdentity[static_cast<size_t>(parameter - parameter::kTaskInfoMessageId1)]);
            break;
        case parameter::kTaskInfoBlockDepth:
            AnswerNumber(engine, destination, task->blockDepth);
            break;
        case parameter::kTaskInfoCallDepth:
            AnswerNumber(engine, destination, task->callDepth);
            break;
        case parameter::kTaskInfoLoopDepth:
            AnswerNumber(engine, destination, task->loopDepth);
            break;
        case parameter::kTaskInfoScriptNumber:
            AnswerNumber(engine, destination, task->scriptNumber);
            break;
        case parameter::kTaskInfoCallerScriptNumber:
            AnswerNumber(engine, destination, call ? call->returnScript : task->scriptNumber);
            break;
        case parameter::kTaskInfoState:
            if (textDestination) {
                AnswerText(engine, destination, script::EncodeTaskState(engine.vm.scripts, *task));
            }
            break;
        }
        // Only the first selector given is answered.
        return 0;
    }
    return 0;
}

// Suspends the running task for a count of frames or of milliseconds. Frames win when both are
// non-zero, and when both are zero the result is 0 with no wait.
int Wait(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kWait) != 0) {
        return -1;
    }
    script::TaskContext* task = engine.vm.scripts.execution.task;
    // Outside a task there is nothing to suspend.
    if (!task) {
        return 0;
    }
    int64_t frames = 0;
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kWaitFrames);
        argument && !NumberArgument(engine, *argument, frames)) {
        return -1;
    }
    if (frames != 0) {
        // Frames are narrowed to 32 bits, and the milliseconds argument is not read.
        task->waitFrames = static_cast<int32_t>(frames);
        return 1;
    }
    int64_t milliseconds = 0;
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kWaitMilliseconds);
        argument && !NumberArgument(engine, *argument, milliseconds)) {
        return -1;
    }
    if (milliseconds != 0) {
        // The deadline uses 32-bit wrapping arithmetic: at now 4294967000, a wait of 500 gives
        // 204.
        task->waitUntil = engine.backend.NowMs() + static_cast<uint32_t>(milliseconds);
        return 1;
    }
    return 0;
}

// Binds each handler to its command slot.
void RegisterTaskCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, slot::kTaskSet, TaskSet);
    script::RegisterCommandHandler(scripts, slot::kTaskEnd, TaskEnd);
    script::RegisterCommandHandler(scripts, slot::kTaskInfo, TaskInfo);
    script::RegisterCommandHandler(scripts, slot::kWait, Wait);
}

} // namespace kesto::commands
