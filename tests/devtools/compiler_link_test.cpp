/*
 * Checks how the engine hands a game to the compiler program found at system/KTCom/KTCom, and what
 * it does with the answer. Each test builds a game in a temporary folder and links a built program
 * into that place. Two tests run the kesto binary headless for five frames and read its JSON dump;
 * one calls CompilerLink directly. The kesto_fake_compiler program takes its instructions from
 * fake-compiler.txt in the game folder, and ktcom compiles real .kts sources.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "devtools/compiler_link.hpp"
#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "support/compiled_program.hpp"
#include "support/program_runner.hpp"
#include "support/script_game.hpp"
#include "support/temp_folder.hpp"

namespace kesto::devtools {
namespace {
using namespace base;
using namespace formats;

namespace fs = std::filesystem;
namespace writer = formats::writer;

// A game whose task SYSTEM waits at its start label for a long time.
writer::GameSpec WaitingGame()
{
    writer::GameSpec game;
    game.scripts.push_back({ "main.kts", { { { 86, { writer::NumberArgument(0, 1000000) }, 1 } } } });
    game.labels.push_back({ "SYSTEM_START", 0, 0 });
    return game;
}

// Places `program` as the game folder's system/KTCom/KTCom.
void InstallCompiler(const test::TempFolder& folder, const std::string& program)
{
    fs::create_directories(folder.Join("system/KTCom"));
    // A symbolic link, so the program runs from where it was built while the engine finds it under
    // the game folder.
    fs::create_symlink(program, folder.Join("system/KTCom/KTCom"));
}

struct LinkRun {
    test::ProgramResult result;
    std::string dump;
};

// Runs the engine on the folder for five frames with no window, then reads the dump it wrote, so a
// test can check both the exit status and the game's state.
LinkRun Play(const test::TempFolder& folder)
{
    LinkRun run;
    run.result = test::RunProgram({ test::BuiltProgram("kesto"), "--headless", "--frames=5",
        "--dump=" + folder.Join("dump.json"), folder.path() });
    const auto bytes = folder.ReadFile("dump.json");
    run.dump.assign(bytes.begin(), bytes.end());
    return run;
}

TEST(CompilerLink, AnswersOfTheCompiler)
{
    const std::string cannotStart = "KESTOコンパイラを起動できませんでした。";
    struct Case {
        const char* mode; // the fake compiler's instructions; null: a compiler that cannot run
        bool gameInData; // the compiled files lie in data/, not in the game folder
        bool starts;
        std::string message;
    };
    // Traced through the program's instructions: "files" and "folder data" announce result 1, so
    // the game plays all five frames. "fail" answers 0 and "exit" quits before getting ready, so
    // the game never starts, yet no message is shown. A file that is not a program cannot be
    // started, and the engine reports that with cannotStart.
    const Case cases[] = {
        { "files", false, true, "" },
        { "folder data", true, true, "" },
        { "fail", false, false, "" },
        { "exit", false, false, "" },
        { nullptr, false, false, cannotStart },
    };
    for (const auto& c : cases) {
        const std::string name = c.mode ? c.mode : "not executable";
        test::TempFolder folder;
        test::TempFolder data;
        // For "folder data" the compiled files exist only under data/ktbin, copied from a second
        // folder, so the game plays only if the engine takes the data root the program named.
        if (c.gameInData) {
            fs::create_directories(folder.Join("data"));
            ASSERT_TRUE(test::WriteGameFolder(data, WaitingGame()));
            fs::copy(data.Join("ktbin"), folder.Join("data/ktbin"), fs::copy_options::recursive);
        } else {
            ASSERT_TRUE(test::WriteGameFolder(folder, WaitingGame()));
        }
        if (c.mode) {
            InstallCompiler(folder, test::BuiltProgram("kesto_fake_compiler"));
            ASSERT_TRUE(folder.WriteFile("fake-compiler.txt", std::string(c.mode)));
        } else {
            ASSERT_TRUE(folder.WriteFile("system/KTCom/ktcom", std::string("not a program")));
        }
        const LinkRun run = Play(folder);
        EXPECT_FALSE(run.result.timedOut) << name;
        // Every case, a refused compile included, must end with exit status 0.
        EXPECT_EQ(run.result.status, 0) << name << run.result.output;
        // Five frames in the dump show that the game ran; zero frames show that it never started.
        EXPECT_NE(run.dump.find(c.starts ? "\"frames\": 5" : "\"frames\": 0"), std::string::npos)
            << name << "\n"
            << run.dump << run.result.output;
        if (c.message.empty()) {
            EXPECT_NE(run.dump.find("\"messages\": []"), std::string::npos) << name << run.dump;
        } else {
            EXPECT_NE(run.dump.find(c.message), std::string::npos) << name << run.dump;
        }
    }
}

TEST(CompilerLink, ASmallBlockIsSixteenBytesAndItsFilesAreKept)
{
    test::TempFolder folder;
    InstallCompiler(folder, test::BuiltProgram("kesto_fake_compiler"));
    ASSERT_TRUE(folder.WriteFile("fake-compiler.txt", std::string("small-block")));
    std::string error;
    // The headless backend serves as the link's dialogs, so nothing waits for a window.
    auto backend = platform::CreateHeadlessBackend({}, error);
    ASSERT_TRUE(backend) << error;
    CompilerLinkRequest request;
    request.gameFolderHost = folder.path();
    // The game folder goes over the link in cp932, with backslashes and a closing backslash, which
    // is the form the result's data root must come back in.
    request.gameFolder = platform::Utf8ToCp932(folder.path());
    for (auto& c : request.gameFolder) {
        c = c == '/' ? '\\' : c;
    }
    request.gameFolder += '\\';
    request.dialogs = backend.get();
    bool tablesBuilt = false;
    // Set by the callback, so the test can see that the link called it while the program ran.
    request.whileCompiling = [&tablesBuilt] { tablesBuilt = true; };
    // CompilerLink moves into the game folder, as checked below. The old folder is restored before
    // any ASSERT can end the test, so a failed assertion cannot leave the process inside the
    // temporary folder.
    const std::string before = platform::CurrentFolder();
    CompilerLinkResult result;
    EXPECT_EQ(CompilerLink(request, result), 0);
    const std::string current = platform::CurrentFolder();
    platform::ChangeFolder(before);
    EXPECT_TRUE(tablesBuilt);
    // In small-block mode the program announced one file and a block size of 0, then wrote into
    // the 16 bytes it got: length 4, "abc" with its closing zero, size 4, "DATA".
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].name, "abc");
    const auto& bytes = result.files[0].bytes;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "DATA");
    // No folder instruction was given, so the data root is the game folder itself in both forms.
    EXPECT_EQ(result.dataRootFolder, request.gameFolder);
    EXPECT_EQ(fs::canonical(result.dataRootHost), fs::canonical(folder.path()));
    EXPECT_EQ(fs::canonical(current), fs::canonical(folder.path()));
}

TEST(CompilerLink, TheEngineCompilesItsSourcesThroughTheLink)
{
    test::TempFolder folder;
    // Worked value: total ends at 100 only if LoopCounter runs 1 to 4 inside repeat 4. That gives
    // 1+2+3+4 = 10, which more() then multiplies by 10.
    ASSERT_TRUE(folder.WriteFile("kesto.project", std::string("title = Linked\n")));
    ASSERT_TRUE(folder.WriteFile("main.kts",
        std::string("global int total = 0\nSYSTEM_START:\n    repeat 4\n"
                    "        total += LoopCounter\n    end\n    call more()\n")));
    ASSERT_TRUE(folder.WriteFile("more.kts", std::string("sub more()\n    total *= 10\nend\n")));
    InstallCompiler(folder, test::BuiltProgram("ktcom"));
    const LinkRun run = Play(folder);
    EXPECT_EQ(run.result.status, 0) << run.result.output;
    EXPECT_NE(run.dump.find("\"1000\": {\"type\": 1, \"dims\": [], \"values\": [100]}"), std::string::npos)
        << run.dump << run.result.output;
    EXPECT_NE(run.dump.find("\"title\": \"Linked\""), std::string::npos) << run.dump;
    // Compiling through the link leaves no ktbin folder behind, here and after the failed compile
    // below.
    EXPECT_FALSE(platform::FolderExists(folder.Join("ktbin")));

    // An error in the scripts is shown by the compiler, and the game does not start.
    ASSERT_TRUE(folder.WriteFile("more.kts", std::string("sub more()\n    totl *= 10\nend\n")));
    const LinkRun broken = Play(folder);
    // The compiler's message gives the file, line and column of the unknown name.
    EXPECT_NE(broken.result.output.find("more.kts:2:5: unknown name 'totl'"), std::string::npos)
        << broken.result.output;
    EXPECT_NE(broken.dump.find("\"frames\": 0"), std::string::npos) << broken.dump;
    EXPECT_FALSE(platform::FolderExists(folder.Join("ktbin")));
}

} // namespace
} // namespace kesto::devtools
