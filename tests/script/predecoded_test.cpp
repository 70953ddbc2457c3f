// Expression code run in its decoded form must do exactly what the original code does: the
// same results, errors, stop state and last variable reference, over every input of the
// expression fuzzer's corpus (the input format of fuzz/fuzz_expressions.cpp: a flags byte,
// then the code). The integer paths that skip the full walk (the integer tree, and the tree
// fixed as fused loops run it) are held to the same answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "resources/file_access.hpp"
#include "script/builtin_numbers.hpp"
#include "script/evaluator.hpp"
#include "script/fused_loops.hpp"
#include "script/machine.hpp"
#include "script/variables.hpp"

namespace kesto::script {
namespace {

// Built-in texts as long as the element asks (as the fuzzer's), and optionally the engine's
// loop counter: the current task's innermost loop.
class CorpusBuiltins : public BuiltinValues {
public:
    // The flag is stored in the base class's loopCounterFromTask and decides whether ReadInteger
    // answers the loop counter from the running task.
    explicit CorpusBuiltins(Machine& machine, bool loopCounter)
        : machine_(machine)
    {
        loopCounterFromTask = loopCounter;
    }
    // Only builtin::kLoopCounter is answered, and only when the flag is set. Every other number,
    // and the counter while the flag is off, reads 0.
    int64_t ReadInteger(int number, int64_t) override
    {
        return number == builtin::kLoopCounter && loopCounterFromTask
            ? InnermostLoopCounter(machine_.scripts.execution.task)
            : 0;
    }
    int ReadText(int, int64_t element, char* buffer) override
    {
        // The element's low 12 bits give the length, 0 to 4095. For example, element 0x1005 gives
        // "bbbbb". The buffer must hold length + 1 bytes for the terminator.
        const int length = static_cast<int>(element & 0xFFF);
        std::memset(buffer, 'b', static_cast<size_t>(length));
        buffer[length] = '\0';
        return length;
    }

private:
    Machine& machine_;
};

struct CorpusMachine {
    base::ReportState report;
    resources::ResourceStore resources;
    Machine machine { report, resources };
    TaskContext task;

    explicit CorpusMachine(bool loopCounter)
    {
        machine.builtins = std::make_unique<CorpusBuiltins>(machine, loopCounter);
        // A table of 1100 variables, so numbers 0 to 1099 exist and 1000 to 1002 can be shaped
        // below.
        AllocateVariableTable(machine, 1100);
        const uint32_t grid[] = { 3, 4 };
        const uint32_t five[] = { 5 };
        const uint32_t two[] = { 2 };
        const uint32_t nine[] = { 9 };
        // Variable 1000 is a 3 by 4 integer array of 12 elements, filled with 10e - 7: element 0
        // holds -7 and element 11 holds 103.
        ShapeVariable(machine, 1000, kTypeInteger, grid);
        ShapeVariable(machine, 1001, kTypeReal, five);
        ShapeVariable(machine, 1002, kTypeText, two);
        // An empty dimension list makes variable 10 a real scalar, while 12 is a text array of
        // nine.
        ShapeVariable(machine, 10, kTypeReal, {});
        ShapeVariable(machine, 12, kTypeText, nine);
        for (int e = 0; e < 12; ++e) {
            StoreNumber(machine, 1000, e, 10 * e - 7);
        }
        StoreReal(machine, 1001, 2, 2.75);
        // A 4000-character text puts the long-text handling inside every run that reads element 1
        // of variable 1002.
        StoreText(machine, 1002, 1, std::string(4000, 'x'));
        task.loopDepth = 2;
        task.loops[1].counter = 5;
        // ReadInteger passes this task to InnermostLoopCounter, so the task must outlive the
        // machine's use of it.
        machine.scripts.execution.task = &task;
    }
};

// Everything an evaluation leaves that anyone reads.
struct Outcome {
    int64_t integer = 0;
    // Reals are kept as bit patterns, so two NaNs with the same bits compare equal, and -0.0
    // differs from +0.0.
    uint64_t realBits = 0;
    int textLength = 0;
    std::string text;
    EvaluationStatus status = EvaluationStatus::kOk;
    std::vector<base::ErrorCode> errors;
    uint8_t stopFlag = 0;
    bool notConstant = false;
    VariableReference last;
    int declaredCount = 0;
    std::vector<int64_t> declaredSizes;

