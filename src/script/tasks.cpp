#include "script/tasks.hpp"
#include "script/assignment.hpp"
#include "base/error_codes.hpp"

#include <cstdio>

#include "engine/engine.hpp"
#include "platform/cp932.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/script_loader.hpp"
#include "script/variables.hpp"

namespace kesto::script {
namespace {

constexpr int kTaskSetSlot = 77;
constexpr int kTaskEndSlot = 78;
constexpr int kTaskInfoSlot = 79;
constexpr int kWaitSlot = 86;

// The longest script name a task state text carries.
constexpr uint32_t kMaxStateNameLength = 262;

TaskContext* ContextOf(base::ObjectNode* node)
{
    return node ? static_cast<TaskContext*>(node->payload) : nullptr;
}

std::string_view CommandName(const engine::Engine& engine, int slot)
{
    return engine.scripts.commands[static_cast<size_t>(slot)].name;
}

const ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return FindArgument(engine.arguments, parameter);
}

std::string ScriptFileName(uint16_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "ktbin\\ktt%05u.kbn", static_cast<unsigned>(number));
    return name;
}

// Resolves a task path argument: the normalised path, or an empty optional after an error.
// `group` tells whether it was written with a trailing "/".
bool NormalizeTaskPath(engine::Engine& engine, std::string_view name, std::string& path, bool& group)
{
    const base::PathResult result
        = base::NormalizePath(engine.report, path, name, engine.trees.tasks.TopGroupName(), false);
    if (result == base::PathResult::Error) {
        return false;
    }
    group = result == base::PathResult::Group;
    return true;
}

void MoveToKey(base::ObjectNode* node, int64_t key)
{
    base::ObjectNode* parent = base::UnlinkChild(node);
    if (parent) {
        base::InsertChild(parent, node, key);
    }
}

// Applies an order-key argument with its assignment operator to the current key; a key that
// an operator brings to 0 or below becomes 1.
int64_t ApplyOrderKey(const ArgumentSlot& argument, int64_t current)
{
    const int64_t key = ApplyArgumentOperator(argument.attribute, current, argument.value);
    return argument.attribute >= kAssignSubtract && argument.attribute <= kAssignDivide && key <= 0 ? 1 : key;
}

// --- Task state text -------------------------------------------------------------------------

class StateWriter {
public:
    void Byte(uint8_t value)
    {
        text += static_cast<char>('a' + (value >> 4));
        text += static_cast<char>('a' + (value & 15));
    }
    void Word(uint32_t value)
    {
        for (int shift = 28; shift >= 0; shift -= 4) {
            text += static_cast<char>('a' + ((value >> shift) & 15));
        }
    }
    std::string text;
};

class StateReader {
public:
    explicit StateReader(std::string_view text, size_t position) : text_(text), position_(position) {}
    bool Byte(uint8_t& value)
    {
        uint32_t v = 0;
        if (!Digits(2, v)) {
            return false;
        }
        value = static_cast<uint8_t>(v);
        return true;
    }
    bool Word(uint32_t& value) { return Digits(8, value); }
    bool Bytes(size_t count, std::string& out)
    {
        out.clear();
        for (size_t i = 0; i < count; ++i) {
            uint8_t b = 0;
            if (!Byte(b)) {
                return false;
            }
            out += static_cast<char>(b);
        }
        return true;
    }
    size_t Position() const { return position_; }

private:
    bool Digits(int count, uint32_t& value)
    {
        if (position_ + static_cast<size_t>(count) > text_.size()) {
            return false;
        }
        value = 0;
        for (int i = 0; i < count; ++i) {
            const int digit = static_cast<uint8_t>(text_[position_ + static_cast<size_t>(i)]) - 'a';
            if (digit < 0 || digit > 15) {
                return false;
            }
            value = (value << 4) | static_cast<uint32_t>(digit);
        }
        position_ += static_cast<size_t>(count);
        return true;
    }
    std::string_view text_;
    size_t position_;
};

// The state fields that a task state text carries, read into a copy before they are applied.
struct TaskState {
    uint8_t blockDepth = 0;
    std::array<BlockLevel, kStackLevels> blocks{};
    uint8_t blockState = 0;
    uint8_t callDepth = 0;
    std::array<CallLevel, kStackLevels> calls{};
    uint8_t loopDepth = 0;
    std::array<LoopLevel, kStackLevels> loops{};
    uint8_t loopState = 0;
    uint32_t messageIdentity = 0;
    int32_t programCounter = 0;
    std::string scriptName;
};

