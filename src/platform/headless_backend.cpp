// The headless backend: no window, no device, a virtual clock that only moves when the
// engine sleeps, input and dialog answers read from a script, pictures captured as PNG.
//
// The input script's format is described in input_script.hpp.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <new>

#include "platform/cp932.hpp"
#include "platform/files.hpp"
#include "platform/headless_window_shell.hpp"
#include "platform/input_script.hpp"
#include "platform/platform.hpp"

namespace kesto::platform {
namespace {

// State of one window slot. picture holds the last presented pixels, four bytes each, row after
// row without padding, pictureWidth by pictureHeight. A window starts active and not minimized.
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

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(const HeadlessOptions& options)
        : options_(options)
    {
    }

    bool Load(std::string& errorText)
    {
        // Without an input script nothing is scripted: no events, no answers, no clipboard and no
        // joysticks.
        if (options_.inputPath.empty()) {
            return true;
        }
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(options_.inputPath, bytes)) {
            errorText = "cannot read the input script " + options_.inputPath;
            return false;
        }
        InputScript script;
        // The window frame's events (drops, moves, maximising) belong to the shell.
        const auto shellLine = [this](const std::vector<std::string>& words, std::string& error) {
            return shell_.ParseLine(words, error);
        };
        // Parsing fills events, dialog answers and the clipboard; lines the parser does not handle
        // itself go to the shell through shellLine.
        if (!ParseInputScript(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                options_.inputPath, script, errorText, shellLine)) {
            return false;
        }
        events_ = std::move(script.events);
        answers_ = std::move(script.answers);
        if (script.hasClipboard) {
            clipboard_ = script.clipboard;
            hasClipboard_ = true;
        }
        // Every device the script moves is plugged in from the start.
        for (const auto& timed : events_) {
            const auto kind = timed.event.kind;
            if (kind == EventKind::JoystickAxis || kind == EventKind::JoystickDown
                || kind == EventKind::JoystickUp) {
                // Device numbers count from 0, so a script moving device 2 makes three devices
                // appear.
                joystickCount_ = std::max(joystickCount_, timed.event.code + 1);
            }
        }
        return true;
    }

    bool IsHeadless() const override { return true; }
    WindowShell& Shell() override { return shell_; }
    bool HasViewer() const override { return false; }
    const std::vector<std::string>* MessageLog() const override { return &log_; }

