// The headless backend: no window, no device, a virtual clock that only moves when the
// engine sleeps, input and dialog answers read from a script, pictures captured as PNG.
//
// Input script, one entry per line ('#' starts a comment):
//   FRAME EVENT [ARGS...] [window=N]   an event delivered at the start of frame FRAME
//   dialog ANSWER                      the next answer of a dialog: exit, edit, ok, yes or no
// Events: key-down VK, key-up VK, mouse-move X Y, mouse-down BUTTON, mouse-up BUTTON,
// wheel STEPS, activate, deactivate, minimize, restore, close, quit.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <sstream>

#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/headless_window_shell.hpp"
#include "platform/platform.hpp"

namespace kesto::platform {
namespace {

struct TimedEvent {
    uint64_t frame;
    Event event;
};

struct HeadlessWindow {
    bool exists = false;
    bool shown = false;
    bool active = true;
    bool minimized = false;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> picture;
    int pictureWidth = 0;
    int pictureHeight = 0;
};

const std::map<std::string, EventKind>& EventNames()
{
    static const std::map<std::string, EventKind> names = {
        { "key-down", EventKind::KeyDown },
        { "key-up", EventKind::KeyUp },
        { "mouse-move", EventKind::MouseMove },
        { "mouse-down", EventKind::MouseDown },
        { "mouse-up", EventKind::MouseUp },
        { "wheel", EventKind::Wheel },
        { "activate", EventKind::Activate },
        { "deactivate", EventKind::Deactivate },
        { "minimize", EventKind::Minimize },
        { "restore", EventKind::Restore },
        { "close", EventKind::CloseRequest },
        { "quit", EventKind::Quit },
    };
    return names;
}

int ArgumentCount(EventKind kind)
{
    switch (kind) {
    case EventKind::KeyDown:
    case EventKind::KeyUp:
    case EventKind::MouseDown:
    case EventKind::MouseUp:
    case EventKind::Wheel:
        return 1;
    case EventKind::MouseMove:
        return 2;
    default:
        return 0;
    }
}

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(const HeadlessOptions& options)
        : options_(options)
    {
    }