    // Each field of `last` is compared on its own, so any part of the variable reference that
    // differs fails the match.
    bool operator==(const Outcome& other) const
    {
        return integer == other.integer && realBits == other.realBits && textLength == other.textLength
            && text == other.text && status == other.status && errors == other.errors
            && stopFlag == other.stopFlag && notConstant == other.notConstant
            && last.number == other.last.number && last.element == other.last.element
            && last.reference == other.last.reference && last.sigil == other.last.sigil
            && last.named == other.last.named && declaredCount == other.declaredCount
            && declaredSizes == other.declaredSizes;
    }
};

// gtest prints a failing Outcome with this.
std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    out << "{integer " << o.integer << ", real bits " << o.realBits << ", text " << o.textLength
        << " bytes, status " << static_cast<int>(o.status) << ", errors";
    for (auto code : o.errors) {
        out << ' ' << code;
    }
    return out << ", stop " << int(o.stopFlag) << ", last " << o.last.number << '/' << o.last.element << '/'
               << int(o.last.reference) << '/' << int(o.last.sigil) << '/' << o.last.named << "}";
}

// One input run as the fuzzer runs it: numeric, then text evaluation, each from a clean report.
Outcome RunInput(
    CorpusMachine& fixture, const std::vector<uint8_t>& input, const DecodedCode* decoded, bool text)
{
    Machine& machine = fixture.machine;
    // The flags byte works as follows. The low 4 bits are the evaluator kind, 0x10 is load mode,
    // 0x20 is declaration mode, and 0x40 makes a text run use kind 3. For example, 0x23 is kind 3
    // in declaration mode.
    const uint8_t flags = input[0];
    const int kind = flags & 15;
    const uint8_t* code = input.data() + 1;
    // The input must not be empty, or size - 1 would wrap. CorpusInputs drops empty files for this
    // reason.
    const auto length = static_cast<uint32_t>(input.size() - 1);
    SetLoadMode(machine, (flags & 0x10) != 0);
    machine.evaluator.declarationMode = (flags & 0x20) != 0;
    // Clearing the evaluator flag and the report means each run starts from the same state,
    // whatever the previous input left.
    machine.evaluator.notConstant = false;
    machine.report.history.clear();
    machine.report.stopFlag = 0;
    // An empty DecodedCode makes the evaluator take the original code.
    const DecodedCode none;
    Outcome outcome;
    if (text) {
        static char buffer[kTextCapacity];
        // Both runs of a pair start with the same eight 'q's in the shared static buffer, so text
        // left unwritten still compares equal.
        std::memset(buffer, 'q', 8);
        buffer[8] = '\0';
        outcome.textLength = EvaluateText(
            machine, (flags & 0x40) ? 3 : kind, buffer, code, length, decoded ? *decoded : none);
        outcome.text = buffer;
    } else {
        const NumberResult result = EvaluateNumber(machine, kind, code, length, decoded ? *decoded : none);
        outcome.integer = result.integer;
        outcome.realBits = std::bit_cast<uint64_t>(result.real);
    }
    const EvaluatorState& state = machine.evaluator;
    outcome.status = state.status;
    outcome.errors = machine.report.history;
    outcome.stopFlag = machine.report.stopFlag;
    outcome.notConstant = state.notConstant;
    outcome.last = state.last;
    outcome.declaredCount = state.declaredCount;
    // Only the sizes the evaluation counted are compared.
    outcome.declaredSizes.assign(
        state.declaredSizes.begin(), state.declaredSizes.begin() + state.declaredCount);
    // Restoring both modes leaves the next input, or the integer-only rerun, starting from the
    // defaults.
    SetLoadMode(machine, false);
    machine.evaluator.declarationMode = false;
    return outcome;
}

std::vector<std::vector<uint8_t>> CorpusInputs()
{
    const std::filesystem::path folder
        = std::filesystem::path(KESTO_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "corpus" / "fuzz_expressions";
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        paths.push_back(entry.path());
    }
    // Sorting gives each input index n the same file on every run, so failure messages name a
    // stable input.
    std::sort(paths.begin(), paths.end());
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) {
            inputs.push_back(std::move(bytes));
        }
    }
    return inputs;
}

