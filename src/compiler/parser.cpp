/*
 * Builds statement trees from source tokens with a recursive-descent parser. Statements, blocks,
 * message lines and expressions are each read by their own method, and binary operators are
 * climbed level by level through kLevels. Tokens come either from a finished vector, as for
 * embedded message values, or lazily from a TokenStream; in the streaming case the deque is
 * trimmed between statements, so cached token pointers are cleared whenever tokens are erased or
 * popped. An error reports to Diagnostics, sets failed_, skips the rest of the line, and the
 * statement is dropped. StatementReader owns a TokenStream and a Parser and hands out one
 * top-level item per Read call.
 */
#include "compiler/parser.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "compiler/lexer.hpp"
#include "formats/command_catalogue.hpp"
#include "formats/script_writer.hpp"
#include "platform/cp932.hpp"

namespace kesto::compiler {
namespace {

// Deeper nesting than this is refused before the recursion could exhaust the stack; the
// engine's own limits (63 open blocks) are checked later with a clearer message.
constexpr int kMaxNesting = 200;
// Binary operators in one statement.
constexpr int kMaxOperators = 2000;

// One precedence level: up to four spellings, with unused slots left as empty views that LevelOf
// skips.
struct BinaryLevel {
    std::string_view spellings[4];
};

// Binary operators from the loosest to the tightest binding; words are spelled beside their
// symbols.
constexpr BinaryLevel kLevels[] = {
    { { "||", "or" } },
    { { "&&", "and" } },
    { { "|" } },
    { { "^" } },
    { { "&" } },
    { { "==", "!=" } },
    { { "<", ">", "<=", ">=" } },
    { { "+", "-" } },
    { { "*", "/", "%" } },
};
// Nine levels, numbered 0 to 8 by position; ParseBinary(kLevelCount) falls through to unary
// parsing.
constexpr int kLevelCount = sizeof kLevels / sizeof kLevels[0];

// Wording for a token inside error messages; a string's contents are never quoted, and kinds
// outside the switch read as "something".
std::string Describe(const Token& token)
{
    switch (token.kind) {
    case TokenKind::End:
        return "the end of the file";
    case TokenKind::Newline:
        return "the end of the line";
    case TokenKind::Identifier:
        return "'" + token.text + "'";
    case TokenKind::Integer:
    case TokenKind::Real:
        return "the number " + token.text;
    case TokenKind::String:
        return "a text";
    case TokenKind::Symbol:
        return "'" + token.text + "'";
    case TokenKind::MessageLine:
        return "a message line";
    }
    return "something";
}

// Index of the assignment operator in the table, kept as the statement's op: "=" gives 0 and "-="
// gives 2. Any other symbol gives -1, which callers test to tell an assignment from other
// statements.
int AssignOperatorOf(std::string_view symbol)
{
    static constexpr std::string_view kOperators[] = { "=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=" };
    for (int i = 0; i < 9; ++i) {
        if (symbol == kOperators[i]) {
            return i;
        }
    }
    return -1;
}

// Fresh expression node with only its kind and position set; callers fill the rest.
ExprPtr MakeExpr(ExprKind kind, SourcePosition position)
{
    auto expr = std::make_unique<Expr>();
    expr->kind = kind;
    expr->position = position;
    return expr;
}

// Token reading, recursive descent and error recovery share one cursor (index_ into tokens_), so
// every parse method moves that same position forward.
class Parser {
public:
    // Every token is present up front and stream_ stays null, so tokens are never erased; used for
    // the expressions inside "{...}" in message text.
    Parser(std::vector<Token> tokens, std::string_view file, Diagnostics& diagnostics)
        : tokens_(std::make_move_iterator(tokens.begin()), std::make_move_iterator(tokens.end()))
        , file_(file)
        , diagnostics_(diagnostics)
    {
    }
    // Reads the tokens from `stream` as they are needed and lets go of each statement's tokens
    // once it is parsed.
    Parser(TokenStream& stream, std::string_view file, Diagnostics& diagnostics)
        : stream_(&stream)
        , file_(file)
        , diagnostics_(diagnostics)
    {
    }

    // A sub or task at the top of the file comes as its first line, then the statements of
    // its body one at a time, then its end, instead of as one statement.
    void SplitDefinitions() { split_ = true; }

    // The next statement at the top of the file (with the blocks it opens), or the next part
    // of a split definition.
    ReadKind NextTopItem(StatementPtr& out)
    {
        // Cleared first so every return that yields no statement (End, DefinitionEnd) leaves `out`
        // empty.
        out.reset();
        while (true) {
            // While a split definition is open, the end of the file or a word that would end a
            // block closes the definition instead of starting a statement.
            if (open_.has_value()) {
                if (AtEnd() || IsWord("end") || IsWord("elif") || IsWord("else")) {
                    // What the end of a whole definition does, once its body is read.
                    --depth_;
                    // At this level no 'if' is open, so "elif" or "else" cannot belong to
                    // anything; after its line is skipped ParseEnd still expects "end" and reports
                    // a missing one.
                    if (IsWord("elif") || IsWord("else")) {
                        Error(Peek().position, "'" + Peek().text + "' without an open 'if'");
                        SkipLine();
                    }
                    ParseEnd(open_->word, open_->openedAt);
                    // Errors in the closing line are already reported; clearing keeps them from
                    // dropping the next item read.
                    failed_ = false;
                    open_.reset();
                    return ReadKind::DefinitionEnd;
                }
            } else if (AtEnd()) {
                return ReadKind::End;
            } else if (IsWord("end") || IsWord("elif") || IsWord("else")) {
                Error(Peek().position, "'" + Peek().text + "' without an open block");
                SkipLine();
                // The bad line is gone; loop to read what follows it.
                continue;
            }
            // Taken before parsing, because ParseDefinition sets open_ when it starts a split
            // definition; a change from none to some marks that start.
            const bool inDefinition = open_.has_value();
            Block one;
            ParseInto(one);
            // Empty after a blank line or a dropped statement, so the loop goes on to the next
            // line instead of returning nothing.
            if (!one.empty()) {
                out = std::move(one.front());
                return !inDefinition && open_.has_value() ? ReadKind::DefinitionStart : ReadKind::Statement;
            }
        }
    }

