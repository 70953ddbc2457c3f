// The script system's state: the command definitions from ktbin\ktc.kbn and the bound
// CommandTable, the script list and the cache of loaded scripts, the labels, the kept variable
// declarations, and the execution state through which handlers reach their instruction.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "script/evaluator.hpp"
#include "script/script_types.hpp"

namespace kesto::base {
struct ObjectNode;
}

namespace kesto::script {

struct Machine;
struct TaskContext;

constexpr int kArgumentRecordSize = 12;
constexpr int kCauseTextCount = 37;
constexpr int kKeyAliasCount = 256;
// A parameter index is one byte, but the argument table tracks 100 parameters per command.
constexpr int kMaxParameters = 100;
// Slot 28 keeps a label resolved at load time in its first record's length field, marked so.
constexpr uint32_t kResolvedLabelMark = 0x10000000;
constexpr uint32_t kResolvedLabelMask = 0x0FFFFFFF;

enum ValueForm : uint8_t { kFormNumber = 0, kFormText = 1, kFormUnevaluated = 2, kFormNone = 3 };

// One command slot's definition as ktbin\ktc.kbn gives it; the texts point into the kept image.
struct CommandDefinition {
    const char* name = "";
    std::vector<const char*> parameterNames;
    std::vector<uint8_t> valueForms;
    std::vector<uint8_t> checkKinds;
};

// An argument record of a loaded instruction, decoded. The record itself stays in the kept
// image (12 bytes): parameter index, a free byte, evaluator kind, attribute, expression length,
// expression offset. Records whose parameter is evaluated (value forms 0-2) were checked at
// load time to lie inside the expression section; records of other forms carry instruction
// indexes (jump targets) in their length field instead.
struct ArgumentRecord {
    uint8_t parameterIndex = 0;
    uint8_t evaluatorKind = 0;
    uint8_t attribute = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
};

inline ArgumentRecord DecodeArgumentRecord(const uint8_t* record)
{
    return { record[0], record[2], record[3], base::ReadLe32(record + 4), base::ReadLe32(record + 8) };
}

// An argument record read once when its script loads, with what the definition of the
// instruction's own command slot says of its parameter and its expression code decoded.
// `code` and `codeLength` are the record's code as the argument pass reaches it (inside the
// expression section); `decoded` is its decoded form, absent where the record's code is not
// evaluated (jump targets, resolved labels), so the pass then reads the original.
struct DecodedArgument {
    uint8_t parameterIndex = 0;
    uint8_t evaluatorKind = 0;
    uint8_t attribute = 0;
    uint8_t form = kFormNone;
    uint8_t checkKind = 0;
    uint32_t length = 0;
    uint32_t offset = 0;
    const uint8_t* code = nullptr;
    uint32_t codeLength = 0;
    DecodedCode decoded;
    // The root of the decoded code's integer tree in the script's `integerTree`, or -1.
    int32_t integerRoot = -1;
};

// An Assign instruction whose target and value are integer-only code and whose value has an
// integer evaluator kind, with no range checks on either (read from the two records at load).
struct AssignPlan {
    // A target written as one stored variable (its element 0), or -1 to run `target`.
    int32_t variable = -1;
    DecodedCode target;
    uint8_t op = 0;
    // The value's integer tree, or -1 to run `value`.
    int32_t valueRoot = -1;
    DecodedCode value;
};

// A compiled script once loaded. Everything points into `image`, the file with its four
// sections de-scrambled, kept for the whole run.
struct LoadedScript {
    int32_t instructionCount = 0;
    std::vector<uint8_t> image;
    // Set 0 holds PauseStub for every instruction, set 1 the CommandTable entry of its slot.
    std::array<std::vector<CommandHandler>, 2> handlers;
    std::vector<uint8_t> slots;
    std::vector<uint8_t> argumentCounts;
    // The first argument record of each instruction, inside the argument section.
    std::vector<uint8_t*> arguments;
    const uint8_t* expressions = nullptr;
    uint32_t expressionLength = 0;
    // instructionCount little-endian 32-bit source line numbers.
    const uint8_t* lines = nullptr;
    // The argument records decoded at load (after the labels are resolved): instruction i's
    // are decodedArguments[firstArgument[i] ... firstArgument[i + 1] - 1]; their decoded
    // expressions point into `tokens`. Empty for a script put together without a load.
    std::vector<DecodedArgument> decodedArguments;
    std::vector<uint32_t> firstArgument;
    std::vector<DecodedToken> tokens;
    IntegerTree integerTree;
    // Assign instructions that AssignIntegerDirectly can run: the plan of instruction i is
    // assignPlans[assignPlanOf[i]], or none for -1.
    std::vector<int32_t> assignPlanOf;
    std::vector<AssignPlan> assignPlans;
    // At an Assign with a plan: how many Assigns with plans, this one the first, lead up to a
    // LoopEnd (at most kMaxFusedBody), the body of a loop that RunFusedLoop may run in one
    // piece; else 0.
    std::vector<uint8_t> loopBodies;
};

// The source line of an instruction; 1 for an index outside the script.
inline int32_t SourceLine(const LoadedScript& script, int32_t instruction)
{
    if (instruction < 0 || instruction >= script.instructionCount || script.lines == nullptr) {
        return 1;
    }
    return static_cast<int32_t>(base::ReadLe32(script.lines + 4 * static_cast<size_t>(instruction)));
}

// One entry of the script cache: empty until the script's first load.
struct ScriptSlot {
    std::string sourceName; // cp932
    // Set when a load was tried; `script` stays null when the file could not be read or was
    // damaged, so a task is never bound to an empty or partly loaded script.
    bool tried = false;
    std::unique_ptr<LoadedScript> script;
};

struct Label {
    std::string name;
    uint32_t checksum = 0;
    int32_t instruction = 0;
    uint16_t script = 0;
    uint8_t blockDepth = 0;
    uint8_t loopDepth = 0;
};

// One variable declaration of ktbin\ktv.kbn. The initial text's expression code points into
// the kept image.
struct VariableDeclaration {
    uint8_t scope = 0; // 1 global, 2 owned by a script
    uint16_t owner = 0;
    uint16_t variable = 0;
    uint8_t type = 0; // 1 integer, 2 real, 3 text, other: no initial value
    std::vector<uint32_t> dimensions;
    int64_t integerValue = 0;
    double realValue = 0.0;
    const uint8_t* textCode = nullptr;
    uint16_t textCodeLength = 0;
};

// Applies one declaration (the variable commands do that); returns 0 or -1 after a report.
using DeclarationApplier = int (*)(Machine& machine, const VariableDeclaration& declaration);

// The handlers of the slots that have no command of their own, and handler set 0 of every
// instruction; the command layer provides them before the table is bound. A slot whose
// handler is missing gets the unknown-command handler.
struct CoreHandlers {
    CommandHandler unknownCommand = nullptr; // unassigned slots
    CommandHandler noOperation = nullptr;
    CommandHandler evaluateOnly = nullptr;
    CommandHandler notAvailable = nullptr; // command slots without a registered handler
    CommandHandler pauseStub = nullptr; // handler set 0
    // The Assign and LoopEnd handlers, when they are the command layer's (Assign trying
    // AssignIntegerDirectly first, LoopEnd doing AdvanceLoop): only instructions bound to
    // these are run as fused loops (RunFusedLoop).
    CommandHandler integerAssign = nullptr;
    CommandHandler loopEnd = nullptr;
};

// What handlers read about the instruction that runs.
struct ExecutionState {
    uint16_t scriptNumber = 0;
    LoadedScript* script = nullptr; // null while no script runs
    int32_t instructionIndex = -1;
    base::ObjectNode* taskNode = nullptr;
    TaskContext* task = nullptr;
};

struct ScriptSystem {
    // ktbin\ktc.kbn, kept: the definitions, cause texts and key aliases point into it.
    std::vector<uint8_t> definitionImage;
    int commandCount = 0;
    std::array<CommandDefinition, formats::kCommandSlots> commands {};
    std::array<const char*, kCauseTextCount> causeTexts {};
    std::array<uint8_t, kKeyAliasCount> keyAliases {};

