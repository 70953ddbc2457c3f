// Built-in values: variables 0-999, computed from the engine's state when they are read. The
// element index of the reference picks a sub-value (a date field, a call slot, a key number).
// The declared type of each number decides which of the three readers answers; a few numbers
// can be assigned, which writes the state they stand for.
#pragma once

#include <cstdint>
#include <string_view>

namespace kesto::engine {
struct Engine;
}

namespace kesto::commands {

// The readers; an unlisted number reads as 0 or the empty text. The text reader writes at most
// kBuiltInTextCapacity - 1 bytes and a NUL into `buffer` and returns the length.
int64_t ReadBuiltInInteger(engine::Engine& engine, int number, int64_t element);
double ReadBuiltInReal(engine::Engine& engine, int number, int64_t element);
int ReadBuiltInText(engine::Engine& engine, int number, int64_t element, char* buffer);

// Assignments. Numbers: 15, 85-88, 100, 112-382 (held counters, press counts, the last key
// and button); texts: 90, 91 (the message texts), 96 and 99 (the base paths of the graphics
// and menu trees). Each stores into the state the number stands for and returns true; any
// other number, or a number given to a text value and the reverse, returns false and changes
// nothing (the assignment then reports 101150).
bool WriteBuiltInNumber(engine::Engine& engine, int number, int64_t element, int64_t value);
bool WriteBuiltInText(engine::Engine& engine, int number, int64_t element, std::string_view text);

// Makes the functions above the built-in values of the engine's script machine.
void InstallBuiltInValues(engine::Engine& engine);

} // namespace kesto::commands
