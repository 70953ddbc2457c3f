/*
 * Handlers for two script commands, MathFunction and LayoutCompute, which RegisterBuiltInCommands
 * installs. MathFunction evaluates its arguments and picks one selector by the fixed order of
 * kSelectorOrder. It reads X and, for some selectors, Y through the numeric evaluator, then stores
 * an integer or a real into the variable element that the result argument names. LayoutCompute
 * reads elements 1–7 of an integer array and 3–27 of a real array, runs ComputeLayout on them and
 * writes u, v, g and h back to elements 31–34 of the real array. Both return -1 when evaluation
 * fails or reports an error, 0 when a needed argument is missing, and otherwise the store's
 * result.
 */
#include "commands/math_commands.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/evaluator.hpp"
#include "script/variables.hpp"

namespace kesto::commands {

namespace slot = formats::slot;
namespace parameter = formats::parameter;

namespace {

// Parameters of MathFunction.
constexpr int kResult = parameter::kMathFunctionResult;
constexpr int kX = parameter::kMathFunctionX;
constexpr int kY = parameter::kMathFunctionY;
constexpr int kText = parameter::kMathFunctionText;

// Each selector's value is its parameter number, so the same value is both the case label and the
// argument looked up with HasArgument.
enum Selector : int {
    kSin = parameter::kMathFunctionSin,
    kAsin = parameter::kMathFunctionAsin,
    kSinh = parameter::kMathFunctionSinh,
    kCos = parameter::kMathFunctionCos,
    kAcos = parameter::kMathFunctionAcos,
    kCosh = parameter::kMathFunctionCosh,
    kTan = parameter::kMathFunctionTan,
    kAtan = parameter::kMathFunctionAtan,
    kAtan2 = parameter::kMathFunctionAtan2,
    kTanh = parameter::kMathFunctionTanh,
    kSqrt = parameter::kMathFunctionSqrt,
    kAbs = parameter::kMathFunctionAbs,
    kExp = parameter::kMathFunctionExp,
    kLog = parameter::kMathFunctionLog,
    kLog10 = parameter::kMathFunctionLog10,
    kPower = parameter::kMathFunctionPower,
    kRandom = parameter::kMathFunctionRandom,
    kCrc32 = parameter::kMathFunctionCrc32,
};

// The order in which the selectors are looked for; the first one given decides.
constexpr int kSelectorOrder[] = { kSin, kCos, kTan, kAsin, kAcos, kSinh, kCosh, kTanh, kAtan, kAtan2, kSqrt,
    kAbs, kExp, kLog, kLog10, kPower, kRandom, kCrc32 };

// An operand from the numeric evaluator of `kind`. A missing operand reads as 0.
script::NumberResult Operand(engine::Engine& engine, const script::ArgumentSlot* slot, int kind)
{
    if (slot == nullptr) {
        return {};
    }
    return script::ArgumentNumber(engine.vm, *slot, kind);
}

// A missing slot gives kind 0, but Operand then returns the zero result before that kind is used.
int OperandKind(const script::ArgumentSlot* slot)
{
    return slot ? slot->evaluatorKind : 0;
}

// X and Y as doubles: the integer kinds 1 and 3 become 6 and 8 (an integer converted), the
// real kinds 2 and 4 become 7 and 9.
double RealOperand(engine::Engine& engine, const script::ArgumentSlot* slot)
{
    return Operand(engine, slot, OperandKind(slot) + 5).real;
}

bool Reported(const engine::Engine& engine)
{
    // Operand reads return no error code, so callers check this status after every read and return
    // -1.
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// min(x, y) + r mod (max - min + 1), computed without overflow: a span beyond 32 bits always
// exceeds r, and a span of the whole 64-bit range wraps to 0 and takes r as it is.
int64_t RandomBetween(uint32_t r, int64_t x, int64_t y)
{
    const int64_t low = std::min(x, y);
    const int64_t high = std::max(x, y);
    // The arithmetic is unsigned to avoid signed overflow. Example: x = 5, y = -3, r = 20 gives
    // low = -3, span = 9, offset = 20 % 9 = 2, so the result is -1.
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    const uint64_t offset = span == 0 ? r : r % span;
    return static_cast<int64_t>(static_cast<uint64_t>(low) + offset);
}

double Exponential(double x)
{
    // Each 100 of x doubles the result: 0 gives 100, 100 gives 200, -100 gives 50.
    return std::pow(2.0, x / 100.0) * 100.0;
}

// Element k of a variable, 0 when the variable lacks it.
bool HasElement(const engine::Engine& engine, int number, int64_t element)
{
    const script::VariableRecord* record = script::FindVariable(engine.vm.variables, number);
    // Negative or too-large elements and undeclared variables count as absent.
    return record && record->type != script::kTypeUndeclared && element >= 0
        && element < record->elementCount;
}

int64_t IntegerElement(engine::Engine& engine, int number, int64_t element)
{
    return HasElement(engine, number, element) ? script::ReadInteger(engine.vm, number, element) : 0;
}

double RealElement(engine::Engine& engine, int number, int64_t element)
{
    return HasElement(engine, number, element) ? script::ReadReal(engine.vm, number, element) : 0.0;
}

} // namespace

int MathFunction(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kMathFunction) != 0) {
        return -1;
    }
    const script::ArgumentTable& arguments = engine.vm.arguments;
    int selector = 0;
    for (int candidate : kSelectorOrder) {
        if (script::HasArgument(arguments, candidate)) {
            selector = candidate;
            break;
        }
    }
    const script::ArgumentSlot* result = script::FindArgument(arguments, kResult);
    // With no selector or no result argument, the command does nothing and succeeds.
    if (selector == 0 || result == nullptr) {
        return 0;
    }
    script::VariableElement destination;
    if (script::ArgumentVariable(engine.vm, *result, destination) != 0) {
        return -1;
    }
    // A result argument that names no variable is ignored without error.
    if (!destination.named) {
        return 0;
    }
    const int number = destination.number;
    const int64_t element = destination.element;
    const script::ArgumentSlot* xSlot = script::FindArgument(arguments, kX);
    const script::ArgumentSlot* ySlot = script::FindArgument(arguments, kY);