TEST(PredecodedExpressions, EqualTheOriginalOnTheFuzzCorpus)
{
    const auto inputs = CorpusInputs();
    ASSERT_FALSE(inputs.empty());
    for (const bool loopCounter : { false, true }) {
        // A fresh fixture for each loop-counter setting keeps variables changed under one setting
        // out of the other.
        CorpusMachine fixture(loopCounter);
        int integerOnly = 0;
        int treeRuns = 0;
        int fixedRuns = 0;
        int fixedElements = 0;
        for (size_t n = 0; n < inputs.size(); ++n) {
            const auto& input = inputs[n];
            std::vector<DecodedToken> tokens;
            // Decoding starts past the flags byte, the same bytes RunInput hands the evaluator.
            DecodeExpression(input.data() + 1, static_cast<uint32_t>(input.size() - 1), tokens);
            DecodedCode decoded { tokens.data(), tokens.data() + tokens.size(), true };
            decoded.integerOnly = IsIntegerOnly(decoded.begin, decoded.end);
            integerOnly += decoded.integerOnly ? 1 : 0;
            for (const bool text : { false, true }) {
                // The original run comes first and the decoded run second, on one fixture.
                // RunInput resets the report and modes between them.
                const Outcome original = RunInput(fixture, input, nullptr, text);
                const Outcome predecoded = RunInput(fixture, input, &decoded, text);
                EXPECT_EQ(predecoded, original)
                    << "input " << n << (text ? " (text)" : " (number)") << ", loop counter " << loopCounter;
            }
            // The integer tree, where it is built and runs, gives what the integer evaluator gives.
            IntegerTree tree;
            const int32_t root = BuildIntegerTree(decoded.begin, decoded.end, tree);
            int64_t value = 0;
            const uint8_t flags = input[0];
            // The tree counts as run only when it was built (root >= 0) and RunIntegerTree reports
            // success.
            const bool treeRan = root >= 0 && RunIntegerTree(fixture.machine, tree, root, value);
            // Only inputs without load or declaration mode (0x30 clear) are compared. Their flags
            // byte is replaced by 1, a kind-1 number run with every mode off.
            if (treeRan && (flags & 0x30) == 0) {
                ++treeRuns;
                std::vector<uint8_t> integerInput = input;
                integerInput[0] = 1;
                const Outcome original = RunInput(fixture, integerInput, nullptr, false);
                EXPECT_EQ(value, original.integer) << "input " << n;
                // A tree that produced a value must match a plain run that reported no error.
                EXPECT_TRUE(original.errors.empty()) << "input " << n;
            }
            // The tree with its variables found once, as fused loops run it: the same answer,
            // including when an index out of range sends it to the full walk.
            FixedIntegerValue fixed;
            // FixIntegerValue resolves the variables once against the fixture's task, as fused
            // loops do before they iterate.
            if (root >= 0 && FixIntegerValue(fixture.machine, fixture.task, tree, root, fixed)) {
                ++fixedRuns;
                fixedElements += fixed.left.element || fixed.right.element ? 1 : 0;
                int64_t fixedValue = 0;
                // RunFixedIntegerValue must succeed exactly when the plain tree ran. A false
                // return means the fixed form handed over to the full walk.
                EXPECT_EQ(RunFixedIntegerValue(fixed, fixedValue), treeRan) << "input " << n;
                if (treeRan) {
                    EXPECT_EQ(fixedValue, value) << "input " << n;
                }
            }
        }
        // The corpus reaches the integer paths, not only the full walk.
        EXPECT_GT(integerOnly, 10);
        EXPECT_GT(treeRuns, 5);
        EXPECT_GT(fixedRuns, 5);
        EXPECT_GT(fixedElements, 2);
    }
}

} // namespace
} // namespace kesto::script