    // An expression that must use up every token (the expressions of message text).
    ExprPtr ParseWholeExpression()
    {
        // Anything other than a newline or End left after the value means the "{...}" held more
        // than one expression, e.g. "{a b}".
        ExprPtr expr = ParseExpression();
        if (expr && Peek().kind != TokenKind::Newline && Peek().kind != TokenKind::End) {
            Error(Peek().position, "unexpected " + Describe(Peek()) + " in this value");
            return nullptr;
        }
        return expr;
    }

private:
    // ---- Tokens ---------------------------------------------------------------------

    const Token& Peek(size_t ahead = 0) const
    {
        // Fast path: the token at index_ is cached after its first lookup.
        if (ahead == 0 && current_) {
            return *current_;
        }
        return Look(ahead);
    }
    const Token& Look(size_t ahead) const
    {
        // In streaming mode more tokens are pulled until the wanted position exists or the stream
        // runs dry.
        if (index_ + ahead >= tokens_.size()) {
            while (stream_ && index_ + ahead >= tokens_.size() && stream_->Next(tokens_)) { }
        }
        // Looking past the last token yields the last one, so reads beyond the end keep seeing the
        // same final token.
        const Token& token = tokens_[std::min(index_ + ahead, tokens_.size() - 1)];
        if (ahead == 0) {
            // Appending tokens leaves it in place; taking, forgetting or dropping one does not.
            current_ = &token;
        }
        return token;
    }
    // Drops the tokens already taken. Only between statements: nothing still holds them then.
    void ForgetTakenTokens()
    {
        // Erasing shifts every index, so index_ restarts at 0; the cached pointers are cleared
        // because a later token could sit at a freed address and be mistaken for the cached one.
        if (stream_ && index_ > 0) {
            tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(index_));
            index_ = 0;
            current_ = nullptr;
            levelToken_ = nullptr;
        }
    }
    const Token& Take()
    {
        // The returned reference stays valid: appending to a deque keeps its elements where they
        // are, and tokens are erased only between statements.
        const Token& token = Peek();
        // The token after it read in, so that the End token is never passed.
        const Token& next = Look(1);
        // The cursor never moves past the last token; once the final token is reached, Take keeps
        // returning it.
        if (index_ < tokens_.size() - 1) {
            ++index_;
            current_ = &next;
        }
        return token;
    }
    bool AtEnd() const { return Peek().kind == TokenKind::End; }
    bool IsSymbol(std::string_view symbol, size_t ahead = 0) const
    {
        return Peek(ahead).kind == TokenKind::Symbol && Peek(ahead).text == symbol;
    }
    bool IsWord(std::string_view word, size_t ahead = 0) const
    {
        return Peek(ahead).kind == TokenKind::Identifier && Peek(ahead).text == word;
    }
    bool AcceptSymbol(std::string_view symbol)
    {
        if (IsSymbol(symbol)) {
            Take();
            return true;
        }
        return false;
    }
    bool AcceptWord(std::string_view word)
    {
        if (IsWord(word)) {
            Take();
            return true;
        }
        return false;
    }
    // Reports without skipping; each caller decides how to recover.
    bool ExpectSymbol(std::string_view symbol, std::string_view what)
    {
        if (AcceptSymbol(symbol)) {
            return true;
        }
        Error(Peek().position,
            "expected '" + std::string(symbol) + "' " + std::string(what) + ", found " + Describe(Peek()));
        return false;
    }

    // Every error also marks the statement being parsed as failed, so ParseStatement drops it
    // unless a block parser clears the flag.
    void Error(SourcePosition at, std::string message)
    {
        AddError(diagnostics_, file_, at, std::move(message));
        failed_ = true;
    }

    // After an error the rest of the line is skipped, so one mistake gives one message.
    void SkipLine()
    {
        // Stops at the line end or the file end; End is never taken.
        while (Peek().kind != TokenKind::Newline && Peek().kind != TokenKind::End) {
            // When the cursor is on the last loaded token, popping it instead of advancing keeps
            // the deque from growing; the next Peek pulls a fresh token into that slot.
            if (stream_ && index_ + 1 == tokens_.size()) {
                // The rest of a refused line is dropped as it is read, never kept.
                tokens_.pop_back();
                current_ = nullptr;
                levelToken_ = nullptr;
                continue;
            }
            Take();
        }
        // The newline is taken so the next statement begins on the following line.
        if (Peek().kind == TokenKind::Newline) {
            Take();
        }
    }

    // A statement must end at a newline or at End; End is not taken, so a last line without a
    // newline is still accepted.
    bool EndOfStatement()
    {
        if (Peek().kind == TokenKind::Newline) {
            Take();
            return true;
        }
        if (Peek().kind == TokenKind::End) {
            return true;
        }
        Error(Peek().position, "unexpected " + Describe(Peek()) + " after the statement");
        SkipLine();
        return false;
    }

    // A name token that may be a keyword: parameter names of commands are matched without
    // regard to case, so "Text" and "text" both name a parameter.
    bool TakeName(std::string& name, SourcePosition& position, std::string_view what)
    {
        // Keywords are accepted here as names, unlike TakeDefinedName.
        if (Peek().kind != TokenKind::Identifier) {
            Error(Peek().position, "expected " + std::string(what) + ", found " + Describe(Peek()));
            return false;
        }
        position = Peek().position;
        name = Take().text;
        return true;
    }

    // A name the author defines: not a keyword.
    bool TakeDefinedName(std::string& name, SourcePosition& position, std::string_view what)
    {
        // The keyword is taken so the error points at it; callers then skip the rest of the line.
        if (Peek().kind == TokenKind::Identifier && IsKeyword(Peek().text)) {
            Error(Peek().position,
                "'" + Peek().text + "' is a keyword and cannot be used as " + std::string(what));
            Take();
            return false;
        }
        return TakeName(name, position, what);
    }

    // ---- Statements -----------------------------------------------------------------

    void ParseInto(Block& block)
    {
        // Runs before each statement, nested ones included, so the taken tokens are dropped and
        // failed_ and operators_ are counted for that statement alone.
        ForgetTakenTokens();
        failed_ = false;
        operators_ = 0;
        StatementPtr statement = ParseStatement();
        if (statement) {
            block.push_back(std::move(statement));
        }
    }

    // Statements until "end", "elif" or "else" (which are left for the caller) or the end
    // of the file.
    Block ParseBlock()
    {
        // The stopping word is not taken; the block's owner decides whether it continues the block
        // or closes it.
        Block block;
        while (!AtEnd() && !IsWord("end") && !IsWord("elif") && !IsWord("else")) {
            ParseInto(block);
        }
        return block;
    }

