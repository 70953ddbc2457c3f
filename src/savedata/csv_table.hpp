// The walk over a comma-separated table that CsvRead and CsvCount share: fields separated by
// commas outside quotes, and after every line that held a character of its own a line-end
// element (a text of one carriage return).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace kesto::savedata {

// A field holds at most this many bytes; a longer one is cut there.
constexpr size_t kMaxCsvField = 4095;
inline constexpr std::string_view kCsvLineEnd = "\r";

// Calls `element` for every element in order. Quote characters stay in their field, leading
// blanks are dropped, and the text after the last comma of a line counts only at that line's
// end: a line without a comma yields only its line-end element, and a last line without a
// line break yields neither its last field nor its line-end element.
void WalkCsv(std::span<const uint8_t> bytes, const std::function<void(std::string_view)>& element);

} // namespace kesto::savedata
