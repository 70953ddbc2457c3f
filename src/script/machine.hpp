// The script machine: the loaded scripts and their tables, the evaluator, the argument table,
// the variables and the tasks, with what it asks of the engine around it. The machine's
// functions take this record; the engine itself reaches the machine only as the reference
// that the task walk passes on, unopened, to the command handlers.
#pragma once

#include <cstdint>
#include <memory>

#include "script/arguments.hpp"
#include "script/builtin_values.hpp"
#include "script/evaluator.hpp"
#include "script/script_system.hpp"
#include "script/tasks.hpp"
#include "script/variables.hpp"

namespace kesto::base {
struct ReportState;
}

namespace kesto::resources {
struct ResourceStore;
}

namespace kesto::script {

// What the machine asks of the engine it runs in, besides the built-in values. The command
// layer implements it over the engine; the defaults answer for a machine on its own.
class MachineHost {
public:
    virtual ~MachineHost() = default;

    // The main window's size: the bounds of the check kinds 25 and 26.
    virtual int WindowWidth() { return 0; }
    virtual int WindowHeight() { return 0; }
    // The millisecond clock by which waits in milliseconds end.
    virtual uint32_t NowMs() { return 0; }
    // True while instructions run through handler set 0 (the pause stub) instead of their
    // command: the window is inactive and paused, and scripts do not run while inactive.
    // Asked before every instruction, since the stub's own wait changes the answer.
    virtual bool PauseHandlers() { return false; }
    // Called after every instruction that the task walk runs.
    virtual void AfterInstruction() { }
    // The message gate: types out the message of a task whose message-wait flag is set, and
    // clears the flag when the message is done.
    virtual void DrawMessage(TaskContext& task) { task.messageWait = 0; }

    // A host whose answers above are plain flags of its own points these at them; the task
    // walk then reads them around every instruction instead of making the two calls:
    // PauseHandlers() is !*runWhileInactive && *inactivePause, and AfterInstruction() is
    // called only while *afterInstructionWanted is set. Either pair left null: the calls.
    const bool* runWhileInactive = nullptr;
    const bool* inactivePause = nullptr;
    const bool* afterInstructionWanted = nullptr;
};

struct Machine {
    Machine(base::ReportState& report, resources::ResourceStore& resources)
        : report(report)
        , resources(resources)
    {
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Owned by the engine: errors are reported there, compiled files read from its resources.
    base::ReportState& report;
    resources::ResourceStore& resources;

    ScriptSystem scripts;
    EvaluatorState evaluator;
    ArgumentTable arguments;
    VariableTable variables;
    TaskRuntime tasks;
    // Loops whose body is one integer Assign run in one piece (RunFusedLoop); off, every
    // instruction is dispatched on its own (tests compare the two).
    bool fuseLoops = true;

    std::unique_ptr<BuiltinValues> builtins = std::make_unique<BuiltinValues>();
    std::unique_ptr<MachineHost> host = std::make_unique<MachineHost>();
};

// Whether instructions run through handler set 0 now (MachineHost::PauseHandlers).
inline bool HandlersPaused(Machine& machine)
{
    const MachineHost& host = *machine.host;
    if (host.runWhileInactive != nullptr && host.inactivePause != nullptr) {
        return !*host.runWhileInactive && *host.inactivePause;
    }
    return machine.host->PauseHandlers();
}

// The host's hook after every instruction (MachineHost::AfterInstruction).
inline void AfterInstruction(Machine& machine)
{
    const bool* wanted = machine.host->afterInstructionWanted;
    if (wanted == nullptr || *wanted) {
        machine.host->AfterInstruction();
    }
}

} // namespace kesto::script
