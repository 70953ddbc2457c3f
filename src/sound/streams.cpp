// Turning a sound file held in memory into bytes in a secondary buffer: the WAV chunk walk, Ogg
// Vorbis through vorbisfile with memory callbacks (the decoder is reopened from memory for
// every refill and positioned by PCM sample, so no decoder state lives between refills), seeking
// with leading silence, loop end and remaining loops, and the spill of the last chunk.
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/bytes.hpp"
#include "sound/sound_state.hpp"

namespace kesto::sound {
namespace {

// The largest number of bytes one round of FillHalf reads. A round that starts just short of a
// half can overrun it by up to one chunk, so the spill buffer holds one chunk and the decode
// buffer holds one half plus one chunk.
constexpr int64_t kChunk = 4096;

uint32_t Le32(const uint8_t* p)
{
    return base::ReadLe32(p);
}
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// ---- vorbisfile on the held bytes ----

size_t ReadCallback(void* destination, size_t size, size_t count, void* source)
{
    auto& object = *static_cast<SoundObject*>(source);
    if (size == 0 || count == 0 || object.readPosition >= object.fileBytes.size()) {
        return 0;
    }
    const size_t left = object.fileBytes.size() - object.readPosition;
    // Whole items only, and never more than the file holds.
    const size_t items = std::min(count, left / size);
    std::memcpy(destination, object.fileBytes.data() + object.readPosition, items * size);
    object.readPosition += items * size;
    return items;
}

int SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    auto& object = *static_cast<SoundObject*>(source);
    int64_t base = 0;
    if (whence == SEEK_SET) {
        base = 0;
    } else if (whence == SEEK_CUR) {
        base = static_cast<int64_t>(object.readPosition);
    } else if (whence == SEEK_END) {
        base = static_cast<int64_t>(object.fileBytes.size());
    } else {
        return -1;
    }
    // A position past the end is accepted; later reads there return 0.
    const int64_t position = base + offset;
    if (position < 0) {
        return -1;
    }
    object.readPosition = static_cast<size_t>(position);
    return 0;
}

// Nothing needs freeing because the bytes belong to the object, so ov_clear can call this freely.
int CloseCallback(void*)
{
    return 1;
}

long TellCallback(void* source)
{
    return static_cast<long>(static_cast<SoundObject*>(source)->readPosition);
}

// Every decoder opened with these callbacks shares object.readPosition. Two decoders open at once
// on one object would move each other's position, so FillHalf passes its open decoder to SeekOpen
// instead of letting it open a second one.
const ov_callbacks kMemoryCallbacks = { ReadCallback, SeekCallback, CloseCallback, TellCallback };

int OpenOgg(SoundObject& object, OggVorbis_File& file)
{
    // A previous decoder may have left the position anywhere, and vorbisfile must start reading at
    // the file's first byte. A nonzero result is a vorbisfile error. After a zero result the
    // caller must call ov_clear.
    object.readPosition = 0;
    return ov_open_callbacks(&object, &file, nullptr, 0, kMemoryCallbacks);
}

void SetSizes(SoundObject& object)
{
    // For example, 44100 Hz stereo 16-bit gives blockAlign 4, so 176400 bytes per second. The
    // secondary buffer then holds 352800 bytes, two halves of one second each.
    object.bytesPerSecond = static_cast<int64_t>(object.wave.blockAlign) * object.wave.samplesPerSecond;
    object.bufferSize = 2 * object.bytesPerSecond;
}

// Each allocation failure code is ten below the code of its buffer being present already.
int MakeBuffers(SoundState& state, SoundObject& object, int spillPresent, int decodePresent, int creation)
{
    if (!object.spillBuffer.empty()) {
        return spillPresent;
    }
    try {
        object.spillBuffer.assign(static_cast<size_t>(kChunk), 0);
    } catch (const std::bad_alloc&) {
        return spillPresent - 10;
    }
    object.spillCount = 0;
    if (!object.decodeBuffer.empty()) {
        return decodePresent;
    }
    try {
        object.decodeBuffer.assign(static_cast<size_t>(object.bytesPerSecond + kChunk), 0);
    } catch (const std::bad_alloc&) {
        return decodePresent - 10;
    }
    object.nextHalf = 1;
    object.fillOffset = 0;
    object.lastCursor = 0;
    // With no mixer, only the memory buffers exist. FillHalf and ReleaseBuffers then skip every
    // mixer call.
    if (state.mixer) {
        object.buffer = state.mixer->Create(object.wave, static_cast<uint32_t>(object.bufferSize));
        if (!object.buffer) {
            return creation;
        }
    }
    return 0;
}

int SeekOpen(SoundObject& object, OggVorbis_File* file, int64_t ms)
{
    // A seek at or beyond the length lands 10 ms before the end, or at 0 when the sound is shorter
    // than 10 ms.
    if (ms >= object.length) {
        ms = std::max<int64_t>(object.length - 10, 0);
    }
    // A negative time becomes leading silence, rounded down to whole blocks and added to any
    // padding still pending. For example, -250 ms at 176400 bytes per second adds 44100 bytes.
    if (ms < 0) {
        object.silencePadding += -ms * object.bytesPerSecond / 1000;
        object.silencePadding -= object.silencePadding % object.wave.blockAlign;
    }
    // The position starts at minus the pending padding. The silence then counts up to 0 before the
    // first decoded byte, which keeps loop-end arithmetic in stream bytes.
    object.decoderPosition = ms < 0 ? -object.silencePadding : ms * object.bytesPerSecond / 1000;
    ms = std::max<int64_t>(ms, 0);
    if (object.format == kFormatOgg) {
        OggVorbis_File local;
        // The caller's open decoder is used when given; otherwise a temporary one is opened here
        // and cleared again.
        OggVorbis_File* stream = file;
        if (!stream) {
            if (OpenOgg(object, local) != 0) {
                return kOggSeekOpen;
            }
            stream = &local;
        }
        const int result = ov_time_seek(stream, static_cast<double>(ms) / 1000.0);
        // Only the PCM position survives, because FillHalf reopens the decoder and calls
        // ov_pcm_seek with it.
        object.oggPcmPosition = ov_pcm_tell(stream);
        if (!file) {
            ov_clear(&local);
        }
        if (result != 0) {
            return kOggSeek;
        }
        if (object.oggPcmPosition < 0) {
            object.oggPcmPosition = 0;
        }
    } else {
        // For example, 1000 ms at 176400 bytes per second gives offset 176400. The offset is
        // clamped to the start of the last whole block.
        int64_t offset = ms * object.bytesPerSecond / 1000;
        offset -= offset % object.wave.blockAlign;
        const int64_t last
            = std::max<int64_t>(static_cast<int64_t>(object.dataSize) - object.wave.blockAlign, 0);
        object.wavOffset = std::min(offset, last);
    }
    return 0;
}

} // namespace

