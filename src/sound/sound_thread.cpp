// The sound thread: it drains the command ring, walks the tree for fades, play positions and
// refills, and pauses everything while the game window is held inactive. A headless run steps
// the same passes from the frame loop at virtual times.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/error_codes.hpp"
#include "base/error_report.hpp"
#include "platform/cp932.hpp"
#include "sound/sound_state.hpp"

namespace kesto::sound {
namespace {

using Node = base::ObjectNode;

// Stepped runs use the virtual pass time, so fades and pause times follow the virtual clock
// instead of the wall clock.
uint32_t Now(const SoundState& state)
{
    return state.stepped ? state.passTime : state.clock->NowMs();
}

// Fading, playing and stopping objects count as playing; idle and loaded objects do not.
bool Playing(const SoundObject& object)
{
    return object.state >= kFading && object.state <= kStopping;
}

// Calls `visit` for every node below `node` (not `node` itself), children in order, depth first.
template <typename Visit> int WalkBelow(Node* node, Visit&& visit)
{
    // `next` is read before the visit, so the walk continues from the saved sibling. The first
    // negative result ends the whole walk and is returned.
    for (Node* child = node->firstChild; child;) {
        Node* next = child->next;
        if (const int result = visit(child); result < 0) {
            return result;
        }
        if (const int result = WalkBelow(child, visit); result < 0) {
            return result;
        }
        child = next;
    }
    return 0;
}

// Does nothing without a buffer or mixer. The level is scaled by the node's ancestors before it is
// converted to hundredths.
void SetBufferLevel(SoundState& state, Node* node, SoundObject& object, int64_t level)
{
    if (object.buffer && state.mixer) {
        state.mixer->SetVolume(object.buffer, LevelToHundredths(EffectiveLevel(node, level)));
    }
}

// Re-applies the effective volume of a leaf, or of every leaf below a group.
void ApplyVolume(SoundState& state, Node* node)
{
    if (SoundObject* object = ObjectOf(node)) {
        SetBufferLevel(state, node, *object, object->volume);
    }
    // A leaf's effective level depends on every ancestor's volume, so a change on a group is
    // pushed down to each object below it.
    WalkBelow(node, [&](Node* child) {
        if (SoundObject* object = ObjectOf(child)) {
            SetBufferLevel(state, child, *object, object->volume);
        }
        return 0;
    });
}

// The play rate is derived from the wave's native rate, so a factor of 256 plays at the file's own
// rate.
void ApplyPanAndFrequency(SoundState& state, SoundObject& object)
{
    if (object.buffer && state.mixer) {
        state.mixer->SetPan(object.buffer, PanToHundredths(object.pan));
        state.mixer->SetFrequency(
            object.buffer, FactorToRate(object.wave.samplesPerSecond, object.frequency));
    }
}

// A stopped or released object is turned down to level 2 first, not to silence.
void StopAndRelease(SoundState& state, Node* node, SoundObject& object)
{
    // The level is set to 2 before the buffers go.
    SetBufferLevel(state, node, object, 2);
    ReleaseFile(state, object);
    object.state = kIdle;
}

// Fails when the file is already held or no bytes were loaded. The file is marked held before the
// stream is set up, and the set-up's code is returned.
int OpenSoundFile(SoundState& state, SoundObject& object)
{
    if (object.fileHeld) {
        return kFileAlreadyHeld;
    }
    if (object.fileBytes.empty()) {
        return kFileUnreadable;
    }
    object.fileHeld = true;
    return SetUpStream(state, object);
}

// Seeks to the start position, fills the first half and starts the buffer.
int StartBuffer(
    SoundState& state, Node* node, SoundObject& object, int32_t position, int noBuffer, int refused)
{
    // Seeks first, so playedBytes starts at the decoder's position. The first half is filled at
    // offset 0 with nextHalf 1, which leaves RefillWalk to fill the second half next.
    if (const int result = SeekStream(object, position); result != 0) {
        return result;
    }
    object.playedBytes = object.decoderPosition;
    object.fillOffset = 0;
    object.nextHalf = 1;
    object.spillCount = 0;
    if (const int result = FillHalf(state, object); result != 0) {
        return result;
    }
    if (!object.buffer) {
        return noBuffer;
    }
    SetBufferLevel(state, node, object, object.volume);
    ApplyPanAndFrequency(state, object);
    // The cursor taken before Play is the baseline from which PositionWalk and PauseObject measure
    // played bytes.
    object.lastCursor = state.mixer->PlayCursor(object.buffer);
    state.mixer->Play(object.buffer);
    (void)refused;
    return 0;
}

// Walks from the node up through named ancestors. A disabled or paused sound object anywhere in
// the chain blocks playing.
bool ChainAllowsPlay(const Node* node)
{
    for (const Node* at = node; at && !at->name.empty(); at = at->parent) {
        const SoundObject* object = ObjectOf(at);
        if (object && (object->enable != 1 || object->paused == 1)) {
            return false;
        }
    }
    return true;
}

int PauseObject(SoundState& state, Node* node, SoundObject& object)
{
    // pauseTime above 0 marks a paused object, so pausing twice changes nothing.
    if (!Playing(object) || object.pauseTime != 0) {
        return 0;
    }
    // While the engine is stopping, pausing stops and releases the object instead.
    if (state.stopFlag) {
        StopAndRelease(state, node, object);
        return 0;
    }
    if (!object.buffer) {
        return kNoBufferPause;
    }
    const uint32_t cursor = state.mixer->PlayCursor(object.buffer);
    // Adds the cursor's movement since the last reading, allowing for one wrap. For example, with
    // bufferSize 8000, lastCursor 7000 and cursor 500, the movement is 1500 bytes.
    object.playedBytes += cursor >= object.lastCursor ? cursor - object.lastCursor
                                                      : cursor + object.bufferSize - object.lastCursor;
    // Only the buffers are released; the file stays held so the object can resume.
    ReleaseBuffers(state, object);
    // The pause time is at least 1 because 0 means "not paused".
    object.pauseTime = std::max<uint32_t>(Now(state), 1);
    return 0;
}

int ResumeObject(SoundState& state, Node* node, SoundObject& object)
{
    if (!Playing(object) || object.pauseTime == 0 || !ChainAllowsPlay(node) || state.allPaused) {
        return 0;
    }
    // Converts played bytes to milliseconds to restart there. For example, 88200 bytes at 176400
    // bytes per second give 500 ms.
    const int64_t position
        = object.bytesPerSecond > 0 ? object.playedBytes * 1000 / object.bytesPerSecond : 0;
    const int64_t played = object.playedBytes;
    // Setting the stream up again must not undo the script's loop end.
    const int32_t loopEnd = object.loopEnd;
    if (const int result = SetUpStream(state, object); result != 0) {
        return result;
    }
    object.loopEnd = loopEnd;
    if (const int result = StartBuffer(
            state, node, object, static_cast<int32_t>(position), kNoBufferResume, kPlayRefusedResume);
        result != 0) {
        return result;
    }
    // The cursor's own record of where it is stays the one from before the pause.
    object.playedBytes = std::max(played, object.playedBytes);
    object.pauseTime = 0;
    return 0;
}

// Handles the node itself, then every node below it; the first error stops the walk.
int PauseTree(SoundState& state, Node* node, bool pause)
{
    const auto one = [&](Node* at) {
        SoundObject* object = ObjectOf(at);
        if (!object) {
            return 0;
        }
        return pause ? PauseObject(state, at, *object) : ResumeObject(state, at, *object);
    };
    if (const int result = one(node); result < 0) {
        return result;
    }
    return WalkBelow(node, one);
}

// ---- The operations ----

int OpLoad(SoundState& state, Node* node, SoundObject& object, int index)
{
    // A non-idle object is stopped and released, and 0 leaves the request at the head of the ring.
    // The next pass runs it again with the object idle, and only then are the bytes taken.
    if (object.state != kIdle) {
        StopAndRelease(state, node, object);
        return 0;
    }
    auto& ring = state.ring;
    object.fileName = ring.text[static_cast<size_t>(index)];
    // The file bytes are moved out of the ring slot, so the slot does not keep a second copy.
    object.fileBytes = std::move(ring.bytes[static_cast<size_t>(index)]);
    object.fileHeld = false;
    object.remainingLoops = 0;
    object.playedBytes = 0;
    object.startPosition = 0;
    object.loopStart = 0;
    object.pan = 256;
    object.frequency = 256;
    object.nextHalf = 1;
    if (const int result = OpenSoundFile(state, object); result != 0) {
        return result;
    }
    object.state = kLoaded;
    // 1 tells PassSteps the request is consumed.
    return 1;
}

int OpPlay(SoundState& state, Node* node, SoundObject& object, int32_t fadeTime)
{
    const uint32_t now = Now(state);
    switch (object.state) {
    case kIdle:
        // An idle object that never had a file loaded ignores the play.
        if (object.fileName.empty()) {
            return 1;
        }
        object.startPosition = 0;
        object.playedBytes = 0;
        if (const int result = OpenSoundFile(state, object); result != 0) {
            return result;
        }
        [[fallthrough]];
    case kLoaded: {
        object.fadeStartTime = now;
        // A positive start at or past the loop end is replaced with 0.
        const int32_t start
            = object.startPosition >= object.loopEnd && object.startPosition > 0 ? 0 : object.startPosition;
        object.fadeStartLevel = 0;
        // Playing always fades in from 0 toward fadeTarget.
        object.volume = 0;
        if (const int result = StartBuffer(
                state, node, object, start, kNoBuffer, object.state == kIdle ? kPlayRefused0 : kPlayRefused1);
            result != 0) {
            return result;
        }
        object.fadeDuration = fadeTime;
        // The rate is in 1/1024 level units per millisecond. For example, target 256 over 1000 ms
        // gives 262, so 500 ms in the level is 127. A fade time of 0 or less uses the whole
        // difference as the rate.
        object.fadeRate = fadeTime > 0 ? (int64_t { object.fadeTarget } << 10) / fadeTime
                                       : int64_t { object.fadeTarget } << 10;
        object.completedPlays = 0;
        object.state = kFading;
        return 1;
    }
    case kFading:
    case kPlaying: {
        // While already fading, the fade is measured from the previous target; otherwise it starts
        // from the current volume.
        const int64_t from = object.state == kFading ? object.previousTarget : object.volume;
        const int64_t difference = (int64_t { object.fadeTarget } - from) << 10;
        object.fadeStartLevel = object.volume;
        object.fadeStartTime = now;
        object.fadeDuration = fadeTime;
        object.fadeRate = fadeTime > 0 ? difference / fadeTime : difference;
        object.state = kFading;
        return 1;
    }
    default:
        // A stopping object is released, and 0 keeps the play request queued, so it runs next pass
        // from the idle state.
        StopAndRelease(state, node, object);
        return 0;
    }
}

// Fades from the current level to 0. For example, from 256 over 500 ms the rate is -524.
int OpStop(SoundState& state, SoundObject& object, int32_t fadeTime)
{
    if (!Playing(object)) {
        return 1;
    }
    const int64_t from = object.state == kFading ? object.previousTarget : object.volume;
    object.fadeStartLevel = object.volume;
    object.fadeStartTime = Now(state);
    object.fadeDuration = fadeTime;
    object.fadeRate = fadeTime > 0 ? -(from << 10) / fadeTime : -(from << 10);
    object.state = kStopping;
    return 1;
}

// Unloading always returns 1, so it is never retried, even when it had to stop the object.
int OpUnload(SoundState& state, Node* node, SoundObject& object)
{
    if (object.state != kIdle) {
        object.fileName.clear();
        StopAndRelease(state, node, object);
    }
    // An unloaded object no longer reads as loaded, and its file goes with it.
    object.fileName.clear();
    object.format = kFormatNone;
    object.fileBytes.clear();
    object.fileBytes.shrink_to_fit();
    object.fileHeld = false;
    object.startPosition = 0;
    object.loopStart = 0;
    return 1;
}

// Returns 1 when the request is consumed, 0 to run it again next pass, or a negative error code. A
// node without a sound object just consumes the request.
int RunOperation(SoundState& state, int index)
{
    auto& ring = state.ring;
    Node* node = ring.node[static_cast<size_t>(index)];
    SoundObject* object = ObjectOf(node);
    if (!object) {
        return 1;
    }
    const int32_t value = ring.value[static_cast<size_t>(index)];
    // Parameter requests made while the object is idle are dropped.
    const bool loaded = object->state != kIdle;
    switch (ring.operation[static_cast<size_t>(index)]) {
    case kOpLoad:
        return OpLoad(state, node, *object, index);
    case kOpPlay:
        return OpPlay(state, node, *object, value);
    case kOpPause:
        // The flag is stored before the tree is walked, so ChainAllowsPlay already sees the new
        // pause state on resume.
        object->paused = static_cast<uint8_t>(value);
        if (const int result = PauseTree(state, node, value == 1); result < 0) {
            return result;
        }
        return 1;
    case kOpStop:
        return OpStop(state, *object, value);
    case kOpVolumeNow:
        // Setting all three makes a later fade start from this level.
        object->volume = object->fadeTarget = object->previousTarget = value;
        ApplyVolume(state, node);
        return 1;
    case kOpFadeTarget:
        // The old target is kept because a play or stop issued during a fade starts its difference
        // from it.
        object->previousTarget = object->fadeTarget;
        object->fadeTarget = value;
        return 1;
    case kOpDecoderLoops:
        if (loaded) {
            object->remainingLoops = value;
        }
        return 1;
    case kOpLoopEnd:
        if (loaded) {
            // The loop end is limited to the object's length.
            object->loopEnd = static_cast<int32_t>(std::min<int64_t>(value, object->length));
        }
        return 1;
    case kOpStartPosition:
        if (loaded) {
            // A start position at or past the length falls back to 0.
            object->startPosition = value < object->length ? value : 0;
        }
        return 1;
    case kOpLoopStart:
        if (loaded) {
            object->loopStart = value < object->length ? value : 0;
        }
        return 1;
    case kOpPan:
        if (loaded) {
            object->pan = value;
            ApplyPanAndFrequency(state, *object);
        }
        return 1;
    case kOpFrequency:
        if (loaded) {
            object->frequency = value;
            ApplyPanAndFrequency(state, *object);
        }
        return 1;
    case kOpUnload:
        return OpUnload(state, node, *object);
    default:
        return 1;
    }
}

// ---- The walks ----

int FadeWalk(SoundState& state, Node* node, SoundObject& object)
{
    // Only fading and stopping objects move their level here.
    if (object.state != kFading && object.state != kStopping) {
        return 0;
    }
    const uint32_t now = Now(state);
    if (object.pauseTime != 0) {
        // While paused, the fade start moves forward by the newly paused time, so elapsed time
        // leaves the pause out. pauseTime moves to now so each pass adds only its own interval.
        object.fadeStartTime += now - object.pauseTime;
        object.pauseTime = now;
        return 0;
    }
    // The signed difference keeps the result right across clock wraparound.
    const int64_t elapsed = static_cast<int32_t>(now - object.fadeStartTime);
    if (elapsed < 0) {
        if (object.state == kFading) {
            SetBufferLevel(state, node, object, 2);
        }
        return 0;
    }
    const int64_t target = object.state == kStopping ? 0 : object.fadeTarget;
    // For example, rate 262, start 0 and 500 ms elapsed give level 127.
    int64_t level = elapsed * object.fadeRate / 1024 + object.fadeStartLevel;
    // A fade of no time is over in the pass that starts it, not one pass later.
    const bool reached
        = object.fadeDuration == 0 || (object.fadeRate < 0 ? target >= level : level >= target);
    if (reached) {
        level = target;
        object.fadeReachedTime = now;
    }
    SetBufferLevel(state, node, object, level);
    object.volume = static_cast<int32_t>(level);
    if (reached) {
        if (object.state == kFading) {
            object.state = kPlaying;
        } else {
            // A finished stop restores full level for the next play and leaves the object idle
            // with its file released.
            object.volume = object.fadeTarget = object.previousTarget = 256;
            object.fadeStartLevel = 0;
            object.state = kIdle;
            ReleaseFile(state, object);
        }
    }
    return 0;
}

bool Walked(const SoundState& state, const SoundObject& object)
{
    return Playing(object) && object.pauseTime == 0 && !state.allPaused;
}

int PositionWalk(SoundState& state, Node* node, SoundObject& object)
{
    // While the engine is stopping, every object that is not idle is released here.
    if (state.stopFlag) {
        if (object.state != kIdle) {
            StopAndRelease(state, node, object);
        }
        return 0;
    }
    if (!Walked(state, object)) {
        return 0;
    }
    if (!object.buffer) {
        return kNoBufferPosition;
    }
    const uint32_t cursor = state.mixer->PlayCursor(object.buffer);
    // Same wrapped cursor delta as PauseObject; lastCursor then becomes the new baseline.
    object.playedBytes += cursor >= object.lastCursor ? cursor - object.lastCursor
                                                      : cursor + object.bufferSize - object.lastCursor;
    object.lastCursor = cursor;
    const int64_t ms = object.playedBytes * 1000 / object.bytesPerSecond;
    if (ms < object.loopEnd) {
        return 0;
    }
    const int32_t completed = object.completedPlays + 1;
    // When the count reaches totalPlays, the object goes idle. A totalPlays of 0 or below is never
    // matched, so the object keeps looping.
    if (completed == object.totalPlays) {
        object.completedPlays = 0;
        object.playedBytes = 0;
        ReleaseFile(state, object);
        object.state = kIdle;
    } else {
        object.completedPlays = completed;
        // Jumps the played count back to the loop start. For example, 2000 ms at 176400 bytes per
        // second gives 352800.
        object.playedBytes = int64_t { object.loopStart } * object.bytesPerSecond / 1000;
    }
    return 0;
}

int RefillWalk(SoundState& state, SoundObject& object)
{
    if (!Walked(state, object)) {
        return 0;
    }
    if (!object.buffer) {
        return kNoBufferRefill;
    }
    const int64_t cursor = state.mixer->PlayCursor(object.buffer);
    const int64_t half = object.bufferSize / 2;
    // Each half is refilled while the cursor plays the other one. For example, with bufferSize
    // 16000 and the cursor at 8400 with nextHalf 2, the half at offset 0 is written.
    if (object.nextHalf == 1 && cursor < half) {
        object.nextHalf = 2;
        object.fillOffset = half;
        return FillHalf(state, object);
    }
    if (object.nextHalf == 2 && cursor >= half) {
        object.nextHalf = 1;
        object.fillOffset = 0;
        return FillHalf(state, object);
    }
    return 0;
}

// Walks every node below the root; nodes without an object are skipped, and the first negative
// code ends the walk.
int ForEachObject(SoundState& state, int (*walk)(SoundState&, Node*, SoundObject&))
{
    return WalkBelow(state.tree->Root(), [&](Node* node) {
        SoundObject* object = ObjectOf(node);
        return object ? walk(state, node, *object) : 0;
    });
}

int FocusPause(SoundState& state)
{
    const FocusInputs& focus = state.focus;
    bool pause = false;
    bool resume = false;
    // In this mode only the explicit inactive-pause setting pauses; otherwise losing window focus
    // also pauses. allPaused makes each transition happen once.
    if (focus.runWhileInactive) {
        pause = focus.inactivePause && !state.allPaused;
        resume = !focus.inactivePause && state.allPaused;
    } else {
        pause = (focus.inactivePause || !focus.windowActive) && !state.allPaused;
        resume = !focus.inactivePause && focus.windowActive && state.allPaused;
    }
    if (pause) {
        const int result = PauseTree(state, state.tree->Root(), true);
        state.allPaused = true;
        return result;
    }
    if (resume) {
        // The flag is cleared before the walk because ResumeObject refuses to resume while
        // allPaused is set.
        state.allPaused = false;
        return PauseTree(state, state.tree->Root(), false);
    }
    return 0;
}

// Steps 2.3 to 2.5 of a pass; a negative code on an error.
int PassSteps(SoundState& state)
{
    if (const int result = FocusPause(state); result < 0) {
        return result;
    }
    auto& ring = state.ring;
    // Requests run in order. A slot whose node was cleared by DeleteSoundNode is simply consumed.
    // A result of 0 leaves the request at the head, so later requests wait behind it until the
    // next pass.
    while (ring.readIndex != ring.writeIndex) {
        const int index = static_cast<int>(ring.readIndex);
        if (ring.node[static_cast<size_t>(index)] != nullptr) {
            const int result = RunOperation(state, index);
            if (result < 0) {
                // The request is done with, so that nobody waits for it any longer.
                ring.consumed[static_cast<size_t>(index)] = 1;
                ring.readIndex = (ring.readIndex + 1) % kRingSize;
                return result;
            }
            if (result == 0) {
                break;
            }
        }
        ring.consumed[static_cast<size_t>(index)] = 1;
        ring.readIndex = (ring.readIndex + 1) % kRingSize;
    }
    // Fades run first, then play positions, then refills, and each walk stops the pass on an
    // error.
    if (const int result = ForEachObject(state, FadeWalk); result < 0) {
        return result;
    }
    if (const int result = ForEachObject(state, PositionWalk); result < 0) {
        return result;
    }
    return ForEachObject(
        state, [](SoundState& s, Node*, SoundObject& object) { return RefillWalk(s, object); });
}

// Releases every object's buffers; loaded file bytes stay with the objects.
void ReleaseEverything(SoundState& state)
{
    WalkBelow(state.tree->Root(), [&](Node* node) {
        if (SoundObject* object = ObjectOf(node)) {
            ReleaseBuffers(state, *object);
        }
        return 0;
    });
}

// Shows the thread's error and asks the engine to stop; called outside the lock.
void ReportThreadError(SoundState& state, int32_t code)
{
    const std::string message = SoundErrorMessage(code);
    if (state.dialogs) {
        // The message box is shown before the lock is taken, so the lock is not held while it is
        // open.
        state.dialogs->MessageBox(platform::Utf8ToCp932("DEBUG Message"), message);
    }
    std::lock_guard hold(*state.lock);
    state.lastError = code;
    state.lastMessage = message;
    state.stopRequested = true;
}

void EndThread(SoundState& state)
{
    // threadEnded is set under the lock; StopSound and WaitFor poll it there.
    std::lock_guard hold(*state.lock);
    ReleaseEverything(state);
    state.threadEnded = true;
}

void ThreadMain(SoundState& state)
{
    for (;;) {
        bool empty = false;
        {
            std::lock_guard hold(*state.lock);
            empty = state.ring.readIndex == state.ring.writeIndex;
        }
        // Sleeps 20 ms when the ring is empty and 3 ms when requests wait, which is the same
        // spacing AdvanceSound uses.
        std::this_thread::sleep_for(std::chrono::milliseconds(empty ? 20 : 3));
        int32_t error = 0;
        bool goOn = true;
        {
            std::lock_guard hold(*state.lock);
            error = PassSteps(state);
            // The loop ends on an error, the engine's stop flag or a quit request from StopSound.
            goOn = error >= 0 && !state.stopFlag && !state.quit;
        }
        if (error < 0) {
            ReportThreadError(state, error);
        }
        if (!goOn) {
            break;
        }
    }
    {
        std::lock_guard hold(*state.lock);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EndThread(state);
}

} // namespace

// A payload that is not a SoundObject, or a null node, gives nullptr.
SoundObject* ObjectOf(const base::ObjectNode* node)
{
    return node ? dynamic_cast<SoundObject*>(node->payload) : nullptr;
}

base::ObjectNode* CreateSoundNode(
    SoundState& state, base::ReportState& report, base::ObjectNode* parent, std::string_view name, bool group)
{
    // A payload is attached only when the tree made the node.
    base::ObjectNode* node = base::CreateChild(report, *state.tree, parent, name, group, 1);
    if (node) {
        base::AttachPayload(node, new SoundObject);
    }
    return node;
}

// Computes 4000 * log10(level / 256), truncated. For example, 128 gives -1204 and 2 gives -8428.
// Levels of 256 and above give 0, and levels of 0 and below give -10000.
int32_t LevelToHundredths(int64_t level)
{
    if (level <= 0) {
        return -10000;
    }
    const double value = std::trunc(std::log10(static_cast<double>(level) / 256.0) * 4000.0);
    return static_cast<int32_t>(std::clamp(value, -10000.0, 0.0));
}

int32_t PanToHundredths(int32_t pan)
{
    if (pan < 0 || pan > 512) {
        pan = 256;
    }
    // Distance from the nearer edge. For example, pan 128 gives -1204 (the right side quieter),
    // 384 gives +1204 (the left side quieter), and 256 gives 0. Out-of-range input is treated as
    // 256.
    const int32_t c = pan <= 256 ? pan : 512 - pan;
    const int32_t b = LevelToHundredths(c);
    return pan <= 256 ? b : -b;
}

uint32_t FactorToRate(uint32_t baseRate, int32_t factor)
{
    if (factor < 0 || factor > 512) {
        factor = 256;
    }
    // Factor 256 keeps the base rate, 512 adds half of it and 0 removes half. For example, 44100
    // with factor 128 gives 33075. The result is at least 1.
    const int64_t rate = int64_t { baseRate } + (int64_t { factor } - 256) * int64_t { baseRate / 2 } / 256;
    return static_cast<uint32_t>(std::max<int64_t>(rate, 1));
}

int64_t EffectiveLevel(const base::ObjectNode* node, int64_t level)
{
    const SoundObject* own = ObjectOf(node);
    // A disabled object counts as silent whatever its level.
    int64_t effective = own && own->enable != 1 ? 0 : level;
    for (const Node* at = node->parent; at && !at->name.empty(); at = at->parent) {
        const SoundObject* object = ObjectOf(at);
        // Each named ancestor scales by its volume / 256; a disabled ancestor gives 0 and a node
        // without an object gives 256. For example, 200 under a group at 128 gives 100.
        const int64_t ancestor = object ? (object->enable == 1 ? object->volume : 0) : 256;
        effective = (effective * ancestor) >> 8;
    }
    return std::clamp<int64_t>(effective, 0, 256);
}

bool RunSoundPass(SoundState& state)
{
    int32_t error = 0;
    bool goOn = true;
    {
        std::lock_guard hold(*state.lock);
        // Once the thread has ended, no further pass runs.
        if (state.threadEnded) {
            return false;
        }
        ++state.passes;
        error = PassSteps(state);
        goOn = error >= 0 && !state.stopFlag && !state.quit;
    }
    if (error < 0) {
        ReportThreadError(state, error);
    }
    if (!goOn) {
        // The end runs outside the lock, as in ThreadMain, after any error has been shown.
        EndThread(state);
    }
    return goOn;
}

void AdvanceSound(SoundState& state, uint32_t now)
{
    if (!state.stepped) {
        return;
    }
    // The signed comparison handles clock wraparound. The device is mixed up to each pass time
    // before that pass runs, so mixing and passes interleave in virtual time.
    while (!state.threadEnded && static_cast<int32_t>(now - state.nextPassTime) >= 0) {
        if (state.device) {
            state.device->Advance(state.nextPassTime - state.mixedUntil);
        }
        state.mixedUntil = state.passTime = state.nextPassTime;
        if (!RunSoundPass(state)) {
            break;
        }
        std::lock_guard hold(*state.lock);
        state.nextPassTime += state.ring.readIndex == state.ring.writeIndex ? 20 : 3;
    }
    // Mixes whatever remains up to `now` after the due passes.
    if (state.device && static_cast<int32_t>(now - state.mixedUntil) > 0) {
        state.device->Advance(now - state.mixedUntil);
        state.mixedUntil = now;
    }
}

void PostSoundRequest(SoundState& state, base::ObjectNode* node, uint8_t operation, int32_t value,
    std::string_view text, std::vector<uint8_t> bytes)
{
    std::lock_guard hold(*state.lock);
    auto& ring = state.ring;
    const size_t index = ring.writeIndex;
    ring.node[index] = node;
    ring.operation[index] = operation;
    ring.value[index] = value;
    ring.consumed[index] = 0;
    // Text is cut to 255 bytes. The slot at writeIndex is overwritten whatever it held.
    ring.text[index].assign(text.substr(0, 255));
    ring.bytes[index] = std::move(bytes);
    ring.writeIndex = (ring.writeIndex + 1) % kRingSize;
    // When the write index reaches the read index, the queue-full error goes to the caller's
    // report state.
    if (ring.writeIndex == ring.readIndex && state.report) {
        base::ReportError(*state.report, base::kSoundQueueFull, 0);
    }
}

namespace {

// Waits outside the lock until `done` holds or the thread has ended; a headless run steps
// passes at the present time instead (a request needs at most a few).
template <typename Done> void WaitFor(SoundState& state, Done&& done)
{
    // A headless run first catches up to the clock, then runs at most 16 extra passes at the
    // present time until `done` holds.
    if (state.stepped) {
        AdvanceSound(state, state.clock->NowMs());
        for (int pass = 0; pass < 16; ++pass) {
            {
                std::lock_guard hold(*state.lock);
                if (done() || state.threadEnded) {
                    return;
                }
            }
            state.passTime = state.clock->NowMs();
            if (!RunSoundPass(state)) {
                return;
            }
        }
        return;
    }
    // A threaded run polls every millisecond and releases the lock between checks so the thread
    // can run.
    for (;;) {
        {
            std::lock_guard hold(*state.lock);
            if (done() || state.threadEnded) {
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

void PostSoundRequestAndWait(SoundState& state, base::ObjectNode* node, uint8_t operation, int32_t value,
    std::string_view text, std::vector<uint8_t> bytes)
{
    uint32_t index = 0;
    {
        std::lock_guard hold(*state.lock);
        // The index is read under the same lock as the post, so it names this request's slot. The
        // lock is recursive, so PostSoundRequest can take it again.
        index = state.ring.writeIndex;
        PostSoundRequest(state, node, operation, value, text, std::move(bytes));
    }
    WaitFor(state, [&] { return state.ring.consumed[index] == 1; });
}

void WaitUntilIdle(SoundState& state, base::ObjectNode* node)
{
    WaitFor(state, [&] {
        const SoundObject* object = ObjectOf(node);
        // A node without an object counts as idle.
        return !object || object->state == kIdle;
    });
}

void DeleteSoundNode(SoundState& state, base::ObjectNode* node)
{
    // Children first, depth first.
    while (node->lastChild) {
        DeleteSoundNode(state, node->lastChild);
    }
    // Once the unload is consumed, every earlier request for the node is too, and nothing
    // later can name it: it leaves the tree.
    PostSoundRequestAndWait(state, node, kOpUnload, 0);
    std::lock_guard hold(*state.lock);
    // Requests a stopped thread never read must not name a node that is gone.
    for (size_t i = 0; i < kRingSize; ++i) {
        if (state.ring.node[i] == node) {
            state.ring.node[i] = nullptr;
        }
    }
    if (SoundObject* object = ObjectOf(node)) {
        // Releases the buffers directly as well, in case no running thread served the unload.
        ReleaseBuffers(state, *object);
        delete object;
        node->payload = nullptr;
    }
    // The node leaves the tree only after its object is gone.
    base::UnlinkChild(node);
    state.tree->Reclaim(node);
}

namespace {

void FreeObjects(SoundState& state, Node* node)
{
    // Walks `node` and all its following siblings, freeing children before the node that holds
    // them.
    for (Node* child = node; child != nullptr; child = child->next) {
        FreeObjects(state, child->firstChild);
        if (SoundObject* object = ObjectOf(child)) {
            ReleaseBuffers(state, *object);
            delete object;
            child->payload = nullptr;
        }
    }
}

} // namespace

int StartSound(SoundState& state)
{
    // Without a device the sound stays switched off, and every later command does nothing.
    if (!state.soundSwitch || !state.device) {
        state.soundSwitch = false;
        return -1;
    }
    state.mixer = std::make_unique<Mixer>(state.device->Rate());
    Mixer* mixer = state.mixer.get();
    // The device callback holds a raw pointer to the mixer, which lives in `state` until it is
    // reset.
    if (!state.device->Start([mixer](int16_t* frames, int count) { mixer->Mix(frames, count); })) {
        state.soundSwitch = false;
        state.mixer.reset();
        return -1;
    }
    state.stepped = state.device->Stepped();
    Node* root = state.tree->Root();
    // The top group carries an object of its own, as every node of the tree does.
    for (Node* child = root->firstChild; child; child = child->next) {
        if (!child->payload) {
            base::AttachPayload(child, new SoundObject);
        }
    }
    {
        std::lock_guard hold(*state.lock);
        state.threadEnded = false;
        state.quit = false;
        state.allPaused = false;
        // Pass, next-pass and mix times all start at the present time, so a headless run starts
        // with a pass due at once.
        state.passTime = state.nextPassTime = state.mixedUntil = state.clock->NowMs();
    }
    if (!state.stepped) {
        // A stepped device gets no thread; AdvanceSound runs its passes instead.
        state.thread = std::thread([&state] { ThreadMain(state); });
    }
    // "ROOT" keeps the output running with a silent sound at level 2.
    base::ReportState quiet;
    // A separate report state keeps a failure to create this node out of the caller's reports.
    Node* silent = base::CreateChild(quiet, *state.tree, root, "ROOT", false, 999999999);
    if (silent) {
        auto* object = new SoundObject;
        object->format = kFormatWav;
        base::AttachPayload(silent, object);
        // The load and the play wait for the thread, so the silent sound plays before StartSound
        // returns.
        PostSoundRequestAndWait(state, silent, kOpLoad, 0, "ROOT", SilentWav());
        PostSoundRequest(state, silent, kOpVolumeNow, 2);
        PostSoundRequest(state, silent, kOpFadeTarget, 2);
        PostSoundRequestAndWait(state, silent, kOpPlay, 0);
    }
    return 0;
}

SoundState::~SoundState()
{
    // Only a joinable thread triggers a stop here.
    if (thread.joinable()) {
        StopSound(*this);
    }
}

void StopSound(SoundState& state)
{
    // Without a mixer the sound never started, so there is nothing to stop.
    if (!state.mixer) {
        return;
    }
    {
        std::lock_guard hold(*state.lock);
        state.quit = true;
    }
    if (state.thread.joinable()) {
        // Polls the ended flag under the lock, as shutdown does for every thread.
        for (;;) {
            {
                std::lock_guard hold(*state.lock);
                if (state.threadEnded) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.thread.join();
    } else if (!state.threadEnded) {
        EndThread(state);
    }
    if (state.device) {
        // The device stops before the objects are freed, so no mix runs afterwards.
        state.device->Stop();
    }
    // The objects of the tree die with the sound: the tree holds them but does not own them.
    std::lock_guard hold(*state.lock);
    FreeObjects(state, state.tree->Root());
}

std::string SoundErrorMessage(int32_t code)
{
    struct Text {
        std::initializer_list<int32_t> codes;
        const char* text;
    };
    static const Text kTexts[] = {
        { { -90002, -90001 }, "oggデコードエラーです。" },
        { { -3050 }, "サウンドバッファをアンロックできませんでした。" },
        { { -3040 }, "サウンドバッファをロックできませんでした。" },
        { { -3030 }, "サウンドバッファに書き込みできませんでした。" },
        { { -3020, -2020 }, "oggファイルをシークできませんでした。" },
        { { -3010, -2010 }, "oggファイルを正しく開けませんでした。" },
        { { -1120 }, "DirectSoundバッファ作成エラーです。" },
        { { -1090, -1070 }, "DirectSoundバッファが確保できませんでした。" },
        { { -1080, -1060 }, "DirectSoundバッファエラーです。" },
        { { -1050 }, "oggファイルの詳細を取得できませんでした。" },
        { { -1040 }, "シークできないoggファイルでした。" },
        { { -1030 }, "oggファイルとして正しく認識できませんでした。" },
        { { -1020 }, "ファイルが開けませんでした。" },
        { { -1010, -430, -410, -330, -310, -1 }, "サウンドバッファがありませんでした。" },
        { { -440, -120, -110 }, "サウンド再生エラーです。" },
        { { -420, -340, -320 }, "サウンド再生位置取得エラーです。" },
    };
    if (code == kOggChained) {
        return platform::Utf8ToCp932("複数曲連結OGGには対応していません。");
    }
    std::string text
        = "サウンド関係で内部エラーが発生しました。処理を停止します。\n\nこのエラーが発生した場合、"
          "宜しければエラー番号と一緒に\nシステム制作者までご報告いただけますと非常に助かります。";
    // The loop does not break, so the last matching entry wins; unknown codes keep the general
    // text.
    for (const Text& entry : kTexts) {
        if (std::find(entry.codes.begin(), entry.codes.end(), code) != entry.codes.end()) {
            text = entry.text;
        }
    }
    // The code is shown negated, so -1020 reads as 1020, and the message is converted to CP932 for
    // the dialog.
    return platform::Utf8ToCp932("エラー番号：" + std::to_string(-int64_t { code }) + "\n\n" + text);
}

} // namespace kesto::sound
