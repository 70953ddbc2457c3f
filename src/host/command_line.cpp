/*
 * Turns the program's argument list into launch options. Leading --options are parsed and checked,
 * the first positional argument that is not an engine switch becomes the game folder, and every
 * argument after it is passed to the game unchanged. Parsing stops at the first bad option and
 * puts a message in error. A final check refuses the headless-only options without --headless, and
 * CommandLineHelp returns the usage text.
 */
#include "host/command_line.hpp"

#include <cctype>
#include <cstdlib>

namespace kesto::host {
namespace {

// Compares with a C string, ignoring ASCII case; both must end at the same point, so "/INFOX" does
// not match "/info".
bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i]))
            != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && !b[i];
}

// "/ktcfg", "/info", and the screen-saver switches "/s", "/c", "/p", "/a" (also with '-' and
// with a ":NUMBER" tail, as screen-saver hosts pass them).
bool IsEngineArgument(const std::string& arg)
{
    if (EqualsIgnoringCase(arg, "/ktcfg") || EqualsIgnoringCase(arg, "/info")) {
        return true;
    }
    // Screen-saver switches take '/' or '-' and one of the letters s, c, p or a in either case:
    // "-S" and "/p:1234" qualify, "/sx" does not.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) {
        return false;
    }
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    if (letter != 's' && letter != 'c' && letter != 'p' && letter != 'a') {
        return false;
    }
    if (arg.size() == 2) {
        return true;
    }
    if (arg[2] != ':') {
        return false;
    }
    for (size_t i = 3; i < arg.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(arg[i]))) {
            return false;
        }
    }
    return true;
}

// Reads base 10 with strtoll, which allows leading whitespace and a sign; any text left after the
// number fails. Range checks are left to the callers, so "-1" parses here.
bool ParseNumber(const std::string& text, int64_t& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

// "--capture=FRAME:WINDOW:FILE.png"
bool ParseCapture(const std::string& text, platform::CaptureRequest& capture)
{
    // Only the first two colons split the value, and the path keeps any later ones:
    // "5:1:C:/shots/a.png" gives frame 5, window 1 and path "C:/shots/a.png".
    const size_t first = text.find(':');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    int64_t frame = 0;
    int64_t window = 0;
    if (!ParseNumber(text.substr(0, first), frame)
        || !ParseNumber(text.substr(first + 1, second - first - 1), window) || frame < 1 || window < 0
        || window > 3 || second + 1 >= text.size()) {
        return false;
    }
    capture.frame = static_cast<uint64_t>(frame);
    capture.window = static_cast<int>(window);
    capture.path = text.substr(second + 1);
    return true;
}

} // namespace

CommandLineResult ParseCommandLine(
    const std::vector<std::string>& argv, engine::LaunchOptions& options, std::string& error)
{
    bool optionsEnded = false;
    bool folderTaken = false;
    // Starts at 1 to skip argv[0], the program itself.
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // Options are recognized only before the game folder and before "--"; after the folder,
        // even words starting with "--" go to the game's arguments.
        if (!optionsEnded && !folderTaken && arg.rfind("--", 0) == 0) {
            // name is everything before the first '=' and value everything after it. A missing '='
            // gives an empty value, which --frames and the path options reject, while --headless
            // requires that there be none.
            const size_t equals = arg.find('=');
            const std::string name = arg.substr(0, equals);
            const std::string value = equals == std::string::npos ? std::string() : arg.substr(equals + 1);
            const bool hasValue = equals != std::string::npos;
            int64_t number = 0;
            if (arg == "--") {
                optionsEnded = true;
            } else if (name == "--help" || name == "-h") {
                return CommandLineResult::Help;
            } else if (name == "--headless" && !hasValue) {
                options.headless = true;
            } else if (name == "--frames" && ParseNumber(value, number) && number >= 0) {
                options.frameLimit = number;
            } else if (name == "--input" && !value.empty()) {
                options.inputPath = value;
            } else if (name == "--capture") {
                platform::CaptureRequest capture;
                if (!ParseCapture(value, capture)) {
                    error = "bad --capture value '" + value
                        + "': expected FRAME:WINDOW:FILE.png (frame from 1, window 0-3)";
                    return CommandLineResult::Error;
                }
                options.captures.push_back(capture);
            } else if (name == "--dump" && !value.empty()) {
                options.dumpPath = value;
            } else if (name == "--audio-out" && !value.empty()) {
                options.audioOutPath = value;
            } else if (name == "--text-log" && !value.empty()) {
                options.textLogPath = value;
            } else {
                error = "unknown or malformed option '" + arg + "' (see kesto --help)";
                return CommandLineResult::Error;
            }
            continue;
        }
        // Engine switches such as "/ktcfg" never become the folder; they go to the arguments and
        // close the folder slot, which leaves gameFolder unset.
        if (!folderTaken && !IsEngineArgument(arg)) {
            options.gameFolder = arg;
            folderTaken = true;
            continue;
        }
        folderTaken = true;
        options.arguments.push_back(arg);
    }
    // --text-log is not in this list, so it works without --headless.
    const bool headlessOnly = options.frameLimit >= 0 || !options.inputPath.empty()
        || !options.captures.empty() || !options.dumpPath.empty() || !options.audioOutPath.empty();
    if (headlessOnly && !options.headless) {
        error = "--frames, --input, --capture, --dump and --audio-out need --headless";
        return CommandLineResult::Error;
    }
    return CommandLineResult::Run;
}

// A raw string literal, so the text is returned exactly as laid out, including its trailing
// newline.
std::string CommandLineHelp()
{
    return R"(Usage: kesto [OPTIONS] [GAME_DIR] [ARG...]

Plays the game in GAME_DIR (default: the folder of the kesto executable). GAME_DIR holds the
packs (*.kpf, pac/*.kpf), the loose files (ktbin/...), ktcfg.dat and the save folder; it becomes
the current folder. ARG... are passed to the game's scripts; as the first of them, "/ktcfg"
starts the settings tool ktcfg and "/info" shows the licence notice.

Options:
  --help                 show this text and exit
  --headless             run without window, sound device or real clock: the clock advances by
                         each frame's paced length without sleeping; messages and errors are
                         written to standard error; dialogs take their answers from --input
  --frames=N             (headless) stop after N frames (default: when the game ends)
  --input=FILE           (headless) scripted input, one entry per line:
                           FRAME EVENT [ARGS] [window=N]   EVENT is key-down VK, key-up VK,
                             mouse-move X Y, mouse-down B, mouse-up B, wheel STEPS,
                             joystick-axis D X Y, joystick-down D B, joystick-up D B,
                             activate, deactivate, minimize, restore, close or quit
                           dialog exit|edit|ok|cancel|yes|no   the next dialog answer
                           dialog input TEXT               the next text input answer
                           clipboard TEXT                  the clipboard's text at start
  --capture=FRAME:WINDOW:FILE.png
                         (headless) write window WINDOW (0-3) as PNG when frame FRAME (from 1)
                         is presented; may be given several times
  --dump=FILE.json       (headless) write the engine state at exit: frames, stop_flag, errors,
                         variables, messages
  --audio-out=FILE.wav   (headless) record the mixed sound as WAV
  --text-log=FILE        write each completed message to FILE as UTF-8 lines, for players who
                         read with other tools or a screen reader (also without --headless)
  --                     end of options

Paths are taken from the folder the command was started in.

Exit status: 0 when the engine ran and ended (errors are shown and written to standard
error as "kesto: error CODE: TEXT"), 2 for a bad command line, 1 when the display cannot be
opened.
)";
}

} // namespace kesto::host
