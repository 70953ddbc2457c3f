/*
 * Runs the script tasks, each a TaskContext attached as payload to a node of an object tree, and
 * saves and restores their state as text. CreateTaskTree must run first: TaskTopGroup takes the
 * root's first child, and StartSystemTask finds the SYSTEM leaf under it. RunTaskTree walks the
 * tree once per pass and steps each runnable task until a handler returns non-zero. EndTask only
 * unlinks a node; its context and node are freed by ReclaimEndedTasks after the walk, so a task
 * that ends itself keeps its context while its handler returns. EncodeTaskState and
 * DecodeTaskState write and read the same field order as nibble letters, and the script is named
 * by source name rather than number.
 */
#include "script/tasks.hpp"
#include "base/error_codes.hpp"

#include <algorithm>
#include <cstdio>

#include "base/error_report.hpp"
#include "formats/command_numbers.hpp"
#include "platform/cp932.hpp"
#include "script/command_table.hpp"
#include "script/fused_loops.hpp"
#include "script/machine.hpp"
#include "script/script_loader.hpp"

namespace kesto::script {
namespace {

// The longest script name a task state text carries.
constexpr uint32_t kMaxStateNameLength = 262;

// Pads the number to five digits, so script 7 gives ktbin\ktt00007.kbn; only the missing-file
// report uses this name.
std::string ScriptFileName(uint16_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "ktbin\\ktt%05u.kbn", static_cast<unsigned>(number));
    return name;
}

// --- Task state text -------------------------------------------------------------------------

class StateWriter {
public:
    // Two letters, high nibble first, each 'a' plus the nibble: 0x3C gives "dm".
    void Byte(uint8_t value)
    {
        text += static_cast<char>('a' + (value >> 4));
        text += static_cast<char>('a' + (value & 15));
    }
    // Eight letters, most significant nibble first: 0x12 gives "aaaaaabc".
    void Word(uint32_t value)
    {
        for (int shift = 28; shift >= 0; shift -= 4) {
            text += static_cast<char>('a' + ((value >> shift) & 15));
        }
    }
    std::string text;
};

// Reads fields from `position` onward; a failed read leaves the position where that field began.
class StateReader {
public:
    explicit StateReader(std::string_view text, size_t position)
        : text_(text)
        , position_(position)
    {
    }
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
    // Clears `out`, then reads `count` letter pairs; on a bad pair it returns false with `out`
    // partly filled.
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
    // Checks the length before reading anything. A letter outside 'a'..'p' rejects the field:
    // bytes above 0x7F become values over 'a' + 15 through the unsigned cast, and bytes below 'a'
    // go negative.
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
    std::array<BlockLevel, kStackLevels> blocks {};
    uint8_t blockState = 0;
    uint8_t callDepth = 0;
    std::array<CallLevel, kStackLevels> calls {};
    uint8_t loopDepth = 0;
    std::array<LoopLevel, kStackLevels> loops {};
    uint8_t loopState = 0;
    uint32_t messageIdentity = 0;
    int32_t programCounter = 0;
    std::string scriptName;
};

// Must read exactly the order EncodeTaskState writes. Each depth is checked against kStackLevels
// before its loop, so the fixed arrays are never indexed past their end. Of the name only the
// first 262 bytes are read.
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
        // Written as a full word, but only the low 16 bits are kept as the script number.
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

// Copies whole stack arrays, so levels above the depths come back default-initialized. Only the
// first message identity is restored; the script binding is left to the caller.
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

// Steps every runnable task of a group, the last child first.
void WalkGroup(Machine& machine, engine::Engine& engine, base::ObjectNode* group, uint64_t pass)
{
    auto& execution = machine.scripts.execution;
    // The node at position n + 1 while nothing has run since it was found: passing tasks that
    // wait cannot change the tree, so position n is then its previous sibling, and a frame
    // over many waiting tasks does not walk the sibling list once per task.
    base::ObjectNode* after = nullptr;
    // Walks children from the last (n = childCount) down to the first.
    for (int64_t n = group->childCount; n >= 1; --n) {
        base::ObjectNode* node = after ? after->previous : base::NthChild(group, n);
        after = node;
        TaskContext* task = ContextOf(node);
        // A node with no context, or with either run flag clear, is skipped together with its
        // whole subtree.
        if (!task || !task->runFlagA || !task->runFlagB) {
            continue;
        }
        // Groups are walked before the pass check, so their own lastStep is never set.
        if (node->group) {
            WalkGroup(machine, engine, node, pass);
            after = nullptr;
            continue;
        }
        // Set before the pass and wait checks, so DrawMessage and the handlers see this task.
        execution.taskNode = node;
        execution.task = task;
        // Already stepped in this pass, for example after it was moved in the tree.
        if (task->lastStep == pass) {
            continue;
        }
        task->lastStep = pass;
        // DrawMessage may clear the wait; while it stays set, the task does nothing else this
        // pass.
        if (task->messageWait) {
            machine.host->DrawMessage(*task);
            if (task->messageWait) {
                continue;
            }
        }
        // One frame is consumed per pass, so a task with waitFrames 1 reaches 0 and runs in this
        // same pass.
        if (task->waitFrames != 0) {
            --task->waitFrames;
        }
        if (task->waitUntil != 0 && machine.host->NowMs() >= task->waitUntil) {
            task->waitUntil = 0;
        }
        // Runs only when both the frame count and the time wait are zero.
        if (task->waitFrames + static_cast<int64_t>(task->waitUntil) != 0) {
            continue;
        }
        // From here instructions can change the tree, so the cached sibling is dropped.
        after = nullptr;
        const MachineHost& host = *machine.host;
        // Fast path when the host exposes all three flags as pointers; otherwise RunInstruction
        // and AfterInstruction do the same work through calls.
        if (host.runWhileInactive && host.inactivePause && host.afterInstructionWanted) {
            // The usual host: its flags read in place, no calls around the instructions.
            const bool* runWhileInactive = host.runWhileInactive;
            const bool* inactivePause = host.inactivePause;
            const bool* afterWanted = host.afterInstructionWanted;
            ExecutionState& state = execution;
            while (task->script && !machine.report.stopFlag) {
                // A jump into another script rebinds the task, so its script is read every time.
                LoadedScript& script = *task->script;
                const int32_t index = task->programCounter;
                int result = 0;
                // An out-of-range counter is reported, and that report's result decides whether
                // the task stops.
                if (index < 0 || index >= script.instructionCount) [[unlikely]] {
                    result = ReportInstructionOutOfRange(machine, index, script.instructionCount);
                } else {
                    state.scriptNumber = task->scriptNumber;
                    state.script = &script;
                    // Set 0 (every instruction a pause stub) is used while the game is inactive,
                    // paused, and not allowed to run when inactive.
                    const size_t set = !*runWhileInactive && *inactivePause ? 0 : 1;
                    // A loop of one integer Assign runs in one piece; it ends on an instruction
                    // that the dispatch runs next, with nothing wanted in between.
                    const auto at = static_cast<size_t>(index);
                    // A fused loop is tried only with handler set 1 and no after-instruction hook.
                    // On success, `continue` goes straight to the next dispatch, because
                    // RunFusedLoop has already moved the counter.
                    if (set == 1 && !*afterWanted && at < script.loopBodies.size()
                        && script.loopBodies[at] != 0 && RunFusedLoop(machine, *task, script, index)) {
                        continue;
                    }
                    // The counter is advanced before the handler runs, so a jump handler can
                    // overwrite it.
                    task->programCounter = index + 1;
                    state.instructionIndex = index;
                    result = script.handlers[set][static_cast<size_t>(index)](engine);
                }
                // The hook also runs after an out-of-range report.
                if (*afterWanted) {
                    machine.host->AfterInstruction();
                }
                if (result != 0) {
                    break;
                }
            }
            continue;
        }
        while (task->script && !machine.report.stopFlag) {
            const int result
                = RunInstruction(machine, engine, task->scriptNumber, *task->script, task->programCounter);
            AfterInstruction(machine);
            if (result != 0) {
                break;
            }
        }
    }
}

} // namespace

