// Expression code as a compiled script carries it, run by the numeric and the text evaluator.
// The first byte picks the evaluator kind and the modes; the rest is the code, fed with its
// exact length so that a read past any token, operand or literal is caught.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "script/evaluator.hpp"
#include "script/variables.hpp"

namespace {

using namespace kesto;

struct FuzzEngine {
    std::unique_ptr<platform::Backend> backend;
    std::unique_ptr<engine::Engine> engine;

    FuzzEngine()
    {
        std::string error;
        backend = platform::CreateHeadlessBackend({}, error);
        engine = std::make_unique<engine::Engine>(*backend);
        script::AllocateVariableTable(*engine, 1100);
        const uint32_t grid[] = { 3, 4 };
        const uint32_t five[] = { 5 };
        const uint32_t two[] = { 2 };
        const uint32_t nine[] = { 9 };
        script::ShapeVariable(*engine, 1000, script::kTypeInteger, grid);
        script::ShapeVariable(*engine, 1001, script::kTypeReal, five);
        script::ShapeVariable(*engine, 1002, script::kTypeText, two);
        script::ShapeVariable(*engine, 10, script::kTypeReal, {});
        script::ShapeVariable(*engine, 12, script::kTypeText, nine);
        script::StoreText(*engine, 1002, 1, std::string(4000, 'x'));
        engine->variables.readBuiltInText = [](engine::Engine&, int, int64_t element, char* buffer) {
            const int length = static_cast<int>(element & 0xFFF);
            std::memset(buffer, 'b', static_cast<size_t>(length));
            return length;
        };
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzEngine fuzz;
    engine::Engine& engine = *fuzz.engine;
    if (size == 0) {
        return 0;
    }
    const uint8_t flags = data[0];
    const int kind = flags & 15;
    std::vector<uint8_t> code(data + 1, data + size);
    const auto length = static_cast<uint32_t>(code.size());
    script::SetLoadMode(engine, (flags & 0x10) != 0);
    engine.evaluator.declarationMode = (flags & 0x20) != 0;
    script::EvaluateNumber(engine, kind, code.data(), length);
    static char buffer[script::kTextCapacity];
    const int written = script::EvaluateText(engine, (flags & 0x40) ? 3 : kind, buffer, code.data(), length);
    // A number result leaves the buffer as it was; a text is NUL-terminated at its length.
    if (written < 0 || written > script::kMaxTextLength || (written > 0 && buffer[written] != '\0')) {
        __builtin_trap();
    }
    engine.report.history.clear();
    engine.report.stopFlag = 0;
    return 0;
}
