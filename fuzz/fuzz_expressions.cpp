// Expression code as a compiled script carries it, run by the numeric and the text evaluator.
// The first byte picks the evaluator kind and the modes; the rest is the code, fed with its
// exact length so that a read past any token, operand or literal is caught.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/error_report.hpp"
#include "resources/file_access.hpp"
#include "script/evaluator.hpp"
#include "script/machine.hpp"
#include "script/variables.hpp"

namespace {

using namespace kesto;

// Built-in texts as long as the element asks, up to the buffer's end.
class LongTexts : public script::BuiltinValues {
public:
    int ReadText(int, int64_t element, char* buffer) override
    {
        const int length = static_cast<int>(element & 0xFFF);
        std::memset(buffer, 'b', static_cast<size_t>(length));
        return length;
    }
};

struct FuzzMachine {
    base::ReportState report;
    resources::ResourceStore resources;
    script::Machine machine { report, resources };

    FuzzMachine()
    {
        machine.builtins = std::make_unique<LongTexts>();
        script::AllocateVariableTable(machine, 1100);
        const uint32_t grid[] = { 3, 4 };
        const uint32_t five[] = { 5 };
        const uint32_t two[] = { 2 };
        const uint32_t nine[] = { 9 };
        script::ShapeVariable(machine, 1000, script::kTypeInteger, grid);
        script::ShapeVariable(machine, 1001, script::kTypeReal, five);
        script::ShapeVariable(machine, 1002, script::kTypeText, two);
        script::ShapeVariable(machine, 10, script::kTypeReal, {});
        script::ShapeVariable(machine, 12, script::kTypeText, nine);
        script::StoreText(machine, 1002, 1, std::string(4000, 'x'));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzMachine fuzz;
    script::Machine& machine = fuzz.machine;
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    const int kind = flags & 15;
    std::vector<uint8_t> code(data + 1, data + size);
    const auto length = static_cast<uint32_t>(code.size());
    script::SetLoadMode(machine, (flags & 0x10) != 0);
    machine.evaluator.declarationMode = (flags & 0x20) != 0;
    script::EvaluateNumber(machine, kind, code.data(), length);
    static char buffer[script::kTextCapacity];
    const int written = script::EvaluateText(machine, (flags & 0x40) ? 3 : kind, buffer, code.data(), length);
    // A number result leaves the buffer as it was; a text is NUL-terminated at its length.
    if (written < 0 || written > script::kMaxTextLength || (written > 0 && buffer[written] != '\0')) {
        __builtin_trap();
    }
    machine.report.history.clear();
    machine.report.stopFlag = 0;
    return 0;
}
