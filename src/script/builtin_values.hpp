// How the machine reaches the built-in values (variables 0-999), which are computed from the
// state of the engine around it when they are read. The command layer implements this over
// the engine and installs it; the defaults here answer for a machine on its own: every value
// reads as 0 or the empty text and none can be assigned.
#pragma once

#include <cstdint>
#include <string_view>

namespace kesto::script {

class BuiltinValues {
public:
    virtual ~BuiltinValues() = default;

    virtual int64_t ReadInteger(int /*number*/, int64_t /*element*/) { return 0; }
    virtual double ReadReal(int /*number*/, int64_t /*element*/) { return 0.0; }
    // Writes at most kBuiltInTextCapacity - 1 bytes and a NUL into `buffer` and returns the
    // length.
    virtual int ReadText(int /*number*/, int64_t /*element*/, char* buffer)
    {
        buffer[0] = '\0';
        return 0;
    }

    // Assignments: store the value into the state the number stands for and return true, or
    // return false when the number cannot be assigned (the assignment then reports).
    virtual bool WriteNumber(int /*number*/, int64_t /*element*/, int64_t /*value*/) { return false; }
    virtual bool WriteText(int /*number*/, int64_t /*element*/, std::string_view /*text*/) { return false; }

    // Set by an implementation whose LoopCounter (48) is the current task's innermost loop
    // counter (InnermostLoopCounter): the evaluator then reads that directly, the loop
    // counter being read in the innermost loops of scripts.
    bool loopCounterFromTask = false;
};

} // namespace kesto::script