// Creates an unnamed group under the root, then SYSTEM under it; returns -1 if either creation
// fails.
int CreateTaskTree(Machine& machine)
{
    base::ObjectTree& tree = machine.tasks.tree;
    base::ObjectNode* top = base::CreateChild(machine.report, tree, tree.Root(), "", true, 100);
    base::ObjectNode* system
        = top ? base::CreateChild(machine.report, tree, top, "SYSTEM", false, 100) : nullptr;
    return system ? 0 : -1;
}

base::ObjectNode* TaskTopGroup(const TaskRuntime& tasks)
{
    // Assumes CreateTaskTree has run; the root's first child is the top group.
    return tasks.tree.Root()->firstChild;
}

TaskContext* NewTask(TaskRuntime& tasks, base::ObjectNode* node)
{
    // `contexts` owns the context; the node gets only the raw pointer.
    auto task = std::make_unique<TaskContext>();
    TaskContext* raw = task.get();
    tasks.contexts.push_back(std::move(task));
    base::AttachPayload(node, raw);
    return raw;
}

void EndTask(TaskRuntime& tasks, base::ObjectNode* node)
{
    // The node goes into `ended` only when UnlinkChild reports success.
    if (node && base::UnlinkChild(node)) {
        tasks.ended.push_back(node);
    }
}

void ReclaimEndedTasks(Machine& machine)
{
    TaskRuntime& tasks = machine.tasks;
    ExecutionState& execution = machine.scripts.execution;
    for (base::ObjectNode* node : tasks.ended) {
        const TaskContext* context = ContextOf(node);
        // Clears the execution pointers so handlers never see a reclaimed task.
        if (execution.taskNode == node) {
            execution.taskNode = nullptr;
            execution.task = nullptr;
        }
        if (context) {
            auto owned = std::find_if(tasks.contexts.begin(), tasks.contexts.end(),
                [context](
                    const std::unique_ptr<TaskContext>& candidate) { return candidate.get() == context; });
            if (owned != tasks.contexts.end()) {
                // Swap-and-pop: the order of `contexts` is not kept.
                std::swap(*owned, tasks.contexts.back());
                tasks.contexts.pop_back();
            }
        }
        // The payload is cleared before the node goes back to the tree.
        node->payload = nullptr;
        tasks.tree.Reclaim(node);
    }
    tasks.ended.clear();
}

