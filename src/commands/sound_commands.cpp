/*
 * Runs the script commands that build, load, configure, play, query and delete sound objects kept
 * as nodes of the engine's sound tree, plus the run-settings command. Each handler first evaluates
 * its arguments for its command slot. It then resolves the path argument through ResolveSoundPath
 * and does one of three things: posts requests to the sound side (some of them waited on), reads
 * the node's object into a script variable, or removes the node. Object fields and tree changes
 * are touched under engine.criticalSection. Handlers return 0 to go on and -1 after a failed
 * evaluation or a reported error, and RegisterSoundCommands binds them to their slots.
 */
#include "commands/sound_commands.hpp"

#include <string>
#include <string_view>

#include "base/error_codes.hpp"
#include "engine/engine.hpp"
#include "formats/command_numbers.hpp"
#include "script/arguments.hpp"
#include "script/command_table.hpp"
#include "script/variables.hpp"

namespace kesto::commands {
namespace {

namespace slot = formats::slot;
namespace parameter = formats::parameter;
using sound::SoundObject;

// Callers treat a null result as the parameter not given by the script, which is how every
// optional setting below is skipped.
const script::ArgumentSlot* Argument(const engine::Engine& engine, int parameter)
{
    return script::FindArgument(engine.vm.arguments, parameter);
}

// Each argument read in this file is followed by this check, since the value a read returns does
// not by itself tell an error apart.
bool Reported(const engine::Engine& engine)
{
    return engine.vm.evaluator.status == script::EvaluationStatus::kReported;
}

// A numeric argument by its low 32 bits; false after an evaluation that reported.
bool Number32(engine::Engine& engine, const script::ArgumentSlot& argument, int32_t& value)
{
    // Only the low 32 bits survive the cast: 4294967301 (2^32 + 5) becomes 5.
    value = static_cast<int32_t>(script::ArgumentInteger(engine.vm, argument));
    return !Reported(engine);
}

// The sound object a path names: the path resolved against the tree's base ("S0"); `group`
// tells whether it ended in '/'. False after a reported error.
bool ResolveSoundPath(
    engine::Engine& engine, int slotNumber, std::string& path, bool& group, base::ObjectNode*& node)
{
    std::string_view text;
    // Argument 0 is the path; when it is absent the text stays empty and is normalised as such.
    if (const script::ArgumentSlot* argument = Argument(engine, 0)) {
        text = script::ArgumentText(engine.vm, *argument, argument->evaluatorKind);
        if (Reported(engine)) {
            return false;
        }
    }
    base::ObjectTree& tree = engine.trees.sound;
    const base::PathResult result
        = base::NormalizePath(engine.report, path, text, tree.TopGroupName(), false);
    if (result == base::PathResult::Error) {
        return false;
    }
    // A trailing '/' makes the result a group, so "bgm/" looks for a group node and "bgm" for a
    // leaf.
    group = result == base::PathResult::Group;
    // The lookup runs under the critical section, as every tree and object access in this file
    // does.
    std::lock_guard hold(engine.criticalSection);
    // An empty normalised path gives no node without searching, and callers then treat it as a
    // missing object.
    node = path.empty() ? nullptr
                        : base::FindByPath(engine.report, tree.Root(), path,
                            group ? base::NodeKind::Group : base::NodeKind::Leaf);
    // A node that is not found is no failure; the result is false only when the search stopped the
    // script.
    return !engine.report.stopFlag;
}

// Returns the text after the last '/', or all of it when there is none: "a/b/c" gives "c", "c"
// gives "c", and "a/" gives an empty name.
std::string_view LastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Finds and reads the file a load names. 1 when it is missing (nothing more happens), 0 with
// the bytes and format, -1 after a report. The main thread reads it, so that a damaged file is
// reported where reports belong and the sound thread never touches files.
int ReadSoundFile(engine::Engine& engine, std::string_view requested, std::string& found, uint8_t& format,
    std::vector<uint8_t>& bytes)
{
    resources::ResourceData record;
    // The search returns below 0 after a report and above 0 when no file matches; these are passed
    // on as -1 and 1.
    const int search
        = resources::FindMediaFile(engine.resources, record, found, requested, resources::kMediaSound);
    if (search != 0) {
        return search < 0 ? -1 : 1;
    }
    // Only Ogg and WAV records get a format; any other type is reported with the command's name
    // and the file found.
    if (record.type == resources::kFileOgg) {
        format = sound::kFormatOgg;
    } else if (record.type == resources::kFileWav) {
        format = sound::kFormatWav;
    } else {
        base::ReportError(engine.report, base::kUnsupportedFileFormat, 1,
            { script::CommandName(engine.vm.scripts, slot::kSoundSet), found });
        return -1;
    }
    // A failed read that did not stop the script counts as a missing file, so the command quietly
    // ends.
    if (resources::ReadResourceFile(engine.resources, record, found, true, false) != 0) {
        return engine.report.stopFlag ? -1 : 1;
    }
    bytes = std::move(record.data);
    // The buffer is sized to the record's size, with a negative size clamped to 0 so resize never
    // gets a wrapped unsigned count.
    bytes.resize(static_cast<size_t>(std::max(record.size, 0)));
    return 0;
}

// Stores a number into the destination's element of the script variable.
void AnswerNumber(engine::Engine& engine, const script::VariableElement& destination, int64_t value)
{
    script::StoreNumber(engine.vm, destination.number, destination.element, value);
}

// The declared type of the destination variable decides between text and number answers; it is
// kTypeUndeclared when no record exists.
uint8_t DestinationType(engine::Engine& engine, const script::VariableElement& destination)
{
    const script::VariableRecord* record = script::FindVariable(engine.vm.variables, destination.number);
    return record ? record->type : uint8_t { script::kTypeUndeclared };
}

} // namespace

// Applies its arguments in a fixed order: create the node if needed, load the file, then enable,
// positions, play count, pan and frequency, volume, fade time, play or stop, and pause. Loading
// waits for the sound side, so every later request acts on the new data. Volume is posted before
// play so that a play can fade towards it.
int SoundSet(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kSoundSet) != 0) {
        return -1;
    }
    sound::SoundState& state = engine.sound;
    // With sound switched off the command ends with 0 after evaluating its arguments, creating and
    // changing nothing.
    if (!state.soundSwitch) {
        return 0;
    }
    std::string path;
    bool group = false;
    base::ObjectNode* node = nullptr;
    if (!ResolveSoundPath(engine, slot::kSoundSet, path, group, node)) {
        return -1;
    }
    const script::ArgumentSlot* fileArgument = Argument(engine, parameter::kSoundSetFile);
    // When the node is missing, an empty path does nothing and a new group may not take a file. A
    // new leaf is made only when a file is given, so an empty leaf is never created.
    if (!node) {
        if (path.empty()) {
            return 0;
        }
        if (group && fileArgument) {
            base::ReportScriptError(engine.report, base::kFileForNewGroup, 1,
                { script::CommandName(engine.vm.scripts, slot::kSoundSet) });
            return -1;
        }
        if (!group && !fileArgument) {
            return 0;
        }
        // Parent lookup and creation share one lock, so the tree does not change between them.
        std::lock_guard hold(engine.criticalSection);
        base::ObjectNode* parent = base::ResolveParent(engine.report, path, engine.trees.sound.Root());
        if (!parent) {
            return -1;
        }
        node = sound::CreateSoundNode(state, engine.report, parent, LastComponent(path), group);
        if (!node) {
            return -1;
        }
    }
    if (fileArgument) {
        std::string_view requested
            = script::ArgumentText(engine.vm, *fileArgument, fileArgument->evaluatorKind);
        if (Reported(engine)) {
            return -1;
        }
        const std::string name(requested);
        bool busy = false;
        {
            std::lock_guard hold(engine.criticalSection);
            const SoundObject* object = sound::ObjectOf(node);
            busy = object && object->state != sound::kIdle;
        }
        if (busy) {
            sound::PostSoundRequest(state, node, sound::kOpUnload, 0);
            sound::WaitUntilIdle(state, node);
        }
        std::string found;
        uint8_t format = 0;
        std::vector<uint8_t> bytes;
        const int read = ReadSoundFile(engine, name, found, format, bytes);
        // A missing file ends the command with 0 and also skips every setting after it; the result
        // is -1 only after a report.
        if (read != 0) {
            return read < 0 ? -1 : 0;
        }
        {
            std::lock_guard hold(engine.criticalSection);
            // The format is set on the object, while the lock is held, before the load request is
            // posted.
            if (SoundObject* object = sound::ObjectOf(node)) {
                object->format = format;
            }
        }
        // The load is waited on, so the settings below reach an object that already holds the
        // data.
        sound::PostSoundRequestAndWait(state, node, sound::kOpLoad, 0, found, std::move(bytes));
    }
    struct Setting {
        int parameter;
        uint8_t operation;
    };
    int32_t value = 0;
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kSoundSetEnable)) {
        if (!Number32(engine, *argument, value)) {
            return -1;
        }
        std::lock_guard hold(engine.criticalSection);
        // The enable flag is stored, and the object's current volume is posted as an immediate
        // volume.
        if (SoundObject* object = sound::ObjectOf(node)) {
            object->enable = static_cast<uint8_t>(value);
            sound::PostSoundRequest(state, node, sound::kOpVolumeNow, object->volume);
        }
    }
    // Start position, loop start and loop end are posted in this order, each only when given.
    const Setting positions[] = { { parameter::kSoundSetStartPos, sound::kOpStartPosition },
        { parameter::kSoundSetLoopStart, sound::kOpLoopStart },
        { parameter::kSoundSetLoopEnd, sound::kOpLoopEnd } };
    for (const Setting& setting : positions) {
        if (const script::ArgumentSlot* argument = Argument(engine, setting.parameter)) {
            if (!Number32(engine, *argument, value)) {
                return -1;
            }
            sound::PostSoundRequest(state, node, setting.operation, value);
        }
    }
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kSoundSetPlayCount)) {
        if (!Number32(engine, *argument, value)) {
            return -1;
        }
        {
            std::lock_guard hold(engine.criticalSection);
            // The count is kept on the object, where SoundInfo reads it, and is also sent as the
            // decoder's loop count.
            if (SoundObject* object = sound::ObjectOf(node)) {
                object->totalPlays = value;
            }
        }
        sound::PostSoundRequest(state, node, sound::kOpDecoderLoops, value);
    }
    const Setting panAndRate[] = { { parameter::kSoundSetPan, sound::kOpPan },
        { parameter::kSoundSetFrequency, sound::kOpFrequency } };
    for (const Setting& setting : panAndRate) {
        if (const script::ArgumentSlot* argument = Argument(engine, setting.parameter)) {
            if (!Number32(engine, *argument, value)) {
                return -1;
            }
            sound::PostSoundRequest(state, node, setting.operation, value);
        }
    }
    const script::ArgumentSlot* play = Argument(engine, parameter::kSoundSetPlay);
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kSoundSetVolume)) {
        if (!Number32(engine, *argument, value)) {
            return -1;
        }
        // With a play argument the volume becomes a fade target; otherwise it is set at once. For
        // example, Volume 50, FadeTime 1000 and Play 1 post a target of 50 and then a play with
        // fade time 1000.
        sound::PostSoundRequest(state, node, play ? sound::kOpFadeTarget : sound::kOpVolumeNow, value);
    }
    // The fade time stays 0 when not given and is used only by play or stop.
    int32_t fadeTime = 0;
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kSoundSetFadeTime)) {
        if (!Number32(engine, *argument, fadeTime)) {
            return -1;
        }
    }
    if (play) {
        if (!Number32(engine, *play, value)) {
            return -1;
        }
        // Only 1 plays, and the play is waited on. Any other value, 0 or 2 alike, posts a stop
        // with the fade time without waiting.
        if (value == 1) {
            sound::PostSoundRequestAndWait(state, node, sound::kOpPlay, fadeTime);
        } else {
            sound::PostSoundRequest(state, node, sound::kOpStop, fadeTime);
        }
    }
    if (const script::ArgumentSlot* argument = Argument(engine, parameter::kSoundSetPause)) {
        if (!Number32(engine, *argument, value)) {
            return -1;
        }
        // Only 1 pauses; every other value is sent as 0.
        sound::PostSoundRequestAndWait(state, node, sound::kOpPause, value == 1 ? 1 : 0);
    }
    return 0;
}

