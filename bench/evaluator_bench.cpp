// The expression evaluator's speed on a typical integer argument, (a + 3) * (b - c) / -2 with
// three stored variables: ten tokens. Each iteration runs a batch of evaluations and then the
// same computation written in plain C++ on the same variable storage; the counter
// ratio_to_native is the first time over the second.
#include <benchmark/benchmark.h>

#include <chrono>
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

void Token(std::vector<uint8_t>& code, char op, std::vector<uint8_t> operand = {})
{
    code.push_back(static_cast<uint8_t>(op));
    code.push_back(static_cast<uint8_t>(operand.size()));
    code.push_back(static_cast<uint8_t>(operand.size() >> 8));
    code.insert(code.end(), operand.begin(), operand.end());
}

void Variable(std::vector<uint8_t>& code, int number)
{
    Token(code, 'H', { '$', static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8) });
}

void BM_EvaluateIntegerExpression(benchmark::State& state)
{
    base::ReportState report;
    resources::ResourceStore resources;
    auto machine = std::make_unique<script::Machine>(report, resources);
    script::AllocateVariableTable(*machine, 1100);
    for (int number : { 1000, 1001, 1002 }) {
        script::ShapeVariable(*machine, number, script::kTypeInteger, {});
    }
    script::StoreNumber(*machine, 1000, 0, 17);
    script::StoreNumber(*machine, 1001, 0, 40);
    script::StoreNumber(*machine, 1002, 0, 12);

    std::vector<uint8_t> code;
    Variable(code, 1000);
    Token(code, 'B', { 3 });
    Token(code, '+');
    Variable(code, 1001);
    Variable(code, 1002);
    Token(code, '-');
    Token(code, '*');
    Token(code, 'B', { 2 });
    Token(code, 'R');
    Token(code, '/');
    const auto length = static_cast<uint32_t>(code.size());

    // The native form reads the same storage and divides with the evaluator's rules (a
    // divisor of 0 gives 0), so the compiler cannot fold it away.
    const auto& records = machine->variables.records;
    auto native = [&records]() {
        const int64_t a = records[1000].integers[0];
        const int64_t b = records[1001].integers[0];
        const int64_t c = records[1002].integers[0];
        int64_t divisor = -2;
        benchmark::DoNotOptimize(divisor);
        return divisor == 0 ? 0 : (a + 3) * (b - c) / divisor;
    };
    if (script::EvaluateInteger(*machine, 1, code.data(), length) != native()) {
        state.SkipWithError("the evaluator and the native form disagree");
        return;
    }

    constexpr int kBatch = 1000;
    double ours = 0;
    double reference = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(script::EvaluateInteger(*machine, 1, code.data(), length));
        }
        const auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            benchmark::DoNotOptimize(native());
            benchmark::ClobberMemory();
        }
        const auto end = std::chrono::steady_clock::now();
        const double evaluated = std::chrono::duration<double>(middle - start).count();
        ours += evaluated;
        reference += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(evaluated);
    }
    const double evaluations = static_cast<double>(state.iterations()) * kBatch;
    state.counters["evaluations_per_second"] = ours > 0 ? evaluations / ours : 0;
    state.counters["ns_per_evaluation"] = evaluations > 0 ? ours * 1e9 / evaluations : 0;
    state.counters["ratio_to_native"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_EvaluateIntegerExpression)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