bool ReadState(StateReader& in, TaskState& state)
{
    uint32_t word = 0;
    if (!in.Byte(state.blockDepth) || state.blockDepth > kStackLevels) {
        return false;
    }
    for (int i = 0; i < state.blockDepth; ++i) {
        auto& level = state.blocks[i];
        uint32_t start = 0;
        uint32_t end = 0;
        if (!in.Byte(level.savedLoopDepth) || !in.Word(start) || !in.Word(end)) {
            return false;
        }
        level.start = static_cast<int32_t>(start);
        level.end = static_cast<int32_t>(end);
    }
    if (!in.Byte(state.blockState) || !in.Byte(state.callDepth) || state.callDepth > kStackLevels) {
        return false;
    }
    for (int i = 0; i < state.callDepth; ++i) {
        auto& level = state.calls[i];
        uint32_t instruction = 0;
        uint32_t script = 0;
        if (!in.Byte(level.savedBlockDepth) || !in.Byte(level.savedLoopDepth) || !in.Word(instruction)
            || !in.Word(script)) {
            return false;
        }
        level.returnInstruction = static_cast<int32_t>(instruction);
        level.returnScript = static_cast<uint16_t>(script);
    }
    if (!in.Byte(state.loopDepth) || state.loopDepth > kStackLevels) {
        return false;
    }
    for (int i = 0; i < state.loopDepth; ++i) {
        auto& level = state.loops[i];
        uint32_t start = 0;
        uint32_t exit = 0;
        uint32_t counter = 0;
        uint32_t limit = 0;
        if (!in.Byte(level.savedBlockDepth) || !in.Word(start) || !in.Word(exit) || !in.Word(counter)
            || !in.Word(limit)) {
            return false;
        }
        level.start = static_cast<int32_t>(start);
        level.exit = static_cast<int32_t>(exit);
        // Counters and limits are kept as their low 32 bits and come back sign-extended.
        level.counter = static_cast<int32_t>(counter);
        level.limit = static_cast<int32_t>(limit);
    }
    uint32_t length = 0;
    if (!in.Byte(state.loopState) || !in.Word(state.messageIdentity) || !in.Word(word) || !in.Word(length)) {
        return false;
    }
    state.programCounter = static_cast<int32_t>(word);
    return in.Bytes(std::min(length, kMaxStateNameLength), state.scriptName);
}

void ApplyState(const TaskState& state, TaskContext& task)
{
    task.blockDepth = state.blockDepth;
    task.blocks = state.blocks;
    task.blockState = state.blockState;
    task.callDepth = state.callDepth;
    task.calls = state.calls;
    task.loopDepth = state.loopDepth;
    task.loops = state.loops;
    task.loopState = state.loopState;
    task.messageIdentity[0] = state.messageIdentity;
    task.programCounter = state.programCounter;
}

// --- Debug mode ------------------------------------------------------------------------------

// In development, moving the mouse into all four corners of the screen offers to quit a game
// that does not stop by itself.
void CheckCorners(engine::Engine& engine)
{
    auto& runtime = engine.taskRuntime;
    if (++runtime.executedInstructions % 1024 != 0) {
        return;
    }
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    engine.backend.CursorPosition(x, y);
    engine.backend.DesktopSize(width, height);
    if (x <= 8 && y <= 8) {
        runtime.cornerFlags |= 1;
    } else if (x <= 8 && y >= height - 9) {
        runtime.cornerFlags |= 2;
    } else if (x >= width - 9 && y <= 8) {
        runtime.cornerFlags |= 4;
    } else if (x >= width - 9 && y >= height - 9) {
        runtime.cornerFlags |= 8;
    }
    if (runtime.cornerFlags == 15) {
        runtime.cornerFlags = 0;
        const bool quit = engine.backend.AskYesNo(platform::Utf8ToCp932("[デバッグ機能]"),
            platform::Utf8ToCp932("マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？"));
        if (quit) {
            engine.report.stopFlag = 1;
        }
    }
}

// Writes a number answer into the destination variable element of a query.
void AnswerNumber(engine::Engine& engine, const ArgumentSlot& destination, int64_t value)
{
    StoreNumber(engine, destination.variable, destination.element, value);
}

void AnswerText(engine::Engine& engine, const ArgumentSlot& destination, std::string_view text)
{
    StoreText(engine, destination.variable, destination.element, text);
}