    // "end", optionally followed by the keyword of the block it closes.
    void ParseEnd(std::string_view opener, SourcePosition openedAt)
    {
        // The block reached End or something other than "end"; nothing is taken, so the token
        // stays for the caller.
        if (!IsWord("end")) {
            Error(Peek().position,
                "'" + std::string(opener) + "' opened at line " + std::to_string(openedAt.line)
                    + " is not closed with 'end'");
            return;
        }
        Take();
        // "end if" or "end while" must name the opener; a closing word that does not match is
        // reported but still taken. A name that is not a keyword is left for EndOfStatement to
        // report.
        if (Peek().kind == TokenKind::Identifier && IsKeyword(Peek().text)) {
            if (Peek().text != opener) {
                Error(Peek().position,
                    "'end " + Peek().text + "' closes '" + std::string(opener) + "' opened at line "
                        + std::to_string(openedAt.line));
            }
            Take();
        }
        EndOfStatement();
    }

    // serial_ rises by one for each statement created, including ones later dropped, and a block
    // gets its number before its body statements.
    StatementPtr NewStatement(StatementKind kind, SourcePosition position)
    {
        auto statement = std::make_unique<Statement>();
        statement->kind = kind;
        statement->serial = serial_++;
        statement->position = position;
        return statement;
    }

    StatementPtr ParseStatement()
    {
        // A copy: the statement's own parse may let go of the tokens it has taken.
        const Token first = Peek();
        if (first.kind == TokenKind::Newline) {
            Take();
            return nullptr;
        }
        if (first.kind == TokenKind::MessageLine) {
            return ParseMessage();
        }
        if (first.kind != TokenKind::Identifier) {
            Error(first.position, "a statement cannot start with " + Describe(first));
            SkipLine();
            return nullptr;
        }
        // depth_ counts open blocks, so at 200 the statement is refused before its block would
        // recurse further.
        if (depth_ >= kMaxNesting) {
            Error(first.position, "blocks are nested too deeply");
            SkipLine();
            return nullptr;
        }
        // Refers into the local copy `first`, so it outlives any tokens the statement's parse
        // drops.
        const std::string& word = first.text;
        StatementPtr statement;
        if (word == "global") {
            Take();
            // For "global const" the "const" is left for ParseConstant, which takes it itself.
            statement = IsWord("const") ? ParseConstant(true) : ParseDeclaration(true, first.position);
        } else if (word == "local") {
            Take();
            statement = ParseDeclaration(false, first.position);
        } else if (word == "const") {
            statement = ParseConstant(false);
        } else if (word == "if") {
            statement = ParseIf();
        } else if (word == "while" || word == "repeat" || word == "loop") {
            statement = ParseLoop();
        } else if (word == "break" || word == "continue") {
            statement = ParseBreak();
        } else if (word == "goto") {
            statement = ParseGoto();
        } else if (word == "call") {
            Take();
            statement = ParseCall(first.position);
        } else if (word == "return") {
            statement = ParseReturn();
        } else if (word == "sub" || word == "task") {
            statement = ParseDefinition();
        } else if (word == "start") {
            statement = ParseStart();
        } else if (IsKeyword(word)) {
            Error(first.position, "a statement cannot start with '" + word + "'");
            SkipLine();
            return nullptr;
        } else if (IsSymbol(":", 1)) {
            statement = NewStatement(StatementKind::Label, first.position);
            statement->name = Take().text;
            statement->namePosition = first.position;
            Take();
            EndOfStatement();
        } else if (IsSymbol("[", 1)
            || (Peek(1).kind == TokenKind::Symbol && AssignOperatorOf(Peek(1).text) >= 0)) {
            statement = ParseAssignment();
        } else if (IsSymbol("(", 1) && formats::FindCatalogueCommand(word) < 0) {
            // name(arguments): a call of a sub.
            statement = ParseCall(first.position);
        } else {
            // Any other name starts a command followed by named arguments.
            statement = ParseCommand();
        }
        // Block parsers clear failed_ before returning, so only simple statements are dropped
        // here.
        if (failed_) {
            // The statement is dropped; the error has been reported and its line skipped.
            return nullptr;
        }
        return statement;
    }

    StatementPtr ParseDeclaration(bool global, SourcePosition position)
    {
        auto statement = NewStatement(StatementKind::Declaration, position);
        statement->global = global;
        // The type word must come directly after "global" or "local".
        if (AcceptWord("int")) {
            statement->type = ValueType::Integer;
        } else if (AcceptWord("real")) {
            statement->type = ValueType::Real;
        } else if (AcceptWord("text")) {
            statement->type = ValueType::Text;
        } else {
            Error(Peek().position, "expected a type (int, real or text), found " + Describe(Peek()));
            SkipLine();
            return nullptr;
        }
        if (!TakeDefinedName(statement->name, statement->namePosition, "a variable name")) {
            SkipLine();
            return nullptr;
        }
        // "a[3][4]" and "a[3, 4]" both give two dimensions; each bracket group may hold several
        // sizes.
        while (AcceptSymbol("[")) {
            do {
                ExprPtr size = ParseExpression();
                if (!size) {
                    SkipLine();
                    return nullptr;
                }
                statement->dimensions.push_back(std::move(size));
            } while (AcceptSymbol(","));
            if (!ExpectSymbol("]", "after the array size")) {
                SkipLine();
                return nullptr;
            }
        }
        // The initial value is optional.
        if (AcceptSymbol("=")) {
            statement->value = ParseExpression();
            if (!statement->value) {
                SkipLine();
                return nullptr;
            }
        }
        EndOfStatement();
        return statement;
    }

    StatementPtr ParseConstant(bool global)
    {
        // The position is that of the "const" word, which is still the current token here.
        auto statement = NewStatement(StatementKind::Constant, Peek().position);
        Take(); // const
        statement->global = global;
        if (!TakeDefinedName(statement->name, statement->namePosition, "a constant name")) {
            SkipLine();
            return nullptr;
        }
        if (!ExpectSymbol("=", "after the constant's name")) {
            SkipLine();
            return nullptr;
        }
        statement->value = ParseExpression();
        if (!statement->value) {
            SkipLine();
            return nullptr;
        }
        EndOfStatement();
        return statement;
    }