    switch (selector) {
    case kRandom: {
        // Both bounds are read as integers with their own evaluator kinds, and a missing bound
        // reads as 0.
        const int64_t x = Operand(engine, xSlot, OperandKind(xSlot)).integer;
        if (Reported(engine)) {
            return -1;
        }
        const int64_t y = Operand(engine, ySlot, OperandKind(ySlot)).integer;
        if (Reported(engine)) {
            return -1;
        }
        // The bounds may be given in either order, since RandomBetween takes the min and max.
        return script::StoreNumber(engine.vm, number, element, RandomBetween(engine.tables.random(), x, y));
    }
    case kCrc32: {
        std::string_view text;
        if (const script::ArgumentSlot* textSlot = script::FindArgument(arguments, kText)) {
            text = script::ArgumentText(engine.vm, *textSlot, textSlot->evaluatorKind);
            if (Reported(engine)) {
                return -1;
            }
        }
        // The text stops at its first NUL; when there is none, find returns npos and the full size
        // is kept.
        const size_t length = std::min(text.size(), text.find('\0'));
        // The checksum is zlib's crc32 seeded with 0.
        const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(length));
        // Masking to 32 bits keeps the stored value non-negative as a 64-bit integer.
        return script::StoreNumber(engine.vm, number, element, static_cast<int64_t>(crc & 0xFFFFFFFFu));
    }
    case kAbs:
        // The kind of X decides both the evaluation and the kind of the result.
        if (OperandKind(xSlot) == 0 && xSlot != nullptr) {
            const int64_t x = Operand(engine, xSlot, 1).integer;
            if (Reported(engine)) {
                return -1;
            }
            // The most negative value has no positive twin and stays as it is.
            const int64_t magnitude = x < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x;
            return script::StoreNumber(engine.vm, number, element, magnitude);
        }
        // Kind 1 is read through kind 6 and its absolute value is stored as a real.
        if (OperandKind(xSlot) == 1) {
            const double x = Operand(engine, xSlot, 6).real;
            if (Reported(engine)) {
                return -1;
            }
            return script::StoreReal(engine.vm, number, element, std::fabs(x));
        }
        // A missing X, or any kind other than 0 and 1, stores nothing.
        return 0;
    default:
        break;
    }

    // sin and cos read X as a double whatever its kind.
    const double x
        = selector == kSin || selector == kCos ? Operand(engine, xSlot, 7).real : RealOperand(engine, xSlot);
    if (Reported(engine)) {
        return -1;
    }
    double y = 0.0;
    // Only atan2 and power read Y; the other functions ignore it.
    if (selector == kAtan2 || selector == kPower) {
        y = RealOperand(engine, ySlot);
        if (Reported(engine)) {
            return -1;
        }
    }
    double value = 0.0;
    switch (selector) {
    case kSin:
        value = std::sin(x);
        break;
    case kAsin:
        value = std::asin(x);
        break;
    case kSinh:
        value = std::sinh(x);
        break;
    case kCos:
        value = std::cos(x);
        break;
    case kAcos:
        value = std::acos(x);
        break;
    case kCosh:
        value = std::cosh(x);
        break;
    case kTan:
        value = std::tan(x);
        break;
    case kAtan:
        value = std::atan(x);
        break;
    case kAtan2:
        // X is the first argument of atan2, so the result is the angle of the point whose
        // y-coordinate is X.
        value = std::atan2(x, y);
        break;
    case kTanh:
        value = std::tanh(x);
        break;
    case kSqrt:
        value = std::sqrt(x);
        break;
    case kExp:
        value = std::exp(x);
        break;
    case kLog:
        value = std::log(x);
        break;
    case kLog10:
        value = std::log10(x);
        break;
    case kPower:
        value = std::pow(x, y);
        break;
    default:
        return 0;
    }
    return script::StoreReal(engine.vm, number, element, value);
}

