// The sound service: sound objects in the sound tree, the command ring through which the main
// thread asks for changes, the sound thread that carries them out (or, in a headless run,
// passes stepped by the virtual clock), and the mixer that stands in for the audio component's
// secondary buffers.
//
// Every field of the ring and of each SoundObject is touched only under `lock`, the engine's
// one recursive lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/object_tree.hpp"
#include "platform/audio_device.hpp"
#include "platform/platform.hpp"
#include "sound/mixer.hpp"

namespace kesto::sound {

enum Operation : uint8_t {
    kOpLoad = 1,
    kOpPlay = 2,
    kOpPause = 3,
    kOpStop = 4,
    kOpVolumeNow = 5,
    kOpFadeTarget = 6,
    kOpDecoderLoops = 7,
    kOpLoopEnd = 8,
    kOpStartPosition = 9,
    kOpLoopStart = 10,
    kOpPan = 11,
    kOpFrequency = 12,
    kOpMarker = 13,
    kOpUnload = 14,
};

enum SoundFormat : uint8_t { kFormatNone = 0, kFormatOgg = 1, kFormatWav = 2 };

enum ObjectState : uint8_t { kIdle = 0, kLoaded = 1, kFading = 2, kPlaying = 3, kStopping = 4 };

// Codes of the sound thread (shown in its own message box, never through the report state).
enum StreamCode : int32_t {
    kNoBuffer = -1,
    kPlayRefused0 = -110,
    kPlayRefused1 = -120,
    kNoBufferPosition = -310,
    kNoCursorPosition = -320,
    kNoBufferRefill = -330,
    kNoCursorRefill = -340,
    kNoBufferPause = -410,
    kNoCursorPause = -420,
    kNoBufferResume = -430,
    kPlayRefusedResume = -440,
    kFileAlreadyHeld = -1010,
    kFileUnreadable = -1020,
    kOggNotRecognised = -1030,
    kOggNotSeekable = -1040,
    kOggChained = -1045,
    kOggNoInfo = -1050,
    kOggSpillPresent = -1060,
    kOggSpillAllocation = -1070,
    kOggDecodePresent = -1080,
    kOggDecodeAllocation = -1090,
    kOggBufferCreation = -1120,
    kOggSeekOpen = -2010,
    kOggSeek = -2020,
    kOggFillOpen = -3010,
    kOggFillSeek = -3020,
    kBufferWrite = -3030,
    kWavOpen = -10030,
    kWavNotRiff = -10040,
    kWavNotWave = -10050,
    kWavNoFormat = -10060,
    kWavNoData = -10070,
    kWavChunkWalk = -10080,
    kWavHeader = -10090,
    kWavNotPcm = -10200,
    // Added to the set of sound-thread codes: format fields that describe no playable PCM (no channels, no
    // rate, a block size that disagrees with the sample size), which would divide by zero.
    kWavBadFormat = -10210,
    kWavSpillPresent = -10500,
    kWavSpillAllocation = -10510,
    kWavDecodePresent = -10520,
    kWavDecodeAllocation = -10530,
    kWavBufferCreation = -10560,
    kOggHole = -90001,
    kOggBadLink = -90002,
};

struct SoundObject : base::NodePayload {
    std::string fileName;
    uint8_t format = kFormatNone;
    uint8_t enable = 1;
    uint8_t state = kIdle;
    uint8_t paused = 0;
    int32_t totalPlays = 0;
    int32_t completedPlays = 0;
    int32_t remainingLoops = 0;
    int64_t playedBytes = 0;
    int64_t length = 0;
    int32_t startPosition = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    uint32_t pauseTime = 0;
    int32_t pan = 256;
    int32_t frequency = 256;
    int32_t volume = 256;
    int32_t fadeStartLevel = 0;
    int32_t fadeTarget = 256;
    int32_t previousTarget = 256;
    int32_t fadeDuration = 0;
    int64_t fadeRate = 0;
    uint32_t fadeStartTime = 0;
    uint32_t fadeReachedTime = 0;

    // Streaming. The whole file is kept from its load until the object is unloaded or
    // loaded again; `fileHeld` marks it opened for playing (the state between "file bytes
    // read" and "file bytes released").
    std::vector<uint8_t> fileBytes;
    bool fileHeld = false;
    size_t readPosition = 0;
    size_t dataOffset = 0;
    size_t dataSize = 0;
    WaveFormat wave;
    int64_t bytesPerSecond = 0;
    int64_t bufferSize = 0;
    std::vector<uint8_t> decodeBuffer;
    std::vector<uint8_t> spillBuffer;
    int64_t spillCount = 0;
    int64_t silencePadding = 0;
    int64_t decoderPosition = 0;
    int64_t oggPcmPosition = 0;
    int64_t wavOffset = 0;
    int nextHalf = 1;
    int64_t fillOffset = 0;
    uint32_t lastCursor = 0;
    SecondaryBuffer* buffer = nullptr;
};

constexpr int kRingSize = 1024;

struct CommandRing {
    std::array<base::ObjectNode*, kRingSize> node {};
    std::array<uint8_t, kRingSize> operation {};
    std::array<int32_t, kRingSize> value {};
    std::array<uint32_t, kRingSize> consumed {};
    std::array<std::string, kRingSize> text {};
    // The file a load request carries, read by the main thread.
    std::array<std::vector<uint8_t>, kRingSize> bytes {};
    uint32_t readIndex = 0;
    uint32_t writeIndex = 0;
};

// What the host tells the sound thread each frame.
struct FocusInputs {
    bool runWhileInactive = true;
    bool inactivePause = false;
    bool windowActive = true;
};

struct SoundState {
    SoundState() = default;
    SoundState(const SoundState&) = delete;
    SoundState& operator=(const SoundState&) = delete;
    // Ends a thread that is still running (a start-up that failed after starting it).
    ~SoundState();