    StatementPtr ParseIf()
    {
        auto statement = NewStatement(StatementKind::If, Peek().position);
        // Kept by value so the final "end" check can still cite the opening line after the body's
        // tokens are dropped.
        const SourcePosition openedAt = Peek().position;
        Take();
        Branch branch;
        branch.position = openedAt;
        branch.condition = ParseExpression();
        if (!branch.condition) {
            SkipLine();
        } else {
            EndOfStatement();
        }
        // One level for the whole 'if', shared by every branch.
        ++depth_;
        branch.body = ParseBlock();
        statement->branches.push_back(std::move(branch));
        bool sawElse = false;
        while (IsWord("elif") || IsWord("else")) {
            Branch next;
            next.position = Peek().position;
            // "else if" counts as "elif": the "else" is taken, then AcceptWord takes the "if".
            const bool elif = IsWord("elif") || IsWord("if", 1);
            // A branch after 'else' is reported but still parsed and kept, so its body is checked
            // too.
            if (sawElse) {
                Error(next.position, elif ? "'elif' after 'else'" : "a second 'else' in one 'if'");
            }
            Take();
            if (elif) {
                AcceptWord("if");
                next.condition = ParseExpression();
                // A bad condition skips its own line but the body is still read, so the rest of
                // the block stays in step.
                if (!next.condition) {
                    SkipLine();
                } else {
                    EndOfStatement();
                }
            } else {
                sawElse = true;
                EndOfStatement();
            }
            next.body = ParseBlock();
            statement->branches.push_back(std::move(next));
        }
        --depth_;
        ParseEnd("if", openedAt);
        // Cleared so an error in a condition or in the last body statement does not drop the whole
        // 'if'; those errors are already reported.
        failed_ = false;
        return statement;
    }

    StatementPtr ParseLoop()
    {
        // Copied because parsing the body drops the taken tokens, this one included.
        const std::string word = Peek().text;
        const SourcePosition openedAt = Peek().position;
        Take();
        auto statement = NewStatement(word == "while" ? StatementKind::While
                : word == "repeat"                    ? StatementKind::Repeat
                                                      : StatementKind::Loop,
            openedAt);
        Branch branch;
        branch.position = openedAt;
        // "while" and "repeat" take a condition; "loop" has none.
        if (word != "loop") {
            branch.condition = ParseExpression();
            if (!branch.condition) {
                SkipLine();
            } else {
                EndOfStatement();
            }
        } else {
            EndOfStatement();
        }
        ++depth_;
        branch.body = ParseBlock();
        --depth_;
        statement->branches.push_back(std::move(branch));
        ParseEnd(word, openedAt);
        // Kept despite errors in its line or body, as with 'if'.
        failed_ = false;
        return statement;
    }

    StatementPtr ParseBreak()
    {
        const bool isBreak = Peek().text == "break";
        auto statement
            = NewStatement(isBreak ? StatementKind::Break : StatementKind::Continue, Peek().position);
        Take();
        // The count is optional and must be an integer literal.
        if (Peek().kind == TokenKind::Integer) {
            const Token& count = Take();
            if (count.integer < 1 || count.integer > 63) {
                Error(count.position, "the number of loops to leave must be 1 to 63");
            }
            // Whatever was written, the stored value stays within 1..63: "break 99" reports an
            // error and stores 63.
            statement->count = static_cast<int>(std::clamp<int64_t>(count.integer, 1, 63));
        }
        EndOfStatement();
        return statement;
    }

    // A label: a name, a text, or a computed text in parentheses.
    bool ParseTarget(Statement& statement)
    {
        // A plain name is a label name, not a variable.
        if (Peek().kind == TokenKind::Identifier && !IsKeyword(Peek().text)) {
            statement.namePosition = Peek().position;
            statement.name = Take().text;
            return true;
        }
        if (Peek().kind == TokenKind::String || IsSymbol("(")) {
            // For "(" only the parenthesised primary is read, so what follows the ")" (such as a
            // call's argument list) is left for the caller. A string starts a full expression, so
            // "a" + b is allowed.
            statement.target = IsSymbol("(") ? ParsePrimary() : ParseExpression();
            return statement.target != nullptr;
        }
        Error(Peek().position, "expected a label name, a text or (an expression), found " + Describe(Peek()));
        return false;
    }

    StatementPtr ParseGoto()
    {
        auto statement = NewStatement(StatementKind::Goto, Peek().position);
        Take();
        if (!ParseTarget(*statement)) {
            SkipLine();
            return nullptr;
        }
        EndOfStatement();
        return statement;
    }

    bool ParseArgumentList(std::vector<ExprPtr>& values)
    {
        // No "(" means no arguments, and "()" gives an empty list; both succeed.
        if (!AcceptSymbol("(")) {
            return true;
        }
        if (AcceptSymbol(")")) {
            return true;
        }
        do {
            ExprPtr value = ParseExpression();
            if (!value) {
                return false;
            }
            values.push_back(std::move(value));
        } while (AcceptSymbol(","));
        return ExpectSymbol(")", "after the arguments");
    }

    StatementPtr ParseCall(SourcePosition position)
    {
        auto statement = NewStatement(StatementKind::Call, position);
        if (!ParseTarget(*statement) || !ParseArgumentList(statement->values)) {
            SkipLine();
            return nullptr;
        }
        // "-> a, b[1]" lists the destinations for the results.
        if (AcceptSymbol("->")) {
            do {
                ExprPtr destination = ParseLvalue();
                if (!destination) {
                    SkipLine();
                    return nullptr;
                }
                statement->results.push_back(std::move(destination));
            } while (AcceptSymbol(","));
        }
        EndOfStatement();
        return statement;
    }

    StatementPtr ParseReturn()
    {
        auto statement = NewStatement(StatementKind::Return, Peek().position);
        Take();
        // A bare "return" has no values.
        if (Peek().kind != TokenKind::Newline && Peek().kind != TokenKind::End) {
            do {
                ExprPtr value = ParseExpression();
                if (!value) {
                    SkipLine();
                    return nullptr;
                }
                statement->values.push_back(std::move(value));
            } while (AcceptSymbol(","));
        }
        EndOfStatement();
        return statement;
    }

