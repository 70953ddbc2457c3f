/*
 * Parses the headless run's input script into an InputScript. Each line is cut at '#' and split
 * into blank-separated words. It is then taken as clipboard text, a dialog answer, a line the
 * optional extra parser claims, or a timed input event. ParseEvent checks an event's frame, name,
 * value count and ranges through EventNames, ValueCount and ParseInt. The first bad line stops
 * parsing and reports its name and line number, and the events are finally sorted stably by frame.
 * LimitCp932Bytes trims text at cp932 character boundaries.
 */
#include "platform/input_script.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "platform/cp932.hpp"

namespace kesto::platform {
namespace {

const std::map<std::string, EventKind, std::less<>>& EventNames()
{
    // std::less<> lets find look up a string_view word without building a string.
    static const std::map<std::string, EventKind, std::less<>> names = {
        { "key-down", EventKind::KeyDown },
        { "key-up", EventKind::KeyUp },
        { "mouse-move", EventKind::MouseMove },
        { "mouse-down", EventKind::MouseDown },
        { "mouse-up", EventKind::MouseUp },
        { "wheel", EventKind::Wheel },
        { "joystick-axis", EventKind::JoystickAxis },
        { "joystick-down", EventKind::JoystickDown },
        { "joystick-up", EventKind::JoystickUp },
        { "activate", EventKind::Activate },
        { "deactivate", EventKind::Deactivate },
        { "minimize", EventKind::Minimize },
        { "restore", EventKind::Restore },
        { "close", EventKind::CloseRequest },
        { "quit", EventKind::Quit },
    };
    return names;
}

// The count of plain values each event needs, window= not counted; any event not listed takes
// none.
int ValueCount(EventKind kind)
{
    switch (kind) {
    case EventKind::KeyDown:
    case EventKind::KeyUp:
    case EventKind::MouseDown:
    case EventKind::MouseUp:
    case EventKind::Wheel:
        return 1;
    case EventKind::MouseMove:
    case EventKind::JoystickDown:
    case EventKind::JoystickUp:
        return 2;
    case EventKind::JoystickAxis:
        return 3;
    default:
        return 0;
    }
}

// A decimal int; false for anything else, values outside int included.
bool ParseInt(std::string_view digits, int& value)
{
    // Longer input cannot be an int (a sign and ten digits make 11 characters), and the copy gives
    // strtoll the terminator that a string_view lacks.
    if (digits.empty() || digits.size() > 12) {
        return false;
    }
    const std::string copy(digits);
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(copy.c_str(), &end, 10);
    // Trailing characters, long long overflow (errno) and values outside int all fail;
    // "3000000000" converts but exceeds INT_MAX.
    if (*end != '\0' || errno != 0 || parsed < INT_MIN || parsed > INT_MAX) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// The rest of the line after its first `words` words, without the blanks before it.
std::string_view RestAfterWords(std::string_view line, int words)
{
    size_t at = 0;
    // Skips `words` words, each a run of blanks then a run of non-blanks; a line with fewer words
    // ends at its end. The rest keeps its inner blanks, so "clipboard  a  b " gives "a  b".
    for (int i = 0; i < words; ++i) {
        at = line.find_first_not_of(" \t\r", at);
        at = at == std::string_view::npos ? line.size() : line.find_first_of(" \t\r", at);
        at = at == std::string_view::npos ? line.size() : at;
    }
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view rest = line.substr(at);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
        rest.remove_suffix(1);
    }
    return rest;
}

std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    for (;;) {
        at = line.find_first_not_of(" \t\r", at);
        if (at == std::string_view::npos) {
            return words;
        }
        // min turns npos, for a word that ends the line, into the line's size.
        const size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
}

bool ParseEvent(const std::vector<std::string_view>& words, TimedEvent& timed, std::string& errorText)
{
    const std::string frame(words[0]);
    char* end = nullptr;
    errno = 0;
    timed.frame = std::strtoull(frame.c_str(), &end, 10);
    // strtoull accepts a sign and would wrap "-1" into a huge frame, so signs are refused, and
    // errno catches frames beyond 64 bits. words[0] is never empty, because Words yields only
    // nonempty words.
    if (words.size() < 2 || *end != '\0' || errno != 0 || frame[0] == '-' || frame[0] == '+') {
        errorText = "expected 'FRAME EVENT [VALUES]'";
        return false;
    }
    const auto kind = EventNames().find(words[1]);
    if (kind == EventNames().end()) {
        errorText = "unknown event '" + std::string(words[1]) + "'";
        return false;
    }
    timed.event.kind = kind->second;
    std::vector<int> values;
    for (size_t i = 2; i < words.size(); ++i) {
        // window=N is taken at any position after the event name and is not counted among the
        // values; a repeated one keeps the last.
        const bool windowValue = words[i].substr(0, 7) == "window=";
        int value = 0;
        if (!ParseInt(windowValue ? words[i].substr(7) : words[i], value)) {
            errorText = "bad number '" + std::string(words[i]) + "'";
            return false;
        }
        if (windowValue) {
            timed.event.window = value;
        } else {
            values.push_back(value);
        }
    }
    const int count = ValueCount(timed.event.kind);
    if (static_cast<int>(values.size()) != count) {
        errorText = "event '" + std::string(words[1]) + "' takes " + std::to_string(count) + " values";
        return false;
    }
    switch (timed.event.kind) {
    case EventKind::MouseMove:
        timed.event.x = values[0];
        timed.event.y = values[1];
        break;
    case EventKind::JoystickAxis:
    case EventKind::JoystickDown:
    case EventKind::JoystickUp:
        // Devices must be 0-15, buttons 1-32 and axes within -1000...1000; "joystick-axis 2 500
        // -1000" gives code 2, x 500 and y -1000.
        if (values[0] < 0 || values[0] >= kScriptedJoysticks) {
            errorText = "joystick device must be 0-" + std::to_string(kScriptedJoysticks - 1);
            return false;
        }
        timed.event.code = values[0];
        timed.event.x = values[1];
        if (timed.event.kind == EventKind::JoystickAxis) {
            timed.event.y = values[2];
            if (values[1] < -1000 || values[1] > 1000 || values[2] < -1000 || values[2] > 1000) {
                errorText = "joystick axes run from -1000 to 1000";
                return false;
            }
        } else if (values[1] < 1 || values[1] > kScriptedJoystickButtons) {
            errorText = "joystick button must be 1-" + std::to_string(kScriptedJoystickButtons);
            return false;
        }
        break;
    default:
        // Key, mouse-button and wheel events carry their one value in code; events without values
        // keep code 0.
        if (!values.empty()) {
            timed.event.code = values[0];
        }
        break;
    }
    return true;
}

} // namespace

bool ParseInputScript(std::string_view text, std::string_view name, InputScript& script,
    std::string& errorText, const ExtraLineParser& extraLine)
{
    int lineNumber = 0;
    size_t start = 0;
    // Using <= reads a last line that has no newline; text ending in '\n' yields one more empty
    // line, which is skipped.
    while (start <= text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string_view::npos) {
            stop = text.size();
        }
        std::string_view line = text.substr(start, stop - start);
        start = stop + 1;
        ++lineNumber;
        // '#' cuts the line even inside clipboard or dialog input text.
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        const auto words = Words(line);
        if (words.empty()) {
            continue;
        }
        // The error prefix, e.g. "NAME:7: " for the seventh line.
        const std::string where = std::string(name) + ":" + std::to_string(lineNumber) + ": ";
        if (words[0] == "clipboard") {
            // A later clipboard line replaces the earlier text; the rest of the line, possibly
            // empty, is converted to cp932.
            script.hasClipboard = true;
            script.clipboard = Utf8ToCp932(RestAfterWords(line, 1));
            continue;
        }
        if (words[0] == "dialog") {
            static const std::map<std::string, DialogAnswer, std::less<>> kAnswers
                = { { "exit", DialogAnswer::Exit }, { "edit", DialogAnswer::Edit },
                      { "ok", DialogAnswer::Ok }, { "cancel", DialogAnswer::Cancel },
                      { "yes", DialogAnswer::Yes }, { "no", DialogAnswer::No } };
            ScriptedAnswer answer;
            // dialog input takes the rest of the line as its text even when nothing follows,
            // giving an empty answer.
            if (words.size() >= 2 && words[1] == "input") {
                answer.input = true;
                answer.text = Utf8ToCp932(RestAfterWords(line, 2));
                script.answers.push_back(answer);
                continue;
            }
            // Any other dialog line needs exactly one answer word.
            const auto found = words.size() == 2 ? kAnswers.find(words[1]) : kAnswers.end();
            if (found == kAnswers.end()) {
                errorText = where + "expected 'dialog exit|edit|ok|cancel|yes|no' or 'dialog input TEXT'";
                return false;
            }
            answer.answer = found->second;
            script.answers.push_back(answer);
            continue;
        }
        // The extra parser gets owned copies of the words. False with errorText empty means the
        // line is not its own, and it falls through to the ordinary events.
        if (extraLine) {
            const std::vector<std::string> owned(words.begin(), words.end());
            if (extraLine(owned, errorText)) {
                continue;
            }
            if (!errorText.empty()) {
                errorText = where + errorText;
                return false;
            }
        }
        TimedEvent timed;
        if (!ParseEvent(words, timed, errorText)) {
            errorText = where + errorText;
            return false;
        }
        script.events.push_back(timed);
    }
    // Stable, so lines of one frame keep file order, while frames may come in any order in the
    // file.
    std::stable_sort(script.events.begin(), script.events.end(),
        [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    return true;
}

std::string LimitCp932Bytes(std::string_view text, int maxBytes)
{
    // With no limit, or text already short enough, the text comes back whole.
    if (maxBytes <= 0 || text.size() <= static_cast<size_t>(maxBytes)) {
        return std::string(text);
    }
    size_t kept = 0;
    while (kept < text.size()) {
        // A lead byte with a byte after it counts as a two-byte character; a lead byte at the very
        // end counts as one. With maxBytes 3 and text of one single-byte then two double-byte
        // characters, kept goes 1, 3 and stops, since 5 exceeds 3.
        const size_t width = IsLeadByte(static_cast<uint8_t>(text[kept])) && kept + 1 < text.size() ? 2 : 1;
        if (kept + width > static_cast<size_t>(maxBytes)) {
            break;
        }
        kept += width;
    }
    return std::string(text.substr(0, kept));
}

} // namespace kesto::platform
