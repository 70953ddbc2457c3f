/*
 * Reads and stores the elements of the machine's numbered variables, converting between integer
 * and real as each record's type requires. AllocateVariableTable must run first to size the table
 * of undeclared records. ShapeVariable then gives a record its type and flat storage, which the
 * readers and stores index by element. Numbers below kFirstStoredVariable are read through the
 * machine's built-in values, but their stores land in their records like any other. Failures are
 * reported with stop 1 and signalled by -1, or by 0 or an empty view from the readers.
 */
#include "script/variables.hpp"
#include "base/error_codes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/error_report.hpp"
#include "script/machine.hpp"

namespace kesto::script {
namespace {

bool IsBuiltIn(int number)
{
    // A negative number is not built-in, so it goes to DeclaredRecord, where FindVariable gives
    // null and the undeclared report follows.
    return number >= 0 && number < kFirstStoredVariable;
}

bool InRange(const VariableRecord& record, int64_t element)
{
    // Compared unsigned, so a negative element is outside too.
    return static_cast<uint64_t>(element) < static_cast<uint64_t>(record.elementCount);
}

// The record of a stored number, reporting 108010 when the number is not declared.
VariableRecord* DeclaredRecord(Machine& machine, int number)
{
    VariableRecord* record = FindVariable(machine.variables, number);
    // Every number up to the highest has a record, but it stays undeclared until shaped, so both
    // cases report the same error.
    if (record == nullptr || record->type == kTypeUndeclared) {
        base::ReportError(machine.report, base::kUndeclaredVariable, 1);
        return nullptr;
    }
    return record;
}

uint8_t BuiltInType(const VariableTable& table, int number)
{
    const VariableRecord* record = FindVariable(table, number);
    // A built-in with no record, or one never shaped, counts as undeclared, and the readers then
    // use the integer built-in.
    return record ? record->type : static_cast<uint8_t>(kTypeUndeclared);
}

int64_t BuiltInInteger(Machine& machine, int number, int64_t element)
{
    return machine.builtins->ReadInteger(number, element);
}

double BuiltInReal(Machine& machine, int number, int64_t element)
{
    return machine.builtins->ReadReal(number, element);
}

std::string_view BuiltInText(Machine& machine, int number, int64_t element)
{
    auto& buffer = machine.variables.builtInText;
    // The buffer is allocated on the first text built-in read and reused for every later one. With
    // nothrow, a failed allocation becomes a report rather than an exception.
    if (!buffer) {
        buffer.reset(new (std::nothrow) char[kBuiltInTextCapacity]);
        if (!buffer) {
            base::ReportError(machine.report, base::kOutOfMemory, 1);
            return {};
        }
    }
    // Cleared first, so a built-in that writes nothing reads as the empty text.
    buffer[0] = '\0';
    // The returned length is clamped so it indexes inside the buffer with room for the NUL: a
    // return of 5000 becomes 4095, and a negative return becomes 0.
    const int length
        = std::clamp(machine.builtins->ReadText(number, element, buffer.get()), 0, kBuiltInTextCapacity - 1);
    buffer[length] = '\0';
    const std::string_view text(buffer.get(), static_cast<size_t>(length));
    // The value is kept in the built-in's own element, where text operations find it.
    VariableRecord* record = FindVariable(machine.variables, number);
    // Copying into the element lets the view outlive the next built-in read, which overwrites the
    // shared buffer. Without such an element, the view points into the buffer.
    if (record && record->type == kTypeText && InRange(*record, element)) {
        std::string& kept = record->texts[static_cast<size_t>(element)];
        kept.assign(text);
        return kept;
    }
    return text;
}

// Storage of `count` elements of one type; false when memory runs out.
template <typename T> bool TryAllocate(std::vector<T>& storage, int64_t count)
{
    try {
        // Building a fresh vector and then swapping leaves the old storage untouched if allocation
        // throws.
        std::vector<T> fresh(static_cast<size_t>(count));
        storage.swap(fresh);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

template <typename T> void Release(std::vector<T>& storage)
{
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<T>().swap(storage);
}

} // namespace

int64_t TruncateToInteger(double value)
{
    // -2^63 and 2^63 are exact doubles; NaN fails both comparisons.
    constexpr double kLimit = 9223372036854775808.0;
    // For example, 1e19 and -infinity give INT64_MIN, while -9.7 truncates to -9.
    if (!(value >= -kLimit && value < kLimit)) {
        return INT64_MIN;
    }
    return static_cast<int64_t>(value);
}

int AllocateVariableTable(Machine& machine, int32_t highestVariable)
{
    // The plus one is done in 64 bits, so INT32_MAX cannot overflow. A negative highest number
    // gives an empty table, and every lookup then returns null.
    const int64_t count
        = std::clamp<int64_t>(static_cast<int64_t>(highestVariable) + 1, 0, kMaxVariableRecords);
    try {
        std::vector<VariableRecord> records(static_cast<size_t>(count));
        machine.variables.records.swap(records);
    } catch (const std::bad_alloc&) {
        base::ReportError(machine.report, base::kOutOfMemory, 1);
        return -1;
    }
    return 0;
}

int ShapeVariable(Machine& machine, int number, uint8_t type, std::span<const uint32_t> dimensions)
{
    VariableRecord* record = FindVariable(machine.variables, number);
    if (record == nullptr) {
        base::ReportError(machine.report, base::kUndeclaredVariable, 1);
        return -1;
    }
    // Sizes beyond kMaxDimensions are ignored. An empty span leaves the product at 1, a single
    // element.
    const size_t dimensionCount = std::min<size_t>(dimensions.size(), kMaxDimensions);
    // The product is taken in 64 bits with wrap-around, as the limits below expect.
    uint64_t product = 1;
    for (size_t k = 0; k < dimensionCount; ++k) {
        product *= dimensions[k];
    }
    const auto count = static_cast<int64_t>(product);
    if (count > kMaxVariableElements) {
        base::ReportScriptError(
            machine.report, base::kTooManyElements, 1, { static_cast<int>(kMaxVariableElements) });
        return -1;
    }
    // For example, sizes 3 and 4 give 12 elements, and any zero size gives 0. A product above 2^63
    // turns negative after the cast, so it is rejected here as well.
    if (count <= 0) {
        base::ReportScriptError(machine.report, base::kArraySizeNotPositive, 1);
        return -1;
    }
    // An undeclared type allocates nothing and cannot fail, but it still releases all three
    // storages below.
    bool allocated = true;
    switch (type) {
    case kTypeInteger:
        allocated = TryAllocate(record->integers, count);
        break;
    case kTypeReal:
        allocated = TryAllocate(record->reals, count);
        break;
    case kTypeText:
        allocated = TryAllocate(record->texts, count);
        break;
    default:
        break;
    }
    // Nothing in the record has changed yet, so this failure leaves its type, shape and storage as
    // they were.
    if (!allocated) {
        base::ReportScriptError(machine.report, base::kOutOfMemory, 1);
        return -1;
    }
    // Releasing only after the new storage exists means a failure never leaves the record without
    // storage. Reshaping to the same type also replaces the elements with zero or empty ones.
    if (type != kTypeInteger) {
        Release(record->integers);
    }
    if (type != kTypeReal) {
        Release(record->reals);
    }
    if (type != kTypeText) {
        Release(record->texts);
    }
    record->type = type;
    record->dimensionCount = static_cast<uint8_t>(dimensionCount);
    record->dimensions.fill(0);
    std::copy_n(dimensions.begin(), dimensionCount, record->dimensions.begin());
    // An undeclared record keeps its sizes but has no elements, so every InRange check on it
    // fails.
    record->elementCount = type == kTypeUndeclared ? 0 : count;
    return 0;
}

int64_t ReadInteger(Machine& machine, int number, int64_t element)
{
    if (IsBuiltIn(number)) {
        switch (BuiltInType(machine.variables, number)) {
        case kTypeReal:
            // The built-in's record type, not the reader called, decides the conversion: a real
            // built-in read as an integer is truncated.
            return TruncateToInteger(BuiltInReal(machine, number, element));
        case kTypeText:
            return 0;
        default:
            return BuiltInInteger(machine, number, element);
        }
    }
    const VariableRecord* record = DeclaredRecord(machine, number);
    // An element outside the variable reads as 0 without any report.
    if (record == nullptr || !InRange(*record, element)) {
        return 0;
    }
    const auto e = static_cast<size_t>(element);
    switch (record->type) {
    case kTypeInteger:
        return record->integers[e];
    case kTypeReal:
        return TruncateToInteger(record->reals[e]);
    default:
        return 0;
    }
}

double ReadReal(Machine& machine, int number, int64_t element)
{
    if (IsBuiltIn(number)) {
        switch (BuiltInType(machine.variables, number)) {
        case kTypeReal:
            return BuiltInReal(machine, number, element);
        case kTypeText:
            return 0.0;
        default:
            return static_cast<double>(BuiltInInteger(machine, number, element));
        }
    }
    const VariableRecord* record = DeclaredRecord(machine, number);
    if (record == nullptr || !InRange(*record, element)) {
        return 0.0;
    }
    const auto e = static_cast<size_t>(element);
    switch (record->type) {
    case kTypeInteger:
        return static_cast<double>(record->integers[e]);
    case kTypeReal:
        return record->reals[e];
    default:
        return 0.0;
    }
}

std::string_view ReadText(Machine& machine, int number, int64_t element)
{
    if (IsBuiltIn(number)) {
        // A number built-in read as text gives the empty view without asking the built-in values.
        if (BuiltInType(machine.variables, number) != kTypeText) {
            return {};
        }
        return BuiltInText(machine, number, element);
    }
    const VariableRecord* record = DeclaredRecord(machine, number);
    if (record == nullptr || record->type != kTypeText || !InRange(*record, element)) {
        return {};
    }
    return record->texts[static_cast<size_t>(element)];
}

namespace {

// The record a store goes to, or null when the store is to be skipped (`failed` tells
// whether that followed a report).
VariableRecord* StoreTarget(Machine& machine, int number, bool& failed)
{
    failed = false;
    if (IsBuiltIn(number)) {
        // A built-in number never reports. With no record, this returns null with failed still
        // false, so the store does nothing and returns 0.
        return FindVariable(machine.variables, number);
    }
    VariableRecord* record = DeclaredRecord(machine, number);
    failed = record == nullptr;
    return record;
}

} // namespace

int StoreNumber(Machine& machine, int number, int64_t element, int64_t value)
{
    bool failed = false;
    VariableRecord* record = StoreTarget(machine, number, failed);
    if (record == nullptr) {
        return failed ? -1 : 0;
    }
    // The type is checked before the range, so storing a number into a text variable reports even
    // for an element outside it.
    if (record->type == kTypeText) {
        base::ReportScriptError(machine.report, base::kWrongVariableType, 1);
        return -1;
    }
    if (!InRange(*record, element)) {
        return 0;
    }
    const auto e = static_cast<size_t>(element);
    // An undeclared built-in has no elements, so only integer or real records get this far.
    if (record->type == kTypeInteger) {
        record->integers[e] = value;
    } else if (record->type == kTypeReal) {
        record->reals[e] = static_cast<double>(value);
    }
    return 0;
}

int StoreReal(Machine& machine, int number, int64_t element, double value)
{
    bool failed = false;
    VariableRecord* record = StoreTarget(machine, number, failed);
    if (record == nullptr) {
        return failed ? -1 : 0;
    }
    if (record->type == kTypeText) {
        base::ReportScriptError(machine.report, base::kWrongVariableType, 1);
        return -1;
    }
    if (!InRange(*record, element)) {
        return 0;
    }
    const auto e = static_cast<size_t>(element);
    if (record->type == kTypeInteger) {
        // For example, 2.9 stores 2, and NaN stores INT64_MIN.
        record->integers[e] = TruncateToInteger(value);
    } else if (record->type == kTypeReal) {
        record->reals[e] = value;
    }
    return 0;
}

int StoreText(Machine& machine, int number, int64_t element, std::string_view text)
{
    bool failed = false;
    VariableRecord* record = StoreTarget(machine, number, failed);
    if (record == nullptr) {
        return failed ? -1 : 0;
    }
    if (record->type != kTypeText) {
        // Only a built-in number can arrive here undeclared, since DeclaredRecord already rejected
        // other undeclared numbers. The store is skipped without a report.
        if (record->type == kTypeUndeclared) {
            return 0;
        }
        base::ReportScriptError(machine.report, base::kWrongVariableType, 1);
        return -1;
    }
    if (!InRange(*record, element)) {
        return 0;
    }
    // A text ends at its first NUL, as everywhere in the machine.
    text = text.substr(0, text.find('\0'));
    // Assigning may need a larger buffer, so running out of memory is turned into a report instead
    // of escaping.
    try {
        record->texts[static_cast<size_t>(element)].assign(text);
    } catch (const std::bad_alloc&) {
        base::ReportScriptError(machine.report, base::kOutOfMemory, 1);
        return -1;
    }
    return 0;
}

} // namespace kesto::script