int ParseWav(SoundObject& object)
{
    const std::vector<uint8_t>& bytes = object.fileBytes;
    const size_t size = bytes.size();
    if (size < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0) {
        return kWavNotRiff;
    }
    if (std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return kWavNotWave;
    }
    // Chunks up to the end the RIFF header names, or the file's end when it is shorter; a
    // chunk's header must lie inside the file, and only the data chunk may be cut short.
    const uint64_t end = std::min<uint64_t>(8 + static_cast<uint64_t>(Le32(bytes.data() + 4)), size);
    uint64_t at = 12;
    const uint8_t* fmt = nullptr;
    uint32_t fmtSize = 0;
    bool dataFound = false;
    // Once a fmt chunk is found but no data chunk yet, the walk may go past the end the RIFF
    // header names, as far as the file's real end.
    while (at + 8 <= end || (fmt && !dataFound && at + 8 <= size)) {
        const uint8_t* chunk = bytes.data() + at;
        const uint64_t chunkSize = Le32(chunk + 4);
        const uint64_t body = at + 8;
        // Only the first fmt chunk of at least 14 bytes counts. A shorter one is skipped like any
        // unknown chunk.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !fmt && chunkSize >= 14) {
            if (body + chunkSize > size) {
                return kWavNoFormat;
            }
            fmt = chunk + 8;
            fmtSize = static_cast<uint32_t>(chunkSize);
        } else if (std::memcmp(chunk, "data", 4) == 0 && fmt) {
            object.dataOffset = static_cast<size_t>(body);
            // The data size is clipped to the bytes the file actually holds after the chunk
            // header.
            object.dataSize = static_cast<size_t>(std::min<uint64_t>(chunkSize, size - body));
            dataFound = true;
            break;
        }
        // Chunks with an odd size are followed by one pad byte.
        at = body + chunkSize + (chunkSize & 1);
    }
    if (!fmt) {
        return kWavNoFormat;
    }
    if (!dataFound) {
        return kWavNoData;
    }
    // A zero-filled block of at least 18 bytes, as the fields are read from it.
    uint8_t block[40] = {};
    std::memcpy(block, fmt, std::min<uint32_t>(fmtSize, sizeof block));
    WaveFormat wave;
    wave.tag = Le16(block);
    wave.channels = Le16(block + 2);
    wave.samplesPerSecond = Le32(block + 4);
    wave.averageBytesPerSecond = Le32(block + 8);
    wave.blockAlign = Le16(block + 12);
    wave.bitsPerSample = Le16(block + 14);
    if (wave.tag == 0xFFFE) {
        // The extensible form carries PCM under a sub-format GUID; only PCM plays, and only
        // with every bit of its container valid.
        static const uint8_t kPcmGuidTail[14]
            = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        // The extensible fields are read at fixed offsets from the copied block: extension size at
        // 16, valid bits at 18, and the sub-format at 24. Its first two bytes must equal 1 and the
        // rest must match the table.
        const bool extension = fmtSize >= 40 && Le16(block + 16) >= 22;
        if (!extension || Le16(block + 24) != 1 || std::memcmp(block + 26, kPcmGuidTail, 14) != 0) {
            return kWavNotPcm;
        }
        const uint16_t validBits = Le16(block + 18);
        if (validBits > wave.bitsPerSample) {
            return kWavBadFormat;
        }
        wave.tag = 1;
    }
    if (wave.tag != 1) {
        return kWavNotPcm;
    }
    const int bits = wave.bitsPerSample;
    // blockAlign must equal whole frames. For example, 2 channels at 24 bits require a blockAlign
    // of 6.
    if (wave.channels == 0 || wave.channels > 8 || wave.samplesPerSecond == 0
        || wave.samplesPerSecond > 384000 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        || wave.blockAlign != wave.channels * bits / 8) {
        return kWavBadFormat;
    }
    // A trailing partial frame is dropped, so reads and seeks stay on block boundaries.
    object.dataSize -= object.dataSize % wave.blockAlign;
    object.wave = wave;
    SetSizes(object);
    // The length is in whole milliseconds, truncated. For example, 1872 bytes at blockAlign 4 and
    // 44100 Hz gives 10.6, stored as 10.
    object.length = static_cast<int64_t>(static_cast<double>(object.dataSize)
        / (static_cast<double>(wave.blockAlign) * wave.samplesPerSecond) * 1000.0);
    // The loop end defaults to the whole length, capped to fit an int32_t.
    object.loopEnd = static_cast<int32_t>(std::min<int64_t>(object.length, INT32_MAX));
    return 0;
}

