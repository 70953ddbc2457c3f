// The compiler's output is the same whichever way it gets there: with the syntax trees kept
// from the first pass to the second (small projects) or with each file parsed again statement
// by statement (large ones). A representative project's files are pinned by their checksums,
// taken from the compiler that still built whole trees and instruction records, so a change to
// how code is written cannot change a byte unnoticed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compiler.hpp"
#include "compiler/project.hpp"
#include "formats/script_writer.hpp"

namespace kesto::compiler {
namespace {

namespace writer = formats::writer;

// Two files: globals and arrays, constants, messages, repeat/while/if/elif/else with break,
// continue and goto, a call with results, a task start, commands, and subs whose returns stand
// inside blocks (which the compiler routes through labels of its own).
const std::vector<CompileSource> kProject = {
    { "main.kts", R"(global int score = 0
global real rate = 1.5
global text name = "勇者"
global int table[4][3]
const kLimit = 3 * 4
local int counter

SYSTEM_START:
    counter = 0
    > {name}は旅に出た。[wait]
    > 二行目です。[page]
    repeat kLimit
        counter += 1
        if counter % 2 == 0
            table[counter % 4][1] = counter
        elif counter > 9
            break
        else
            continue
        end
    end
    while score < 100
        score += 7
        if score == 49
            goto after_loop
        end
    end
after_loop:
    call grade(score, rate, name) -> score, name
    start blink(30) as "effects/blink", Order = 2
    rate = rate * 2 + real(score) / 3
    name += str(score)
    LayerSet LayerPath = "bg/1", PosX += 10, Opacity = 200, Visible
    Wait Frames = 1
    goto "done"
done:
    EndProgram
)" },
    { "more.kts", R"(global int local_points
sub grade(int points, real factor, text who)
    if points > 50
        repeat 2
            if factor > 1.0
                return points * 2, who + "!"
            end
        end
        return points + 1, who
    end
    local_points = points
    loop
        local_points += 1
        if local_points >= 10
            return local_points, "弱い" + who
        end
    end
end

task blink(int frames)
    repeat frames
        Wait Frames = 1
    end
    return
end

sub unused()
    return
end
)" },
};

std::vector<writer::GameFile> Build(
    const std::vector<CompileSource>& sources, const CompileOptions& options, Diagnostics& diagnostics)
{
    CompileOutput output;
    if (!CompileScripts(sources, output, diagnostics, options)) {
        return {};
    }
    return writer::BuildGameFiles(std::move(output.game));
}

CompileOptions Streaming()
{
    CompileOptions options;
    options.keepTreesUpTo = 0;
    return options;
}

TEST(CompiledOutput, RepresentativeProjectKeepsItsBytesWithTreesKeptOrStreamed)
{
    struct Pinned {
        const char* name;
        size_t size;
        uint32_t crc;
    };
    // ktc.kbn and kte.kbn follow the command catalogue and the error texts, not the scripts.
    const Pinned pinned[] = {
        { "ktbin\\ktt.kbn", 16, 0x692C3B37 },
        { "ktbin\\ktt_list.kbn", 76, 0x608F9423 },
        { "ktbin\\ktv.kbn", 7118, 0x593D2A13 },
        { "ktbin\\ktl.kbn", 1297, 0x3CB428F7 },
        { "ktbin\\ktt00000.kbn", 1360, 0x7EA8523A },
        { "ktbin\\ktt00001.kbn", 1012, 0x0F11590F },
    };
    for (const CompileOptions& options : { CompileOptions {}, Streaming() }) {
        SCOPED_TRACE(options.keepTreesUpTo == 0 ? "parsed again" : "trees kept");
        Diagnostics diagnostics;
        const auto files = Build(kProject, options, diagnostics);
        ASSERT_FALSE(HasErrors(diagnostics)) << FormatDiagnostics(diagnostics);
        for (const auto& pin : pinned) {
            const writer::GameFile* found = nullptr;
            for (const auto& file : files) {
                found = file.name == pin.name ? &file : found;
            }
            ASSERT_NE(found, nullptr) << pin.name;
            const std::string_view bytes(
                reinterpret_cast<const char*>(found->bytes.data()), found->bytes.size());
            EXPECT_EQ(found->bytes.size(), pin.size) << pin.name;
            EXPECT_EQ(writer::LabelChecksum(bytes), pin.crc) << pin.name;
        }
    }
}

TEST(CompiledOutput, ErrorsAreTheSameAndInTheSameOrderWhenParsedAgain)
{
    // Errors of every stage: syntax (file by file), declarations, labels, then code, file by file.
    const std::vector<CompileSource> sources = {
        { "a.kts",
            "global int x\nglobal int x\nSYSTEM_START:\n    x = 1 +\n    if x > 1\ninner:\n"
            "        local int late\n    end\n    goto inner\n    call twice(1) -> x, x\n"
            "    twice(1, 2)\n    start nothing() as \"t\"\n    Foo Bar = 1\ndup:\n" },
        { "b.kts",
            "global text x\nsub twice(int n)\n    if n > 1\n        return n * 2\n    end\n"
            "    return \"text\"\nend\ndup:\nend\nSYSTEM_START:\n" },
    };
    const std::string expected = "a.kts:4:12: expected a value, found the end of the line\n"
                                 "b.kts:9:1: 'end' without an open block\n"
                                 "a.kts:2:12: 'x' is already declared (a.kts, line 1)\n"
                                 "b.kts:1:13: 'x' is already declared (a.kts, line 1)\n"
                                 "a.kts:7:9: declarations stand at the top of a file, outside every block, "
                                 "sub and task\n"
                                 "b.kts:8:1: 'dup' is already defined (a.kts, line 14)\n"
                                 "b.kts:10:1: 'SYSTEM_START' is already defined (a.kts, line 3)\n"
                                 "a.kts:9:10: 'inner' is inside a block (line 5) that this goto is not in; a "
                                 "goto cannot jump into a block\n"
                                 "a.kts:10:25: 'twice' returns no result 2\n"
                                 "a.kts:11:14: 'twice' takes 1 argument\n"
                                 "a.kts:12:11: unknown task 'nothing'\n"
                                 "a.kts:13:5: unknown command 'Foo' (see docs/commands.md)\n"
                                 "b.kts:6:12: result 1 is a text here but an int in an earlier return of "
                                 "'twice'\n";
    for (const CompileOptions& options : { CompileOptions {}, Streaming() }) {
        SCOPED_TRACE(options.keepTreesUpTo == 0 ? "parsed again" : "trees kept");
        Diagnostics diagnostics;
        Build(sources, options, diagnostics);
        EXPECT_EQ(FormatDiagnostics(diagnostics), expected);
        // Past the limit the later stages' errors are dropped, not put before earlier ones.
        Diagnostics few;
        few.limit = 3;
        Build(sources, options, few);
        EXPECT_EQ(few.errors.size(), 3u);
        EXPECT_TRUE(few.overflowed);
        EXPECT_EQ(few.errors[2].message, "'x' is already declared (a.kts, line 1)");
    }
}

} // namespace
} // namespace kesto::compiler