    StatementPtr ParseDefinition()
    {
        // Copied because the body's statements drop the taken tokens.
        const std::string word = Peek().text;
        const SourcePosition openedAt = Peek().position;
        Take();
        auto statement = NewStatement(word == "sub" ? StatementKind::Sub : StatementKind::Task, openedAt);
        // Only reported; parsing goes on so the nested definition's body is still read as one.
        if (depth_ > 0) {
            Error(openedAt, "'" + word + "' must stand at the top of a file, outside every block");
        }
        bool good = TakeDefinedName(statement->name, statement->namePosition, "a name");
        // Both a missing list and "()" skip the parameter loop.
        if (good && AcceptSymbol("(") && !AcceptSymbol(")")) {
            do {
                Parameter parameter;
                if (AcceptWord("int")) {
                    parameter.type = ValueType::Integer;
                } else if (AcceptWord("real")) {
                    parameter.type = ValueType::Real;
                } else if (AcceptWord("text")) {
                    parameter.type = ValueType::Text;
                } else {
                    Error(Peek().position,
                        "expected a parameter type (int, real or text), found " + Describe(Peek()));
                    good = false;
                    break;
                }
                if (!TakeDefinedName(parameter.name, parameter.position, "a parameter name")) {
                    good = false;
                    break;
                }
                statement->parameters.push_back(std::move(parameter));
            } while (AcceptSymbol(","));
            // The ")" is only required when every parameter was read.
            good = good && ExpectSymbol(")", "after the parameters");
        }
        if (!good) {
            SkipLine();
        } else {
            EndOfStatement();
        }
        // Only at the top of the file; a nested definition is parsed whole even in split mode.
        if (split_ && depth_ == 0) {
            // The body follows statement by statement; NextTopItem closes the definition.
            ++depth_;
            open_ = OpenDefinition { word, openedAt };
            failed_ = false;
            return statement;
        }
        ++depth_;
        statement->body = ParseBlock();
        --depth_;
        // Either word stops ParseBlock here, yet no 'if' is open.
        if (IsWord("elif") || IsWord("else")) {
            Error(Peek().position, "'" + Peek().text + "' without an open 'if'");
            SkipLine();
        }
        ParseEnd(word, openedAt);
        // Kept even after an error in its first line, so calls to it are not reported too.
        failed_ = false;
        return statement;
    }

    StatementPtr ParseStart()
    {
        auto statement = NewStatement(StatementKind::Start, Peek().position);
        Take();
        // Form: start name(arguments) as path, name = value, ...
        if (!TakeDefinedName(statement->name, statement->namePosition, "the name of a task")
            || !ParseArgumentList(statement->values)) {
            SkipLine();
            return nullptr;
        }
        if (!AcceptWord("as")) {
            Error(Peek().position,
                "expected 'as' and the task's path after the task, found " + Describe(Peek()));
            SkipLine();
            return nullptr;
        }
        statement->target = ParseExpression();
        if (!statement->target) {
            SkipLine();
            return nullptr;
        }
        // Each comma adds one named argument after the path.
        while (AcceptSymbol(",")) {
            if (!ParseNamedArgument(statement->arguments)) {
                SkipLine();
                return nullptr;
            }
        }
        EndOfStatement();
        return statement;
    }

    bool ParseNamedArgument(std::vector<NamedArgument>& arguments)
    {
        NamedArgument argument;
        // Keywords are allowed, since parameter names may coincide with them.
        if (!TakeName(argument.name, argument.position, "a parameter name")) {
            return false;
        }
        // A name without an operator is kept with no value; op is the AssignOperatorOf index, so
        // "x += 2" stores 1.
        if (Peek().kind == TokenKind::Symbol && AssignOperatorOf(Peek().text) >= 0) {
            argument.op = static_cast<uint8_t>(AssignOperatorOf(Take().text));
            argument.value = ParseExpression();
            if (!argument.value) {
                return false;
            }
        }
        arguments.push_back(std::move(argument));
        return true;
    }

    StatementPtr ParseCommand()
    {
        auto statement = NewStatement(StatementKind::Command, Peek().position);
        // The command's name may be any identifier that did not match an earlier case.
        statement->name = Take().text;
        statement->namePosition = statement->position;
        // A command with nothing after its name has no arguments.
        if (Peek().kind != TokenKind::Newline && Peek().kind != TokenKind::End) {
            do {
                if (!ParseNamedArgument(statement->arguments)) {
                    SkipLine();
                    return nullptr;
                }
            } while (AcceptSymbol(","));
        }
        EndOfStatement();
        return statement;
    }

    StatementPtr ParseAssignment()
    {
        auto statement = NewStatement(StatementKind::Assign, Peek().position);
        statement->target = ParseLvalue();
        if (!statement->target) {
            SkipLine();
            return nullptr;
        }
        if (Peek().kind != TokenKind::Symbol || AssignOperatorOf(Peek().text) < 0) {
            Error(Peek().position, "expected an assignment (=, +=, -=, ...), found " + Describe(Peek()));
            SkipLine();
            return nullptr;
        }
        // Stored as the table index, e.g. "*=" is 3.
        statement->op = static_cast<uint8_t>(AssignOperatorOf(Take().text));
        statement->value = ParseExpression();
        if (!statement->value) {
            SkipLine();
            return nullptr;
        }
        EndOfStatement();
        return statement;
    }

    // name, or name[i][j] / name[i, j].
    ExprPtr ParseLvalue()
    {
        std::string name;
        SourcePosition position;
        if (!TakeDefinedName(name, position, "a variable")) {
            return nullptr;
        }
        // Without "[" the target is a plain name.
        if (!IsSymbol("[")) {
            ExprPtr expr = MakeExpr(ExprKind::Name, position);
            expr->name = std::move(name);
            return expr;
        }
        return ParseIndexes(std::move(name), position);
    }

    ExprPtr ParseIndexes(std::string name, SourcePosition position)
    {
        // "a[1][2]" and "a[1, 2]" both give one Index node with two operands.
        ExprPtr expr = MakeExpr(ExprKind::Index, position);
        expr->name = std::move(name);
        while (AcceptSymbol("[")) {
            do {
                ExprPtr index = ParseExpression();
                if (!index) {
                    return nullptr;
                }
                expr->operands.push_back(std::move(index));
            } while (AcceptSymbol(","));
            if (!ExpectSymbol("]", "after the index")) {
                return nullptr;
            }
        }
        return expr;
    }

    // ---- Messages -------------------------------------------------------------------