uint8_t DestinationType(engine::Engine& engine, const ArgumentSlot& destination)
{
    const VariableRecord* record = FindVariable(engine.variables, destination.variable);
    return record ? record->type : kTypeUndeclared;
}

} // namespace

base::ObjectNode* TaskTopGroup(const base::ObjectTrees& trees)
{
    return trees.tasks.Root()->firstChild;
}

TaskContext* NewTask(engine::Engine& engine, base::ObjectNode* node)
{
    auto task = std::make_unique<TaskContext>();
    TaskContext* raw = task.get();
    engine.taskRuntime.contexts.push_back(std::move(task));
    base::AttachPayload(node, raw);
    return raw;
}

int BindTask(engine::Engine& engine, TaskContext& task, uint16_t scriptNumber)
{
    if (LoadScript(engine, scriptNumber) != 1) {
        base::ReportScriptError(engine.report, base::kFileMissing, 1, {ScriptFileName(scriptNumber)});
        return -1;
    }
    task.script = FindLoadedScript(engine.scripts, scriptNumber);
    task.scriptNumber = scriptNumber;
    return task.script ? 0 : -1;
}

int RunTaskTree(engine::Engine& engine, base::ObjectNode* group)
{
    auto& execution = engine.scripts.execution;
    for (int64_t n = group->childCount; n >= 1; --n) {
        base::ObjectNode* node = base::NthChild(group, n);
        TaskContext* task = ContextOf(node);
        if (!task || !task->runFlagA || !task->runFlagB) {
            continue;
        }
        if (node->group) {
            RunTaskTree(engine, node);
            continue;
        }
        execution.taskNode = node;
        execution.task = task;
        if (task->lastStep == engine.loop.scriptPasses) {
            continue;
        }
        task->lastStep = engine.loop.scriptPasses;
        if (engine.taskRuntime.messageGate) {
            engine.taskRuntime.messageGate(engine, *task);
        }
        if (task->messageWait) {
            continue;
        }
        if (task->waitFrames != 0) {
            --task->waitFrames;
        }
        if (task->waitUntil != 0 && engine.backend.NowMs() >= task->waitUntil) {
            task->waitUntil = 0;
        }
        if (task->waitFrames + static_cast<int64_t>(task->waitUntil) != 0) {
            continue;
        }
        const bool debug = engine.project.developmentFlag;
        while (task->script && !engine.report.stopFlag) {
            // A jump into another script rebinds the task, so its script is read every time.
            const int result = DispatchInstruction(engine, task->scriptNumber, *task->script, task->programCounter);
            if (debug) {
                CheckCorners(engine);
            }
            if (result != 0) {
                break;
            }
        }
    }
    return 0;
}

int StartSystemTask(engine::Engine& engine)
{
    base::ObjectNode* top = TaskTopGroup(engine.trees);
    base::ObjectNode* system = top ? base::FindByPath(engine.report, top, "SYSTEM", base::NodeKind::Leaf) : nullptr;
    if (!system) {
        return -1;
    }
    if (!ContextOf(top)) {
        NewTask(engine, top);
    }
    TaskContext* task = ContextOf(system) ? ContextOf(system) : NewTask(engine, system);
    task->systemFlag = 1;
    const int32_t label = FindLabel(engine.scripts, "SYSTEM_START");
    if (label < 0) {
        base::ReportError(engine.report, base::kLabelMissing, 1, {"SYSTEM_START"});
        return 1;
    }
    const Label& start = engine.scripts.labels[static_cast<size_t>(label)];
    if (BindTask(engine, *task, start.script) != 0) {
        return 1;
    }
    task->programCounter = start.instruction;
    task->blockDepth = std::min<uint8_t>(start.blockDepth, kStackLevels);
    task->loopDepth = std::min<uint8_t>(start.loopDepth, kStackLevels);
    return 0;
}

