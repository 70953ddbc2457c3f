// The decoders on the audio corpus and on made files: every good file plays to its end, every
// bad one is refused with its code, nothing reads outside the file; seeking, leading silence,
// loop ends and remaining loops.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include <vorbis/vorbisfile.h>

#include "sound/sound_fixtures.hpp"
#include "sound/sound_state.hpp"
#include "support/program_runner.hpp"
#include "support/temp_folder.hpp"

namespace kesto::test {
namespace {

using sound::SoundObject;

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

const std::string kCorpus = std::string(KESTO_TEST_DATA_DIR) + "/audio-generated/";

// The WAVs that the corpus builds from one plain file are made here, in a fresh folder.
const TempFolder& CraftedWavs()
{
    static TempFolder folder;
    static bool made = [] {
        for (const char* sub : { "wav/good", "wav/questionable", "wav/bad" }) {
            folder.WriteFile(std::string(sub) + "/.keep", std::vector<uint8_t>());
        }
        const ProgramResult result = RunProgram({ "/usr/bin/env", "python3", kCorpus + "craft_wav.py",
                                                    kCorpus + "wav/good/pcm_s16_stereo_44100.wav" },
            60, {}, folder.path());
        return result.status == 0;
    }();
    EXPECT_TRUE(made);
    return folder;
}

std::vector<uint8_t> CorpusFile(const std::string& name)
{
    std::vector<uint8_t> bytes = ReadBytes(kCorpus + name);
    if (bytes.empty() && name.find("ogg") == std::string::npos) {
        bytes = ReadBytes(CraftedWavs().Join(name));
    }
    return bytes;
}

// Sets the stream up and decodes it to its end (the last pass, remaining loops 1), one half at a
// time, as the sound thread does. Returns the set-up or decoding code.
int DecodeAll(sound::SoundState& state, SoundObject& object, int64_t& decodedBytes)
{
    object.fileHeld = true;
    if (const int result = sound::SetUpStream(state, object); result != 0) {
        return result;
    }
    if (const int result = sound::SeekStream(object, 0); result != 0) {
        return result;
    }
    object.remainingLoops = 1;
    const int64_t halves = object.length / 1000 + 3;
    for (int64_t i = 0; i < halves; ++i) {
        object.fillOffset = (i % 2) * object.bytesPerSecond;
        if (const int result = sound::FillHalf(state, object); result != 0) {
            return result;
        }
    }
    decodedBytes = object.decoderPosition;
    return 0;
}

// The same; the buffers are released whatever the result, as the thread's error path does.
int PlayToEnd(sound::SoundState& state, SoundObject& object, int64_t& decodedBytes)
{
    const int result = DecodeAll(state, object, decodedBytes);
    sound::ReleaseBuffers(state, object);
    return result;
}

TEST(SoundStreams, CorpusFilesPlayOrAreRefusedWithTheirCode)
{
    struct Case {
        const char* file;
        int code;
        int64_t frames; // reference frame count of a file that plays (-1: not checked)
    };
    const Case cases[] = {
        { "wav/good/pcm_u8_mono_11025_odd_data_len.wav", 0, 1103 },
        { "wav/good/pcm_u8_stereo_22050.wav", 0, 5512 },
        { "wav/good/pcm_s16_mono_22050.wav", 0, 5512 },
        { "wav/good/pcm_s16_stereo_44100.wav", 0, 22050 },
        { "wav/good/pcm_s16_stereo_48000.wav", 0, 12000 },
        { "wav/good/pcm_s24_stereo_48000_extensible.wav", 0, 4800 },
        { "wav/good/pcm_s24_stereo_48000_plain.wav", 0, 4800 },
        { "wav/good/pcm_s32_stereo_44100_extensible.wav", 0, 4410 },
        { "wav/good/pcm_s16_6ch_48000_extensible.wav", 0, 4800 },
        { "wav/good/list_info_before_data.wav", 0, 22050 },
        { "wav/good/list_info_after_data.wav", 0, 22050 },
        { "wav/good/junk_odd_cue_smpl_before_fmt_data.wav", 0, 22050 },
        { "wav/good/extensible_pcm_s16_stereo.wav", 0, 22050 },
        { "wav/good/fmt18_cbsize0_pcm.wav", 0, 22050 },
        { "wav/good/empty_data_0_frames.wav", 0, 0 },
        // Only PCM plays; other tags, float among them, are refused.
        { "wav/good/extensible_float32_stereo.wav", sound::kWavNotPcm, -1 },
        { "wav/good/float32_stereo_44100.wav", sound::kWavNotPcm, -1 },
        { "wav/questionable/ulaw_mono_8000.wav", sound::kWavNotPcm, -1 },
        { "wav/questionable/alaw_mono_8000.wav", sound::kWavNotPcm, -1 },
        { "wav/questionable/ima_adpcm_mono_22050.wav", sound::kWavNotPcm, -1 },
        { "wav/questionable/ms_adpcm_stereo_22050.wav", sound::kWavNotPcm, -1 },
        // The data chunk is looked for after the format chunk.
        { "wav/questionable/data_before_fmt.wav", sound::kWavNoData, -1 },
        { "wav/questionable/riff_size_too_large.wav", 0, 22050 },
        { "wav/questionable/riff_size_too_small.wav", 0, 22050 },
        { "wav/questionable/streaming_sizes_ffffffff.wav", 0, 22050 },
        { "wav/questionable/trailing_garbage_after_riff.wav", 0, 22050 },
        { "wav/questionable/odd_chunk_missing_pad_before_data.wav", sound::kWavNoData, -1 },
        { "wav/questionable/partial_last_frame.wav", 0, 22050 },
        // A data chunk cut short plays what the file holds.
        { "wav/bad/truncated_data_overstated.wav", 0, 11025 },
        { "wav/bad/truncated_inside_fmt.wav", sound::kWavNoFormat, -1 },
        { "wav/bad/riff_header_only.wav", sound::kWavNoFormat, -1 },
        { "wav/bad/empty_file.wav", sound::kWavNotRiff, -1 },
        { "wav/bad/no_fmt_chunk.wav", sound::kWavNoFormat, -1 },
        { "wav/bad/no_data_chunk.wav", sound::kWavNoData, -1 },
        { "wav/bad/fmt_too_short_14.wav", sound::kWavBadFormat, -1 },
        { "wav/bad/zero_channels.wav", sound::kWavBadFormat, -1 },
        { "wav/bad/zero_sample_rate.wav", sound::kWavBadFormat, -1 },
        { "wav/bad/zero_bits_per_sample.wav", sound::kWavBadFormat, -1 },
        { "wav/bad/block_align_mismatch.wav", sound::kWavBadFormat, -1 },
        { "wav/bad/channels_65535.wav", sound::kWavBadFormat, -1 },
        { "wav/bad/huge_chunk_size_before_data.wav", sound::kWavNoData, -1 },
        { "wav/bad/riff_not_wave.wav", sound::kWavNotWave, -1 },
        { "wav/bad/extensible_cbsize_0.wav", sound::kWavNotPcm, -1 },
        { "wav/bad/extensible_unknown_subformat.wav", sound::kWavNotPcm, -1 },
        { "wav/bad/extensible_valid_bits_gt_container.wav", sound::kWavBadFormat, -1 },
        { "ogg/good/vorbis_mono_22050_q0.ogg", 0, 15435 },
        { "ogg/good/vorbis_stereo_44100_q5.ogg", 0, 132300 },
        { "ogg/good/vorbis_stereo_48000_q10.ogg", 0, 33600 },
        { "ogg/good/vorbis_stereo_44100_qm1.ogg", 0, 132300 },
        { "ogg/good/vorbis_mono_8000_q3.ogg", 0, 5600 },
        { "ogg/good/vorbis_6ch_48000.ogg", 0, 24000 },
        { "ogg/good/vorbis_silence_stereo_44100.ogg", 0, 22050 },
        { "ogg/good/vorbis_12345_frames.ogg", 0, 12345 },
        { "ogg/good/vorbis_1_frame.ogg", 0, 0 },
        { "ogg/good/vorbis_loop_tags.ogg", 0, 132300 },
        { "ogg/good/vorbis_managed_64k.ogg", 0, 132300 },
        { "ogg/good/chained_2links_same_format.ogg", sound::kOggChained, -1 },
        { "ogg/good/chained_3links_stereo44_mono22_stereo44.ogg", sound::kOggChained, -1 },
        // No audio to seek in.
        { "ogg/questionable/headers_only_no_audio.ogg", sound::kOggSeek, -1 },
        { "ogg/questionable/garbage_prefix_1000_bytes.ogg", 0, 132300 },
        { "ogg/questionable/garbage_between_pages.ogg", 0, -1 },
        { "ogg/questionable/missing_audio_page.ogg", sound::kOggHole, -1 },
        { "ogg/questionable/bad_crc_audio_page.ogg", sound::kOggHole, -1 },
        { "ogg/bad/empty_file.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/capture_pattern_only.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/truncated_mid_audio_page.ogg", 0, -1 },
        { "ogg/bad/truncated_inside_setup_header.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/id_header_only.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/bad_crc_id_header_page.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/vorbis_version_1.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/channels_0.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/sample_rate_0.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/blocksize0_gt_blocksize1.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/id_framing_bit_0.ogg", sound::kOggNotRecognised, -1 },
        { "ogg/bad/setup_header_corrupt_crc_fixed.ogg", sound::kOggNotRecognised, -1 },
    };
    sound::SoundState state;
    state.mixer = std::make_unique<sound::Mixer>();
    for (const Case& c : cases) {
        const std::string name = c.file;
        SoundObject object;
        object.fileBytes = CorpusFile(name);
        object.format = name.ends_with(".ogg") ? sound::kFormatOgg : sound::kFormatWav;
        int64_t decoded = -1;
        const int code = PlayToEnd(state, object, decoded);
        EXPECT_EQ(code, c.code) << name;
        if (code == 0 && c.frames >= 0) {
            // Decoding stops at the loop end, which is the length in whole milliseconds.
            const int64_t frames = decoded / object.wave.blockAlign;
            const int64_t oneMs = object.wave.samplesPerSecond / 1000 + 1;
            EXPECT_LE(frames, c.frames) << name;
            EXPECT_GE(frames, c.frames - oneMs) << name;
        }
        EXPECT_EQ(state.mixer->BufferCount(), 0u) << name;
    }
}

// Decodes the first half after a seek; the bytes of the secondary buffer are those of the
// decode buffer's first half.
std::vector<int16_t> FirstHalf(sound::SoundState& state, SoundObject& object, int64_t startMs, int loops)
{
    object.fileHeld = true;
    EXPECT_EQ(sound::SetUpStream(state, object), 0);
    EXPECT_EQ(sound::SeekStream(object, startMs), 0);
    object.remainingLoops = loops;
    EXPECT_EQ(sound::FillHalf(state, object), 0);
    std::vector<int16_t> samples(static_cast<size_t>(object.bytesPerSecond / 2));
    std::memcpy(samples.data(), object.decodeBuffer.data(), samples.size() * 2);
    return samples;
}

TEST(SoundStreams, StartPositionsLoopsAndPadding)
{
    sound::SoundState state;
    // 100 ms of a ramp at 1000 frames a second, mono: sample n is n + 1.
    const auto ramp = MakeWav(1000, 1, 16, 100, [](int frame, int) { return frame + 1; });
    struct Case {
        const char* name;
        int64_t startMs;
        int32_t loopStart;
        int32_t loopEnd; // 0: the length
        int loops;
        // Samples 0 ... 7 of the first half, and sample 999 (the half's last).
        std::vector<int16_t> head;
        int16_t last;
    };
    const Case cases[] = {
        // -5 ms plays 5 frames of silence first.
        { "negative start", -5, 0, 0, 1, { 0, 0, 0, 0, 0, 1, 2, 3 }, 0 },
        { "plain start", 3, 0, 0, 1, { 4, 5, 6, 7, 8, 9, 10, 11 }, 0 },
        // Beyond the length starts 10 ms before the end.
        { "beyond the length", 500, 0, 0, 1, { 91, 92, 93, 94, 95, 96, 97, 98 }, 0 },
        // Endless loops go back to the loop start at the loop end for the whole half.
        { "endless loop", 0, 2, 5, 0, { 1, 2, 3, 4, 5, 3, 4, 5 }, static_cast<int16_t>(3 + (999 - 5) % 3) },
        // One loop left: after the loop end, silence.
        { "last loop", 0, 2, 5, 1, { 1, 2, 3, 4, 5, 0, 0, 0 }, 0 },
        // Two: once more from the loop start, then silence.
        { "two loops", 0, 2, 5, 2, { 1, 2, 3, 4, 5, 3, 4, 5 }, 0 },
    };
    for (const Case& c : cases) {
        SoundObject object;
        object.format = sound::kFormatWav;
        object.fileBytes = ramp;
        object.fileHeld = true;
        ASSERT_EQ(sound::SetUpStream(state, object), 0);
        object.loopStart = c.loopStart;
        if (c.loopEnd) {
            object.loopEnd = c.loopEnd;
        }
        // SetUpStream gives loop end = length; seek and fill as the thread does.
        ASSERT_EQ(sound::SeekStream(object, c.startMs), 0) << c.name;
        object.remainingLoops = c.loops;
        ASSERT_EQ(sound::FillHalf(state, object), 0) << c.name;
        std::vector<int16_t> head(8);
        std::memcpy(head.data(), object.decodeBuffer.data(), 16);
        EXPECT_EQ(head, c.head) << c.name;
        int16_t last = 0;
        std::memcpy(&last, object.decodeBuffer.data() + 2 * 999, 2);
        EXPECT_EQ(last, c.last) << c.name;
    }
}

TEST(SoundStreams, EmptyLoopsEndInSilenceInsteadOfSpinning)
{
    sound::SoundState state;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t loopStart;
        int32_t loopEnd;
    };
    const Case cases[] = {
        { "no frames", MakeWav(1000, 1, 16, 0, [](int, int) { return 7; }), 0, -1 },
        { "loop end at zero", MakeWav(1000, 1, 16, 100, [](int, int) { return 7; }), 0, 0 },
    };
    for (const Case& c : cases) {
        SoundObject object;
        object.format = sound::kFormatWav;
        object.fileBytes = c.bytes;
        object.fileHeld = true;
        ASSERT_EQ(sound::SetUpStream(state, object), 0) << c.name;
        if (c.loopEnd >= 0) {
            object.loopEnd = c.loopEnd;
        }
        ASSERT_EQ(sound::SeekStream(object, 0), 0);
        object.remainingLoops = 0;
        EXPECT_EQ(sound::FillHalf(state, object), 0) << c.name;
    }
}

TEST(SoundStreams, OggRefillsGiveWhatOneStraightDecodeGives)
{
    // Each refill reopens the stream and seeks by PCM sample; the spill keeps the overhang of
    // the last chunk. Together the halves are the bytes of one decode straight through.
    const std::string path = kCorpus + "ogg/good/vorbis_stereo_44100_q5.ogg";
    sound::SoundState state;
    SoundObject object;
    object.format = sound::kFormatOgg;
    object.fileBytes = ReadBytes(path);
    object.fileHeld = true;
    ASSERT_EQ(sound::SetUpStream(state, object), 0);
    EXPECT_EQ(object.length, 3000);
    ASSERT_EQ(sound::SeekStream(object, 0), 0);
    object.remainingLoops = 1;
    std::vector<uint8_t> pieces;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sound::FillHalf(state, object), 0);
        pieces.insert(
            pieces.end(), object.decodeBuffer.begin(), object.decodeBuffer.begin() + object.bytesPerSecond);
    }
    OggVorbis_File file;
    ASSERT_EQ(ov_fopen(path.c_str(), &file), 0);
    std::vector<uint8_t> straight(pieces.size() + 4096);
    size_t filled = 0;
    int section = 0;
    for (long n = 1; n > 0 && filled < pieces.size(); filled += static_cast<size_t>(std::max(n, 0L))) {
        n = ov_read(&file, reinterpret_cast<char*>(straight.data() + filled), 4096, 0, 2, 1, &section);
    }
    ov_clear(&file);
    // The loop end is the length in whole milliseconds: the last pass stops there.
    const size_t compared = 3000 * 176400 / 1000;
    ASSERT_GE(filled, compared);
    EXPECT_TRUE(std::equal(pieces.begin(), pieces.begin() + compared, straight.begin()));
    EXPECT_EQ(object.decoderPosition, static_cast<int64_t>(compared));
}

} // namespace
} // namespace kesto::test
