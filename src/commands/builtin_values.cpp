#include "commands/builtin_values.hpp"

#include <algorithm>
#include <memory>
#include <numbers>

#include "engine/engine.hpp"
#include "platform/cp932.hpp"
#include "platform/system_info.hpp"

namespace kesto::commands {
namespace {

// The value file of this engine's format carries this version; scripts can read it.
constexpr int64_t kFormatVersion = 470;
// Tree bases are kept in 256-byte texts.
constexpr size_t kMaxBaseLength = 255;

// ---- Texts ---------------------------------------------------------------------------------

// The length of `text` cut to `room` bytes without splitting a two-byte character.
size_t FitLength(std::string_view text, size_t room)
{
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
    return UpToNul(std::string_view(array.data(), N));
}

// Copies a NUL-terminated text into a fixed array, keeping room for the NUL; the bytes after
// it stay as they were.
template <size_t N> void CopyIntoArray(std::array<char, N>& array, std::string_view text)
{
    const size_t length = FitLength(UpToNul(text), N - 1);
    std::copy_n(text.data(), length, array.data());
    array[length] = '\0';
}

int EmitText(char* buffer, std::string_view text)
{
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
    const uint32_t end = engine.loop.clockRunning[i] ? engine.backend.NowMs() : engine.loop.clockStopTimes[i];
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
    if (task == nullptr || element < 1 || element > script::kCallValues) {
        return nullptr;
    }
    const size_t level = task->callDepth;
    if (level >= task->callValues.size()) {
        return nullptr;
    }
    const script::CallValues& values = task->callValues[level];
    return &(result ? values.results : values.arguments)[static_cast<size_t>(element - 1)];
}

// Index (0-9) of task parameter e (1-10) of the current task, or -1.
int TaskParameterIndex(const engine::Engine& engine, int64_t element)
{
    if (engine.vm.scripts.execution.task == nullptr || element < 1 || element > script::kTaskParameters) {
        return -1;
    }
    return static_cast<int>(element - 1);
}

int64_t LoopCounter(const engine::Engine& engine)
{
    const script::TaskContext* task = engine.vm.scripts.execution.task;
    if (task == nullptr || task->loopDepth == 0) {
        return 0;
    }
    return task->loops[static_cast<size_t>(std::min<int>(task->loopDepth, script::kStackLevels) - 1)].counter;
}

// ---- Key numbers ---------------------------------------------------------------------------

int64_t AliasKey(const engine::Engine& engine, int index)
{
    return engine.vm.scripts.keyAliases[static_cast<size_t>(index)];
}

// Key number of control `control` of joystick `joystick`. Computed with wrap-around so that
// any element gives a number; numbers outside the table name no key.
int64_t JoystickKey(int64_t joystick, int64_t control)
{
    return static_cast<int64_t>(static_cast<uint64_t>(input::kJoystickKeyBase)
        + static_cast<uint64_t>(input::kJoystickKeyStride) * static_cast<uint64_t>(joystick)
        + static_cast<uint64_t>(control));
}

// Button e mod 32 of joystick e / 32 (C division, as the element arrives signed).
int64_t JoystickButtonKey(int64_t element)
{
    return JoystickKey(element / 32, input::kJoystickButtonOffset + element % 32);
}

// The key of a key-valued built-in number: held counters (112-248), press counts (249-382).
// Null when the number is not one of them or the element names no key.
input::KeyState* KeyOf(engine::Engine& engine, int number, int64_t element)
{
    auto& table = engine.input.keys;
    if (number == 112) {
        return element >= 1 ? input::FindKey(table, element) : nullptr;
    }
    if (number >= 115 && number <= 243) {
        return input::FindKey(table, AliasKey(engine, number - 115));
    }
    if (number >= 244 && number <= 247) {
        return input::FindKey(table, JoystickKey(element, number - 244));
    }
    if (number == 248 || number == 382) {
        return input::FindKey(table, JoystickButtonKey(element));
    }
    if (number >= 249 && number <= 376) {
        return input::FindKey(table, AliasKey(engine, number - 249));
    }
    if (number == 377) {
        return input::FindKey(table, AliasKey(engine, 128));
    }
    if (number >= 378 && number <= 381) {
        return input::FindKey(table, JoystickKey(element, number - 378));
    }
    return nullptr;
}

bool IsHeldCounter(int number)
{
    return number >= 112 && number <= 248 && number != 113 && number != 114;
}

int64_t MouseValue(const engine::Engine& engine, int number)
{
    const auto& windows = engine.windows;
    if (number <= 102) {
        return windows[0].mouseX;
    }
    if (number <= 105) {
        return windows[static_cast<size_t>(number - 102)].mouseX;
    }
    if (number <= 107) {
        return windows[0].mouseY;
    }
    return windows[static_cast<size_t>(number - 107)].mouseY;
}

} // namespace

int64_t ReadBuiltInInteger(engine::Engine& engine, int number, int64_t element)
{
    const auto& events = engine.windowEvents;
    switch (number) {
    case 0:
        return DateValue(engine, element);
    case 1:
        if (element == 0) {
            return engine.backend.NowMs();
        }
        return element >= 1 && element <= 4 ? ClockMs(engine, static_cast<int>(element - 1)) : 0;
    case 2:
        return engine.system.versionCode;
    case 3:
        return engine.probes.directXVersion;
    case 4:
        return engine.run.soundSwitch ? 1 : 0;
    case 5:
        return static_cast<int64_t>(platform::ReadMemoryStatus().totalPhysical);
    case 6:
        return platform::ReadMemoryStatus().load;
    case 7:
        return static_cast<int64_t>(platform::ReadMemoryStatus().availablePhysical);
    case 9:
        return engine.machine.readOnlyFolder ? 1 : 0;
    case 11:
        return engine.project.developmentFlag ? 1 : 0;
    case 13:
        return engine.paths.argumentCount;
    case 15:
        return events.droppedFileCount;
    case 48:
        return LoopCounter(engine);
    case 49:
        return 999;
    case 50:
    case 53: {
        const script::CallValue* slot = CallSlot(engine, element, false);
        return slot == nullptr ? 0 : number == 50 ? slot->integer : slot->given ? 1 : 0;
    }
    case 54:
    case 57: {
        const script::CallValue* slot = CallSlot(engine, element, true);
        return slot == nullptr ? 0 : number == 54 ? slot->integer : slot->given ? 1 : 0;
    }
    case 58: {
        const int index = TaskParameterIndex(engine, element);
        return index < 0 ? 0 : engine.vm.scripts.execution.task->integerParameters[static_cast<size_t>(index)];
    }
    case 76:
        return kFormatVersion;
    case 77:
        return static_cast<int64_t>(engine.loop.frameCalls);
    case 78:
        return static_cast<int64_t>(engine.loop.scriptPasses);
    case 79:
        return ClockMs(engine, 0);
    case 80:
        return 0;
    case 82:
        return engine.system.screenDepth;
    case 83:
        return engine.system.screenWidth;
    case 84:
        return engine.system.screenHeight;
    // The window-frame requests are kept whole but read as their low byte.
    case 85:
        return events.maximiseRequest & 0xFF;
    case 86:
        return events.minimiseRequest & 0xFF;
    case 87:
        return events.closeRequest & 0xFF;
    case 88:
        return events.captionDoubleClickRequest & 0xFF;
    case 89:
        return engine.machine.scriptFlag;
    case 92:
        return engine.vm.scripts.builtinCount;
    case 94: {
        const base::ObjectNode* root = engine.vm.tasks.tree.Root();
        return root ? root->childCount : 0;
    }
    case 100:
        return events.lastCommandId;
    case 111:
        return engine.input.joystickCount;
    case 113:
        return engine.input.lastKey;
    case 114:
        return engine.input.lastMouseButton;
    case 377:
        return 0;
    case 511:
    case 512:
    case 513:
    case 514:
        return JoystickKey(element, number - 511);
    case 515:
        return JoystickButtonKey(element);
    default:
        break;
    }
    if (number >= 101 && number <= 110) {
        return MouseValue(engine, number);
    }
    if (number >= 383 && number <= 510) {
        return AliasKey(engine, number - 383);
    }
    if (const input::KeyState* key = KeyOf(engine, number, element)) {
        return IsHeldCounter(number) ? key->held : static_cast<int64_t>(key->presses);
    }
    return 0;
}

double ReadBuiltInReal(engine::Engine& engine, int number, int64_t element)
{
    switch (number) {
    case 10:
        return std::numbers::pi;
    case 51:
    case 55: {
        const script::CallValue* slot = CallSlot(engine, element, number == 55);
        return slot ? slot->real : 0.0;
    }
    case 59: {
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
    case 12:
        return element >= 0 && element < static_cast<int64_t>(engine.paths.argumentTexts.size())
            ? EmitText(buffer, engine.paths.argumentTexts[static_cast<size_t>(element)])
            : EmitText(buffer, {});
    case 14: {
        const auto& events = engine.windowEvents;
        const bool listed = element >= 0 && element < events.droppedFileCount
            && element < static_cast<int64_t>(events.droppedFiles.size());
        return EmitText(
            buffer, listed ? std::string_view(events.droppedFiles[static_cast<size_t>(element)]) : "");
    }
    case 52:
    case 56: {
        const script::CallValue* slot = CallSlot(engine, element, number == 56);
        return EmitText(buffer, slot ? std::string_view(slot->text) : "");
    }
    case 60: {
        const int index = TaskParameterIndex(engine, element);
        return EmitText(buffer,
            index < 0 ? ""
                      : std::string_view(
                          engine.vm.scripts.execution.task->textParameters[static_cast<size_t>(index)]));
    }
    case 71:
        return EmitText(buffer, engine.paths.moduleFolder);
    case 72:
        return EmitText(buffer, engine.paths.dataRootFolder);
    case 73:
        return EmitText(buffer, engine.paths.saveFolderName);
    case 74:
        return EmitText(buffer, engine.paths.appDataFolder);
    case 75:
        return EmitText(buffer, engine.paths.documentsFolder);
    case 90:
        return EmitText(buffer, ArrayText(engine.message.text));
    case 91:
        return EmitText(buffer, ArrayText(engine.message.itemKinds));
    case 93: {
        const base::ObjectNode* node = engine.vm.scripts.execution.taskNode;
        return EmitText(buffer, node ? std::string_view(node->name) : "");
    }
    case 96:
        return EmitText(buffer, engine.trees.graphics.TopGroupName());
    case 97:
        return EmitText(buffer, engine.trees.sound.TopGroupName());
    case 98:
        return EmitText(buffer, engine.vm.tasks.tree.TopGroupName());
    case 99:
        return EmitText(buffer, engine.trees.menus.TopGroupName());
    default:
        return EmitText(buffer, {});
    }
}

bool WriteBuiltInNumber(engine::Engine& engine, int number, int64_t element, int64_t value)
{
    auto& events = engine.windowEvents;
    switch (number) {
    case 15:
        events.droppedFileCount = static_cast<int32_t>(value);
        return true;
    case 85:
        events.maximiseRequest = static_cast<int32_t>(value);
        return true;
    case 86:
        events.minimiseRequest = static_cast<int32_t>(value);
        return true;
    case 87:
        events.closeRequest = static_cast<int32_t>(value);
        return true;
    case 88:
        events.captionDoubleClickRequest = static_cast<int32_t>(value);
        return true;
    case 100:
        events.lastCommandId = value;
        return true;
    case 113:
        engine.input.lastKey = value;
        return true;
    case 114:
        engine.input.lastMouseButton = value;
        return true;
    default:
        break;
    }
    if (number < 112 || number > 382) {
        return false;
    }
    // An element that names no key is left alone, as an element outside a variable is.
    if (input::KeyState* key = KeyOf(engine, number, element)) {
        if (IsHeldCounter(number)) {
            key->held = value;
        } else {
            key->presses = static_cast<uint64_t>(value);
        }
    }
    return true;
}

bool WriteBuiltInText(engine::Engine& engine, int number, int64_t element, std::string_view text)
{
    switch (number) {
    case 90:
        CopyIntoArray(engine.message.text, text);
        return true;
    case 91:
        CopyIntoArray(engine.message.itemKinds, text);
        return true;
    case 96:
    case 99: {
        text = UpToNul(text);
        auto& tree = number == 96 ? engine.trees.graphics : engine.trees.menus;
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
    }

    int64_t ReadInteger(int number, int64_t element) override
    {
        return ReadBuiltInInteger(engine_, number, element);
    }
    double ReadReal(int number, int64_t element) override { return ReadBuiltInReal(engine_, number, element); }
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
    engine.vm.builtins = std::make_unique<EngineBuiltinValues>(engine);
}

} // namespace kesto::commands