std::string EncodeTaskState(const engine::Engine& engine, const TaskContext& task)
{
    StateWriter out;
    for (char mark = 1; mark <= 8; ++mark) {
        out.text += mark;
    }
    out.Byte(task.blockDepth);
    for (int i = 0; i < std::min<int>(task.blockDepth, kStackLevels); ++i) {
        out.Byte(task.blocks[i].savedLoopDepth);
        out.Word(static_cast<uint32_t>(task.blocks[i].start));
        out.Word(static_cast<uint32_t>(task.blocks[i].end));
    }
    out.Byte(task.blockState);
    out.Byte(task.callDepth);
    for (int i = 0; i < std::min<int>(task.callDepth, kStackLevels); ++i) {
        out.Byte(task.calls[i].savedBlockDepth);
        out.Byte(task.calls[i].savedLoopDepth);
        out.Word(static_cast<uint32_t>(task.calls[i].returnInstruction));
        out.Word(task.calls[i].returnScript);
    }
    out.Byte(task.loopDepth);
    for (int i = 0; i < std::min<int>(task.loopDepth, kStackLevels); ++i) {
        out.Byte(task.loops[i].savedBlockDepth);
        out.Word(static_cast<uint32_t>(task.loops[i].start));
        out.Word(static_cast<uint32_t>(task.loops[i].exit));
        out.Word(static_cast<uint32_t>(task.loops[i].counter));
        out.Word(static_cast<uint32_t>(task.loops[i].limit));
    }
    out.Byte(task.loopState);
    out.Word(task.messageIdentity[0]);
    out.Word(static_cast<uint32_t>(task.programCounter));
    const auto& scripts = engine.scripts.scripts;
    const std::string name = task.scriptNumber < scripts.size() ? scripts[task.scriptNumber].sourceName : std::string();
    out.Word(static_cast<uint32_t>(name.size()));
    for (const char c : name) {
        out.Byte(static_cast<uint8_t>(c));
    }
    return out.text;
}

int DecodeTaskState(engine::Engine& engine, std::string_view text, TaskContext* task)
{
    if (!task || text.empty()) {
        return -1;
    }
    for (int i = 0; i < 8; ++i) {
        if (static_cast<size_t>(i) >= text.size() || text[static_cast<size_t>(i)] != static_cast<char>(i + 1)) {
            base::ReportScriptError(engine.report, base::kBadData, 1);
            return 0;
        }
    }
    TaskState state;
    StateReader in(text, 8);
    // A text cut short or with a depth above the stacks cannot be a task's state.
    if (!ReadState(in, state)) {
        base::ReportScriptError(engine.report, base::kBadData, 1);
        return 0;
    }
    ApplyState(state, *task);
    const auto& scripts = engine.scripts.scripts;
    for (size_t n = 0; n < scripts.size(); ++n) {
        if (platform::EqualsFolded(scripts[n].sourceName, state.scriptName)) {
            task->scriptNumber = static_cast<uint16_t>(n);
            return static_cast<int>(in.Position());
        }
    }
    base::ReportScriptError(engine.report, base::kSavedScriptMissing, 1, {CommandName(engine, kTaskSetSlot), state.scriptName});
    return 0;
}

