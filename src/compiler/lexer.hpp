// Splits a UTF-8 script into tokens. Statements end at the end of a line (or at ";"); inside
// parentheses and brackets, and after a trailing ",", a line goes on. A line whose first
// character is ">" is a line of message text, kept whole for the parser.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/diagnostics.hpp"

namespace kesto::compiler {

enum class TokenKind : uint8_t {
    End,
    Newline,
    Identifier, // also the keywords; the parser tells them apart by their text
    Integer,
    Real,
    String, // `text` holds the characters with the escapes resolved (UTF-8)
    Symbol, // an operator or punctuation, its spelling in `text`
    MessageLine, // `text` holds the line after ">" (UTF-8), `position` the character after ">"
};

struct Token {
    TokenKind kind = TokenKind::End;
    SourcePosition position;
    std::string text;
    int64_t integer = 0;
    double real = 0.0;
};

struct LexerOptions {
    // Where the text starts in its file, for texts cut out of a longer line.
    SourcePosition start { 1, 1 };
    // Off for the expressions inside message text, where ">" is an operator again.
    bool messageLines = true;
};

class Lexer;

// The tokens of a text as the parser asks for them, so that a long script is never held as
// tokens whole.
class TokenStream {
public:
    TokenStream(std::string_view source, std::string_view file, Diagnostics& diagnostics,
        const LexerOptions& options = {});
    ~TokenStream();
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;
    // Appends at least one more token to `out`, the End token last of all. False after End.
    bool Next(std::deque<Token>& out);

private:
    std::unique_ptr<Lexer> lexer_;
};

// Tokens of the whole text, ending with a Newline and an End token. Bad characters, numbers
// and texts are reported and skipped, so the parser always gets a well-formed sequence.
std::vector<Token> Tokenize(std::string_view source, std::string_view file, Diagnostics& diagnostics,
    const LexerOptions& options = {});

// True for the words the language reserves (they cannot name variables, labels or subs).
bool IsKeyword(std::string_view word);

// Byte length of the UTF-8 character starting with `lead` (1 for an invalid lead byte).
int Utf8Length(uint8_t lead);

} // namespace kesto::compiler
