/*
 * Splits a byte table into field elements and line-end elements. It scans byte by byte while
 * tracking quote, blank and line state, and steps over the trail byte of each cp932 double-byte
 * character, so a trail byte equal to a comma, quote or line break never ends a field.
 */
#include "savedata/csv_table.hpp"

#include <algorithm>

#include "platform/cp932.hpp"

namespace kesto::savedata {

void WalkCsv(std::span<const uint8_t> bytes, const std::function<void(std::string_view)>& element)
{
    const size_t size = bytes.size();
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    // Every field passes through here, so one longer than kMaxCsvField is cut to its first 4095
    // bytes.
    auto emit = [&](size_t from, size_t to) {
        element(std::string_view(text + from, std::min(to - from, kMaxCsvField)));
    };
    size_t fieldStart = 0;
    size_t position = 0;
    bool fieldBegun = false;
    bool lineBlank = true;
    bool doubleQuoted = false;
    bool singleQuoted = false;
    bool pending = false;
    while (position < size) {
        const uint8_t byte = bytes[position];
        if (byte == ',' && !doubleQuoted && !singleQuoted) {
            emit(fieldStart, position);
            ++position;
            fieldStart = position;
            // The text after this comma is emitted only when a line break arrives; at the end of
            // input it stays unsent.
            pending = true;
            fieldBegun = false;
        } else if (byte == '\r' || byte == '\n') {
            // A CR LF pair counts as one line break, and a lone CR or LF counts on its own.
            const size_t length = byte == '\r' && position + 1 < size && bytes[position + 1] == '\n' ? 2 : 1;
            if (pending) {
                emit(fieldStart, position);
                pending = false;
            }
            if (!lineBlank) {
                element(kCsvLineEnd);
            }
            position += length;
            fieldStart = position;
            // An unclosed double quote ends at the line break, so it cannot swallow the rest of
            // the table.
            doubleQuoted = false;
            fieldBegun = false;
            lineBlank = true;
        } else if (byte == '"') {
            doubleQuoted = !doubleQuoted;
            ++position;
        } else if (byte == '\'') {
            singleQuoted = !singleQuoted;
            ++position;
        } else if ((byte == ' ' || byte == '\t') && !fieldBegun) {
            ++position;
            fieldStart = position;
        } else {
            // A lead byte takes its trail byte with it unless it is the last byte of the input.
            position += platform::IsLeadByte(byte) && position + 1 < size ? 2 : 1;
            fieldBegun = true;
            lineBlank = false;
        }
    }
}

} // namespace kesto::savedata
