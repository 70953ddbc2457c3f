/*
 * Turns UTF-8 script text into tokens on demand: TokenStream owns a Lexer, and its Pump runs Step
 * until the caller's deque has grown, then adds an End token once the text is used up. Step looks
 * at the current byte and hands off to whitespace, line breaks, comments, message lines, numbers,
 * texts, names or symbols. Steps share depth_ (open "(" and "["), continued_ (the last token was
 * ","), lineStart_ and lastKind_, and EndLine uses these to decide whether a line break becomes a
 * Newline token. Bad input is reported to the Diagnostics and skipped so that lexing goes on.
 * Tokenize drains one stream into a vector.
 */
#include "compiler/lexer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <memory>

namespace kesto::compiler {
namespace {

// Keywords still come out as Identifier tokens; this list only serves IsKeyword. Adding a word
// means raising the size 27, or the initializer no longer fits.
constexpr std::array<std::string_view, 27> kKeywords = { "global", "local", "const", "int", "real", "text",
    "if", "elif", "else", "while", "repeat", "loop", "end", "break", "continue", "goto", "call", "return",
    "sub", "task", "start", "as", "and", "or", "not", "true", "false" };

// Longest spellings first, so "<=" is never read as "<" and "=".
constexpr std::array<std::string_view, 37> kSymbols = { "->", "==", "!=", "<=", ">=", "&&", "||",
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "+", "-", "*", "/", "%", "<", ">", "=", "!", "&", "|",
    "^", "~", "(", ")", "[", "]", ",", ":", ";", "{", "}" };

bool IsIdentifierStart(uint8_t c)
{
    // Every byte from 0x80 counts, so names may hold non-ASCII letters; CheckCharacter checks
    // whether the sequence is well formed.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool IsIdentifierPart(uint8_t c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// Checks only that the length-1 bytes after `at` exist and are continuation bytes (10xxxxxx); e.g.
// a 3-byte lead on the second-last byte gives false.
bool IsValidUtf8(std::string_view text, size_t at, int length)
{
    if (at + static_cast<size_t>(length) > text.size()) {
        return false;
    }
    for (int k = 1; k < length; ++k) {
        if ((static_cast<uint8_t>(text[at + static_cast<size_t>(k)]) & 0xC0) != 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

// Holds views of the source and file name, not copies, so both texts must outlive the TokenStream
// that owns this.
class Lexer {
public:
    Lexer(
        std::string_view source, std::string_view file, Diagnostics& diagnostics, const LexerOptions& options)
        : source_(source)
        , file_(file)
        , diagnostics_(diagnostics)
        , options_(options)
        , line_(options.start.line)
        , column_(options.start.column)
    {
        // A byte-order mark is not part of the script.
        if (source_.substr(0, 3) == "\xEF\xBB\xBF") {
            // Only position_ moves past the mark; column_ is not counted, so the first character
            // keeps the start column.
            position_ = 3;
        }
    }

    // Reads on until at least one more token is in `out`, or the text is used up (then the
    // End token is the last one given). False once End has been given.
    bool Pump(std::deque<Token>& out)
    {
        // done_ means End has already been pushed; later calls add nothing.
        if (done_) {
            return false;
        }
        // out_ is set only while Pump runs; Push and EndLine write through it and must not be
        // reached outside Pump.
        out_ = &out;
        const size_t before = out.size();
        // Stops as soon as the deque grows, so blanks and comments are used up in the same call.
        // E.g. "  // c\nx" eats the spaces and the comment, then stops at the Newline the line
        // break pushes.
        while (position_ < source_.size() && out.size() == before) {
            Step();
        }
        // At the end of the text, EndLine may add a closing Newline before End, so a last
        // statement without a line break is still ended.
        if (position_ >= source_.size() && out.size() == before) {
            EndLine();
            Token end;
            end.kind = TokenKind::End;
            end.position = { line_, column_ };
            out.push_back(end);
            done_ = true;
        }
        out_ = nullptr;
        return true;
    }

private:
    // Consumes one piece: a single blank byte, a line break, a comment, a message line or one
    // token.
    void Step()
    {
        {
            const auto c = static_cast<uint8_t>(source_[position_]);
            if (c == '\n') {
                // EndLine runs before the line counter moves, so the Newline carries a position on
                // the line it ends.
                EndLine();
                Advance(1);
                ++line_;
                column_ = 1;
                lineStart_ = true;
                return;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                Advance(1);
                return;
            }
            if (c == '/' && Peek(1) == '/') {
                SkipToLineEnd();
                return;
            }
            if (c == '/' && Peek(1) == '*') {
                SkipBlockComment();
                return;
            }
            // Blanks and comments leave lineStart_ as it is, so ">" after indentation still starts
            // a message line. Inside brackets, after a trailing ",", or with messageLines off, ">"
            // is lexed as a symbol.
            if (lineStart_ && c == '>' && depth_ == 0 && options_.messageLines && !continued_) {
                ReadMessageLine();
                lineStart_ = false;
                return;
            }
            lineStart_ = false;
            // ".5" starts a number; a point needs a digit after it.
            if (IsDigit(c) || (c == '.' && IsDigit(Peek(1)))) {
                ReadNumber();
            } else if (c == '"') {
                ReadString();
            } else if (IsIdentifierStart(c)) {
                ReadIdentifier();
            } else {
                ReadSymbol();
            }
        }
    }

    uint8_t Peek(size_t ahead) const
    {
        // Past the end this returns 0, which no caller accepts as a digit, letter or quote.
        return position_ + ahead < source_.size() ? static_cast<uint8_t>(source_[position_ + ahead]) : 0;
    }

    // Moves over `bytes` bytes, counting columns in characters (continuation bytes of a
    // UTF-8 character add none).
    void Advance(size_t bytes)
    {
        const size_t end = std::min(source_.size(), position_ + bytes);
        for (; position_ < end; ++position_) {
            // Only lead bytes count: "é" (C3 A9) adds one column.
            if ((static_cast<uint8_t>(source_[position_]) & 0xC0) != 0x80) {
                ++column_;
            }
        }
    }

    SourcePosition Here() const { return { line_, column_ }; }

    void Error(SourcePosition at, std::string message)
    {
        AddError(diagnostics_, file_, at, std::move(message));
    }

    void Push(Token token)
    {
        // Recomputed on every push, so only a comma that is the last token of its line carries the
        // statement on.
        continued_ = token.kind == TokenKind::Symbol && token.text == ",";
        lastKind_ = token.kind;
        out_->push_back(std::move(token));
    }

    // A line ends a statement unless brackets are open or the line ended with ",".
    void EndLine()
    {
        if (depth_ > 0 || continued_) {
            return;
        }
        // Blank and comment-only lines add no second Newline, and none comes before the first
        // token, because lastKind_ starts as End.
        if (lastKind_ != TokenKind::End && lastKind_ != TokenKind::Newline) {
            Token newline;
            newline.kind = TokenKind::Newline;
            newline.position = Here();
            lastKind_ = TokenKind::Newline;
            out_->push_back(newline);
        }
    }

    // Stops before the '\n' so that Step still handles the line break and its Newline.
    void SkipToLineEnd()
    {
        while (position_ < source_.size() && source_[position_] != '\n') {
            Advance(1);
        }
    }

    void SkipBlockComment()
    {
        // An unclosed comment is reported at its start, and everything up to the end of the text
        // is skipped.
        const SourcePosition start = Here();
        Advance(2);
        while (position_ < source_.size()) {
            if (source_[position_] == '*' && Peek(1) == '/') {
                Advance(2);
                return;
            }
            if (source_[position_] == '\n') {
                // Line breaks inside the comment still end a pending statement and keep line
                // numbers right, but they do not set lineStart_.
                EndLine();
                Advance(1);
                ++line_;
                column_ = 1;
                continue;
            }
            Advance(1);
        }
        Error(start, "this comment is not closed with */");
    }

    // Checks the UTF-8 character at the current position; reports and skips a bad byte.
    // Returns its length, or 0 after skipping a bad byte.
    int CheckCharacter()
    {
        const auto c = static_cast<uint8_t>(source_[position_]);
        const int length = Utf8Length(c);
        // Utf8Length gives 1 for bad lead bytes, so a byte of 0x80 or more with length 1 (a stray
        // continuation byte, 0xC0, 0xC1, 0xF5 and up) is reported, e.g. 0xC0 gives "byte 0xC0".
        if (c >= 0x80 && (length == 1 || !IsValidUtf8(source_, position_, length))) {
            Error(Here(), "the file is not valid UTF-8 here (byte 0x" + Hex(c) + ")");
            // Skipped by hand rather than through Advance, which adds no column for a continuation
            // byte; here the column always moves on by one.
            ++position_;
            ++column_;
            return 0;
        }
        return length;
    }

    static std::string Hex(uint8_t byte)
    {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        // Two upper-case hex digits, high nibble first: 0xC3 gives "C3".
        return { kDigits[byte >> 4], kDigits[byte & 15] };
    }

    void ReadMessageLine()
    {
        // Skips the ">" so that the position and the text begin with the character after it.
        Advance(1);
        Token token;
        token.kind = TokenKind::MessageLine;
        token.position = Here();
        const size_t start = position_;
        while (position_ < source_.size() && source_[position_] != '\n') {
            const int length = CheckCharacter();
            if (length > 0) {
                Advance(static_cast<size_t>(length));
            }
        }
        size_t end = position_;
        // Drops the '\r' of a CRLF line ending from the message text.
        if (end > start && source_[end - 1] == '\r') {
            --end;
        }
        token.text = std::string(source_.substr(start, end - start));
        Push(std::move(token));
    }

    void ReadIdentifier()
    {
        Token token;
        token.kind = TokenKind::Identifier;
        token.position = Here();
        const size_t start = position_;
        // The condition lets every byte from 0x80 through. CheckCharacter then checks the whole
        // sequence, and Advance moves over it; a length of 0 means the bad byte was already
        // skipped.
        while (position_ < source_.size() && IsIdentifierPart(static_cast<uint8_t>(source_[position_]))) {
            const int length = CheckCharacter();
            if (length == 0) {
                continue;
            }
            Advance(static_cast<size_t>(length));
        }
        token.text = std::string(source_.substr(start, position_ - start));
        Push(std::move(token));
    }

    void ReadNumber()
    {
        Token token;
        token.position = Here();
        const size_t start = position_;
        std::string digits;
        bool real = false;
        bool bad = false;
        // Hex digits may be split with "_". The value is read into 64 bits, so 0xFFFFFFFFFFFFFFFF
        // becomes -1 as an integer, and digits past 16 shift the high ones out after the error is
        // reported.
        if (source_[position_] == '0' && (Peek(1) == 'x' || Peek(1) == 'X')) {
            Advance(2);
            uint64_t value = 0;
            int count = 0;
            while (position_ < source_.size()) {
                const char c = source_[position_];
                int digit = -1;
                if (c >= '0' && c <= '9') {
                    digit = c - '0';
                } else if (c >= 'a' && c <= 'f') {
                    digit = c - 'a' + 10;
                } else if (c >= 'A' && c <= 'F') {
                    digit = c - 'A' + 10;
                } else if (c != '_') {
                    break;
                }
                if (digit >= 0) {
                    value = value << 4 | static_cast<uint64_t>(digit);
                    ++count;
                }
                Advance(1);
            }
            if (count == 0 || count > 16) {
                Error(token.position,
                    count == 0 ? "a hexadecimal number needs digits after 0x"
                               : "this hexadecimal number has more than 16 digits");
            }
            token.kind = TokenKind::Integer;
            token.integer = static_cast<int64_t>(value);
        } else {
            // Collects decimal digits and leaves out "_", so "1_000" gives "1000".
            auto takeDigits = [&] {
                while (position_ < source_.size() && (IsDigit(Peek(0)) || Peek(0) == '_')) {
                    if (Peek(0) != '_') {
                        digits += source_[position_];
                    }
                    Advance(1);
                }
            };
            takeDigits();
            // "1.x" stays the integer 1, and the point is lexed on its own.
            if (Peek(0) == '.' && IsDigit(Peek(1))) {
                real = true;
                digits += '.';
                Advance(1);
                takeDigits();
            }
            // An exponent needs a digit, maybe after a sign; in "2e" the "e" is left for the
            // run-on check below.
            if ((Peek(0) == 'e' || Peek(0) == 'E')
                && (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
                real = true;
                digits += 'e';
                Advance(1);
                if (Peek(0) == '+' || Peek(0) == '-') {
                    digits += source_[position_];
                    Advance(1);
                }
                takeDigits();
            }
            if (real) {
                token.kind = TokenKind::Real;
                const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), token.real);
                // A value out of double range gives an error code from from_chars; isfinite guards
                // the result as well.
                if (parsed.ec != std::errc() || !std::isfinite(token.real)) {
                    bad = true;
                    Error(token.position, "this real number is too large");
                }
            } else {
                token.kind = TokenKind::Integer;
                uint64_t value = 0;
                const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
                // 2^63 is allowed here so that -9223372036854775808 can be written; the parser
                // refuses it without the minus.
                if (parsed.ec != std::errc() || value > (uint64_t { 1 } << 63)) {
                    // bad keeps the run-on check below from adding a second error for the same
                    // number.
                    bad = true;
                    Error(token.position, "this number does not fit in 64 bits");
                }
                // 9223372036854775808 (2^63) turns into the smallest int64 value through this
                // cast.
                token.integer = static_cast<int64_t>(value);
            }
        }
        // Letters glued to a number are reported once and skipped byte by byte into its text, e.g.
        // "0x1g" or "12abc".
        if (!bad && position_ < source_.size() && IsIdentifierStart(Peek(0))) {
            Error(Here(), "a number must not run into a name; put a space or an operator between them");
            while (position_ < source_.size() && IsIdentifierPart(Peek(0))) {
                Advance(1);
            }
        }
        // The text keeps the spelling as written, with "_" and "0x".
        token.text = std::string(source_.substr(start, position_ - start));
        Push(std::move(token));
    }

    void ReadString()
    {
        Token token;
        token.kind = TokenKind::String;
        token.position = Here();
        Advance(1);
        while (true) {
            // A text cannot span lines. The '\n' is left for Step, so a Newline still follows, and
            // the unclosed text is still pushed.
            if (position_ >= source_.size() || source_[position_] == '\n') {
                Error(token.position, "this text is not closed with \" before the end of the line");
                break;
            }
            const char c = source_[position_];
            if (c == '"') {
                Advance(1);
                break;
            }
            if (c == '\\') {
                const SourcePosition at = Here();
                const char next = static_cast<char>(Peek(1));
                switch (next) {
                case '\\':
                case '"':
                    token.text += next;
                    break;
                case 'n':
                    token.text += '\n';
                    break;
                case 't':
                    token.text += '\t';
                    break;
                case 'r':
                    token.text += '\r';
                    break;
                default:
                    Error(at, "unknown escape; a text knows \\\\, \\\", \\n, \\t and \\r");
                    break;
                }
                // After an unknown escape only the backslash is skipped, so "\q" reports an error
                // and keeps "q".
                Advance(next == '\\' || next == '"' || next == 'n' || next == 't' || next == 'r' ? 2 : 1);
                continue;
            }
            const int length = CheckCharacter();
            if (length == 0) {
                continue;
            }
            // Characters other than escapes are copied as their UTF-8 bytes unchanged.
            token.text.append(source_.substr(position_, static_cast<size_t>(length)));
            Advance(static_cast<size_t>(length));
        }
        Push(std::move(token));
    }

    void ReadSymbol()
    {
        const char first = source_[position_];
        for (const std::string_view symbol : kSymbols) {
            // The first match in list order wins; the longest-first order makes "<=" match before
            // "<".
            if (symbol[0] == first && source_.substr(position_, symbol.size()) == symbol) {
                Token token;
                token.kind = TokenKind::Symbol;
                token.position = Here();
                token.text = std::string(symbol);
                Advance(symbol.size());
                // Only "(" and "[" open a level; braces do not. Stray closers never make depth_
                // negative.
                if (symbol == "(" || symbol == "[") {
                    ++depth_;
                } else if ((symbol == ")" || symbol == "]") && depth_ > 0) {
                    --depth_;
                }
                // ";" is not pushed; it ends the statement as a line break would, and then clears
                // continued_ so that the next line break ends a statement again.
                if (symbol == ";") {
                    EndLine();
                    continued_ = false;
                    return;
                }
                Push(std::move(token));
                return;
            }
        }
        const SourcePosition at = Here();
        // No symbol matched. A bad UTF-8 byte was already reported and skipped; any other
        // character is reported and passed over whole.
        const int length = CheckCharacter();
        if (length == 0) {
            return;
        }
        const auto c = static_cast<uint8_t>(source_[position_]);
        Error(at,
            c < 0x20 || c == 0x7F ? "a control character is not allowed here"
                                  : "unexpected character '"
                    + std::string(source_.substr(position_, static_cast<size_t>(length))) + "'");
        Advance(static_cast<size_t>(length));
    }

    std::string_view source_;
    std::string_view file_;
    Diagnostics& diagnostics_;
    LexerOptions options_;
    // Byte offset into source_, while line_ and column_ are 1-based and count characters.
    size_t position_ = 0;
    int line_ = 1;
    int column_ = 1;
    int depth_ = 0;
    bool continued_ = false;
    // True from a line break until the first token of the line; it decides whether ">" starts a
    // message line.
    bool lineStart_ = true;
    bool done_ = false;
    // The kind of the last token given (End: none yet), which decides whether a line ends a
    // statement with a Newline token.
    TokenKind lastKind_ = TokenKind::End;
    // The deque being filled, valid only during Pump.
    std::deque<Token>* out_ = nullptr;
};

int Utf8Length(uint8_t lead)
{
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 would only start overlong forms, and bytes from 0xF5 up lie past the last code
    // point; these and lone continuation bytes give 1, e.g. 0xE2 gives 3 and 0xC1 gives 1.
    if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 3;
    }
    if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

bool IsKeyword(std::string_view word)
{
    // A case-sensitive linear search over the 27 words.
    for (const std::string_view keyword : kKeywords) {
        if (keyword == word) {
            return true;
        }
    }
    return false;
}

TokenStream::TokenStream(
    std::string_view source, std::string_view file, Diagnostics& diagnostics, const LexerOptions& options)
    : lexer_(std::make_unique<Lexer>(source, file, diagnostics, options))
{
}

// Defined here, where Lexer is a complete type, which unique_ptr needs in order to delete it.
TokenStream::~TokenStream() = default;

bool TokenStream::Next(std::deque<Token>& out)
{
    // Tokens are appended, so `out` may still hold earlier tokens the caller has not taken.
    return lexer_->Pump(out);
}

std::vector<Token> Tokenize(
    std::string_view source, std::string_view file, Diagnostics& diagnostics, const LexerOptions& options)
{
    TokenStream stream(source, file, diagnostics, options);
    std::deque<Token> tokens;
    // Next is true for the call that adds End and false only on the call after it, so the loop
    // ends with End in the deque.
    while (stream.Next(tokens)) { }
    return { std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end()) };
}

} // namespace kesto::compiler