LayoutResult ComputeLayout(const int64_t (&integers)[8], const double (&reals)[28])
{
    const auto& I = integers;
    const auto& R = reals;
    LayoutResult out;
    // A nonzero I[7] skips the scaling. For example, R[13] = 50, R[18] = 20 and R[16] = 100 give u
    // = 50 - 20 * 100 / 100 = 30.
    if (I[7] != 0) {
        out.u = R[13] - R[18] * R[16] / 100;
        out.v = R[14] - R[19] * R[17] / 100;
        out.g = R[16];
        out.h = R[17];
        return out;
    }
    // Halves of the integers are taken before they meet the doubles.
    const double halfWidth = static_cast<double>(I[5] / 2);
    const double halfHeight = static_cast<double>(I[6] / 2);
    // Both x and y are percentage scales from Exponential. When I[1] equals I[2], y keeps this
    // R[15]-based value.
    const double x = Exponential(R[5] - R[8] + R[27]);
    double y = Exponential(R[27] + R[5] - R[15]);
    const double z = R[20] / 100;
    const double w = R[21] / 100;
    double a = halfWidth + R[11] * z + (R[6] - R[9] - z * R[3]) * x / 100;
    double b = halfHeight + R[12] * w + x * (R[7] - R[10] - w * R[4]) / 100;
    // When I[1] and I[2] differ, the R[9] and R[10] offsets are scaled back in. I[4] then chooses
    // between a y rebuilt from R[24], with the R[22]–R[26] offsets, and the plain R[13]/R[14]
    // terms.
    if (I[1] != I[2]) {
        a = a + R[9] * x / 100;
        const double x2 = x * R[10] / 100 + b;
        if (I[4] != 0) {
            y = Exponential(R[27] + R[5] - R[24]);
            a = a + y * (z * (R[13] + R[22]) - R[18] - R[25]) / 100;
            b = x2 + y * (w * (R[14] + R[23]) - R[19] - R[26]) / 100;
        } else {
            a = a + y * (R[13] * z - R[18]) / 100;
            b = y * (R[14] * w - R[19]) / 100 + x2;
        }
    }
    // g and h are R[16] and R[17] scaled by y percent. u and v then shift by R[18] and R[19]
    // percent of the remainder. For example, y = 100, R[16] = 40 and R[18] = 50 give g = 40 and u
    // = a + 100 * 50 * 60 / 10000 = a + 30.
    out.h = y * R[17] / 100;
    out.g = y * R[16] / 100;
    out.v = y * R[19] * (100 - R[17]) / 10000 + b;
    out.u = a + y * R[18] * (100 - R[16]) / 10000;
    return out;
}

int LayoutCompute(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kLayoutCompute) != 0) {
        return -1;
    }
    const script::ArgumentSlot* integerArray
        = script::FindArgument(engine.vm.arguments, parameter::kLayoutComputeIntegers);
    const script::ArgumentSlot* realArray
        = script::FindArgument(engine.vm.arguments, parameter::kLayoutComputeReals);
    if (integerArray == nullptr || realArray == nullptr) {
        return 0;
    }
    script::VariableElement integerVariable;
    script::VariableElement realVariable;
    if (script::ArgumentVariable(engine.vm, *integerArray, integerVariable) != 0
        || script::ArgumentVariable(engine.vm, *realArray, realVariable) != 0) {
        return -1;
    }
    if (!integerVariable.named || !realVariable.named) {
        return 0;
    }
    const int integerNumber = integerVariable.number;
    const int realNumber = realVariable.number;
    // Element 0 of the integers and elements 0–2 of the reals are never read and stay 0. Elements
    // the arrays lack also read as 0 through IntegerElement and RealElement.
    int64_t integers[8] = {};
    for (int k = 1; k <= 7; ++k) {
        integers[k] = IntegerElement(engine, integerNumber, k);
    }
    double reals[28] = {};
    for (int k = 3; k <= 27; ++k) {
        reals[k] = RealElement(engine, realNumber, k);
    }
    const LayoutResult result = ComputeLayout(integers, reals);
    const double values[] = { result.u, result.v, result.g, result.h };
    // The results go to elements 31, 32, 33 and 34 in the order u, v, g, h. An element the real
    // array lacks is skipped rather than created.
    for (int k = 0; k < 4; ++k) {
        const int64_t element = 31 + k;
        if (HasElement(engine, realNumber, element)
            && script::StoreReal(engine.vm, realNumber, element, values[k]) != 0) {
            return -1;
        }
    }
    return 0;
}

void RegisterBuiltInCommands(script::ScriptSystem& scripts)
{
    // Each handler is bound to its command's slot number, the same number it passes to
    // EvaluateArguments.
    script::RegisterCommandHandler(scripts, slot::kMathFunction, MathFunction);
    script::RegisterCommandHandler(scripts, slot::kLayoutCompute, LayoutCompute);
}

} // namespace kesto::commands