int BindTask(Machine& machine, TaskContext& task, uint16_t scriptNumber)
{
    // Any load failure is reported as a missing file, including a damaged file that LoadScript has
    // already reported.
    if (LoadScript(machine, scriptNumber) != 1) {
        base::ReportScriptError(machine.report, base::kFileMissing, 1, { ScriptFileName(scriptNumber) });
        return -1;
    }
    task.script = FindLoadedScript(machine.scripts, scriptNumber);
    task.scriptNumber = scriptNumber;
    return task.script ? 0 : -1;
}

int RunTaskTree(Machine& machine, engine::Engine& engine, uint64_t pass)
{
    WalkGroup(machine, engine, machine.tasks.tree.Root(), pass);
    ReclaimEndedTasks(machine);
    return 0;
}

// Returns -1 without a report when SYSTEM is missing, and 1 after a reported label or binding
// failure.
int StartSystemTask(Machine& machine)
{
    base::ObjectNode* top = TaskTopGroup(machine.tasks);
    base::ObjectNode* system
        = top ? base::FindByPath(machine.report, top, "SYSTEM", base::NodeKind::Leaf) : nullptr;
    if (!system) {
        return -1;
    }
    // The top group also gets a context, since WalkGroup skips nodes without one along with their
    // children.
    if (!ContextOf(top)) {
        NewTask(machine.tasks, top);
    }
    TaskContext* task = ContextOf(system) ? ContextOf(system) : NewTask(machine.tasks, system);
    task->systemFlag = 1;
    const int32_t label = FindLabel(machine.scripts, "SYSTEM_START");
    if (label < 0) {
        base::ReportError(machine.report, base::kLabelMissing, 1, { "SYSTEM_START" });
        return 1;
    }
    const Label& start = machine.scripts.labels[static_cast<size_t>(label)];
    if (BindTask(machine, *task, start.script) != 0) {
        return 1;
    }
    task->programCounter = start.instruction;
    // Label depths are clamped to the stack size.
    task->blockDepth = std::min<uint8_t>(start.blockDepth, kStackLevels);
    task->loopDepth = std::min<uint8_t>(start.loopDepth, kStackLevels);
    return 0;
}

std::string EncodeTaskState(const ScriptSystem& scriptSystem, const TaskContext& task)
{
    StateWriter out;
    // Eight marker characters, values 1 to 8, which DecodeTaskState checks first.
    for (char mark = 1; mark <= 8; ++mark) {
        out.text += mark;
    }
    out.Byte(task.blockDepth);
    // Each depth byte is written as stored, but at most kStackLevels levels are written.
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
    const auto& scripts = scriptSystem.scripts;
    // The name is empty when the script number is outside the list.
    const std::string name
        = task.scriptNumber < scripts.size() ? scripts[task.scriptNumber].sourceName : std::string();
    out.Word(static_cast<uint32_t>(name.size()));
    for (const char c : name) {
        out.Byte(static_cast<uint8_t>(c));
    }
    return out.text;
}

// Returns -1 without a report for a null task or empty text; 0 after reporting bad data or a
// missing script; otherwise the number of characters read.
int DecodeTaskState(Machine& machine, std::string_view text, TaskContext* task)
{
    if (!task || text.empty()) {
        return -1;
    }
    for (int i = 0; i < 8; ++i) {
        if (static_cast<size_t>(i) >= text.size()
            || text[static_cast<size_t>(i)] != static_cast<char>(i + 1)) {
            base::ReportScriptError(machine.report, base::kBadData, 1);
            return 0;
        }
    }
    TaskState state;
    StateReader in(text, 8);
    // A text cut short or with a depth above the stacks cannot be a task's state.
    if (!ReadState(in, state)) {
        base::ReportScriptError(machine.report, base::kBadData, 1);
        return 0;
    }
    // The state is applied before the script lookup, so a task whose script is not found still has
    // its stacks replaced.
    ApplyState(state, *task);
    const auto& scripts = machine.scripts.scripts;
    for (size_t n = 0; n < scripts.size(); ++n) {
        // The script is found by source name through platform::EqualsFolded, taking the first
        // match.
        if (platform::EqualsFolded(scripts[n].sourceName, state.scriptName)) {
            task->scriptNumber = static_cast<uint16_t>(n);
            return static_cast<int>(in.Position());
        }
    }
    base::ReportScriptError(machine.report, base::kSavedScriptMissing, 1,
        { std::string_view(machine.scripts.commands[formats::slot::kTaskSet].name), state.scriptName });
    return 0;
}

} // namespace kesto::script
