// Tasks: named nodes of the task tree, each with its own execution context, stepped once per
// frame until a handler yields; the start task "SYSTEM"; the task state text that scripts keep
// in a variable.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/object_tree.hpp"
#include "script/script_system.hpp"

namespace kesto::engine {
struct Engine;
}

namespace kesto::script {

struct Machine;

constexpr int kStackLevels = 64;
constexpr int kCallValues = 10;
constexpr int kTaskParameters = 10;

struct BlockLevel {
    uint8_t savedLoopDepth = 0;
    int32_t start = 0;
    int32_t end = 0;
};

struct CallLevel {
    uint8_t savedBlockDepth = 0;
    uint8_t savedLoopDepth = 0;
    int32_t returnInstruction = 0;
    uint16_t returnScript = 0;
};

struct LoopLevel {
    uint8_t savedBlockDepth = 0;
    int32_t start = 0;
    int32_t exit = 0;
    int64_t counter = 0;
    int64_t limit = -1; // -1: endless
};

// One call argument or result slot.
struct CallValue {
    int64_t integer = 0;
    double real = 0.0;
    std::string text; // cp932
    bool given = false;
};

// The arguments and results of one call level.
struct CallValues {
    std::array<CallValue, kCallValues> arguments;
    std::array<CallValue, kCallValues> results;
};

// The payload of every task node.
struct TaskContext : base::NodePayload {
    uint64_t lastStep = 0;
    uint8_t systemFlag = 0;
    // Set when the task has ended a message block: the message is typed out, and the task
    // does not run, until the block is done.
    uint8_t messageWait = 0;
    uint8_t blockDepth = 0;
    std::array<BlockLevel, kStackLevels> blocks {};
    uint8_t blockState = 0;
    uint8_t callDepth = 0;
    std::array<CallLevel, kStackLevels> calls {};
    uint8_t loopDepth = 0;
    std::array<LoopLevel, kStackLevels> loops {};
    uint8_t loopState = 0;
    // Index 0 belongs to the task's own level, index d to call level d; grown on demand.
    std::vector<CallValues> callValues;
    std::array<int64_t, kTaskParameters> integerParameters {};
    std::array<double, kTaskParameters> realParameters {};
    std::array<std::string, kTaskParameters> textParameters {};
    std::array<uint32_t, 2> messageIdentity {};
    uint8_t runFlagA = 1;
    uint8_t runFlagB = 1;
    int32_t waitFrames = 0;
    uint32_t waitUntil = 0;
    int32_t programCounter = 0;
    uint16_t scriptNumber = 0;
    // The bound script (its handler sets, argument records, expressions and lines).
    LoadedScript* script = nullptr;
};

// The task tree and the contexts of its tasks. A task that ends leaves the tree at once; its
// node and context are reclaimed after the walk, since the walk (or the task itself) may
// still hold them until then.
struct TaskRuntime {
    // The unnamed top group (order key 100) holding "SYSTEM" (order key 100).
    base::ObjectTree tree { "" };
    // The context of every task node in the tree or ended since the last walk.
    std::vector<std::unique_ptr<TaskContext>> contexts;
    std::vector<base::ObjectNode*> ended;
};

// The context of a task node, or null.
inline TaskContext* ContextOf(const base::ObjectNode* node)
{
    return node ? static_cast<TaskContext*>(node->payload) : nullptr;
}

// The counter of a task's innermost open loop (LoopCounter); 0 without a task or an open loop.
inline int64_t InnermostLoopCounter(const TaskContext* task)
{
    if (task == nullptr || task->loopDepth == 0) {
        return 0;
    }
    const int depth = task->loopDepth < kStackLevels ? task->loopDepth : kStackLevels;
    return task->loops[static_cast<size_t>(depth - 1)].counter;
}

// What LoopEnd does to the innermost open loop level (loopDepth 1 ... kStackLevels): back to
// the loop's start with its counter advanced (true), or, once its count is done, the level
// closed and the program counter left after the LoopEnd (false).
inline bool AdvanceLoop(TaskContext& task)
{
    LoopLevel& loop = task.loops[task.loopDepth - 1u];
    if (loop.limit == -1 || loop.counter < loop.limit) {
        ++loop.counter;
        task.programCounter = loop.start;
        task.blockDepth = loop.savedBlockDepth;
        return true;
    }
    loop.counter = 0;
    loop.limit = 0;
    loop.start = 0;
    --task.loopDepth;
    return false;
}

// Creates the top group and "SYSTEM"; returns 0, or -1 after reporting 100010.
int CreateTaskTree(Machine& machine);

// The group that relative task paths are resolved from: the unnamed top group.
base::ObjectNode* TaskTopGroup(const TaskRuntime& tasks);

// A fresh context with both run flags set, attached to the node and owned by the runtime.
TaskContext* NewTask(TaskRuntime& tasks, base::ObjectNode* node);

// Takes a task out of the tree; its node and context are reclaimed after the current walk.
// A node that is not in the tree any more is left alone.
void EndTask(TaskRuntime& tasks, base::ObjectNode* node);

// Frees the nodes and contexts of the tasks ended since the last call. Only safe between
// walks: the execution state still naming one of them is cleared.
void ReclaimEndedTasks(Machine& machine);

// Loads script n when needed and binds the task to it. A script that cannot be loaded is
// reported (104060 with its file name) and the task is left as it was; returns 0 or -1.
int BindTask(Machine& machine, TaskContext& task, uint16_t scriptNumber);

// One script pass: steps every runnable task of the tree, the last child first, each once
// per `pass`, handing `engine` to the handlers; then reclaims the tasks that ended. Always
// returns 0; the stop byte carries stopping.
int RunTaskTree(Machine& machine, engine::Engine& engine, uint64_t pass);

// Gives the top group and "SYSTEM" their contexts, finds "SYSTEM_START" and binds "SYSTEM" to
// it. Returns 0, 1 when the label is missing or its script cannot be loaded, -1 when the
// task is missing.
int StartSystemTask(Machine& machine);

// The task state text: a format mark of the bytes 1-8, then every field as letters "a"+digit.
std::string EncodeTaskState(const ScriptSystem& scripts, const TaskContext& task);
// Restores a task's control state. Returns the bytes read, 0 after a reported error (900000
// for a bad or cut text, 102130 for an unknown script), -1 for a missing text or task.
int DecodeTaskState(Machine& machine, std::string_view text, TaskContext* task);

} // namespace kesto::script
