#include "compiler/disassembler.hpp"
#include "formats/script_writer.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "compiler/builtin_names.hpp"
#include "formats/command_catalogue.hpp"
#include "formats/script_key.hpp"
#include "platform/cp932.hpp"
#include "script/script_system.hpp"
#include "script/variables.hpp"

namespace kesto::compiler {
namespace {

// A bounds-checked reader: every read past the end fails and leaves `ok` false.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
    // Once false it stays false: every later read returns zero or empty, so a dumper can read a
    // whole record and check `ok` once.
    bool ok = true;

    bool Has(size_t count) const
    {
        // Compares position with size first so that the subtraction cannot wrap.
        return ok && position <= bytes.size() && bytes.size() - position >= count;
    }
    // Little-endian: the bytes 34 12 read with size 2 give 0x1234, because the loop takes the
    // highest-addressed byte first and shifts it up.
    uint64_t Unsigned(int size)
    {
        if (!Has(static_cast<size_t>(size))) {
            ok = false;
            return 0;
        }
        uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i) {
            value = value << 8 | bytes[position + static_cast<size_t>(i)];
        }
        position += static_cast<size_t>(size);
        return value;
    }
    uint8_t U8() { return static_cast<uint8_t>(Unsigned(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Unsigned(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Unsigned(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    std::string Bytes(size_t count)
    {
        if (!Has(count)) {
            ok = false;
            return {};
        }
        std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(position),
            bytes.begin() + static_cast<std::ptrdiff_t>(position + count));
        position += count;
        return text;
    }
    // A NUL-terminated text; fails when the file ends first.
    std::string Terminated()
    {
        if (!ok) {
            return {};
        }
        // The NUL is consumed but not returned; a text with no NUL before the end marks the reader
        // failed and leaves position at the end.
        const size_t start = position;
        while (position < bytes.size() && bytes[position] != 0) {
            ++position;
        }
        if (position >= bytes.size()) {
            ok = false;
            return {};
        }
        std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(start),
            bytes.begin() + static_cast<std::ptrdiff_t>(position));
        ++position;
        return text;
    }
};

// Formats into a 256-byte buffer, so the result holds at most 255 characters of the snprintf
// output.
std::string Format(const char* format, auto... values)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// A cp932 text as a quoted UTF-8 literal with the escapes of the script language.
std::string Quote(std::string_view cp932)
{
    // The bytes are converted to UTF-8 before escaping; bytes of 0x80 and above pass through
    // unchanged, since the check compares them as unsigned.
    const std::string utf8 = platform::Cp932ToUtf8(cp932);
    std::string out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // The remaining control characters become two-digit hex escapes, so byte 1 gives \x01.
            if (static_cast<uint8_t>(c) < 0x20) {
                out += Format("\\x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string RealText(double value)
{
    char buffer[64];
    // to_chars gives the shortest text that reads back to the same double, so 3.0 comes out as
    // "3".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // ".0" is added only when there is no point, exponent or 'n', so "3" becomes "3.0" while
    // "1e+20", "inf" and "nan" are left alone.
    if (text.find_first_of(".en") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string VariableName(int number)
{
    // Numbers below the first stored variable are looked up among the built-in values; any other
    // number, or a low number with no built-in name, prints as '$' followed by the number.
    if (number < script::kFirstStoredVariable) {
        if (const BuiltinValue* builtin = FindBuiltinValueByNumber(number)) {
            return builtin->name;
        }
    }
    return "$" + std::to_string(number);
}

// ---- Expressions -------------------------------------------------------------------------

struct Piece {
    std::string text;
    int precedence = 100; // binding strength; 100 for a single value
};

// Higher binds tighter: || is loosest at 1 and * / % tightest at 9, while 0 means the code is not
// a binary operator. Bitwise or 'O' and bitwise and 'A' sit between the logical and the equality
// levels, with ^ between the two of them.
int Precedence(uint8_t code)
{
    switch (code) {
    case '|':
        return 1;
    case '&':
        return 2;
    case 'O':
        return 3;
    case '^':
        return 4;
    case 'A':
        return 5;
    case '=':
    case '!':
        return 6;
    case '<':
    case '>':
    case 'Z':
    case 'S':
        return 7;
    case '+':
    case '-':
        return 8;
    case '*':
    case '/':
    case '%':
        return 9;
    default:
        return 0;
    }
}

const char* Spelling(uint8_t code)
{
    switch (code) {
    case '|':
        return "||";
    case '&':
        return "&&";
    case 'O':
        return "|";
    case 'A':
        return "&";
    case '=':
        return "==";
    case '!':
        return "!=";
    case 'Z':
        return ">=";
    case 'S':
        return "<=";
    case '^':
        return "^";
    case '<':
        return "<";
    case '>':
        return ">";
    case '+':
        return "+";
    case '-':
        return "-";
    case '*':
        return "*";
    case '/':
        return "/";
    case '%':
        return "%";
    default:
        return nullptr;
    }
}

// Each token is an operator byte, a 16-bit little-endian operand length and that many operand
// bytes. Printable operators show as the character and others in hex, so an 'I' with four operand
// bytes prints " I(4 bytes)". A cut header or an operand past the end closes the list with a note
// instead of failing.
std::string RawTokens(const uint8_t* code, size_t length)
{
    std::string out = "[code:";
    size_t position = 0;
    while (position < length) {
        if (length - position < 3) {
            return out + " <cut token>]";
        }
        const uint8_t op = code[position];
        const size_t operand = static_cast<size_t>(code[position + 1] | code[position + 2] << 8);
        out += op >= 0x21 && op < 0x7F ? Format(" %c", op) : Format(" 0x%02X", static_cast<unsigned>(op));
        if (operand > length - position - 3) {
            return out + " <operand past the end>]";
        }
        if (operand > 0) {
            out += Format("(%zu bytes)", operand);
        }
        position += 3 + operand;
    }
    return out + "]";
}

// Rebuilds infix text from postfix code; false when the code is not well formed.
bool Decompile(const uint8_t* code, size_t length, std::string& out)
{
    // Each operand token pushes a Piece, and each operator pops its operands and pushes the
    // combined text; well-formed code leaves at most one Piece.
    std::vector<Piece> stack;
    // Stack sizes where open array elements began, and their names.
    std::vector<std::pair<size_t, std::string>> elements;
    size_t position = 0;
    // Parenthesises a piece that binds more loosely than the place it goes into.
    auto wrap = [](const Piece& piece, int precedence) {
        return piece.precedence < precedence ? "(" + piece.text + ")" : piece.text;
    };
    while (position < length) {
        if (length - position < 3) {
            return false;
        }
        const uint8_t op = code[position];
        const size_t size = static_cast<size_t>(code[position + 1] | code[position + 2] << 8);
        // An operand that claims more bytes than remain makes the whole expression undecodable.
        if (size > length - position - 3) {
            return false;
        }
        const uint8_t* operand = code + position + 3;
        position += 3 + size;
        // Reads the first `bytes` operand bytes little-endian and sign-extends from that width, so
        // a 'B' operand FF pushes -1 and a 'W' operand FF 7F pushes 32767; an operand shorter than
        // the width fails.
        auto integer = [&](size_t bytes) -> bool {
            if (size < bytes) {
                return false;
            }
            uint64_t value = 0;
            for (size_t i = bytes; i-- > 0;) {
                value = value << 8 | operand[i];
            }
            int64_t signedValue = 0;
            switch (bytes) {
            case 1:
                signedValue = static_cast<int8_t>(value);
                break;
            case 2:
                signedValue = static_cast<int16_t>(value);
                break;
            case 4:
                signedValue = static_cast<int32_t>(value);
                break;
            default:
                signedValue = static_cast<int64_t>(value);
            }
            stack.push_back({ std::to_string(signedValue) });
            return true;
        };
        switch (op) {
        case 'B':
            if (!integer(1)) {
                return false;
            }
            break;
        case 'W':
            if (!integer(2)) {
                return false;
            }
            break;
        case 'I':
            if (!integer(4)) {
                return false;
            }
            break;
        case 'L':
            if (!integer(8)) {
                return false;
            }
            break;
        // The eight little-endian operand bytes are taken as the bits of a double.
        case 'F': {
            if (size < 8) {
                return false;
            }
            uint64_t bits = 0;
            for (size_t i = 8; i-- > 0;) {
                bits = bits << 8 | operand[i];
            }
            double value = 0.0;
            std::memcpy(&value, &bits, sizeof value);
            stack.push_back({ RealText(value) });
            break;
        }
        case 'M': {
            if (size < 1) {
                return false;
            }
            // The literal as the evaluator reads it: up to the delimiter, with its escapes.
            const uint8_t delimiter = operand[0];
            std::string text;
            for (size_t i = 1; i < size; ++i) {
                const uint8_t c = operand[i];
                if (c == delimiter) {
                    break;
                }
                // A cp932 lead byte takes its trail byte with it, so a trail byte that equals the
                // delimiter or a backslash is not read as one.
                if (platform::IsLeadByte(c) && i + 1 < size) {
                    text += static_cast<char>(c);
                    text += static_cast<char>(operand[++i]);
                    continue;
                }
                // Only \\, \n and \t are decoded. A backslash before any other character is
                // dropped and that character kept; a backslash in the last byte stays as it is.
                if (c == '\\' && i + 1 < size) {
                    const uint8_t next = operand[i + 1];
                    if (next == '\\' || next == 'n' || next == 't') {
                        text += next == 'n' ? '\n' : next == 't' ? '\t' : '\\';
                        ++i;
                    }
                    continue;
                }
                text += static_cast<char>(c);
            }
            // The collected cp932 bytes are re-quoted by Quote, so the dump shows UTF-8 with the
            // script's escapes.
            stack.push_back({ Quote(text) });
            break;
        }
        case 'H':
        case 'v':
        case 'V': {
            if (size < 3) {
                return false;
            }
            // The variable number is the little-endian word in operand bytes 1 and 2; byte 0 is
            // not read here.
            const int number = operand[1] | operand[2] << 8;
            std::string name = VariableName(number);
            // 'V' opens an array element: it pushes nothing and records the stack size, so the
            // matching ')' can gather the subscripts pushed after it. 'v' prints as a reference
            // with a leading '&'.
            if (op == 'V') {
                elements.emplace_back(stack.size(), std::move(name));
            } else {
                stack.push_back({ op == 'v' ? "&" + name : name });
            }
            break;
        }
        case ')': {
            // A ')' with no open element, or with fewer pieces than when the element opened, is
            // malformed.
            if (elements.empty() || elements.back().first > stack.size()) {
                return false;
            }
            std::string text = elements.back().second + "[";
            // Every piece pushed since the element opened becomes one subscript, so 'V', 1, 2, ')'
            // gives the variable's name followed by "[1, 2]".
            for (size_t i = elements.back().first; i < stack.size(); ++i) {
                text += (i > elements.back().first ? ", " : "") + stack[i].text;
            }
            stack.resize(elements.back().first);
            elements.pop_back();
            stack.push_back({ text + "]" });
            break;
        }
        case 'R':
        case 's':
        case 'i': {
            if (stack.empty()) {
                return false;
            }
            Piece& top = stack.back();
            if (op == 'R') {
                // Unary minus wraps anything but a single value, giving "-x" but "-(a + b)".
                // Precedence 99 keeps a following binary operator from wrapping it, since no
                // operator needs more than 10.
                top = { "-" + wrap(top, 100), 99 };
            } else {
                // str( and val( keep the default precedence of 100, as their text is already
                // closed by parentheses.
                top = { std::string(op == 's' ? "str(" : "val(") + top.text + ")" };
            }
            break;
        }
        // Separators push nothing; subscripts are told apart by their own stack entries.
        case ',':
            break;
        default: {
            const char* spelling = Spelling(op);
            if (spelling == nullptr || stack.size() < 2) {
                return false;
            }
            // The right side is wrapped one level tighter, which gives left association. Postfix 1
            // 2 - 3 - prints "1 - 2 - 3", while 1 2 3 - - prints "1 - (2 - 3)" because the right
            // piece binds at 8, below the 9 it needs.
            const int precedence = Precedence(op);
            Piece right = std::move(stack.back());
            stack.pop_back();
            Piece& left = stack.back();
            left
                = { wrap(left, precedence) + " " + spelling + " " + wrap(right, precedence + 1), precedence };
            break;
        }
        }
    }
    // Open elements or several leftover pieces mean the code is not one expression; empty code
    // gives empty text.
    if (!elements.empty() || stack.size() > 1) {
        return false;
    }
    out = stack.empty() ? std::string() : stack[0].text;
    return true;
}

// ---- Files ------------------------------------------------------------------------------

void Damaged(std::string& text, std::string_view what)
{
    // The "!! damaged" marker is what Dump looks for when it returns status 1.
    text += "!! damaged: " + std::string(what) + "\n";
}

void DumpCommands(Reader& r, std::string& text)
{
    // The first eight bytes and the word after the count are skipped unread.
    r.Bytes(8);
    const int32_t count = r.I32();
    r.U32();
    if (!r.ok) {
        return Damaged(text, "shorter than its header");
    }
    text += Format("command definitions: %d commands\n", count);
    // The count is printed before the range check, so a damaged count still shows its value.
    if (count < 0 || count > script::kCommandSlots) {
        return Damaged(text, "the command count is outside 0 … 100");
    }
    for (int32_t slot = 0; slot < count; ++slot) {
        const std::string name = r.Terminated();
        // Each command is a NUL-terminated name and a parameter-count byte, then, for each
        // parameter, a name, a form byte and a check byte.
        const int parameters = r.U8();
        if (!r.ok) {
            return Damaged(text, Format("command %d runs past the end", slot));
        }
        text += Format("%3d %s", slot, platform::Cp932ToUtf8(name).c_str());
        for (int k = 0; k < parameters; ++k) {
            const std::string parameter = r.Terminated();
            const int form = r.U8();
            const int check = r.U8();
            if (!r.ok) {
                text += "\n";
                return Damaged(text, Format("parameter %d of command %d runs past the end", k, slot));
            }
            static const char* const kForms[] = { "number", "text", "unevaluated" };
            text += Format("%s %d:%s(%s", k == 0 ? ":" : ",", k, platform::Cp932ToUtf8(parameter).c_str(),
                form <= 2 ? kForms[form] : "not evaluated");
            text += check ? Format(", check %d)", check) : std::string(")");
        }
        text += "\n";
    }
    // After the commands come exactly kCauseTextCount NUL-terminated texts, then a 256-byte key
    // alias table printed sixteen values per row.
    for (int i = 0; i < script::kCauseTextCount; ++i) {
        const std::string cause = r.Terminated();
        if (!r.ok) {
            return Damaged(text, Format("cause text %d runs past the end", i));
        }
        text += Format("cause %2d: %s\n", i, platform::Cp932ToUtf8(cause).c_str());
    }
    const std::string aliases = r.Bytes(256);
    if (!r.ok) {
        return Damaged(text, "the key alias table is cut short");
    }
    text += "key aliases:";
    for (int i = 0; i < 256; ++i) {
        text += Format(i % 16 == 0 ? "\n  %3d" : " %3d",
            static_cast<int>(static_cast<uint8_t>(aliases[static_cast<size_t>(i)])));
    }
    text += "\n";
}

void DumpErrorTexts(Reader& r, std::string& text)
{
    r.Bytes(8);
    const uint32_t count = r.U32();
    r.U32();
    if (!r.ok) {
        return Damaged(text, "shorter than its header");
    }
    text += Format("error texts: %u entries\n", count);
    // Each entry is a 32-bit code and a NUL-terminated message; codes print six digits wide with
    // zeros, so 42 shows as 000042.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = r.U32();
        const std::string message = r.Terminated();
        if (!r.ok) {
            return Damaged(text, Format("entry %u runs past the end", i));
        }
        text += Format("%06u %s\n", code, platform::Cp932ToUtf8(message).c_str());
    }
}

void DumpVariableHeader(Reader& r, std::string& text)
{
    // Sixteen bytes: a skipped word, then the version, the highest variable and the declared count
    // as signed 32-bit values.
    r.U32();
    const int32_t version = r.I32();
    const int32_t highest = r.I32();
    const int32_t count = r.I32();
    if (!r.ok) {
        return Damaged(text, "shorter than 16 bytes");
    }
    text += Format("variable-table header: version %d, highest variable %d, declared count %d\n", version,
        highest, count);
}

void DumpScriptList(Reader& r, std::string& text)
{
    r.Bytes(8);
    const int32_t count = r.I32();
    if (!r.ok) {
        return Damaged(text, "shorter than its header");
    }
    text += Format("script list: %d scripts\n", count);
    for (int32_t i = 0; i < count; ++i) {
        // An entry is a number, a name length, the name and 16 further bytes that are not shown.
        const uint32_t number = r.U32();
        const uint32_t length = r.U32();
        const std::string name = r.Has(length) ? r.Bytes(length) : (r.ok = false, std::string());
        r.Bytes(16);
        if (!r.ok) {
            return Damaged(text, Format("entry %d runs past the end", i));
        }
        text += Format("%5u %s\n", number, platform::Cp932ToUtf8(name).c_str());
    }
}

void DumpDeclarations(Reader& r, std::string& text)
{
    r.Bytes(8);
    const uint16_t count = r.U16();
    if (!r.ok) {
        return Damaged(text, "shorter than its header");
    }
    text += Format("variable declarations: %u\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        // A declaration is a scope byte (1 for global, anything else for local), the owning
        // script, the variable number, a type byte and a dimension count. Then come one 32-bit
        // size per dimension and an initial value whose form depends on the type.
        const uint8_t scope = r.U8();
        const uint16_t owner = r.U16();
        const uint16_t variable = r.U16();
        const uint8_t type = r.U8();
        const uint8_t dimensions = r.U8();
        std::string line = Format("%-22s ", VariableName(variable).c_str());
        line += scope == 1 ? std::string("global") : Format("local to script %u", owner);
        static const char* const kTypes[] = { "?", "int", "real", "text" };
        line += Format(" %s", type <= 3 ? kTypes[type] : "?");
        for (int d = 0; d < dimensions; ++d) {
            line += Format("[%u]", r.U32());
        }
        // Type 1 is an 8-byte integer, type 2 an 8-byte double, and type 3 a 16-bit length
        // followed by that much expression code; other types show "?" and read no value.
        switch (type) {
        case 1:
            line += " = " + std::to_string(static_cast<int64_t>(r.Unsigned(8)));
            break;
        case 2: {
            const uint64_t bits = r.Unsigned(8);
            double value = 0.0;
            std::memcpy(&value, &bits, sizeof value);
            line += " = " + RealText(value);
            break;
        }
        case 3: {
            const uint16_t length = r.U16();
            const std::string code = r.Bytes(length);
            if (r.ok) {
                line
                    += " = " + DescribeExpression(reinterpret_cast<const uint8_t*>(code.data()), code.size());
            }
            break;
        }
        default:
            break;
        }
        // A read failure anywhere in the record, including the dimensions or the value, stops the
        // listing at this declaration.
        if (!r.ok) {
            return Damaged(text, Format("declaration %u runs past the end", i));
        }
        text += line + "\n";
    }
}

void DumpLabels(Reader& r, std::string& text)
{
    r.Bytes(8);
    const int32_t count = r.I32();
    // The 1024-byte bucket table after the count is skipped.
    r.Bytes(1024);
    if (!r.ok) {
        return Damaged(text, "shorter than its header and bucket table");
    }
    text += Format("labels: %d\n", count);
    for (int32_t i = 0; i < count; ++i) {
        // A label is a length byte, the name, a checksum, the instruction index, the script
        // number, and the block-depth and loop-depth bytes.
        const uint8_t length = r.U8();
        const std::string name = r.Bytes(length);
        const uint32_t checksum = r.U32();
        const uint32_t instruction = r.U32();
        const uint16_t script = r.U16();
        const uint8_t blockDepth = r.U8();
        const uint8_t loopDepth = r.U8();
        if (!r.ok) {
            return Damaged(text, Format("label %d runs past the end", i));
        }
        text += Format("%-24s script %u, instruction %u, block depth %u, loop depth %u (crc %08X)\n",
            platform::Cp932ToUtf8(name).c_str(), script, instruction, blockDepth, loopDepth, checksum);
    }
}

void DumpProjectSettings(Reader& r, std::string& text)
{
    // The fixed part is 66 bytes: 16 skipped, three 32-bit values, 8 image bytes, 4 sound bytes,
    // five 32-bit values, a skipped word and the 16-bit title length (16 + 12 + 8 + 4 + 20 + 4 +
    // 2).
    r.Bytes(16);
    const int32_t width = r.I32();
    const int32_t height = r.I32();
    const int32_t show = r.I32();
    const std::string images = r.Bytes(8);
    const std::string sounds = r.Bytes(4);
    const int32_t frameThread = r.I32();
    const int32_t development = r.I32();
    const int32_t sound = r.I32();
    const int32_t resizable = r.I32();
    const int32_t caption = r.I32();
    r.U32();
    const uint16_t length = r.U16();
    if (!r.ok) {
        return Damaged(text, "shorter than its 66 fixed bytes");
    }
    const std::string title = r.Has(length) ? r.Bytes(length) : (r.ok = false, std::string());
    text += Format(
        "project settings: %d x %d, show %d, frame thread %d, development %d, sound %d, resizable %d, "
        "caption %d\n",
        width, height, show, frameThread, development, sound, resizable, caption);
    // Only the first four image bytes and the first two sound bytes are printed.
    text += Format("image order %d %d %d %d, sound order %d %d\n", images[0], images[1], images[2], images[3],
        sounds[0], sounds[1]);
    // The settings lines are printed even when the title is cut; only then is the damage reported.
    if (!r.ok) {
        return Damaged(text, "the title is cut short");
    }
    text += "title " + Quote(title) + "\n";
}

std::string AssignSpelling(uint8_t attribute)
{
    static const char* const kOperators[] = { "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=" };
    // Attributes 0 to 8 pick the assignment operator, so 2 gives "-="; any other value shows its
    // number.
    return attribute < 9 ? kOperators[attribute] : Format("=(op %u)", attribute);
}

void DumpScript(const std::vector<uint8_t>& bytes, std::string& text)
{
    Reader r { bytes };
    r.Bytes(8);
    // The header is eight skipped bytes, the instruction count and four section lengths, 28 bytes
    // read, while the sections begin at byte 32.
    const int32_t count = r.I32();
    uint32_t lengths[4];
    for (auto& length : lengths) {
        length = r.U32();
    }
    if (!r.ok || bytes.size() < 32) {
        return Damaged(text, "shorter than the 32-byte header");
    }
    text += Format(
        "compiled script: %d instructions; sections: instructions %u, arguments %u, expressions %u, "
        "lines %u bytes\n",
        count, lengths[0], lengths[1], lengths[2], lengths[3]);
    // The sections, each de-scrambled on its own; a section that runs past the file is cut.
    std::vector<uint8_t> sections[4];
    // The sections lie back to back from byte 32 in header order; each is copied out and
    // de-scrambled with the script key on its own.
    uint64_t offset = 32;
    bool cut = false;
    for (int s = 0; s < 4; ++s) {
        const uint64_t available = offset < bytes.size() ? bytes.size() - offset : 0;
        const uint64_t take = std::min<uint64_t>(lengths[s], available);
        cut = cut || take < lengths[s];
        sections[s].assign(
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(offset, bytes.size())),
            bytes.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(offset, bytes.size()) + take));
        formats::ScrambleSection(sections[s].data(), sections[s].size(), formats::ScriptKey());
        // The offset advances by the declared length even when a section was cut, so later
        // sections come out empty. A 40-byte file that declares 16-byte sections keeps 8 bytes of
        // the first section and none of the rest.
        offset += lengths[s];
    }
    if (cut) {
        // The damage is noted, but the dump goes on with the bytes that are present.
        Damaged(text, "the sections run past the end of the file; what is there is shown");
    }
    if (count < 0) {
        return Damaged(text, "the instruction count is negative");
    }
    const auto& catalogue = formats::CommandCatalogue();
    // Argument records are consumed in order across all instructions, so each instruction's
    // argument count decides where the next instruction's arguments begin.
    size_t argumentPosition = 0;
    text += "    #   line  instruction\n";
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<size_t>(i) * 4 + 4 > sections[0].size()) {
            return Damaged(text, Format("instruction %d lies outside the instruction section", i));
        }
        // An instruction is four bytes: the command slot, then its argument count. The line number
        // lies at the same index in the fourth section, or is 0 when that section is too short.
        const uint8_t slot = sections[0][static_cast<size_t>(i) * 4];
        const uint8_t arguments = sections[0][static_cast<size_t>(i) * 4 + 1];
        const uint32_t line = static_cast<size_t>(i) * 4 + 4 <= sections[3].size()
            ? base::ReadLe32(sections[3].data() + static_cast<size_t>(i) * 4)
            : 0;
        std::string entry = Format("%5d %6u  ", i, line);
        if (slot >= script::kCommandSlots) {
            text += entry + Format("<command slot %u is outside 0 … 99>\n", slot);
            // The arguments of an out-of-range slot are still skipped so that later instructions
            // stay aligned.
            argumentPosition += static_cast<size_t>(arguments) * script::kArgumentRecordSize;
            continue;
        }
        const auto& command = catalogue[slot];
        entry += command.name;
        for (int a = 0; a < arguments; ++a) {
            if (argumentPosition + script::kArgumentRecordSize > sections[1].size()) {
                text += entry + "\n";
                return Damaged(text, Format("the arguments of instruction %d run past their section", i));
            }
            const uint8_t* record = sections[1].data() + argumentPosition;
            argumentPosition += script::kArgumentRecordSize;
            const script::ArgumentRecord decoded = script::DecodeArgumentRecord(record);
            entry += a == 0 ? " " : ", ";
            // The first argument of slot 64 is shown as its first two raw little-endian words
            // instead of being decoded.
            if (slot == 64 && a == 0) {
                entry += Format("Identity=%08X:%08X", base::ReadLe32(record), base::ReadLe32(record + 4));
                continue;
            }
            // A parameter index past the command's catalogue entry prints as '#' and the index,
            // and is treated as having no form.
            const bool known = decoded.parameterIndex < command.parameters.size();
            const std::string name = known ? command.parameters[decoded.parameterIndex].name
                                           : Format("#%u", decoded.parameterIndex);
            const uint8_t form = known ? command.parameters[decoded.parameterIndex].form
                                       : static_cast<uint8_t>(script::kFormNone);
            // A parameter without a form carries a number in its length field instead of code,
            // shown after "->"; ReadScriptRecords keeps it as the target.
            if (form == script::kFormNone) {
                entry += Format("%s->%u", name.c_str(), decoded.length);
                continue;
            }
            std::string value;
            if (static_cast<uint64_t>(decoded.offset) + decoded.length > sections[2].size()) {
                value = "<outside the expression section>";
            } else {
                value = DescribeExpression(sections[2].data() + decoded.offset, decoded.length);
            }
            entry += name + AssignSpelling(decoded.attribute) + value
                + Format(" [kind %u]", decoded.evaluatorKind);
        }
        text += entry + "\n";
    }
}

std::string BaseName(std::string_view path)
{
    // Takes the text after the last '/' or '\' and lowers ASCII letters, so "Game\KTBIN\KTC.KBN"
    // matches "ktc.kbn".
    size_t start = path.size();
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') {
        --start;
    }
    std::string name(path.substr(start));
    for (auto& c : name) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

} // namespace

std::string DescribeExpression(const uint8_t* code, size_t length)
{
    std::string text;
    if (Decompile(code, length, text)) {
        return text.empty() ? "<empty>" : text;
    }
    return RawTokens(code, length);
}

// Unlike DumpScript, any structural problem gives an empty ScriptSpec: a file under 32 bytes, a
// section longer than the rest of the file, instruction or line sections shorter than four bytes
// per instruction, or an argument record past its section.
formats::writer::ScriptSpec ReadScriptRecords(const std::vector<uint8_t>& file)
{
    formats::writer::ScriptSpec script;
    if (file.size() < 32) {
        return script;
    }
    const uint32_t count = base::ReadLe32(file.data() + 8);
    std::vector<uint8_t> sections[4];
    size_t offset = 32;
    for (size_t s = 0; s < 4; ++s) {
        const size_t length = base::ReadLe32(file.data() + 12 + 4 * s);
        // The offset never exceeds the file size here, so the subtraction cannot wrap.
        if (length > file.size() - offset) {
            return {};
        }
        sections[s].assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
            file.begin() + static_cast<std::ptrdiff_t>(offset + length));
        formats::ScrambleSection(sections[s].data(), sections[s].size(), formats::ScriptKey());
        offset += length;
    }
    if (sections[0].size() < static_cast<size_t>(count) * 4
        || sections[3].size() < static_cast<size_t>(count) * 4) {
        return {};
    }
    const auto& catalogue = formats::CommandCatalogue();
    size_t record = 0;
    for (uint32_t i = 0; i < count; ++i) {
        formats::writer::InstructionSpec instruction;
        instruction.slot = sections[0][i * 4];
        instruction.line = static_cast<int32_t>(base::ReadLe32(sections[3].data() + i * 4));
        const uint8_t arguments = sections[0][i * 4 + 1];
        for (uint8_t a = 0; a < arguments; ++a, record += script::kArgumentRecordSize) {
            if (record + script::kArgumentRecordSize > sections[1].size()) {
                return {};
            }
            const uint8_t* bytes = sections[1].data() + record;
            formats::writer::ArgumentSpec argument;
            // The first argument of slot 64 is kept as twelve raw bytes rather than decoded.
            if (instruction.slot == 64 && a == 0) {
                std::array<uint8_t, 12> raw {};
                std::copy(bytes, bytes + 12, raw.begin());
                argument.raw = raw;
                instruction.arguments.push_back(std::move(argument));
                continue;
            }
            const script::ArgumentRecord decoded = script::DecodeArgumentRecord(bytes);
            argument.parameterIndex = decoded.parameterIndex;
            argument.evaluatorKind = decoded.evaluatorKind;
            argument.attribute = decoded.attribute;
            // Indexing modulo the catalogue size keeps an out-of-range slot inside the table.
            const auto& parameters = catalogue[instruction.slot % catalogue.size()].parameters;
            // An unknown parameter, or one with no form, stores the length field as the target.
            // Otherwise the expression bytes are copied, and code lying outside the expression
            // section is left empty rather than failing.
            const bool filledIn = decoded.parameterIndex >= parameters.size()
                || parameters[decoded.parameterIndex].form == script::kFormNone;
            if (filledIn) {
                argument.target = decoded.length;
            } else if (static_cast<uint64_t>(decoded.offset) + decoded.length <= sections[2].size()) {
                argument.code.assign(sections[2].begin() + decoded.offset,
                    sections[2].begin() + decoded.offset + decoded.length);
            }
            instruction.arguments.push_back(std::move(argument));
        }
        script.instructions.push_back(std::move(instruction));
    }
    return script;
}

// Returns false only for a name it does not recognise, with the reason in `text`; damaged contents
// still return true, with the "!! damaged" line inside the text.
bool DisassembleFile(std::string_view fileName, const std::vector<uint8_t>& bytes, std::string& text)
{
    const std::string name = BaseName(fileName);
    text.clear();
    Reader reader { bytes };
    if (name == "ktc.kbn") {
        DumpCommands(reader, text);
    } else if (name == "kte.kbn") {
        DumpErrorTexts(reader, text);
    } else if (name == "ktt.kbn") {
        DumpVariableHeader(reader, text);
    } else if (name == "ktt_list.kbn") {
        DumpScriptList(reader, text);
    } else if (name == "ktv.kbn") {
        DumpDeclarations(reader, text);
    } else if (name == "ktl.kbn") {
        DumpLabels(reader, text);
    } else if (name == "ktcfg.kbn") {
        DumpProjectSettings(reader, text);
    } else if (formats::writer::IsScriptFileName(name)) {
        DumpScript(bytes, text);
    } else {
        text = "'" + std::string(fileName)
            + "' is not a compiled file name (ktc.kbn, kte.kbn, ktt.kbn, ktt_list.kbn, ktv.kbn, ktl.kbn, "
              "ktcfg.kbn, "
              "ktt00000.kbn)";
        return false;
    }
    return true;
}

} // namespace kesto::compiler