    // Time only moves forward through SleepMs, so a run replays the same times each time.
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
        // Unknown or already destroyed windows are ignored.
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
        // A window that does not exist counts as active.
        return !w || w->active;
    }

    bool PollEvent(Event& event) override
    {
        // Joystick events change the devices' state, which ReadJoystick reports.
        while (!pending_.empty() && ApplyJoystickEvent(pending_.front())) {
            pending_.pop_front();
        }
        if (pending_.empty()) {
            return false;
        }
        event = pending_.front();
        pending_.pop_front();
        // Window state is updated before the event is returned, so IsActive and IsMinimized
        // already reflect it when the engine handles it.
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
        // Stops at the first event of a later frame, so events are queued in the order the script
        // lists them, and an event listed after a later one waits for it.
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
            // The row size is width times four bytes, while the source rows are stride bytes apart
            // and may be wider.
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
        // A capture of the current frame is written at the frame's first present; later presents
        // in that frame do not replace it because it is already marked written.
        WriteCaptures(frame_ + 1);
    }

    void MessageBox(std::string_view caption, std::string_view text) override
    {
        Log("message", caption, text);
        // Only an Ok answer at the front is taken; any other answer stays for the dialog that
        // expects it.
        if (!answers_.empty() && !answers_.front().input && answers_.front().answer == DialogAnswer::Ok) {
            answers_.pop_front();
        }
    }

    bool AskYesNo(std::string_view caption, std::string_view text) override
    {
        Log("question", caption, text);
        // Without an answer in the script the question is declined.
        bool yes = false;
        if (!answers_.empty() && !answers_.front().input
            && (answers_.front().answer == DialogAnswer::Yes
                || answers_.front().answer == DialogAnswer::No)) {
            yes = answers_.front().answer == DialogAnswer::Yes;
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
        if (!answers_.empty() && !answers_.front().input) {
            answer = answers_.front().answer;
            answers_.pop_front();
        }
        // Only Edit and Exit leave this dialog, so every other scripted answer becomes Exit.
        if (answer == DialogAnswer::Edit && !(editShown && editEnabled)) {
            // A disabled or missing Edit button cannot be pressed.
            answer = DialogAnswer::Exit;
        }
        std::fprintf(
            stderr, "kesto: [headless] dialog answered %s\n", answer == DialogAnswer::Edit ? "edit" : "exit");
        return answer == DialogAnswer::Edit ? DialogAnswer::Edit : DialogAnswer::Exit;
    }

    int OpenJoysticks(int limit) override
    {
        joystickLimit_ = limit;
        return JoystickCount();
    }
    int JoystickCount() override { return std::min(joystickCount_, joystickLimit_); }
    bool ReadJoystick(int device, JoystickReading& reading) override
    {
        // The reading is cleared first, so a failed call leaves no stale values.
        reading = {};
        if (device < 0 || device >= JoystickCount()) {
            return false;
        }
        reading = joysticks_[static_cast<size_t>(device)];
        return true;
    }

    void SetSystemCursor(CursorShape shape) override
    {
        std::fprintf(stderr, "kesto: [headless] cursor shape %d\n", static_cast<int>(shape));
    }
    bool SetImageCursor(const uint32_t* pixels, int width, int height, int hotX, int hotY) override
    {
        std::fprintf(
            stderr, "kesto: [headless] cursor image %dx%d, hot spot %d,%d\n", width, height, hotX, hotY);
        // No cursor is shown; the call only reports whether the picture had a size.
        return width > 0 && height > 0;
    }

    bool SetClipboardText(std::string_view text) override
    {
        clipboard_.assign(text);
        hasClipboard_ = true;
        return true;
    }
    bool ClipboardText(std::string& text) override
    {
        if (!hasClipboard_) {
            return false;
        }
        text = clipboard_;
        return true;
    }

    // The scripted answer when it names one of the box's buttons; otherwise the default
    // button, as Enter would choose it.
    MessageAnswer AskChoice(std::string_view caption, std::string_view text, MessageButtons buttons,
        int defaultButton, MessageIcon icon) override
    {
        Log("message box", caption, text);
        std::vector<MessageAnswer> shown;
        switch (buttons) {
        case MessageButtons::Ok:
            shown = { MessageAnswer::Ok };
            break;
        case MessageButtons::OkCancel:
            shown = { MessageAnswer::Ok, MessageAnswer::Cancel };
            break;
        case MessageButtons::YesNo:
            shown = { MessageAnswer::Yes, MessageAnswer::No };
            break;
        case MessageButtons::YesNoCancel:
            shown = { MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel };
            break;
        }
        // An out-of-range default, negative ones included since the cast makes them huge, falls
        // back to the first button. YesNoCancel with defaultButton 1 gives No.
        MessageAnswer answer = shown[static_cast<size_t>(defaultButton) < shown.size() ? defaultButton : 0];
        if (!answers_.empty() && !answers_.front().input) {
            static const std::map<DialogAnswer, MessageAnswer> kNames
                = { { DialogAnswer::Ok, MessageAnswer::Ok }, { DialogAnswer::Cancel, MessageAnswer::Cancel },
                      { DialogAnswer::Yes, MessageAnswer::Yes }, { DialogAnswer::No, MessageAnswer::No } };
            const auto named = kNames.find(answers_.front().answer);
            // A scripted answer is used and consumed only when the box shows that button;
            // otherwise it stays for a later dialog and the default is taken.
            if (named != kNames.end()
                && std::find(shown.begin(), shown.end(), named->second) != shown.end()) {
                answer = named->second;
                answers_.pop_front();
            }
        }
        static const char* const kAnswerNames[] = { "none", "ok", "cancel", "yes", "no" };
        std::fprintf(
            stderr, "kesto: [headless] message box answered %s\n", kAnswerNames[static_cast<int>(answer)]);
        return answer;
    }

    // The scripted text is typed into the field as it is limited, then OK is pressed; without
    // one the initial text is taken.
    bool InputText(std::string_view caption, std::string_view prompt, std::string_view initial, int maxBytes,
        std::string& answer) override
    {
        Log("input dialog", caption, prompt);
        if (!answers_.empty() && answers_.front().input) {
            answer = LimitCp932Bytes(answers_.front().text, maxBytes);
            answers_.pop_front();
        } else {
            answer = LimitCp932Bytes(initial, maxBytes);
        }
        std::fprintf(stderr, "kesto: [headless] input dialog answered \"%s\"\n", Cp932ToUtf8(answer).c_str());
        // The dialog is always confirmed, never cancelled.
        return true;
    }

    // Captures still pending, those of the last frame included, are written when the backend goes.
    ~HeadlessBackend() override { WriteCaptures(UINT64_MAX); }

private:
    // Writes each capture once, when its frame is below `before` and no later than the frame begun
    // last. BeginFrame(5) runs this with frame_ still 4, so captures of frames up to 4 are written
    // then.
    void WriteCaptures(uint64_t before)
    {
        for (size_t i = 0; i < options_.captures.size(); ++i) {
            const auto& capture = options_.captures[i];
            // written_ is sized lazily to one flag per capture.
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

    bool ApplyJoystickEvent(const Event& event)
    {
        if (event.kind != EventKind::JoystickAxis && event.kind != EventKind::JoystickDown
            && event.kind != EventKind::JoystickUp) {
            return false;
        }
        auto& device = joysticks_[static_cast<size_t>(event.code)];
        if (event.kind == EventKind::JoystickAxis) {
            device.x = event.x;
            device.y = event.y;
        } else {
            // Buttons are numbered from 1 in the event, so x of 1 sets buttons[0]; pressed is
            // 0x80, released 0.
            device.buttons[static_cast<size_t>(event.x - 1)]
                = event.kind == EventKind::JoystickDown ? 0x80 : 0;
        }
        return true;
    }

    void Log(const char* kind, std::string_view caption, std::string_view text)
    {
        std::string entry(caption);
        entry += ": ";
        entry += text;
        // The entry keeps the cp932 text; only the printed line is converted to UTF-8.
        log_.push_back(entry);
        std::fprintf(stderr, "kesto: [headless] %s \"%s\": %s\n", kind, Cp932ToUtf8(caption).c_str(),
            Cp932ToUtf8(text).c_str());
    }

    HeadlessOptions options_;
    // Declared after options_, so the desktop size is already copied when the shell is built.
    HeadlessWindowShell shell_ { options_.desktopWidth, options_.desktopHeight };
    // The virtual clock starts away from 0 so that a wrapped or unset time stands out.
    std::atomic<uint32_t> now_ { 10000 };
    // The frame most recently begun; captures of later frames wait for it.
    uint64_t frame_ = 0;
    std::vector<HeadlessWindow> windows_;
    std::vector<TimedEvent> events_;
    // Index of the first scripted event not yet moved to pending_.
    size_t next_ = 0;
    std::deque<Event> pending_;
    std::deque<ScriptedAnswer> answers_;
    std::string clipboard_;
    bool hasClipboard_ = false;
    // One reading per scripted device, changed only by ApplyJoystickEvent.
    std::array<JoystickReading, kScriptedJoysticks> joysticks_ {};
    int joystickCount_ = 0;
    // Set by OpenJoysticks; until then JoystickCount reports none.
    int joystickLimit_ = 0;
    std::vector<std::string> log_;
    // One flag per capture in options_, true once the capture has been handled.
    std::vector<bool> written_;
};

} // namespace

std::unique_ptr<Backend> CreateHeadlessBackend(const HeadlessOptions& options, std::string& errorText)
{
    auto backend = std::make_unique<HeadlessBackend>(options);
    // A script that cannot be read or parsed gives no backend, with the reason in errorText.
    if (!backend->Load(errorText)) {
        return nullptr;
    }
    return backend;
}

} // namespace kesto::platform