// Removes the node a path names, together with everything under it; a missing node is not an
// error. With a mixer the removal goes through the sound side, otherwise it happens here.
int SoundDelete(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kSoundDelete) != 0) {
        return -1;
    }
    std::string path;
    bool group = false;
    base::ObjectNode* node = nullptr;
    if (!ResolveSoundPath(engine, slot::kSoundDelete, path, group, node)) {
        return -1;
    }
    if (!node) {
        return 0;
    }
    if (engine.sound.mixer) {
        sound::DeleteSoundNode(engine.sound, node);
        return 0;
    }
    // Without a sound thread nothing plays: the nodes only leave the tree.
    std::lock_guard hold(engine.criticalSection);
    const auto drop = [&](auto&& self, base::ObjectNode* at) -> void {
        // Children are dropped before their parent. Each call unlinks its node, so lastChild moves
        // on and the loop ends when none are left.
        while (at->lastChild) {
            self(self, at->lastChild);
        }
        // The object is deleted and the payload cleared before the node is unlinked and handed
        // back to the tree.
        delete sound::ObjectOf(at);
        at->payload = nullptr;
        base::UnlinkChild(at);
        engine.trees.sound.Reclaim(at);
    };
    drop(drop, node);
    return 0;
}

// Writes one property of the named object into the result variable. Selectors from Loaded to
// Frequency are tried first, and the first one given is the only answer; otherwise each given file
// selector is stored in turn.
int SoundInfo(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kSoundInfo) != 0) {
        return -1;
    }
    std::string path;
    bool group = false;
    base::ObjectNode* node = nullptr;
    if (!ResolveSoundPath(engine, slot::kSoundInfo, path, group, node)) {
        return -1;
    }
    // Without a result argument nothing is read.
    const script::ArgumentSlot* resultArgument = Argument(engine, parameter::kSoundInfoResult);
    if (!resultArgument) {
        return 0;
    }
    script::VariableElement destination;
    if (script::ArgumentVariable(engine.vm, *resultArgument, destination) != 0) {
        return -1;
    }
    // An unnamed destination gets no answer.
    if (!destination.named) {
        return 0;
    }
    const uint8_t type = DestinationType(engine, destination);
    // The lock stays held through every store below, so the object's fields cannot change while
    // they are copied out.
    std::unique_lock hold(engine.criticalSection);
    const SoundObject* object = sound::ObjectOf(node);
    if (!object) {
        // An element outside the variable is left alone by the stores.
        type == script::kTypeText
            ? (void)script::StoreText(engine.vm, destination.number, destination.element, "")
            : (void)AnswerNumber(engine, destination, 0);
        return 0;
    }
    for (int selector = parameter::kSoundInfoLoaded; selector <= parameter::kSoundInfoFrequency; ++selector) {
        if (!Argument(engine, selector)) {
            continue;
        }
        // The array is indexed by selector minus kSoundInfoLoaded, so index 4 is the volume. A
        // state at or after kFading answers 1.
        const int64_t values[] = { object->format != sound::kFormatNone ? 1 : 0, object->enable,
            object->state >= sound::kFading ? 1 : 0, object->paused, object->volume, object->pan,
            object->frequency };
        AnswerNumber(engine, destination, values[selector - parameter::kSoundInfoLoaded]);
        return 0;
    }
    // The file selectors are tried in this order: kSoundInfoFormat first, then kSoundInfoFileName,
    // then the rest from Format+1 up. The array holds one slot per selector from FileName to
    // AverageBytesPerSecond.
    int order[parameter::kSoundInfoAverageBytesPerSecond - parameter::kSoundInfoFileName + 1] = {};
    order[0] = parameter::kSoundInfoFormat;
    order[1] = parameter::kSoundInfoFileName;
    for (int i = 2, p = parameter::kSoundInfoFormat + 1; p <= parameter::kSoundInfoAverageBytesPerSecond;
         ++p, ++i) {
        order[i] = p;
    }
    // Unlike the loop above, this one does not return. With several selectors given, each answer
    // goes to the same element, and the last in this order is what remains.
    for (const int selector : order) {
        if (!Argument(engine, selector)) {
            continue;
        }
        const int64_t bytesPerSecond = object->bytesPerSecond;
        // Cases count from kSoundInfoFileName, so case 1 is the format and the default case is the
        // average bytes per second.
        switch (selector - parameter::kSoundInfoFileName) {
        case 0:
            script::StoreText(engine.vm, destination.number, destination.element, object->fileName);
            break;
        case 1:
            AnswerNumber(engine, destination, object->format);
            break;
        case 2:
            AnswerNumber(engine, destination, object->startPosition);
            break;
        case 3:
            AnswerNumber(engine, destination, object->loopStart);
            break;
        case 4:
            AnswerNumber(engine, destination, object->loopEnd);
            break;
        case 5:
            AnswerNumber(engine, destination, object->totalPlays);
            break;
        case 6:
            AnswerNumber(engine, destination, object->completedPlays);
            break;
        case 7:
            // Played time is bytes played times 1000 over bytes per second: 88200 bytes at 44100
            // per second gives 2000. With a rate of 0, a numeric destination gets 0 and any other
            // type is reported.
            if (bytesPerSecond == 0) {
                if (type == script::kTypeInteger || type == script::kTypeReal) {
                    AnswerNumber(engine, destination, 0);
                } else {
                    base::ReportScriptError(engine.report, base::kWrongVariableType, 1);
                    return -1;
                }
            } else {
                AnswerNumber(engine, destination, object->playedBytes * 1000 / bytesPerSecond);
            }
            break;
        case 8:
            AnswerNumber(engine, destination, object->length);
            break;
        case 9:
            AnswerNumber(engine, destination, object->wave.channels);
            break;
        case 10:
            AnswerNumber(engine, destination, object->wave.bitsPerSample);
            break;
        case 11:
            AnswerNumber(engine, destination, object->wave.samplesPerSecond);
            break;
        default:
            AnswerNumber(engine, destination, bytesPerSecond);
            break;
        }
        // A store that stopped the script ends the command with -1.
        if (engine.report.stopFlag) {
            return -1;
        }
    }
    return 0;
}

