// The built-in values (variables 0-999) by the names authors write. The compiler declares
// each one in ktbin\ktv.kbn with its type and element count, since the engine reads a
// built-in value through the reader of its declared type and checks element indexes against
// the declaration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/ast.hpp"

namespace kesto::compiler {

struct BuiltinValue {
    std::string name;
    int number = 0;
    ValueType type = ValueType::Integer;
    uint32_t elements = 1; // declared element count: indexes 0 ... elements - 1
    bool assignable = false;
    std::string description;
};

// Every named built-in value, in number order.
const std::vector<BuiltinValue>& BuiltinValues();
const BuiltinValue* FindBuiltinValue(std::string_view name);
const BuiltinValue* FindBuiltinValueByNumber(int number);

// The Markdown table of docs/language.md that lists them.
std::string RenderBuiltinValueTable();

} // namespace kesto::compiler
