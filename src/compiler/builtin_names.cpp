#include "compiler/builtin_names.hpp"

#include <algorithm>
#include <unordered_map>

#include "formats/script_writer.hpp"

namespace kesto::compiler {
namespace {

constexpr auto I = ValueType::Integer;
constexpr auto R = ValueType::Real;
constexpr auto T = ValueType::Text;

// Elements of values that take a call slot or task parameter 1-10 as their index.
constexpr uint32_t kSlots = 11;
constexpr uint32_t kJoysticks = 16;
constexpr uint32_t kJoystickButtons = 16 * 32;

// Names of the keys that the key alias table lists, by key number.
std::string KeyName(int key)
{
    static const std::unordered_map<int, std::string> kNames = { { 0, "AnyKey" }, { 1, "MouseLeft" },
        { 2, "MouseRight" }, { 3, "Cancel" }, { 4, "MouseMiddle" }, { 5, "WheelUp" }, { 6, "WheelDown" },
        { 7, "MouseMove" }, { 8, "Backspace" }, { 9, "Tab" }, { 13, "Enter" }, { 16, "Shift" },
        { 17, "Control" }, { 18, "Alt" }, { 19, "Pause" }, { 27, "Escape" }, { 32, "Space" },
        { 33, "PageUp" }, { 34, "PageDown" }, { 35, "End" }, { 36, "Home" }, { 37, "Left" }, { 38, "Up" },
        { 39, "Right" }, { 40, "Down" }, { 44, "PrintScreen" }, { 45, "Insert" }, { 46, "Delete" },
        { 47, "Help" }, { 106, "Multiply" }, { 107, "Add" }, { 108, "Separator" }, { 109, "Subtract" },
        { 110, "Decimal" }, { 111, "Divide" }, { 144, "NumLock" }, { 145, "ScrollLock" },
        { 160, "LeftShift" }, { 161, "RightShift" }, { 162, "LeftControl" }, { 163, "RightControl" },
        { 164, "LeftAlt" }, { 165, "RightAlt" }, { 186, "Semicolon" }, { 187, "Equals" }, { 188, "Comma" },
        { 189, "Minus" }, { 190, "Period" }, { 191, "Slash" }, { 192, "Backquote" }, { 219, "OpenBracket" },
        { 220, "Backslash" }, { 221, "CloseBracket" }, { 222, "Quote" }, { 226, "Oem102" } };
    if (auto found = kNames.find(key); found != kNames.end()) {
        return found->second;
    }
    if (key >= 48 && key <= 57) {
        return "Digit" + std::to_string(key - 48);
    }
    if (key >= 65 && key <= 90) {
        return std::string(1, static_cast<char>(key));
    }
    if (key >= 96 && key <= 105) {
        return "Numpad" + std::to_string(key - 96);
    }
    if (key >= 112 && key <= 135) {
        return "F" + std::to_string(key - 111);
    }
    return "Key" + std::to_string(key);
}

std::vector<BuiltinValue> BuildTable()
{
    std::vector<BuiltinValue> t = {
        { "DateTime", 0, I, 16, false,
            "local date and time: [0] year, [1] month, [2] day, [3] day of week, [4] hour, [5] minute, [6] "
            "second, [7] millisecond; [8]-[15] the same at start-up" },
        { "Clock", 1, I, 5, false, "[0] the millisecond clock; [1]-[4] the four pausable clocks" },
        { "VersionCode", 2, I, 1, false, "the system version code (255 on this platform)" },
        { "DirectXVersion", 3, I, 1, false, "the graphics version the engine reports" },
        { "SoundAvailable", 4, I, 1, false, "1 when sound output works" },
        { "MemoryTotal", 5, I, 1, false, "physical memory in bytes" },
        { "MemoryLoad", 6, I, 1, false, "memory in use, percent" },
        { "MemoryAvailable", 7, I, 1, false, "free physical memory in bytes" },
        { "ReadOnlyFolder", 9, I, 1, false, "1 when the game folder cannot be written" },
        { "Pi", 10, R, 1, false, "3.141592653589793" },
        { "DebugMode", 11, I, 1, false, "1 when the project's development flag is on" },
        { "Argument", 12, T, 9, false, "[0] the program, [1]-[8] the command-line arguments" },
        { "ArgumentCount", 13, I, 1, false, "number of command-line arguments kept (at most 8)" },
        { "DroppedFile", 14, T, 256, false, "[i] a file dropped on the window" },
        { "DroppedFileCount", 15, I, 1, true, "number of dropped files" },
        { "LoopCounter", 48, I, 1, false, "the pass of the innermost repeat loop, from 1" },
        { "Constant999", 49, I, 1, false, "999" },
        { "CallInteger", 50, I, kSlots, false, "[k] integer argument k of the running sub" },
        { "CallReal", 51, R, kSlots, false, "[k] real argument k of the running sub" },
        { "CallText", 52, T, kSlots, false, "[k] text argument k of the running sub" },
        { "CallGiven", 53, I, kSlots, false, "[k] 1 when argument k was given" },
        { "ResultInteger", 54, I, kSlots, false, "[k] integer result k of the last return to this level" },
        { "ResultReal", 55, R, kSlots, false, "[k] real result k" },
        { "ResultText", 56, T, kSlots, false, "[k] text result k" },
        { "ResultGiven", 57, I, kSlots, false, "[k] 1 when result k was given" },
        { "TaskInteger", 58, I, kSlots, false, "[k] integer parameter k of the running task" },
        { "TaskReal", 59, R, kSlots, false, "[k] real parameter k of the running task" },
        { "TaskText", 60, T, kSlots, false, "[k] text parameter k of the running task" },
        { "ProgramFolder", 71, T, 1, false, "the engine's folder" },
        { "DataFolder", 72, T, 1, false, "the data root folder" },
        { "SaveFolder", 73, T, 1, false, "the save folder's name" },
        { "AppDataFolder", 74, T, 1, false, "the user's application-data folder" },
        { "DocumentsFolder", 75, T, 1, false, "the user's documents folder" },
        { "FormatVersion", 76, I, 1, false, "470" },
        { "FrameCount", 77, I, 1, false, "frame steps since start-up" },
        { "ScriptPassCount", 78, I, 1, false, "script passes since start-up" },
        { "GameClock", 79, I, 1, false, "the first pausable clock (as Clock[1])" },
        { "Reserved80", 80, I, 1, false, "0" },
        { "DesktopDepth", 82, I, 1, false, "the desktop's colour depth" },
        { "DesktopWidth", 83, I, 1, false, "the desktop's width" },
        { "DesktopHeight", 84, I, 1, false, "the desktop's height" },
        { "MaximiseRequest", 85, I, 1, true, "the window's maximise button was used" },
        { "MinimiseRequest", 86, I, 1, true, "the window's minimise button was used" },
        { "CloseRequest", 87, I, 1, true, "the player asked to close the window" },
        { "CaptionDoubleClick", 88, I, 1, true, "the caption was double-clicked" },
        { "SettingsFlag", 89, I, 1, false, "the flag of the machine settings read by scripts" },
        { "MessageTextBytes", 90, T, 1, true, "the queued message text" },
        { "MessageItemKinds", 91, T, 1, true, "the kinds of the queued message items" },
        { "DeclaredCount", 92, I, 1, false, "the number of variables the project declares" },
        { "TaskName", 93, T, 1, false, "the name of the running task" },
        { "TaskCount", 94, I, 1, false, "entries directly under the task tree's root" },
        { "LayerBase", 96, T, 1, true, "the base path of layer paths" },
        { "SoundBase", 97, T, 1, false, "the base path of sound paths" },
        { "TaskBase", 98, T, 1, false, "the base path of task paths" },
        { "MenuBase", 99, T, 1, true, "the base path of menu paths" },
        { "MenuCommand", 100, I, 1, true, "the menu or system command chosen last" },
        { "MouseX", 101, I, 1, false, "mouse x in the main window" },
        { "MainWindowMouseX", 102, I, 1, false, "mouse x in the main window (as MouseX)" },
        { "Window1MouseX", 103, I, 1, false, "mouse x in window 1" },
        { "Window2MouseX", 104, I, 1, false, "mouse x in window 2" },
        { "Window3MouseX", 105, I, 1, false, "mouse x in window 3" },
        { "MouseY", 106, I, 1, false, "mouse y in the main window" },
        { "MainWindowMouseY", 107, I, 1, false, "mouse y in the main window (as MouseY)" },
        { "Window1MouseY", 108, I, 1, false, "mouse y in window 1" },
        { "Window2MouseY", 109, I, 1, false, "mouse y in window 2" },
        { "Window3MouseY", 110, I, 1, false, "mouse y in window 3" },
        { "JoystickCount", 111, I, 1, false, "joysticks in use" },
        { "KeyHeld", 112, I, 1024, true,
            "[key] frames the key has been held (negative: frames since it was let go)" },
        { "LastKey", 113, I, 1, true, "the key number of the last key pressed" },
        { "LastMouseButton", 114, I, 1, true, "the last mouse button pressed: 1 left, 2 right, 4 middle" },
    };
    const auto aliases = formats::writer::DefaultKeyAliases();
    // Entries past the listed keys are 0, which would only repeat AnyKey.
    int used = 0;
    for (int i = 1; i < 129; ++i) {
        if (aliases[static_cast<size_t>(i)] != 0) {
            used = i + 1;
        }
    }
    for (int i = 0; i < used; ++i) {
        const std::string key = KeyName(aliases[static_cast<size_t>(i)]);
        t.push_back({ "Held" + key, 115 + i, I, 1, true, "frames " + key + " has been held" });
    }
    static const char* const kDirections[] = { "Up", "Down", "Left", "Right" };
    for (int d = 0; d < 4; ++d) {
        t.push_back({ std::string("JoystickHeld") + kDirections[d], 244 + d, I, kJoysticks, true,
            "[joystick] frames the direction has been held" });
    }
    t.push_back({ "JoystickButtonHeld", 248, I, kJoystickButtons, true,
        "[joystick * 32 + button] frames the button has been held" });
    for (int i = 0; i < used; ++i) {
        const std::string key = KeyName(aliases[static_cast<size_t>(i)]);
        t.push_back({ "Pressed" + key, 249 + i, I, 1, true, "times " + key + " was pressed" });
    }
    for (int d = 0; d < 4; ++d) {
        t.push_back({ std::string("JoystickPressed") + kDirections[d], 378 + d, I, kJoysticks, true,
            "[joystick] times the direction was pressed" });
    }
    t.push_back({ "JoystickButtonPressed", 382, I, kJoystickButtons, true,
        "[joystick * 32 + button] times the button was pressed" });
    for (int i = 0; i < used; ++i) {
        const std::string key = KeyName(aliases[static_cast<size_t>(i)]);
        t.push_back({ "Key" + key, 383 + i, I, 1, false, "the key number of " + key + " (for KeyHeld)" });
    }
    for (int d = 0; d < 4; ++d) {
        t.push_back({ std::string("JoystickKey") + kDirections[d], 511 + d, I, kJoysticks, false,
            "[joystick] the key number of the direction" });
    }
    t.push_back({ "JoystickButtonKey", 515, I, kJoystickButtons, false,
        "[joystick * 32 + button] the key number of the button" });
    std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return t;
}

} // namespace

const std::vector<BuiltinValue>& BuiltinValues()
{
    static const std::vector<BuiltinValue> table = BuildTable();
    return table;
}

const BuiltinValue* FindBuiltinValue(std::string_view name)
{
    static const auto index = [] {
        std::unordered_map<std::string_view, const BuiltinValue*> map;
        for (const auto& value : BuiltinValues()) {
            map.emplace(value.name, &value);
        }
        return map;
    }();
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

const BuiltinValue* FindBuiltinValueByNumber(int number)
{
    const auto& table = BuiltinValues();
    const auto found = std::lower_bound(table.begin(), table.end(), number,
        [](const BuiltinValue& value, int n) { return value.number < n; });
    return found != table.end() && found->number == number ? &*found : nullptr;
}

std::string RenderBuiltinValueTable()
{
    std::string table
        = "| Name | Number | Type | Indexes | Assignable | Value |\n|---|---|---|---|---|---|\n";
    for (const auto& value : BuiltinValues()) {
        const char* type = value.type == ValueType::Real ? "real"
            : value.type == ValueType::Text              ? "text"
                                                         : "int";
        table += "| `" + value.name + "` | " + std::to_string(value.number) + " | " + type + " | "
            + (value.elements > 1 ? "0 … " + std::to_string(value.elements - 1) : std::string("—")) + " | "
            + (value.assignable ? "yes" : "") + " | " + value.description + " |\n";
    }
    return table;
}

} // namespace kesto::compiler