int ParseOgg(SoundObject& object)
{
    // The decoder is opened only to read the stream's facts and is cleared before returning. No
    // decoder state is kept.
    OggVorbis_File file;
    if (OpenOgg(object, file) != 0) {
        return kOggNotRecognised;
    }
    int result = 0;
    const vorbis_info* info = nullptr;
    if (!ov_seekable(&file)) {
        result = kOggNotSeekable;
    } else if (ov_streams(&file) != 1) {
        result = kOggChained;
    } else if ((info = ov_info(&file, -1)) == nullptr || info->channels <= 0 || info->channels > 8
        || info->rate <= 0 || info->rate > 384000) {
        // Beyond what the mixer plays (and what a buffer of two seconds could hold).
        result = kOggNoInfo;
    } else {
        object.length = static_cast<int64_t>(ov_time_total(&file, -1) * 1000.0);
        if (object.length < 0) {
            object.length = 0;
        }
        object.loopEnd = static_cast<int32_t>(std::min<int64_t>(object.length, INT32_MAX));
        WaveFormat wave;
        wave.channels = static_cast<uint16_t>(info->channels);
        wave.samplesPerSecond = static_cast<uint32_t>(info->rate);
        // Decoded output is always 16-bit interleaved, matching the little-endian, two-byte,
        // signed arguments that FillHalf passes to ov_read.
        wave.bitsPerSample = 16;
        wave.blockAlign = static_cast<uint16_t>(wave.channels * 2);
        wave.averageBytesPerSecond = wave.samplesPerSecond * wave.blockAlign;
        object.wave = wave;
        SetSizes(object);
    }
    ov_clear(&file);
    return result;
}