// Reads up to six settings from consecutive parameters: the screen-saver block, running while
// inactive, and the run state of the pausable clocks.
int RunSettings(engine::Engine& engine)
{
    if (script::EvaluateArguments(engine.vm, slot::kRunSettings) != 0) {
        return -1;
    }
    for (int position = 0; position < 6; ++position) {
        const script::ArgumentSlot* argument
            = Argument(engine, parameter::kRunSettingsScreenSaverBlock + position);
        if (!argument) {
            continue;
        }
        // Each value is cut to 8 bits, so 257 acts as 1 and 256 as 0.
        const uint8_t value = static_cast<uint8_t>(script::ArgumentInteger(engine.vm, *argument));
        if (Reported(engine)) {
            return -1;
        }
        if (position == parameter::kRunSettingsScreenSaverBlock) {
            engine.run.screenSaverBlock = value;
            // An engine that is itself the screen saver never holds one back.
            engine.backend.AllowScreenSaver(value == 0 || engine.paths.screenSaverMode != 0);
        } else if (position == parameter::kRunSettingsRunWhileInactive) {
            // Taken only while the main window is active.
            if (engine.windows[0].active) {
                engine.run.runWhileInactive = value != 0;
            }
        } else {
            // Positions from kRunSettingsClockRun1 on each select one clock, counted from 0.
            const size_t clock = static_cast<size_t>(position - parameter::kRunSettingsClockRun1);
            const uint32_t now = engine.backend.NowMs();
            auto& loop = engine.loop;
            // Only 0 stops a running clock and only 1 starts a stopped one; any other value, or
            // the state the clock already has, changes nothing. Restarting adds the stopped span
            // to pausableClocks: a clock stopped at 5000 and restarted at 7500 gains 2500.
            if (loop.clockRunning[clock] && value == 0) {
                loop.clockRunning[clock] = false;
                loop.clockStopTimes[clock] = now;
            } else if (!loop.clockRunning[clock] && value == 1) {
                loop.clockRunning[clock] = true;
                loop.pausableClocks[clock] += now - loop.clockStopTimes[clock];
                loop.clockStopTimes[clock] = 0;
            }
        }
    }
    return 0;
}

// Binds each handler to its command slot in the command table.
void RegisterSoundCommands(script::ScriptSystem& scripts)
{
    script::RegisterCommandHandler(scripts, slot::kSoundSet, SoundSet);
    script::RegisterCommandHandler(scripts, slot::kSoundDelete, SoundDelete);
    script::RegisterCommandHandler(scripts, slot::kSoundInfo, SoundInfo);
    script::RegisterCommandHandler(scripts, slot::kRunSettings, RunSettings);
}

} // namespace kesto::commands
