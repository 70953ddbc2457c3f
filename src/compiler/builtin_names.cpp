/*
 * Builds the table of named built-in values once, on first use, and answers lookups on it.
 * BuildTable lists the fixed entries. It then adds Held, Pressed and Key entries for each index of
 * the writer's default key-alias table, naming each by KeyName, along with the joystick direction
 * and button entries. Finally it stable-sorts the whole table by number. BuiltinValues keeps the
 * result in a function-local static. FindBuiltinValue indexes that table by name on its first
 * call, FindBuiltinValueByNumber binary-searches it (which relies on the number order), and
 * RenderBuiltinValueTable writes one Markdown row per entry.
 */
#include "compiler/builtin_names.hpp"

#include <algorithm>
#include <unordered_map>

#include "formats/script_writer.hpp"
#include "script/builtin_numbers.hpp"

namespace kesto::compiler {
namespace {

namespace builtin = script::builtin;

// One-letter aliases of the value types keep the rows of the table below short; they are only used
// inside this table.
constexpr auto I = ValueType::Integer;
constexpr auto R = ValueType::Real;
constexpr auto T = ValueType::Text;

// Elements of values that take a call slot or task parameter 1-10 as their index.
constexpr uint32_t kSlots = 11;
// Element counts of the joystick arrays: one element per joystick for the direction arrays, and
// one per joystick and button for the button arrays, indexed joystick * 32 + button (16 joysticks
// × 32 buttons = 512 elements).
constexpr uint32_t kJoysticks = 16;
constexpr uint32_t kJoystickButtons = 16 * 32;

// Names of the keys that the key alias table lists, by key number.
std::string KeyName(int key)
{
    // Built on the first call and kept. The fixed names come first; the ranges below fill in
    // digits, letters, number-pad digits and function keys by arithmetic, and any other number
    // falls back to "Key" plus the number. Examples: 50 gives "Digit2", 67 gives "C", 99 gives
    // "Numpad3", 112 gives "F1", 135 gives "F24", 200 gives "Key200".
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
    // A letter key's number is the ASCII code of its capital, so the name is that single
    // character.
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

// Rows hold the name, the number, the type, the element count, whether scripts may assign it, and
// the description. Rows are appended grouped by kind rather than by number. The stable sort at the
// end puts them in number order, which the promise of BuiltinValues and the binary search of
// FindBuiltinValueByNumber depend on.
std::vector<BuiltinValue> BuildTable()
{
    std::vector<BuiltinValue> t = {
        { "DateTime", builtin::kDateTime, I, 16, false,
            "local date and time: [0] year, [1] month, [2] day, [3] day of week, [4] hour, [5] minute, [6] "
            "second, [7] millisecond; [8]-[15] the same at start-up" },
        { "Clock", builtin::kClock, I, 5, false,
            "[0] the millisecond clock; [1]-[4] the four pausable clocks" },
        { "VersionCode", builtin::kVersionCode, I, 1, false,
            "the system version code (255 on this platform)" },
        { "DirectXVersion", builtin::kDirectXVersion, I, 1, false,
            "the graphics version the engine reports" },
        { "SoundAvailable", builtin::kSoundAvailable, I, 1, false, "1 when sound output works" },
        { "MemoryTotal", builtin::kMemoryTotal, I, 1, false, "physical memory in bytes" },
        { "MemoryLoad", builtin::kMemoryLoad, I, 1, false, "memory in use, percent" },
        { "MemoryAvailable", builtin::kMemoryAvailable, I, 1, false, "free physical memory in bytes" },
        { "ReadOnlyFolder", builtin::kReadOnlyFolder, I, 1, false,
            "1 when the game folder cannot be written" },
        { "Pi", builtin::kPi, R, 1, false, "3.141592653589793" },
        { "DebugMode", builtin::kDebugMode, I, 1, false, "1 when the project's development flag is on" },
        { "Argument", builtin::kArgument, T, 9, false,
            "[0] the program, [1]-[8] the command-line arguments" },
        { "ArgumentCount", builtin::kArgumentCount, I, 1, false,
            "number of command-line arguments kept (at most 8)" },
        { "DroppedFile", builtin::kDroppedFile, T, 256, false, "[i] a file dropped on the window" },
        { "DroppedFileCount", builtin::kDroppedFileCount, I, 1, true, "number of dropped files" },
        { "LoopCounter", builtin::kLoopCounter, I, 1, false,
            "the pass of the innermost repeat loop, from 1" },
        { "Constant999", builtin::kConstant999, I, 1, false, "999" },
        { "CallInteger", builtin::kCallInteger, I, kSlots, false,
            "[k] integer argument k of the running sub" },
        { "CallReal", builtin::kCallReal, R, kSlots, false, "[k] real argument k of the running sub" },
        { "CallText", builtin::kCallText, T, kSlots, false, "[k] text argument k of the running sub" },
        { "CallGiven", builtin::kCallGiven, I, kSlots, false, "[k] 1 when argument k was given" },
        { "ResultInteger", builtin::kResultInteger, I, kSlots, false,
            "[k] integer result k of the last return to this level" },
        { "ResultReal", builtin::kResultReal, R, kSlots, false, "[k] real result k" },
        { "ResultText", builtin::kResultText, T, kSlots, false, "[k] text result k" },
        { "ResultGiven", builtin::kResultGiven, I, kSlots, false, "[k] 1 when result k was given" },
        { "TaskInteger", builtin::kTaskInteger, I, kSlots, false,
            "[k] integer parameter k of the running task" },
        { "TaskReal", builtin::kTaskReal, R, kSlots, false, "[k] real parameter k of the running task" },
        { "TaskText", builtin::kTaskText, T, kSlots, false, "[k] text parameter k of the running task" },
        { "ProgramFolder", builtin::kProgramFolder, T, 1, false, "the engine's folder" },
        { "DataFolder", builtin::kDataFolder, T, 1, false, "the data root folder" },
        { "SaveFolder", builtin::kSaveFolder, T, 1, false, "the save folder's name" },
        { "AppDataFolder", builtin::kAppDataFolder, T, 1, false, "the user's application-data folder" },
        { "DocumentsFolder", builtin::kDocumentsFolder, T, 1, false, "the user's documents folder" },
        { "FormatVersion", builtin::kFormatVersion, I, 1, false, "470" },
        { "FrameCount", builtin::kFrameCount, I, 1, false, "frame steps since start-up" },
        { "ScriptPassCount", builtin::kScriptPassCount, I, 1, false, "script passes since start-up" },
        { "GameClock", builtin::kGameClock, I, 1, false, "the first pausable clock (as Clock[1])" },
        { "Reserved80", builtin::kReserved80, I, 1, false, "0" },
        { "DesktopDepth", builtin::kDesktopDepth, I, 1, false, "the desktop's colour depth" },
        { "DesktopWidth", builtin::kDesktopWidth, I, 1, false, "the desktop's width" },
        { "DesktopHeight", builtin::kDesktopHeight, I, 1, false, "the desktop's height" },
        { "MaximiseRequest", builtin::kMaximiseRequest, I, 1, true, "the window's maximise button was used" },
        { "MinimiseRequest", builtin::kMinimiseRequest, I, 1, true, "the window's minimise button was used" },
        { "CloseRequest", builtin::kCloseRequest, I, 1, true, "the player asked to close the window" },
        { "CaptionDoubleClick", builtin::kCaptionDoubleClick, I, 1, true, "the caption was double-clicked" },
        { "SettingsFlag", builtin::kSettingsFlag, I, 1, false,
            "the flag of the machine settings read by scripts" },
        { "MessageTextBytes", builtin::kMessageTextBytes, T, 1, true, "the queued message text" },
        { "MessageItemKinds", builtin::kMessageItemKinds, T, 1, true,
            "the kinds of the queued message items" },
        { "DeclaredCount", builtin::kDeclaredCount, I, 1, false,
            "the number of variables the project declares" },
        { "TaskName", builtin::kTaskName, T, 1, false, "the name of the running task" },
        { "TaskCount", builtin::kTaskCount, I, 1, false, "entries directly under the task tree's root" },
        { "LayerBase", builtin::kLayerBase, T, 1, true, "the base path of layer paths" },
        { "SoundBase", builtin::kSoundBase, T, 1, false, "the base path of sound paths" },
        { "TaskBase", builtin::kTaskBase, T, 1, false, "the base path of task paths" },
        { "MenuBase", builtin::kMenuBase, T, 1, true, "the base path of menu paths" },
        { "MenuCommand", builtin::kMenuCommand, I, 1, true, "the menu or system command chosen last" },
        { "MouseX", builtin::kMouseX, I, 1, false, "mouse x in the main window" },
        { "MainWindowMouseX", builtin::kMainWindowMouseX, I, 1, false,
            "mouse x in the main window (as MouseX)" },
        { "Window1MouseX", builtin::kWindow1MouseX, I, 1, false, "mouse x in window 1" },
        { "Window2MouseX", builtin::kWindow2MouseX, I, 1, false, "mouse x in window 2" },
        { "Window3MouseX", builtin::kWindow3MouseX, I, 1, false, "mouse x in window 3" },
        { "MouseY", builtin::kMouseY, I, 1, false, "mouse y in the main window" },
        { "MainWindowMouseY", builtin::kMainWindowMouseY, I, 1, false,
            "mouse y in the main window (as MouseY)" },
        { "Window1MouseY", builtin::kWindow1MouseY, I, 1, false, "mouse y in window 1" },
        { "Window2MouseY", builtin::kWindow2MouseY, I, 1, false, "mouse y in window 2" },
        { "Window3MouseY", builtin::kWindow3MouseY, I, 1, false, "mouse y in window 3" },
        { "JoystickCount", builtin::kJoystickCount, I, 1, false, "joysticks in use" },
        { "KeyHeld", builtin::kKeyHeld, I, 1024, true,
            "[key] frames the key has been held (negative: frames since it was let go)" },
        { "LastKey", builtin::kLastKey, I, 1, true, "the key number of the last key pressed" },
        { "LastMouseButton", builtin::kLastMouseButton, I, 1, true,
            "the last mouse button pressed: 1 left, 2 right, 4 middle" },
    };
    // The alias table is read at indexes 0 to 128; each non-zero entry is a key number that
    // KeyName turns into the suffix of the generated names.
    const auto aliases = formats::writer::DefaultKeyAliases();
    // Entries past the listed keys are 0, which would only repeat AnyKey.
    int used = 0;
    // Index 0 is not tested, but it is still covered whenever used > 0. For example, if the last
    // non-zero entry is at index 40, used is 41 and every group below covers indexes 0 to 40. If
    // entries 1-128 are all zero, used stays 0 and no alias entries are made.
    for (int i = 1; i < 129; ++i) {
        if (aliases[static_cast<size_t>(i)] != 0) {
            used = i + 1;
        }
    }
    // Alias index i becomes the single-element, assignable entry kHeldAliasFirst + i. The Pressed
    // and Key groups below walk the same indexes, so the three groups have the same length and
    // share each key's name.
    for (int i = 0; i < used; ++i) {
        const std::string key = KeyName(aliases[static_cast<size_t>(i)]);
        t.push_back(
            { "Held" + key, builtin::kHeldAliasFirst + i, I, 1, true, "frames " + key + " has been held" });
    }
    // The direction names in the order of the offsets 0-3 added to each joystick group's first
    // number.
    static const char* const kDirections[] = { "Up", "Down", "Left", "Right" };
    for (int d = 0; d < 4; ++d) {
        t.push_back({ std::string("JoystickHeld") + kDirections[d], builtin::kJoystickHeldFirst + d, I,
            kJoysticks, true, "[joystick] frames the direction has been held" });
    }
    t.push_back({ "JoystickButtonHeld", builtin::kJoystickButtonHeld, I, kJoystickButtons, true,
        "[joystick * 32 + button] frames the button has been held" });
    for (int i = 0; i < used; ++i) {
        const std::string key = KeyName(aliases[static_cast<size_t>(i)]);
        t.push_back({ "Pressed" + key, builtin::kPressedAliasFirst + i, I, 1, true,
            "times " + key + " was pressed" });
    }
    for (int d = 0; d < 4; ++d) {
        t.push_back({ std::string("JoystickPressed") + kDirections[d], builtin::kJoystickPressedFirst + d, I,
            kJoysticks, true, "[joystick] times the direction was pressed" });
    }
    t.push_back({ "JoystickButtonPressed", builtin::kJoystickButtonPressed, I, kJoystickButtons, true,
        "[joystick * 32 + button] times the button was pressed" });
    // The Key group gives each alias its key number, for use as a KeyHeld index; unlike the Held
    // and Pressed groups, these entries cannot be assigned.
    for (int i = 0; i < used; ++i) {
        const std::string key = KeyName(aliases[static_cast<size_t>(i)]);
        t.push_back({ "Key" + key, builtin::kKeyAliasFirst + i, I, 1, false,
            "the key number of " + key + " (for KeyHeld)" });
    }
    for (int d = 0; d < 4; ++d) {
        t.push_back({ std::string("JoystickKey") + kDirections[d], builtin::kJoystickKeyFirst + d, I,
            kJoysticks, false, "[joystick] the key number of the direction" });
    }
    t.push_back({ "JoystickButtonKey", builtin::kJoystickButtonKey, I, kJoystickButtons, false,
        "[joystick * 32 + button] the key number of the button" });
    // Stable, so rows that share a number keep their listing order, and lower_bound in
    // FindBuiltinValueByNumber then finds the first of them.
    std::stable_sort(t.begin(), t.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    return t;
}

} // namespace

// The table is built once, under the language's guarantee for static locals, and never changes
// afterwards. Pointers to its rows and views of its names therefore stay valid for the rest of the
// program.
const std::vector<BuiltinValue>& BuiltinValues()
{
    static const std::vector<BuiltinValue> table = BuildTable();
    return table;
}

const BuiltinValue* FindBuiltinValue(std::string_view name)
{
    // The keys are views of the names in the static table, which outlives the map. emplace keeps
    // the first row when two rows share a name.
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
    // Binary search over the number-sorted table: it finds the first row whose number is not less
    // than `number`. A number that falls between two rows, or past the end, gives null.
    const auto found = std::lower_bound(table.begin(), table.end(), number,
        [](const BuiltinValue& value, int n) { return value.number < n; });
    return found != table.end() && found->number == number ? &*found : nullptr;
}

std::string RenderBuiltinValueTable()
{
    std::string table
        = "| Name | Number | Type | Indexes | Assignable | Value |\n|---|---|---|---|---|---|\n";
    // One row per entry in number order. The type column shows "int" for every type other than
    // real and text. Arrays show "0 … n-1" in the index column (CallInteger, with 11 elements,
    // shows "0 … 10"), single values show a dash, and the assignable column is "yes" or empty.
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