int SetUpStream(SoundState& state, SoundObject& object)
{
    // Parsing must come first: it sets wave, bytesPerSecond and bufferSize, which MakeBuffers uses
    // for the decode buffer and the mixer buffer.
    if (object.format == kFormatOgg) {
        if (const int result = ParseOgg(object); result != 0) {
            return result;
        }
        return MakeBuffers(state, object, kOggSpillPresent, kOggDecodePresent, kOggBufferCreation);
    }
    if (object.format == kFormatWav) {
        if (const int result = ParseWav(object); result != 0) {
            return result;
        }
        return MakeBuffers(state, object, kWavSpillPresent, kWavDecodePresent, kWavBufferCreation);
    }
    return kFileUnreadable;
}

int SeekStream(SoundObject& object, int64_t ms)
{
    return SeekOpen(object, nullptr, ms);
}

// Builds one half, bytesPerSecond bytes, in the decode buffer. It starts with the previous spill,
// then adds leading silence, then decoded or copied data with loops. Bytes past the half are kept
// as the next spill, and the half is written to the mixer at fillOffset.
int FillHalf(SoundState& state, SoundObject& object)
{
    if (object.decodeBuffer.empty() || object.bytesPerSecond <= 0) {
        return kNoBuffer;
    }
    const bool ogg = object.format == kFormatOgg;
    OggVorbis_File file;
    if (ogg) {
        if (OpenOgg(object, file) != 0) {
            return kOggFillOpen;
        }
        if (ov_pcm_seek(&file, object.oggPcmPosition) != 0) {
            ov_clear(&file);
            return kOggFillSeek;
        }
    }
    const int64_t half = object.bytesPerSecond;
    uint8_t* decode = object.decodeBuffer.data();
    std::memcpy(decode, object.spillBuffer.data(), static_cast<size_t>(object.spillCount));
    // round counts the stream bytes produced since the last seek, so decoderPosition + round is
    // the current position within the stream.
    int64_t filled = object.spillCount;
    int64_t round = 0;
    // Two empty rounds in a row (an empty file, a loop end at the loop start) would loop
    // for ever; the rest of the half is then silence.
    bool emptyRound = false;
    while (filled < half) {
        if (object.silencePadding > 0) {
            const int64_t zeros = std::min(object.silencePadding, half - filled);
            std::memset(
                decode + filled, object.wave.bitsPerSample == 8 ? 0x80 : 0, static_cast<size_t>(zeros));
            object.silencePadding -= zeros;
            filled += zeros;
            round += zeros;
            continue;
        }
        // The loop end is converted from milliseconds to bytes. For example, a loop end of 2000 ms
        // at 176400 bytes per second is 352800.
        const int64_t loopEndBytes = object.bytesPerSecond * object.loopEnd / 1000;
        int64_t chunk = kChunk;
        // Near the loop end the read shrinks to exactly the bytes left, rounded down to whole
        // blocks. When nothing is left, the chunk becomes 0.
        if (object.decoderPosition + round + kChunk >= loopEndBytes) {
            chunk = std::max<int64_t>(loopEndBytes - object.decoderPosition - round, 0);
            chunk -= chunk % object.wave.blockAlign;
        }
        int64_t n = 0;
        if (ogg) {
            // A remainder under 32 bytes is not read, which makes it count as the loop end.
            if (chunk >= 32) {
                int section = 0;
                // ov_read may return fewer bytes than asked for. Only the returned count is added.
                n = ov_read(&file, reinterpret_cast<char*>(decode + filled), static_cast<int>(chunk), 0, 2, 1,
                    &section);
            }
            if (n < 0) {
                ov_clear(&file);
                return n == OV_HOLE ? kOggHole : n == OV_EBADLINK ? kOggBadLink : static_cast<int>(n);
            }
        } else {
            // WAV reads also stop at the data chunk's end, since the loop end may lie beyond it.
            chunk = std::min<int64_t>(chunk, static_cast<int64_t>(object.dataSize) - object.wavOffset);
            if (chunk > 0) {
                std::memcpy(decode + filled, object.fileBytes.data() + object.dataOffset + object.wavOffset,
                    static_cast<size_t>(chunk));
                object.wavOffset += chunk;
                n = chunk;
            }
        }
        if (n == 0) {
            // remainingLoops counts plays. With 3, the sound seeks back twice and goes silent on
            // the third end. With 0, max keeps it at 0, so it loops without end.
            if (object.remainingLoops == 1 || emptyRound) {
                std::memset(decode + filled, object.wave.bitsPerSample == 8 ? 0x80 : 0,
                    static_cast<size_t>(half - filled));
                filled = half;
                break;
            }
            emptyRound = true;
            object.remainingLoops = std::max(object.remainingLoops - 1, 0);
            // A loop start at or after the loop end falls back to 0.
            const int32_t loopStart = object.loopStart >= object.loopEnd ? 0 : object.loopStart;
            if (SeekOpen(object, ogg ? &file : nullptr, loopStart) != 0) {
                if (ogg) {
                    ov_clear(&file);
                }
                return kOggSeek;
            }
            // SeekOpen has just reset decoderPosition to the loop start, so counting starts over
            // from there.
            round = 0;
            continue;
        }
        emptyRound = false;
        filled += n;
        round += n;
    }
    object.decoderPosition += round;
    if (ogg) {
        object.oggPcmPosition = ov_pcm_tell(&file);
        ov_clear(&file);
    }
    // For example, if filled reaches half + 1000, those 1000 bytes are kept for the next call.
    object.spillCount = std::max<int64_t>(filled - half, 0);
    std::memcpy(object.spillBuffer.data(), decode + half, static_cast<size_t>(object.spillCount));
    // Only the half is written. fillOffset is not moved here.
    if (object.buffer && state.mixer
        && !state.mixer->Write(
            object.buffer, static_cast<uint32_t>(object.fillOffset), decode, static_cast<uint32_t>(half))) {
        return kBufferWrite;
    }
    return 0;
}