    // Set by the host before StartSound.
    base::ObjectTree* tree = nullptr;
    std::recursive_mutex* lock = nullptr;
    platform::Clock* clock = nullptr;
    platform::Dialogs* dialogs = nullptr;
    // The overflow report of a post (110200) is made by the caller's report state.
    base::ReportState* report = nullptr;
    // Off when no device could be had: every command then does nothing.
    bool soundSwitch = false;
    std::unique_ptr<platform::AudioDevice> device;
    std::unique_ptr<Mixer> mixer;

    CommandRing ring;
    FocusInputs focus;
    // The engine's stop flag as the host last copied it; the thread's own stop request.
    bool stopFlag = false;
    bool stopRequested = false;
    bool allPaused = false;
    bool threadEnded = true;
    bool quit = false;
    // The sound thread's last error code and the message it showed.
    int32_t lastError = 0;
    std::string lastMessage;
    std::thread thread;
    // Headless: passes run from the frame loop at virtual times, 20 ms (3 ms while requests
    // wait) apart.
    bool stepped = false;
    uint32_t passTime = 0;
    uint32_t nextPassTime = 0;
    uint32_t mixedUntil = 0;
    uint64_t passes = 0;
};

// The 1930-byte silent WAV of the "ROOT" object, which keeps the output running.
std::vector<uint8_t> SilentWav();

// Starts the device and the thread (or the stepped passes) and plays the silent "ROOT"
// object. Returns 0, or -1 when the sound is switched off.
int StartSound(SoundState& state);
// Ends the thread (or runs the stepped end), releases every buffer, stops the device.
void StopSound(SoundState& state);
// Headless: runs the passes that are due by `now` and mixes the device up to it.
void AdvanceSound(SoundState& state, uint32_t now);
// One pass of the thread's loop (steps 2.2 to 2.6); returns false when the loop ends.
bool RunSoundPass(SoundState& state);

// Producer side; the caller may hold the lock.
void PostSoundRequest(SoundState& state, base::ObjectNode* node, uint8_t operation, int32_t value,
    std::string_view text = {}, std::vector<uint8_t> bytes = {});
void PostSoundRequestAndWait(SoundState& state, base::ObjectNode* node, uint8_t operation, int32_t value,
    std::string_view text = {}, std::vector<uint8_t> bytes = {});
// Waits (outside the lock) until the object is idle, or the thread has ended.
void WaitUntilIdle(SoundState& state, base::ObjectNode* node);
// Unloads and unlinks the node, children first for a group.
void DeleteSoundNode(SoundState& state, base::ObjectNode* node);

SoundObject* ObjectOf(const base::ObjectNode* node);
// A new node carrying a fresh SoundObject, or nullptr after 100010 (reported by the tree).
base::ObjectNode* CreateSoundNode(SoundState& state, base::ReportState& report, base::ObjectNode* parent,
    std::string_view name, bool group);

// Level 0 ... 256 to hundredths of a decibel; pan 0 ... 512 to the buffer's pan; the play rate
// of a frequency factor.
int32_t LevelToHundredths(int64_t level);
int32_t PanToHundredths(int32_t pan);
uint32_t FactorToRate(uint32_t baseRate, int32_t factor);
// The effective level of a node through its ancestors, with `level` for its own.
int64_t EffectiveLevel(const base::ObjectNode* node, int64_t level);

// ---- Streams (decoding) -------------------------------------------------------------------

// Reads the fmt and data chunks of a WAV held in memory into the object (length, wave format,
// data location); 0 or a negative code. No buffers are made.
int ParseWav(SoundObject& object);
// The same for Ogg Vorbis: length and wave format from vorbisfile.
int ParseOgg(SoundObject& object);
// Opens the held file for playing: parse, buffers, secondary buffer.
int SetUpStream(SoundState& state, SoundObject& object);
int SeekStream(SoundObject& object, int64_t ms);
int FillHalf(SoundState& state, SoundObject& object);
// Releases the secondary buffer and the decode and spill buffers.
void ReleaseBuffers(SoundState& state, SoundObject& object);
// Releases the buffers and lets go of the file for playing (start and loop start cleared).
void ReleaseFile(SoundState& state, SoundObject& object);

// The message the sound thread shows for a code.
std::string SoundErrorMessage(int32_t code);

} // namespace kesto::sound