int TaskSet(engine::Engine& engine)
{
    if (EvaluateArguments(engine, kTaskSetSlot) != 0) {
        return -1;
    }
    auto& execution = engine.scripts.execution;
    base::ObjectNode* top = TaskTopGroup(engine.trees);
    std::string path;
    base::ObjectNode* node = nullptr;
    const ArgumentSlot* pathArgument = Argument(engine, 0);
    if (pathArgument && !ArgumentText(*pathArgument).empty()) {
        bool group = false;
        if (!NormalizeTaskPath(engine, ArgumentText(*pathArgument), path, group)) {
            return -1;
        }
        if (group) {
            base::ReportScriptError(engine.report, base::kTaskIsGroup, 1, {CommandName(engine, kTaskSetSlot), path});
            return -1;
        }
        node = base::FindByPath(engine.report, top, path, base::NodeKind::Leaf);
        if (engine.report.stopFlag) {
            return -1;
        }
    } else {
        node = execution.taskNode;
    }
    TaskContext* task = ContextOf(node);

    const ArgumentSlot* keyArgument = Argument(engine, 3);
    int64_t key = node ? node->orderKey : 1;
    if (keyArgument) {
        key = ApplyOrderKey(*keyArgument, key);
        if (node) {
            MoveToKey(node, key);
        }
    }

    const ArgumentSlot* labelArgument = Argument(engine, 34);
    if (!task && !labelArgument) {
        base::ReportScriptError(engine.report, base::kTaskMissing, 1, {CommandName(engine, kTaskSetSlot), path});
        return -1;
    }
    if (labelArgument) {
        const std::string_view labelName = ArgumentText(*labelArgument);
        const int32_t label = FindLabel(engine.scripts, labelName);
        if (label < 0) {
            base::ReportScriptError(engine.report, base::kLabelMissing, 1, {std::string(labelName)});
            return -1;
        }
        if (!task) {
            base::ObjectNode* parent = base::ResolveParent(engine.report, path, top);
            if (!parent) {
                return -1;
            }
            const std::string_view name = std::string_view(path).substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            node = base::CreateChild(engine.report, engine.trees.tasks, parent, name, false, keyArgument ? key : 1);
            if (!node) {
                return -1;
            }
            task = NewTask(engine, node);
        }
        const Label& start = engine.scripts.labels[static_cast<size_t>(label)];
        if (BindTask(engine, *task, start.script) != 0) {
            return -1;
        }
        task->programCounter = start.instruction;
        task->integerParameters.fill(0);
        task->realParameters.fill(0.0);
        for (auto& text : task->textParameters) {
            text.clear();
        }
        for (int i = 0; i < kTaskParameters; ++i) {
            if (const ArgumentSlot* value = Argument(engine, 4 + i)) {
                task->integerParameters[i] = value->value;
            }
            if (const ArgumentSlot* value = Argument(engine, 14 + i)) {
                task->realParameters[i] = static_cast<double>(value->value);
            }
            if (const ArgumentSlot* value = Argument(engine, 24 + i)) {
                task->textParameters[i] = std::string(ArgumentText(*value));
            }
        }
    }
    if (const ArgumentSlot* flag = Argument(engine, 1)) {
        task->runFlagA = static_cast<uint8_t>(flag->value);
    }
    if (const ArgumentSlot* flag = Argument(engine, 2)) {
        task->runFlagB = static_cast<uint8_t>(flag->value);
    }
    if (const ArgumentSlot* state = Argument(engine, 35)) {
        const uint16_t before = task->scriptNumber;
        const int result = DecodeTaskState(engine, ArgumentText(*state), task);
        if (result < 0) {
            return -1;
        }
        if (result > 0 && task->scriptNumber != before && BindTask(engine, *task, task->scriptNumber) != 0) {
            return -1;
        }
    }
    if (Argument(engine, 37)) {
        engine.loop.rerunRequest = true;
        if (keyArgument) {
            key = ApplyOrderKey(*keyArgument, node->orderKey);
            MoveToKey(node, key);
        }
    }
    return 0;
}

int TaskEnd(engine::Engine& engine)
{
    if (EvaluateArguments(engine, kTaskEndSlot) != 0) {
        return -1;
    }
    auto& execution = engine.scripts.execution;
    base::ObjectNode* node = execution.taskNode;
    const ArgumentSlot* pathArgument = Argument(engine, 0);
    if (pathArgument && !ArgumentText(*pathArgument).empty()) {
        std::string path;
        bool group = false;
        if (!NormalizeTaskPath(engine, ArgumentText(*pathArgument), path, group)) {
            return -1;
        }
        if (path == "SYSTEM") {
            base::ReportScriptError(engine.report, base::kSystemTaskCannotEnd, 1, {CommandName(engine, kTaskEndSlot)});
            return -1;
        }
        node = base::FindByPath(engine.report, TaskTopGroup(engine.trees), path, base::NodeKind::Leaf);
        if (!node) {
            if (!engine.report.stopFlag) {
                base::ReportScriptError(engine.report, base::kTaskMissing, 1, {CommandName(engine, kTaskEndSlot), path});
            }
            return -1;
        }
    }
    const TaskContext* task = ContextOf(node);
    if (!node || (task && task->systemFlag)) {
        base::ReportScriptError(engine.report, base::kSystemTaskCannotEnd, 1, {CommandName(engine, kTaskEndSlot)});
        return -1;
    }
    // The node stays allocated: the walk of this pass may still hold it, and a finished task
    // is never run again once it has left the tree.
    base::UnlinkChild(node);
    return node == execution.taskNode ? -1 : 0;
}