void ReleaseBuffers(SoundState& state, SoundObject& object)
{
    // The buffer is stopped before it is released.
    if (object.buffer && state.mixer) {
        state.mixer->Stop(object.buffer);
        state.mixer->Release(object.buffer);
    }
    object.buffer = nullptr;
    // shrink_to_fit returns the memory. Leaving the spill buffer empty also lets MakeBuffers
    // allocate afresh on the next setup.
    object.decodeBuffer.clear();
    object.decodeBuffer.shrink_to_fit();
    object.spillBuffer.clear();
    object.spillBuffer.shrink_to_fit();
    object.spillCount = 0;
    object.silencePadding = 0;
}

void ReleaseFile(SoundState& state, SoundObject& object)
{
    ReleaseBuffers(state, object);
    // The file bytes themselves stay; only the held flag and the start and loop-start positions
    // are reset.
    object.fileHeld = false;
    object.startPosition = 0;
    object.loopStart = 0;
}

std::vector<uint8_t> SilentWav()
{
    // Builds a stereo 16-bit 44100 Hz PCM file holding 1872 zero bytes, which ParseWav measures as
    // 10 ms long.
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    const auto tag = [&bytes](const char* text) { bytes.insert(bytes.end(), text, text + 4); };
    tag("RIFF");
    // 1922 is the total size, 1930 bytes, minus the 8 bytes of the RIFF header itself.
    put(1922, 4);
    tag("WAVE");
    tag("fmt ");
    // The fields follow the order ParseWav reads them: tag, channels, rate, bytes per second,
    // blockAlign, bits. The 18-byte fmt body ends in a zero extension size.
    put(18, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(176400, 4);
    put(4, 2);
    put(16, 2);
    put(0, 2);
    // ParseWav skips this chunk like any other that is neither fmt nor data. Its 468 equals 1872
    // bytes divided by blockAlign 4.
    tag("fact");
    put(4, 4);
    put(468, 4);
    tag("data");
    put(1872, 4);
    bytes.resize(bytes.size() + 1872, 0);
    return bytes;
}

} // namespace kesto::sound