    // Handlers that subsystems offer for their slots, registered before the table is bound;
    // an assigned slot without one gets the not-available handler.
    CoreHandlers coreHandlers;
    std::array<CommandHandler, formats::kCommandSlots> providedHandlers {};
    std::array<CommandHandler, formats::kCommandSlots> commandTable {};

    // ktbin\ktt.kbn: the highest variable number and the count kept for the built-in values.
    int32_t highestVariable = -1;
    int32_t builtinCount = 0;

    // ktbin\ktt_list.kbn: source names and the cache, one slot per script number.
    std::vector<ScriptSlot> scripts;
    // Scripts actually read from their files (loading the same script twice reads once).
    int scriptFileReads = 0;

    // ktbin\ktv.kbn, kept: local declarations are applied again when their script loads.
    std::vector<uint8_t> declarationImage;
    std::vector<VariableDeclaration> declarations;
    DeclarationApplier applyDeclaration = nullptr;

    // ktbin\ktl.kbn.
    std::array<uint32_t, 256> labelBuckets {};
    std::vector<Label> labels;

    ExecutionState execution;
};

// The names the game's definitions give a command slot and its parameters, as error texts
// show them; "" where the definitions give none.
inline std::string_view CommandName(const ScriptSystem& scripts, int slot)
{
    if (slot < 0 || slot >= kCommandSlots) {
        return "";
    }
    const char* name = scripts.commands[static_cast<size_t>(slot)].name;
    return name ? name : "";
}
inline std::string_view ParameterName(const CommandDefinition& definition, int parameter)
{
    if (parameter < 0 || static_cast<size_t>(parameter) >= definition.parameterNames.size()) {
        return "";
    }
    const char* name = definition.parameterNames[static_cast<size_t>(parameter)];
    return name ? name : "";
}

} // namespace kesto::script