    StatementPtr ParseMessage()
    {
        auto statement = NewStatement(StatementKind::Message, Peek().position);
        std::string written;
        bool firstLine = true;
        // Used to make sure each later ">" line sits directly below the one before it.
        int lastLine = Peek().position.line;
        // A message is a run of ">" lines one under the other; a blank line or any other
        // statement ends it.
        while (Peek().kind == TokenKind::MessageLine && (firstLine || Peek().position.line == lastLine + 1)) {
            const Token line = Take();
            lastLine = line.position.line;
            // Every line after the first is joined by a line-break piece and by a newline in the
            // checksummed text.
            if (!firstLine) {
                MessagePiece lineBreak;
                lineBreak.kind = PieceKind::Line;
                lineBreak.position = line.position;
                statement->pieces.push_back(std::move(lineBreak));
                written += '\n';
            }
            firstLine = false;
            // The identity's checksum ignores the blanks around each line, so indenting a
            // message does not make it another one.
            std::string_view trimmed = line.text;
            while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
                trimmed.remove_prefix(1);
            }
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
                trimmed.remove_suffix(1);
            }
            // The checksum covers the raw trimmed source, escapes and "{...}" included: lines "
            // Hi " and "there" give "Hi\nthere".
            written += trimmed;
            ParseMessageLine(line, statement->pieces);
            // The newline after each message line is taken so the next line can be looked at.
            if (Peek().kind == TokenKind::Newline) {
                Take();
            }
        }
        statement->checksum = formats::writer::LabelChecksum(written);
        return statement;
    }

    void AddMessageText(std::vector<MessagePiece>& pieces, std::string_view utf8, SourcePosition at)
    {
        // An empty run adds nothing, so flushing between brackets leaves no empty pieces.
        if (utf8.empty()) {
            return;
        }
        MessagePiece piece;
        piece.kind = PieceKind::Text;
        piece.position = at;
        std::string bad;
        // On failure the error is reported but the piece is still added with the converted text.
        if (!ToCp932(utf8, piece.text, bad)) {
            Error(at, "the character '" + bad + "' has no Shift-JIS (cp932) form and cannot be shown");
        }
        // Adjacent text is merged into one piece, e.g. "a", then an escaped "{", then "b" form one
        // piece.
        if (!pieces.empty() && pieces.back().kind == PieceKind::Text) {
            pieces.back().text += piece.text;
            return;
        }
        pieces.push_back(std::move(piece));
    }

    void ParseMessageLine(const Token& line, std::vector<MessagePiece>& pieces)
    {
        // `at` follows the scan so each piece and error points at its own column.
        std::string_view text = line.text;
        SourcePosition at = line.position;
        // Blanks around the text are layout of the source, not part of the message.
        auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
        while (!text.empty() && isBlank(text.front())) {
            text.remove_prefix(1);
            ++at.column;
        }
        while (!text.empty() && isBlank(text.back())) {
            text.remove_suffix(1);
        }
        std::string run;
        SourcePosition runStart = at;
        size_t i = 0;
        // Moves the scan forward by `bytes` bytes but counts columns per character: bytes of the
        // form 10xxxxxx continue a UTF-8 character and add no column.
        auto advance = [&](size_t bytes) {
            for (size_t k = 0; k < bytes && i < text.size(); ++k, ++i) {
                if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
                    ++at.column;
                }
            }
        };
        // Ends the current text run so a value or tag piece falls after it in order.
        auto flush = [&] {
            AddMessageText(pieces, run, runStart);
            run.clear();
        };
        while (i < text.size()) {
            const char c = text[i];
            // A run's position is that of its first character.
            if (run.empty()) {
                runStart = at;
            }
            if (c == '\\') {
                const char next = i + 1 < text.size() ? text[i + 1] : '\0';
                // "\{" adds a literal "{" to the text.
                if (next == '\\' || next == '{' || next == '}' || next == '[' || next == ']') {
                    run += next;
                    advance(2);
                } else {
                    // The backslash alone is skipped; the character after it is then read as
                    // usual.
                    Error(at, "unknown escape in message text; write \\\\, \\{, \\}, \\[ or \\]");
                    advance(1);
                }
                continue;
            }
            if (c == '{') {
                flush();
                const SourcePosition open = at;
                advance(1);
                const size_t start = i;
                const SourcePosition valueStart = at;
                // The value ends at the first "}" outside a quoted text.
                bool quoted = false;
                while (i < text.size() && (quoted || text[i] != '}')) {
                    // Inside a quoted text a backslash and the byte after it are stepped over
                    // together, so an escaped quote does not end the quote.
                    if (text[i] == '\\' && quoted && i + 1 < text.size()) {
                        advance(2);
                        continue;
                    }
                    if (text[i] == '"') {
                        quoted = !quoted;
                    }
                    advance(static_cast<size_t>(Utf8Length(static_cast<uint8_t>(text[i]))));
                }
                // An unclosed value ends the line's parsing; the pieces already added stay.
                if (i >= text.size()) {
                    Error(open, "'{' in message text is not closed with '}'");
                    return;
                }
                const std::string_view source = text.substr(start, i - start);
                advance(1);
                MessagePiece piece;
                piece.kind = PieceKind::Value;
                piece.position = valueStart;
                piece.value = ParseEmbeddedExpression(source, valueStart, open);
                // A value that failed to parse adds no piece; its errors are already reported.
                if (piece.value) {
                    pieces.push_back(std::move(piece));
                }
                continue;
            }
            if (c == '[') {
                flush();
                const SourcePosition open = at;
                // A tag has no escapes or quotes: it runs to the next "]".
                const size_t close = text.find(']', i);
                if (close == std::string_view::npos) {
                    Error(open, "'[' in message text is not closed with ']'");
                    return;
                }
                std::string tag(text.substr(i + 1, close - i - 1));
                for (auto& ch : tag) {
                    // Tags ignore ASCII case, so "[Wait]" reads as [wait].
                    ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
                }
                MessagePiece piece;
                piece.position = open;
                if (tag == "wait") {
                    piece.kind = PieceKind::Wait;
                } else if (tag == "line") {
                    piece.kind = PieceKind::Line;
                } else if (tag == "page") {
                    piece.kind = PieceKind::Page;
                } else {
                    Error(open,
                        "unknown tag [" + std::string(text.substr(i + 1, close - i - 1))
                            + "] in message text; the tags are [wait], [line] and [page]");
                }
                // Past the tag name and its "]".
                advance(close + 1 - i);
                if (tag == "wait" || tag == "line" || tag == "page") {
                    pieces.push_back(std::move(piece));
                }
                continue;
            }
            // A bracket that closes nothing is reported and skipped.
            if (c == '}' || c == ']') {
                Error(
                    at, std::string("'") + c + "' in message text without its opening bracket; write \\" + c);
                advance(1);
                continue;
            }
            // Copies a whole UTF-8 character so a multibyte one is never split.
            const size_t length = static_cast<size_t>(Utf8Length(static_cast<uint8_t>(c)));
            run.append(text.substr(i, length));
            advance(length);
        }
        flush();
    }

    ExprPtr ParseEmbeddedExpression(std::string_view source, SourcePosition start, SourcePosition open)
    {
        LexerOptions options;
        // The lexer starts at the value's own position, so its errors point into the message line.
        options.start = start;
        options.messageLines = false;
        std::vector<Token> tokens = Tokenize(source, file_, diagnostics_, options);
        // Two tokens or fewer are taken to hold no value.
        if (tokens.size() <= 2) {
            Error(open, "'{}' in message text needs a value inside");
            return nullptr;
        }
        // A separate parser over the value's tokens alone; it reports to the same diagnostics but
        // has its own failed_ flag.
        Parser inner(std::move(tokens), file_, diagnostics_);
        ExprPtr expr = inner.ParseWholeExpression();
        if (!expr) {
            // The nested parser's failure is passed on so the whole message is dropped.
            failed_ = true;
        }
        return expr;
    }

    // ---- Expressions ----------------------------------------------------------------

    ExprPtr ParseExpression() { return ParseBinary(0); }

    // The level of a binary operator token (-1 for any other token) and the operator as the
    // tree spells it. Each token is asked at every level an operand unwinds through, so the
    // answer for the last token asked is kept.
    int LevelOf(const Token& token, std::string_view& op) const
    {
        // The cache is keyed by the token's address, which is why erasing or popping tokens clears
        // levelToken_.
        if (&token != levelToken_) {
            levelToken_ = &token;
            level_ = -1;
            if (token.kind == TokenKind::Symbol || token.kind == TokenKind::Identifier) {
                // The first matching level wins; identifiers are checked too so "and" and "or"
                // count.
                for (int level = 0; level < kLevelCount && level_ < 0; ++level) {
                    for (const std::string_view spelling : kLevels[level].spellings) {
                        if (!spelling.empty() && token.text == spelling) {
                            level_ = level;
                            // Words are stored as their symbols: "and" gives level 1 with op "&&".
                            levelOp_ = spelling == "or" ? "||" : spelling == "and" ? "&&" : spelling;
                            break;
                        }
                    }
                }
            }
        }
        op = levelOp_;
        return level_;
    }

    // Precedence climbing: each level reads operands at the next tighter level. For "a + b * c",
    // level 7 gets a from level 8, takes "+", and level 8 then reads "b * c" whole.
    ExprPtr ParseBinary(int level)
    {
        if (level >= kLevelCount) {
            return ParseUnary();
        }
        ExprPtr left = ParseBinary(level + 1);
        std::string_view op;
        // The loop folds to the left, so "a - b - c" becomes (a - b) - c.
        while (left && LevelOf(Peek(), op) == level) {
            const SourcePosition position = Take().position;
            // A chain of operators makes a tree as deep as it is long, and every later pass
            // walks it recursively.
            if (++operators_ > kMaxOperators) {
                Error(position, "this statement has too many operators; split it up");
                return nullptr;
            }
            ExprPtr right = ParseBinary(level + 1);
            if (!right) {
                return nullptr;
            }
            ExprPtr binary = MakeExpr(ExprKind::Binary, position);
            binary->op = op;
            binary->operands.push_back(std::move(left));
            binary->operands.push_back(std::move(right));
            left = std::move(binary);
        }
        return left;
    }

    ExprPtr ParseUnary()
    {
        // Every parenthesis and every prefix operator passes through here, so "(((x)))" or "- - x"
        // adds one level each; the count is undone on both paths.
        if (++nesting_ > kMaxNesting) {
            --nesting_;
            Error(Peek().position, "this expression is nested too deeply");
            return nullptr;
        }
        ExprPtr result = ParseUnaryInner();
        --nesting_;
        return result;
    }

    ExprPtr ParseUnaryInner()
    {
        const Token& token = Peek();
        // "not" is spelled "!" in the tree.
        if (IsSymbol("-") || IsSymbol("+") || IsSymbol("!") || IsSymbol("~") || IsWord("not")) {
            const std::string op = token.text == "not" ? "!" : token.text;
            const SourcePosition position = Take().position;
            // A minus before a number is part of the number, which also lets the most negative
            // integer be written.
            if (op == "-" && (Peek().kind == TokenKind::Integer || Peek().kind == TokenKind::Real)) {
                // The literal's sign is folded in at once, so "-2 * 3" multiplies -2 by 3.
                const Token& number = Take();
                ExprPtr literal = MakeExpr(
                    number.kind == TokenKind::Integer ? ExprKind::Integer : ExprKind::Real, position);
                // Negating through unsigned arithmetic cannot overflow: the most negative integer
                // stays as it is. Both fields are set, and the kind tells which one is used.
                literal->integer = static_cast<int64_t>(0 - static_cast<uint64_t>(number.integer));
                literal->real = -number.real;
                return ParsePostfixOf(std::move(literal));
            }
            ExprPtr operand = ParseUnary();
            if (!operand) {
                return nullptr;
            }
            // A unary plus adds no node.
            if (op == "+") {
                return operand;
            }
            ExprPtr unary = MakeExpr(ExprKind::Unary, position);
            unary->op = op;
            unary->operands.push_back(std::move(operand));
            return unary;
        }
        return ParsePrimary();
    }

    // Nothing follows a literal; kept as a hook so a negated literal is treated like any other.
    ExprPtr ParsePostfixOf(ExprPtr expr) { return expr; }

    ExprPtr ParsePrimary()
    {
        const Token& token = Peek();
        switch (token.kind) {
        case TokenKind::Integer: {
            Take();
            // A decimal literal that comes out as the most negative value did not fit in 64 bits;
            // hexadecimal text such as 0x8000000000000000 is kept.
            if (token.integer == INT64_MIN && token.text.size() > 1 && token.text[1] != 'x'
                && token.text[1] != 'X') {
                Error(token.position, "this number does not fit in 64 bits");
                return nullptr;
            }
            ExprPtr expr = MakeExpr(ExprKind::Integer, token.position);
            expr->integer = token.integer;
            return expr;
        }
        case TokenKind::Real: {
            Take();
            ExprPtr expr = MakeExpr(ExprKind::Real, token.position);
            expr->real = token.real;
            return expr;
        }
        case TokenKind::String: {
            Take();
            ExprPtr expr = MakeExpr(ExprKind::Text, token.position);
            std::string bad;
            // The text is stored in cp932; a character that cannot be converted is reported and
            // the expression is still returned.
            if (!ToCp932(token.text, expr->text, bad)) {
                Error(token.position, "the character '" + bad + "' has no Shift-JIS (cp932) form");
            }
            return expr;
        }
        case TokenKind::Symbol:
            if (token.text == "(") {
                Take();
                // Parentheses only group: the inner expression is returned with no node of its
                // own.
                ExprPtr inner = ParseExpression();
                if (!inner || !ExpectSymbol(")", "to close the '('")) {
                    return nullptr;
                }
                return inner;
            }
            break;
        case TokenKind::Identifier: {
            if (token.text == "true" || token.text == "false") {
                ExprPtr expr = MakeExpr(ExprKind::Integer, token.position);
                // true and false are the integers 1 and 0.
                expr->integer = token.text == "true" ? 1 : 0;
                Take();
                return expr;
            }
            // "real" is a type and, followed by "(", the conversion real(x).
            if (IsKeyword(token.text) && !(token.text == "real" && IsSymbol("(", 1))) {
                break;
            }
            const SourcePosition position = token.position;
            std::string name = Take().text;
            if (IsSymbol("[")) {
                // name[...] reads an element.
                return ParseIndexes(std::move(name), position);
            }
            if (IsSymbol("(")) {
                // name(...) is a function call whose arguments become the node's operands.
                ExprPtr call = MakeExpr(ExprKind::Function, position);
                call->name = std::move(name);
                if (!ParseArgumentList(call->operands)) {
                    return nullptr;
                }
                return call;
            }
            ExprPtr expr = MakeExpr(ExprKind::Name, position);
            expr->name = std::move(name);
            return expr;
        }
        default:
            break;
        }
        Error(token.position, "expected a value, found " + Describe(token));
        return nullptr;
    }

    // Mutable because Peek and Look are const yet may pull tokens from the stream.
    mutable std::deque<Token> tokens_;
    // Null when all tokens were given up front.
    TokenStream* stream_ = nullptr;
    // Position in tokens_ of the next token to read; reset to 0 when taken tokens are erased.
    size_t index_ = 0;
    // The token at index_ once looked up (Peek() is asked for it many times over).
    mutable const Token* current_ = nullptr;
    // The token LevelOf last looked at; level_ and levelOp_ hold its answer.
    mutable const Token* levelToken_ = nullptr;
    mutable int level_ = -1;
    mutable std::string_view levelOp_;
    std::string_view file_;
    Diagnostics& diagnostics_;
    // Blocks open around the statement being read.
    int depth_ = 0;
    // Expression recursion depth, checked against kMaxNesting in ParseUnary.
    int nesting_ = 0;
    // Splitting definitions, and the definition whose body is being read.
    struct OpenDefinition {
        // Keyword of the open definition, passed to ParseEnd to check "end sub" or "end task".
        std::string word;
        SourcePosition openedAt;
    };
    bool split_ = false;
    std::optional<OpenDefinition> open_;
    // Next statement number, counted across the whole file.
    uint32_t serial_ = 0;
    // Binary operators in the current statement, reset by ParseInto.
    int operators_ = 0;
    // Set when the statement being parsed had an error; it is then dropped.
    bool failed_ = false;
};

} // namespace