int TaskInfo(engine::Engine& engine)
{
    if (EvaluateArguments(engine, kTaskInfoSlot) != 0) {
        return -1;
    }
    const ArgumentSlot* destination = Argument(engine, 1);
    if (!destination) {
        return 0;
    }
    base::ObjectNode* node = engine.scripts.execution.taskNode;
    const ArgumentSlot* pathArgument = Argument(engine, 0);
    if (pathArgument && !ArgumentText(*pathArgument).empty()) {
        std::string path;
        bool group = false;
        if (!NormalizeTaskPath(engine, ArgumentText(*pathArgument), path, group)) {
            return -1;
        }
        node = base::FindByPath(engine.report, TaskTopGroup(engine.trees), path, base::NodeKind::Leaf);
        if (engine.report.stopFlag) {
            return -1;
        }
    }
    const TaskContext* task = ContextOf(node);
    const bool textDestination = DestinationType(engine, *destination) == kTypeText;
    if (!task) {
        textDestination ? AnswerText(engine, *destination, "") : AnswerNumber(engine, *destination, 0);
        return 0;
    }
    const auto& scripts = engine.scripts.scripts;
    const auto sourceName = [&](uint16_t number) {
        return number < scripts.size() ? scripts[number].sourceName : std::string();
    };
    const bool inCall = task->callDepth > 0;
    const CallLevel* call = inCall ? &task->calls[std::min<int>(task->callDepth, kStackLevels) - 1] : nullptr;
    const auto lineOf = [&](uint16_t number, int32_t instruction) {
        LoadedScript* script = FindLoadedScript(engine.scripts, number);
        return script ? SourceLine(*script, instruction) : 1;
    };
    // The instruction a task is at: the one running for the current task, else the next one.
    const int32_t current = node == engine.scripts.execution.taskNode ? engine.scripts.execution.instructionIndex
                                                                        : task->programCounter;
    const int order[] = {2, 3, 4, 5, 6, 9, 8, 11, 12, 13, 16, 17, 18, 7, 10, 19};
    for (const int parameter : order) {
        if (!Argument(engine, parameter)) {
            continue;
        }
        switch (parameter) {
        case 2:
            AnswerNumber(engine, *destination, 1);
            break;
        case 3:
            AnswerNumber(engine, *destination, task->runFlagA);
            break;
        case 4:
            AnswerNumber(engine, *destination, task->runFlagB);
            break;
        case 5:
            AnswerNumber(engine, *destination, node->orderKey);
            break;
        case 6:
            if (textDestination) {
                AnswerText(engine, *destination, sourceName(task->scriptNumber));
            }
            break;
        case 9:
            if (textDestination) {
                AnswerText(engine, *destination, sourceName(call ? call->returnScript : task->scriptNumber));
            }
            break;
        case 8:
            AnswerNumber(engine, *destination, lineOf(task->scriptNumber, current));
            break;
        case 11:
            AnswerNumber(engine, *destination,
                call ? lineOf(call->returnScript, call->returnInstruction - 1) : lineOf(task->scriptNumber, current));
            break;
        case 12:
        case 13:
            AnswerNumber(engine, *destination, task->messageIdentity[static_cast<size_t>(parameter - 12)]);
            break;
        case 16:
            AnswerNumber(engine, *destination, task->blockDepth);
            break;
        case 17:
            AnswerNumber(engine, *destination, task->callDepth);
            break;
        case 18:
            AnswerNumber(engine, *destination, task->loopDepth);
            break;
        case 7:
            AnswerNumber(engine, *destination, task->scriptNumber);
            break;
        case 10:
            AnswerNumber(engine, *destination, call ? call->returnScript : task->scriptNumber);
            break;
        case 19:
            if (textDestination) {
                AnswerText(engine, *destination, EncodeTaskState(engine, *task));
            }
            break;
        }
        return 0;
    }
    return 0;
}

int Wait(engine::Engine& engine)
{
    if (EvaluateArguments(engine, kWaitSlot) != 0) {
        return -1;
    }
    TaskContext* task = engine.scripts.execution.task;
    if (!task) {
        return 0;
    }
    const ArgumentSlot* frames = Argument(engine, 0);
    if (frames && frames->value != 0) {
        task->waitFrames = static_cast<int32_t>(frames->value);
        return 1;
    }
    const ArgumentSlot* milliseconds = Argument(engine, 1);
    if (milliseconds && milliseconds->value != 0) {
        task->waitUntil = engine.backend.NowMs() + static_cast<uint32_t>(milliseconds->value);
        return 1;
    }
    return 0;
}

void RegisterTaskCommands(ScriptSystem& scripts)
{
    RegisterCommandHandler(scripts, kTaskSetSlot, TaskSet);
    RegisterCommandHandler(scripts, kTaskEndSlot, TaskEnd);
    RegisterCommandHandler(scripts, kTaskInfoSlot, TaskInfo);
    RegisterCommandHandler(scripts, kWaitSlot, Wait);
}

} // namespace kesto::script
