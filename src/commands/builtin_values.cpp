/*
 * Serves the script machine's built-in numbers, each named by a number and an element index.
 * Integers, reals and texts can be read, and a few numbers can be written. EngineBuiltinValues
 * forwards the BuiltinValues virtual calls to the free Read/Write functions, and
 * InstallBuiltInValues puts it into engine.vm. The values come straight from engine state: clocks,
 * date, call frames, task parameters, the key table, windows, paths and tree bases. A number no
 * branch handles reads as 0, 0.0 or an empty text, and a write to it returns false.
 */
#include "commands/builtin_values.hpp"

#include <algorithm>
#include <memory>
#include <numbers>

#include "engine/engine.hpp"
#include "platform/cp932.hpp"
#include "platform/system_info.hpp"
#include "script/builtin_numbers.hpp"

namespace kesto::commands {
namespace {

namespace builtin = script::builtin;

// The value file of this engine's format carries this version; scripts can read it.
constexpr int64_t kFormatVersion = 470;
// Tree bases are kept in 256-byte texts.
constexpr size_t kMaxBaseLength = 255;

// ---- Texts ---------------------------------------------------------------------------------

// The length of `text` cut to `room` bytes without splitting a two-byte character.
size_t FitLength(std::string_view text, size_t room)
{
    // For example, a lead byte, a trail byte and "a" with room 2 give 2. With room 1 the two-byte
    // character does not fit, so the result is 0.
    if (text.size() <= room) {
        return text.size();
    }
    size_t i = 0;
    while (i < room) {
        const size_t step = platform::IsLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
        if (i + step > room) {
            break;
        }
        i += step;
    }
    return i;
}

// A text ends at its first NUL, as everywhere in the engine.
std::string_view UpToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// The NUL-terminated text at the start of a fixed array.
template <size_t N> std::string_view ArrayText(const std::array<char, N>& array)
{
    // An array holding no NUL yields all N bytes.
    return UpToNul(std::string_view(array.data(), N));
}

// Copies a NUL-terminated text into a fixed array, keeping room for the NUL; the bytes after
// it stay as they were.
template <size_t N> void CopyIntoArray(std::array<char, N>& array, std::string_view text)
{
    // At most N-1 bytes are copied. Copying from text.data() is the same as copying from the cut
    // view, since both start at the same byte.
    const size_t length = FitLength(UpToNul(text), N - 1);
    std::copy_n(text.data(), length, array.data());
    array[length] = '\0';
}

int EmitText(char* buffer, std::string_view text)
{
    // buffer must hold kBuiltInTextCapacity bytes. The result is the byte count, without the NUL.
    const size_t length = FitLength(UpToNul(text), script::kBuiltInTextCapacity - 1);
    std::copy_n(text.data(), length, buffer);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

// ---- Engine state --------------------------------------------------------------------------

// Milliseconds counted by pausable clock `index` (0-3): a stopped clock stands at the time it
// was stopped. Unsigned 32-bit, as the millisecond clock itself.
int64_t ClockMs(engine::Engine& engine, int index)
{
    const auto i = static_cast<size_t>(index);
    // index must be 0-3; ReadBuiltInInteger only passes values in that range.
    const uint32_t end = engine.loop.clockRunning[i] ? engine.backend.NowMs() : engine.loop.clockStopTimes[i];
    // Unsigned 32-bit subtraction keeps the count right across a wrap. For example, a base of
    // 0xFFFFFF00 and a now of 0x100 give 0x200 = 512.
    return static_cast<uint32_t>(end - engine.loop.pausableClocks[i]);
}

int64_t DateField(const platform::LocalTime& time, int64_t field)
{
    switch (field) {
    case 0:
        return time.year;
    case 1:
        return time.month;
    case 2:
        return time.day;
    case 3:
        return time.dayOfWeek;
    case 4:
        return time.hour;
    case 5:
        return time.minute;
    case 6:
        return time.second;
    case 7:
        return time.milliseconds;
    default:
        return 0;
    }
}

int64_t DateValue(engine::Engine& engine, int64_t element)
{
    // Elements 0-7 read the current local time, and 8-15 read the same fields of the start-up
    // time. For example, 12 gives the start-up hour. Any other element gives 0.
    if (element >= 0 && element <= 7) {
        return DateField(platform::ReadLocalTime(), element);
    }
    if (element >= 8 && element <= 15) {
        return DateField(engine.system.startupTime, element - 8);
    }
    return 0;
}

// Slot e (1-10) of the current call level's argument or result frame, or null.
const script::CallValue* CallSlot(const engine::Engine& engine, int64_t element, bool result)
{
    const script::TaskContext* task = engine.vm.scripts.execution.task;
    // Null when no task is executing, when the element is outside 1..kCallValues, or when the call
    // depth has no frame.
    if (task == nullptr || element < 1 || element > script::kCallValues) {
        return nullptr;
    }
    const size_t level = task->callDepth;
    if (level >= task->callValues.size()) {
        return nullptr;
    }
    const script::CallValues& values = task->callValues[level];
    // Element e maps to slot e-1.
    return &(result ? values.results : values.arguments)[static_cast<size_t>(element - 1)];
}

// Index (0-9) of task parameter e (1-10) of the current task, or -1.
int TaskParameterIndex(const engine::Engine& engine, int64_t element)
{
    if (engine.vm.scripts.execution.task == nullptr || element < 1 || element > script::kTaskParameters) {
        return -1;
    }
    // For example, element 1 gives index 0, and element kTaskParameters gives the last index.
    return static_cast<int>(element - 1);
}

int64_t LoopCounter(const engine::Engine& engine)
{
    // The task may be null here; it is passed on as it is.
    return script::InnermostLoopCounter(engine.vm.scripts.execution.task);
}

// ---- Key numbers ---------------------------------------------------------------------------

int64_t AliasKey(const engine::Engine& engine, int index)
{
    // index is not range-checked; callers derive it as an offset inside an alias range.
    return engine.vm.scripts.keyAliases[static_cast<size_t>(index)];
}

// Key number of control `control` of joystick `joystick`. Computed with wrap-around so that
// any element gives a number; numbers outside the table name no key.
int64_t JoystickKey(int64_t joystick, int64_t control)
{
    // Unsigned arithmetic wraps instead of overflowing signed numbers, so negative or huge
    // elements still give a number.
    return static_cast<int64_t>(static_cast<uint64_t>(input::kJoystickKeyBase)
        + static_cast<uint64_t>(input::kJoystickKeyStride) * static_cast<uint64_t>(joystick)
        + static_cast<uint64_t>(control));
}

// Button e mod 32 of joystick e / 32 (C division, as the element arrives signed).
int64_t JoystickButtonKey(int64_t element)
{
    // For example, element 33 gives joystick 1, button 1. Element -1 gives joystick 0 and control
    // offset -1, because C division truncates toward zero.
    return JoystickKey(element / 32, input::kJoystickButtonOffset + element % 32);
}

// The key of a key-valued built-in number: held counters (112-248), press counts (249-382).
// Null when the number is not one of them or the element names no key.
input::KeyState* KeyOf(engine::Engine& engine, int number, int64_t element)
{
    auto& table = engine.input.keys;
    if (number == builtin::kKeyHeld) {
        // For the plain held counter, the element itself is the key number; elements below 1 name
        // no key.
        return element >= 1 ? input::FindKey(table, element) : nullptr;
    }
    if (number >= builtin::kHeldAliasFirst && number <= builtin::kHeldAliasLast) {
        // Alias numbers take the alias slot from the number's offset and ignore the element.
        return input::FindKey(table, AliasKey(engine, number - builtin::kHeldAliasFirst));
    }
    if (number >= builtin::kJoystickHeldFirst && number <= builtin::kJoystickHeldLast) {
        // Joystick numbers take the control from the number's offset and the joystick from the
        // element.
        return input::FindKey(table, JoystickKey(element, number - builtin::kJoystickHeldFirst));
    }
    if (number == builtin::kJoystickButtonHeld || number == builtin::kJoystickButtonPressed) {
        return input::FindKey(table, JoystickButtonKey(element));
    }
    // The last pressed-alias number is left out of this range and handled by its own branch below.
    if (number >= builtin::kPressedAliasFirst && number < builtin::kPressedAliasLast) {
        return input::FindKey(table, AliasKey(engine, number - builtin::kPressedAliasFirst));
    }
    if (number == builtin::kPressedAliasLast) {
        return input::FindKey(
            table, AliasKey(engine, builtin::kPressedAliasLast - builtin::kPressedAliasFirst));
    }
    if (number >= builtin::kJoystickPressedFirst && number <= builtin::kJoystickPressedLast) {
        return input::FindKey(table, JoystickKey(element, number - builtin::kJoystickPressedFirst));
    }
    return nullptr;
}

bool IsHeldCounter(int number)
{
    // kLastKey and kLastMouseButton lie inside the held range but are plain values, not counters.
    return number >= builtin::kKeyHeld && number <= builtin::kJoystickButtonHeld
        && number != builtin::kLastKey && number != builtin::kLastMouseButton;
}

int64_t MouseValue(const engine::Engine& engine, int number)
{
    const auto& windows = engine.windows;
    // Every number from kMouseX up to kMainWindowMouseX reads window 0.
    if (number <= builtin::kMainWindowMouseX) {
        return windows[0].mouseX;
    }
    if (number < builtin::kMouseY) {
        // For example, kMainWindowMouseX + 2 reads windows[2].mouseX; Y numbers follow the same
        // pattern from kMainWindowMouseY.
        return windows[static_cast<size_t>(number - builtin::kMainWindowMouseX)].mouseX;
    }
    if (number <= builtin::kMainWindowMouseY) {
        return windows[0].mouseY;
    }
    return windows[static_cast<size_t>(number - builtin::kMainWindowMouseY)].mouseY;
}

} // namespace

int64_t ReadBuiltInInteger(engine::Engine& engine, int number, int64_t element)
{
    const auto& events = engine.windowEvents;
    // Single numbers are handled by the switch. After it come the mouse range, the key-alias range
    // and finally the key counters, so the order of the checks decides which range wins.
    switch (number) {
    case builtin::kDateTime:
        return DateValue(engine, element);
    case builtin::kClock:
        // Element 0 reads the raw millisecond clock, and elements 1-4 read pausable clocks 0-3.
        if (element == 0) {
            return engine.backend.NowMs();
        }
        return element >= 1 && element <= 4 ? ClockMs(engine, static_cast<int>(element - 1)) : 0;
    case builtin::kVersionCode:
        return engine.system.versionCode;
    case builtin::kDirectXVersion:
        return engine.probes.directXVersion;
    case builtin::kSoundAvailable:
        return engine.run.soundSwitch ? 1 : 0;
    case builtin::kMemoryTotal:
        return static_cast<int64_t>(platform::ReadMemoryStatus().totalPhysical);
    case builtin::kMemoryLoad:
        return platform::ReadMemoryStatus().load;
    case builtin::kMemoryAvailable:
        return static_cast<int64_t>(platform::ReadMemoryStatus().availablePhysical);
    case builtin::kReadOnlyFolder:
        return engine.machine.readOnlyFolder ? 1 : 0;
    case builtin::kDebugMode:
        return engine.project.developmentFlag ? 1 : 0;
    case builtin::kArgumentCount:
        return engine.paths.argumentCount;
    case builtin::kDroppedFileCount:
        return events.droppedFileCount;
    case builtin::kLoopCounter:
        return LoopCounter(engine);
    case builtin::kConstant999:
        return 999;
    case builtin::kCallInteger:
    case builtin::kCallGiven: {
        const script::CallValue* slot = CallSlot(engine, element, false);
        // The Given numbers read 1 when the slot was given and 0 otherwise; a missing slot reads
        // 0.
        return slot == nullptr ? 0 : number == builtin::kCallInteger ? slot->integer : slot->given ? 1 : 0;
    }
    case builtin::kResultInteger:
    case builtin::kResultGiven: {
        const script::CallValue* slot = CallSlot(engine, element, true);
        return slot == nullptr ? 0 : number == builtin::kResultInteger ? slot->integer : slot->given ? 1 : 0;
    }
    case builtin::kTaskInteger: {
        const int index = TaskParameterIndex(engine, element);
        return index < 0 ? 0
                         : engine.vm.scripts.execution.task->integerParameters[static_cast<size_t>(index)];
    }
    case builtin::kFormatVersion:
        return kFormatVersion;
    case builtin::kFrameCount:
        return static_cast<int64_t>(engine.loop.frameCalls);
    case builtin::kScriptPassCount:
        return static_cast<int64_t>(engine.loop.scriptPasses);
    case builtin::kGameClock:
        return ClockMs(engine, 0);
    case builtin::kReserved80:
        return 0;
    case builtin::kDesktopDepth:
        return engine.system.screenDepth;
    case builtin::kDesktopWidth:
        return engine.system.screenWidth;
    case builtin::kDesktopHeight:
        return engine.system.screenHeight;
    // The window-frame requests are kept whole but read as their low byte.
    case builtin::kMaximiseRequest:
        return events.maximiseRequest & 0xFF;
    case builtin::kMinimiseRequest:
        return events.minimiseRequest & 0xFF;
    case builtin::kCloseRequest:
        return events.closeRequest & 0xFF;
    case builtin::kCaptionDoubleClick:
        return events.captionDoubleClickRequest & 0xFF;
    case builtin::kSettingsFlag:
        return engine.machine.scriptFlag;
    case builtin::kDeclaredCount:
        return engine.vm.scripts.builtinCount;
    case builtin::kTaskCount: {
        const base::ObjectNode* root = engine.vm.tasks.tree.Root();
        // Counts only the direct children of the task tree's root.
        return root ? root->childCount : 0;
    }
    case builtin::kMenuCommand:
        return events.lastCommandId;
    case builtin::kJoystickCount:
        return engine.input.joystickCount;
    case builtin::kLastKey:
        return engine.input.lastKey;
    case builtin::kLastMouseButton:
        return engine.input.lastMouseButton;
    case builtin::kPressedAliasLast:
        // Reads of this number stop here with 0 and never reach KeyOf's branch for it.
        return 0;
    case builtin::kJoystickKeyFirst:
    case builtin::kJoystickKeyFirst + 1:
    case builtin::kJoystickKeyFirst + 2:
    case builtin::kJoystickKeyLast:
        // The number's offset picks the control, and the element picks the joystick.
        return JoystickKey(element, number - builtin::kJoystickKeyFirst);
    case builtin::kJoystickButtonKey:
        return JoystickButtonKey(element);
    default:
        break;
    }
    if (number >= builtin::kMouseX && number <= builtin::kWindow3MouseY) {
        return MouseValue(engine, number);
    }
    if (number >= builtin::kKeyAliasFirst && number <= builtin::kKeyAliasLast) {
        return AliasKey(engine, number - builtin::kKeyAliasFirst);
    }
    if (const input::KeyState* key = KeyOf(engine, number, element)) {
        // Held counters return key->held; press counts are converted from their unsigned 64-bit
        // value.
        return IsHeldCounter(number) ? key->held : static_cast<int64_t>(key->presses);
    }
    return 0;
}

double ReadBuiltInReal(engine::Engine& engine, int number, int64_t element)
{
    switch (number) {
    case builtin::kPi:
        // Only pi and the call, result and task slots have real values; everything else reads 0.0.
        return std::numbers::pi;
    case builtin::kCallReal:
    case builtin::kResultReal: {
        const script::CallValue* slot = CallSlot(engine, element, number == builtin::kResultReal);
        return slot ? slot->real : 0.0;
    }
    case builtin::kTaskReal: {
        const int index = TaskParameterIndex(engine, element);
        return index < 0 ? 0.0 : engine.vm.scripts.execution.task->realParameters[static_cast<size_t>(index)];
    }
    default:
        return 0.0;
    }
}

int ReadBuiltInText(engine::Engine& engine, int number, int64_t element, char* buffer)
{
    switch (number) {
    case builtin::kArgument:
        // Arguments are numbered from 0; an element out of range gives an empty text.
        return element >= 0 && element < static_cast<int64_t>(engine.paths.argumentTexts.size())
            ? EmitText(buffer, engine.paths.argumentTexts[static_cast<size_t>(element)])
            : EmitText(buffer, {});
    case builtin::kDroppedFile: {
        const auto& events = engine.windowEvents;
        // Both the count and the list size bound the element, because scripts can write
        // droppedFileCount.
        const bool listed = element >= 0 && element < events.droppedFileCount
            && element < static_cast<int64_t>(events.droppedFiles.size());
        return EmitText(
            buffer, listed ? std::string_view(events.droppedFiles[static_cast<size_t>(element)]) : "");
    }
    case builtin::kCallText:
    case builtin::kResultText: {
        const script::CallValue* slot = CallSlot(engine, element, number == builtin::kResultText);
        return EmitText(buffer, slot ? std::string_view(slot->text) : "");
    }
    case builtin::kTaskText: {
        const int index = TaskParameterIndex(engine, element);
        return EmitText(buffer,
            index < 0 ? ""
                      : std::string_view(
                          engine.vm.scripts.execution.task->textParameters[static_cast<size_t>(index)]));
    }
    case builtin::kProgramFolder:
        return EmitText(buffer, engine.paths.moduleFolder);
    case builtin::kDataFolder:
        return EmitText(buffer, engine.paths.dataRootFolder);
    case builtin::kSaveFolder:
        return EmitText(buffer, engine.paths.saveFolderName);
    case builtin::kAppDataFolder:
        return EmitText(buffer, engine.paths.appDataFolder);
    case builtin::kDocumentsFolder:
        return EmitText(buffer, engine.paths.documentsFolder);
    case builtin::kMessageTextBytes:
        // The message arrays are read up to their first NUL.
        return EmitText(buffer, ArrayText(engine.message.text));
    case builtin::kMessageItemKinds:
        return EmitText(buffer, ArrayText(engine.message.itemKinds));
    case builtin::kTaskName: {
        const base::ObjectNode* node = engine.vm.scripts.execution.taskNode;
        return EmitText(buffer, node ? std::string_view(node->name) : "");
    }
    case builtin::kLayerBase:
        return EmitText(buffer, engine.layers.Tree().TopGroupName());
    case builtin::kSoundBase:
        return EmitText(buffer, engine.trees.sound.TopGroupName());
    case builtin::kTaskBase:
        return EmitText(buffer, engine.vm.tasks.tree.TopGroupName());
    case builtin::kMenuBase:
        return EmitText(buffer, engine.trees.menus.TopGroupName());
    default:
        return EmitText(buffer, {});
    }
}

bool WriteBuiltInNumber(engine::Engine& engine, int number, int64_t element, int64_t value)
{
    auto& events = engine.windowEvents;
    switch (number) {
    case builtin::kDroppedFileCount:
        // Window-event values are cut to 32 bits.
        events.droppedFileCount = static_cast<int32_t>(value);
        return true;
    case builtin::kMaximiseRequest:
        events.maximiseRequest = static_cast<int32_t>(value);
        return true;
    case builtin::kMinimiseRequest:
        events.minimiseRequest = static_cast<int32_t>(value);
        return true;
    case builtin::kCloseRequest:
        events.closeRequest = static_cast<int32_t>(value);
        return true;
    case builtin::kCaptionDoubleClick:
        events.captionDoubleClickRequest = static_cast<int32_t>(value);
        return true;
    case builtin::kMenuCommand:
        events.lastCommandId = value;
        return true;
    case builtin::kLastKey:
        engine.input.lastKey = value;
        return true;
    case builtin::kLastMouseButton:
        engine.input.lastMouseButton = value;
        return true;
    default:
        break;
    }
    // Numbers outside the key range are read-only here, so false tells the caller they cannot be
    // written.
    if (number < builtin::kKeyHeld || number > builtin::kJoystickButtonPressed) {
        return false;
    }
    // An element that names no key is left alone, as an element outside a variable is.
    if (input::KeyState* key = KeyOf(engine, number, element)) {
        if (IsHeldCounter(number)) {
            key->held = value;
        } else {
            // A negative value wraps to a large unsigned press count.
            key->presses = static_cast<uint64_t>(value);
        }
    }
    return true;
}

bool WriteBuiltInText(engine::Engine& engine, int number, int64_t element, std::string_view text)
{
    switch (number) {
    case builtin::kMessageTextBytes:
        CopyIntoArray(engine.message.text, text);
        return true;
    case builtin::kMessageItemKinds:
        CopyIntoArray(engine.message.itemKinds, text);
        return true;
    case builtin::kLayerBase:
    case builtin::kMenuBase: {
        text = UpToNul(text);
        auto& tree = number == builtin::kLayerBase ? engine.layers.Tree() : engine.trees.menus;
        // Layer and menu bases are cut to 255 bytes without splitting a character. The sound and
        // task bases fall through to the default case and are not writable.
        tree.SetTopGroupName(text.substr(0, FitLength(text, kMaxBaseLength)));
        return true;
    }
    default:
        return false;
    }
}

namespace {

class EngineBuiltinValues final : public script::BuiltinValues {
public:
    explicit EngineBuiltinValues(engine::Engine& engine)
        : engine_(engine)
    {
        loopCounterFromTask = true;
    }

    int64_t ReadInteger(int number, int64_t element) override
    {
        return ReadBuiltInInteger(engine_, number, element);
    }
    double ReadReal(int number, int64_t element) override
    {
        return ReadBuiltInReal(engine_, number, element);
    }
    int ReadText(int number, int64_t element, char* buffer) override
    {
        return ReadBuiltInText(engine_, number, element, buffer);
    }
    bool WriteNumber(int number, int64_t element, int64_t value) override
    {
        return WriteBuiltInNumber(engine_, number, element, value);
    }
    bool WriteText(int number, int64_t element, std::string_view text) override
    {
        return WriteBuiltInText(engine_, number, element, text);
    }

private:
    engine::Engine& engine_;
};

} // namespace

void InstallBuiltInValues(engine::Engine& engine)
{
    // Replaces any earlier provider. The provider keeps a reference to engine and is owned by
    // engine.vm, so it does not outlive the engine.
    engine.vm.builtins = std::make_unique<EngineBuiltinValues>(engine);
}

} // namespace kesto::commands