// Converts text to cp932 and on failure names the first character that cannot be converted, in its
// UTF-8 bytes.
bool ToCp932(std::string_view utf8, std::string& out, std::string& bad)
{
    out = platform::Utf8ToCp932(utf8);
    // The conversion writes '?' for what it cannot map; only when it wrote more of them than
    // the text holds is a character missing.
    if (std::count(out.begin(), out.end(), '?') == std::count(utf8.begin(), utf8.end(), '?')) {
        return true;
    }
    for (size_t i = 0; i < utf8.size();) {
        // The length is capped at the bytes left, so a truncated sequence at the end stays within
        // the text.
        const size_t length = std::min<size_t>(
            static_cast<size_t>(Utf8Length(static_cast<uint8_t>(utf8[i]))), utf8.size() - i);
        const std::string_view character = utf8.substr(i, length);
        // Each character is converted alone; a written '?' is skipped since it converts to itself.
        if (character != "?" && platform::Utf8ToCp932(character) == "?") {
            bad = std::string(character);
            return false;
        }
        i += length;
    }
    // No single character failed, so the text is accepted.
    return true;
}

// A last line without a newline still counts: "a\nb" gives 2, "a\n" gives 1, "" gives 0.
int CountLines(std::string_view source)
{
    int lines = static_cast<int>(std::count(source.begin(), source.end(), '\n'));
    if (!source.empty() && source.back() != '\n') {
        ++lines;
    }
    return lines;
}

struct StatementReader::State {
    State(std::string_view source, std::string_view file, Diagnostics& diagnostics)
        : tokens(source, file, diagnostics)
        , parser(tokens, file, diagnostics)
    {
    }
    // Declared before parser, so it is built first and is already there when parser keeps a
    // pointer to it.
    TokenStream tokens;
    Parser parser;
};

StatementReader::StatementReader(
    std::string_view source, std::string_view file, Diagnostics& diagnostics, bool splitDefinitions)
    : state_(std::make_unique<State>(source, file, diagnostics))
{
    // Must be set before the first Read, since it decides how a top-level definition is handed
    // out.
    if (splitDefinitions) {
        state_->parser.SplitDefinitions();
    }
}

// Defined here, where State is a complete type, so the owning pointer can delete it.
StatementReader::~StatementReader() = default;

ReadKind StatementReader::Read(StatementPtr& statement)
{
    // One top-level item per call; ReadKind tells a statement from a definition's start or end,
    // and End means nothing is left.
    return state_->parser.NextTopItem(statement);
}

} // namespace kesto::compiler