    bool Load(std::string& errorText)
    {
        if (options_.inputPath.empty()) {
            return true;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(options_.inputPath, bytes)) {
            errorText = "cannot read the input script " + options_.inputPath;
            return false;
        }
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        std::string line;
        int lineNumber = 0;
        while (std::getline(in, line)) {
            ++lineNumber;
            if (const size_t hash = line.find('#'); hash != std::string::npos) {
                line.erase(hash);
            }
            std::istringstream words(line);
            std::vector<std::string> tokens;
            for (std::string word; words >> word;) {
                tokens.push_back(word);
            }
            if (tokens.empty()) {
                continue;
            }
            const std::string where = options_.inputPath + ":" + std::to_string(lineNumber) + ": ";
            if (tokens[0] == "dialog") {
                static const std::map<std::string, DialogAnswer> kAnswers = { { "exit", DialogAnswer::Exit },
                    { "edit", DialogAnswer::Edit }, { "ok", DialogAnswer::Ok }, { "yes", DialogAnswer::Yes },
                    { "no", DialogAnswer::No } };
                const auto answer = tokens.size() == 2 ? kAnswers.find(tokens[1]) : kAnswers.end();
                if (answer == kAnswers.end()) {
                    errorText = where + "expected 'dialog exit|edit|ok|yes|no'";
                    return false;
                }
                answers_.push_back(answer->second);
                continue;
            }
            // The window frame's events (drops, moves, maximising) belong to the shell.
            if (shell_.ParseLine(tokens, errorText)) {
                continue;
            }
            if (!errorText.empty()) {
                errorText = where + errorText;
                return false;
            }
            if (!ParseEvent(tokens, errorText)) {
                errorText = where + errorText;
                return false;
            }
        }
        std::stable_sort(events_.begin(), events_.end(),
            [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
        return true;
    }

    bool IsHeadless() const override { return true; }
    WindowShell& Shell() override { return shell_; }
    bool HasViewer() const override { return false; }
    const std::vector<std::string>* MessageLog() const override { return &log_; }

    uint32_t NowMs() override { return now_.load(); }
    void SleepMs(uint32_t ms) override { now_ += ms; }

    // A window takes the lowest free number, so the main window of an engine restarted in
    // this process is window 0 again, as the captures name it.
    int CreateWindow(const WindowDesc& desc) override
    {
        size_t slot = 0;
        while (slot < windows_.size() && windows_[slot].exists) {
            ++slot;
        }
        if (slot == windows_.size()) {
            windows_.emplace_back();
        }
        auto& window = windows_[slot];
        window = HeadlessWindow {};
        window.exists = true;
        window.width = desc.width;
        window.height = desc.height;
        return static_cast<int>(slot);
    }
    void DestroyWindow(int window) override
    {
        if (auto* w = Find(window)) {
            // The frames it showed are over: their captures are written before it goes.
            WriteCaptures(frame_ + 1);
            w->exists = false;
        }
    }
    void ShowWindow(int window, bool shown) override
    {
        if (auto* w = Find(window)) {
            w->shown = shown;
        }
    }
    void RaiseWindow(int window) override
    {
        if (auto* w = Find(window)) {
            w->minimized = false;
            w->active = true;
        }
    }
    bool IsMinimized(int window) override
    {
        const auto* w = Find(window);
        return w && w->minimized;
    }
    bool IsActive(int window) override
    {
        const auto* w = Find(window);
        return !w || w->active;
    }

    bool PollEvent(Event& event) override
    {
        if (pending_.empty()) {
            return false;
        }
        event = pending_.front();
        pending_.pop_front();
        if (auto* w = Find(event.window)) {
            switch (event.kind) {
            case EventKind::Activate:
                w->active = true;
                break;
            case EventKind::Deactivate:
                w->active = false;
                break;
            case EventKind::Minimize:
                w->minimized = true;
                w->active = false;
                break;
            case EventKind::Restore:
                w->minimized = false;
                break;
            default:
                break;
            }
        }
        return true;
    }

    void DesktopSize(int& width, int& height) override
    {
        width = options_.desktopWidth;
        height = options_.desktopHeight;
    }

    void BeginFrame(uint64_t frame) override
    {
        // Frames before this one have ended: their captures can be written.
        WriteCaptures(frame);
        frame_ = frame;
        shell_.BeginFrame(frame);
        while (next_ < events_.size() && events_[next_].frame <= frame) {
            pending_.push_back(events_[next_++].event);
        }
    }

    // The picture a window shows stays until the next present, so a capture of a frame that
    // presented nothing writes what the window showed then.
    void Present(int window, const uint32_t* pixels, int width, int height, int stride) override
    {
        auto* w = Find(window);
        if (!w || width <= 0 || height <= 0) {
            return;
        }
        try {
            w->picture.resize(static_cast<size_t>(width) * height);
        } catch (const std::bad_alloc&) {
            // Keeping the picture is the backend's own affair; the engine drew it already.
            w->picture.clear();
            std::fprintf(stderr, "kesto: [headless] no memory to keep the picture of window %d\n", window);
            return;
        }
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * stride;
            std::memcpy(&w->picture[static_cast<size_t>(y) * width], row, static_cast<size_t>(width) * 4);
        }
        w->pictureWidth = width;
        w->pictureHeight = height;
        WriteCaptures(frame_ + 1);
    }

    void MessageBox(std::string_view caption, std::string_view text) override
    {
        Log("message", caption, text);
        if (!answers_.empty() && answers_.front() == DialogAnswer::Ok) {
            answers_.pop_front();
        }
    }

    bool AskYesNo(std::string_view caption, std::string_view text) override
    {
        Log("question", caption, text);
        // Without an answer in the script the question is declined.
        bool yes = false;
        if (!answers_.empty()
            && (answers_.front() == DialogAnswer::Yes || answers_.front() == DialogAnswer::No)) {
            yes = answers_.front() == DialogAnswer::Yes;
            answers_.pop_front();
        }
        std::fprintf(stderr, "kesto: [headless] question answered %s\n", yes ? "yes" : "no");
        return yes;
    }

    DialogAnswer ErrorDialog(
        std::string_view caption, std::string_view text, bool editShown, bool editEnabled) override
    {
        Log("error dialog", caption, text);
        DialogAnswer answer = DialogAnswer::Exit;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        if (answer == DialogAnswer::Edit && !(editShown && editEnabled)) {
            // A disabled or missing Edit button cannot be pressed.
            answer = DialogAnswer::Exit;
        }
        std::fprintf(
            stderr, "kesto: [headless] dialog answered %s\n", answer == DialogAnswer::Edit ? "edit" : "exit");
        return answer == DialogAnswer::Edit ? DialogAnswer::Edit : DialogAnswer::Exit;
    }

    ~HeadlessBackend() override { WriteCaptures(UINT64_MAX); }

private:
    void WriteCaptures(uint64_t before)
    {
        for (size_t i = 0; i < options_.captures.size(); ++i) {
            const auto& capture = options_.captures[i];
            if (written_.size() < options_.captures.size()) {
                written_.resize(options_.captures.size(), false);
            }
            if (written_[i] || capture.frame >= before || capture.frame > frame_) {
                continue;
            }
            written_[i] = true;
            const auto* w = Find(capture.window);
            if (!w || w->picture.empty()) {
                std::fprintf(stderr, "kesto: capture %s: window %d showed no picture by frame %llu\n",
                    capture.path.c_str(), capture.window, static_cast<unsigned long long>(capture.frame));
                continue;
            }
            if (!WritePng(capture.path, w->picture.data(), w->pictureWidth, w->pictureHeight,
                    w->pictureWidth * 4)) {
                std::fprintf(stderr, "kesto: cannot write the capture %s\n", capture.path.c_str());
            }
        }
    }

    HeadlessWindow* Find(int window)
    {
        return window >= 0 && window < static_cast<int>(windows_.size()) && windows_[window].exists
            ? &windows_[window]
            : nullptr;
    }

    bool ParseEvent(const std::vector<std::string>& tokens, std::string& errorText)
    {
        TimedEvent timed {};
        char* end = nullptr;
        timed.frame = std::strtoull(tokens[0].c_str(), &end, 10);
        if (tokens.size() < 2 || *end != '\0' || tokens[0][0] == '-') {
            errorText = "expected 'FRAME EVENT [ARGS]'";
            return false;
        }
        const auto kind = EventNames().find(tokens[1]);
        if (kind == EventNames().end()) {
            errorText = "unknown event '" + tokens[1] + "'";
            return false;
        }
        timed.event.kind = kind->second;
        std::vector<int> numbers;
        for (size_t i = 2; i < tokens.size(); ++i) {
            const bool windowArg = tokens[i].rfind("window=", 0) == 0;
            const std::string digits = windowArg ? tokens[i].substr(7) : tokens[i];
            const long value = std::strtol(digits.c_str(), &end, 10);
            if (digits.empty() || *end != '\0') {
                errorText = "bad number '" + tokens[i] + "'";
                return false;
            }
            if (windowArg) {
                timed.event.window = static_cast<int>(value);
            } else {
                numbers.push_back(static_cast<int>(value));
            }
        }
        if (static_cast<int>(numbers.size()) != ArgumentCount(timed.event.kind)) {
            errorText = "event '" + tokens[1] + "' takes " + std::to_string(ArgumentCount(timed.event.kind))
                + " values";
            return false;
        }
        if (timed.event.kind == EventKind::MouseMove) {
            timed.event.x = numbers[0];
            timed.event.y = numbers[1];
        } else if (!numbers.empty()) {
            timed.event.code = numbers[0];
        }
        events_.push_back(timed);
        return true;
    }

    void Log(const char* kind, std::string_view caption, std::string_view text)
    {
        std::string entry(caption);
        entry += ": ";
        entry += text;
        log_.push_back(entry);
        std::fprintf(stderr, "kesto: [headless] %s \"%s\": %s\n", kind, Cp932ToUtf8(caption).c_str(),
            Cp932ToUtf8(text).c_str());
    }

    HeadlessOptions options_;
    HeadlessWindowShell shell_ { options_.desktopWidth, options_.desktopHeight };
    // The virtual clock starts away from 0 so that a wrapped or unset time stands out.
    std::atomic<uint32_t> now_ { 10000 };
    uint64_t frame_ = 0;
    std::vector<HeadlessWindow> windows_;
    std::vector<TimedEvent> events_;
    size_t next_ = 0;
    std::deque<Event> pending_;
    std::deque<DialogAnswer> answers_;
    std::vector<std::string> log_;
    std::vector<bool> written_;
};

} // namespace

std::unique_ptr<Backend> CreateHeadlessBackend(const HeadlessOptions& options, std::string& errorText)
{
    auto backend = std::make_unique<HeadlessBackend>(options);
    if (!backend->Load(errorText)) {
        return nullptr;
    }
    return backend;
}

} // namespace kesto::platform
