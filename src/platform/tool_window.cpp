/*
 * Gives the tool programs a small SDL window that shows a TextPicture and reports clicks and keys
 * one at a time. OpenToolWindow makes an SdlToolWindow and calls Open, which brings up the video
 * subsystem, a window, a software renderer and a streaming texture of the window's size. Show
 * uploads a picture and presents it. WaitInput blocks until a click, a known key or a close.
 * ReadLaunchContext tells whether the standard streams are terminals and whether the environment
 * names a display.
 */
#include "platform/tool_window.hpp"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>

namespace kesto::platform {
namespace {

class SdlToolWindow : public ToolWindow {
public:
    // Frees the texture, the renderer and the window in the reverse order of making, skipping any
    // that Open did not make, then quits the video subsystem.
    ~SdlToolWindow() override
    {
        if (texture_) {
            SDL_DestroyTexture(texture_);
        }
        if (renderer_) {
            SDL_DestroyRenderer(renderer_);
        }
        if (window_) {
            SDL_DestroyWindow(window_);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Open(std::string_view title, int width, int height, std::string& error)
    {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        window_ = SDL_CreateWindow(std::string(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
            width, height, SDL_WINDOW_SHOWN);
        // A software renderer is enough for a text screen and works on every display.
        renderer_ = window_ ? SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        texture_ = renderer_ ? SDL_CreateTexture(
                       renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height)
                             : nullptr;
        // Any failing step leaves texture_ null, so this one check covers all three, and the error
        // is SDL's last message.
        if (!texture_) {
            error = SDL_GetError();
            return false;
        }
        width_ = width;
        height_ = height;
        return true;
    }

    void Show(const TextPicture& picture) override
    {
        // A picture whose size differs from the window's is not uploaded, and the last uploaded
        // picture is presented again. It is still kept in shown_ for redraws on expose.
        if (picture.width == width_ && picture.height == height_) {
            SDL_UpdateTexture(texture_, nullptr, picture.pixels.data(), picture.width * 4);
        }
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
        shown_ = picture;
    }

    ToolInput WaitInput() override
    {
        SDL_Event event;
        for (;;) {
            // A failed wait, a quit or a window close each return a default-made ToolInput.
            if (!SDL_WaitEvent(&event)) {
                return {};
            }
            ToolInput input;
            switch (event.type) {
            case SDL_QUIT:
                return {};
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    return {};
                }
                if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    // An expose repaints shown_ and the wait goes on without reporting it.
                    Show(shown_);
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // Only left and right presses count, with the right one marked secondary; x and y
                // are window pixels.
                if (event.button.button == SDL_BUTTON_LEFT || event.button.button == SDL_BUTTON_RIGHT) {
                    input.kind = ToolInput::Kind::Click;
                    input.x = event.button.x;
                    input.y = event.button.y;
                    input.secondaryButton = event.button.button == SDL_BUTTON_RIGHT;
                    return input;
                }
                break;
            case SDL_KEYDOWN:
                input.kind = ToolInput::Kind::Key;
                // Keys that KeyOf does not know are ignored, and the wait goes on.
                if (KeyOf(event.key.keysym.sym, input)) {
                    return input;
                }
                break;
            default:
                break;
            }
        }
    }

private:
    static bool KeyOf(SDL_Keycode code, ToolInput& input)
    {
        switch (code) {
        case SDLK_UP:
            input.key = ToolKey::Up;
            return true;
        case SDLK_DOWN:
            input.key = ToolKey::Down;
            return true;
        case SDLK_LEFT:
            input.key = ToolKey::Left;
            return true;
        case SDLK_RIGHT:
            input.key = ToolKey::Right;
            return true;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
        case SDLK_SPACE:
            input.key = ToolKey::Enter;
            return true;
        case SDLK_ESCAPE:
            input.key = ToolKey::Escape;
            return true;
        case SDLK_HOME:
            input.key = ToolKey::Home;
            return true;
        case SDLK_END:
            input.key = ToolKey::End;
            return true;
        case SDLK_TAB:
            input.key = ToolKey::Tab;
            return true;
        default:
            // The SDL keycodes of lower-case letters and digits equal their ASCII codes, so the
            // cast gives the character, e.g. SDLK_a gives 'a'. Shift is not looked at.
            if ((code >= SDLK_a && code <= SDLK_z) || (code >= SDLK_0 && code <= SDLK_9)) {
                input.key = ToolKey::Character;
                input.character = static_cast<char>(code);
                return true;
            }
            return false;
        }
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    TextPicture shown_;
};

} // namespace

LaunchContext ReadLaunchContext()
{
    // A variable counts as set only when it is present and not empty.
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    // isatty answers 1 for a terminal, and a display counts as present when DISPLAY or
    // WAYLAND_DISPLAY is set.
    return { ::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1,
        set("DISPLAY") || set("WAYLAND_DISPLAY") };
}

std::unique_ptr<ToolWindow> OpenToolWindow(std::string_view title, int width, int height, std::string& error)
{
    auto window = std::make_unique<SdlToolWindow>();
    // On failure the unfinished window is destroyed as null is returned, and error holds the
    // reason.
    if (!window->Open(title, width, height, error)) {
        return nullptr;
    }
    return window;
}

} // namespace kesto::platform
