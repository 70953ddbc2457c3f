// The variable table: numbered typed arrays of 64-bit integers, doubles or texts. Numbers
// below 1000 are built-in values computed when read; from 1000 up the values are stored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kesto::script {

struct Machine;

constexpr int kFirstStoredVariable = 1000;
constexpr int64_t kMaxVariableElements = 4000000;
constexpr int kMaxDimensions = 8;
// Expression code and declarations name variables with 16 bits, so no record beyond this
// count can ever be reached; a larger highest number in ktbin\ktt.kbn is not honoured.
constexpr int32_t kMaxVariableRecords = 65536;
// A built-in text value is computed into a buffer of this size (at most 4095 bytes and a NUL).
constexpr int kBuiltInTextCapacity = 4096;

enum VariableType : uint8_t { kTypeUndeclared = 0, kTypeInteger = 1, kTypeReal = 2, kTypeText = 3 };

// One numbered variable. Only the storage of its type is in use; elements are flat, row-major
// with the last index varying fastest.
struct VariableRecord {
    uint8_t type = kTypeUndeclared;
    uint8_t dimensionCount = 0;
    std::array<uint32_t, kMaxDimensions> dimensions {};
    int64_t elementCount = 0;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    // Each element's capacity only grows, so repeated stores of similar texts reuse it.
    std::vector<std::string> texts;
};

struct VariableTable {
    // Numbers 0 ... V, all undeclared until the declarations are applied.
    std::vector<VariableRecord> records;
    // Where a built-in text is computed; allocated on the first read of one.
    std::unique_ptr<char[]> builtInText;
};

// Allocates V + 1 undeclared records (at most kMaxVariableRecords), dropping any earlier
// table. Returns 0, or -1 after reporting 100010.
int AllocateVariableTable(Machine& machine, int32_t highestVariable);

// The record of a number, or null when the table has none.
inline VariableRecord* FindVariable(VariableTable& table, int number)
{
    if (number < 0 || static_cast<size_t>(number) >= table.records.size()) {
        return nullptr;
    }
    return &table.records[static_cast<size_t>(number)];
}
inline const VariableRecord* FindVariable(const VariableTable& table, int number)
{
    return FindVariable(const_cast<VariableTable&>(table), number);
}

// Gives a record its type and shape: element count = the product of the sizes (one element
// without sizes, at most kMaxDimensions are taken), storage of that many zero or empty
// elements; the storage of the other types is released. Reports 101100 above 4000000
// elements, 101110 for a count of 0 or less and 100010 when memory runs out (all stop 1) and
// returns -1, leaving the record as it was; otherwise 0.
int ShapeVariable(Machine& machine, int number, uint8_t type, std::span<const uint32_t> dimensions);

// Element readers. Built-in numbers (below 1000) are computed by the machine's built-in values, as the
// record's type says (undeclared: the integer reader); a text built-in is kept in the record's
// own element when it has that element. Stored variables read their storage, converting
// between integer and real (doubles truncated toward zero); an element outside the variable,
// or a number read in the other kind (text as number, number as text), gives 0 or the empty
// text. A number of 1000 or more that is not declared reports 108010 (stop 1).
int64_t ReadInteger(Machine& machine, int number, int64_t element);
double ReadReal(Machine& machine, int number, int64_t element);
// The view stays valid until the element or the built-in buffer changes.
std::string_view ReadText(Machine& machine, int number, int64_t element);

// Element stores; return 0, or -1 after a report. Integer variables take doubles truncated
// toward zero, real variables take integers converted; a text variable given a number, or a
// number variable given a text, reports 101140. An element outside the variable is ignored.
// A number of 1000 or more that is not declared reports 108010. Built-in numbers store into
// their record like any other (the built-in readers decide what a read then sees).
int StoreNumber(Machine& machine, int number, int64_t element, int64_t value);
int StoreReal(Machine& machine, int number, int64_t element, double value);
int StoreText(Machine& machine, int number, int64_t element, std::string_view text);

// A double truncated toward zero; NaN and values outside the 64-bit range give INT64_MIN, the
// processor's own answer for a conversion it cannot represent.
int64_t TruncateToInteger(double value);

} // namespace kesto::script
