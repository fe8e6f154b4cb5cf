// The renderer against files and paths a careless or hostile user could give it: headers that lie,
// odd sample formats, paths that would destroy the input, samples that are not numbers.
#include "RenderTestHelpers.h"
#include "SanitizerBuild.h"
#include "WavFile.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace skelland::testing;

// Every read in this file goes through readWav with the same third argument, 2, so all the tests
// here see the reader under one setting.
std::optional<skelland::render::WavAudio> read(const std::vector<std::uint8_t>& file, juce::String& error)
{
    return readWav(file.data(), file.size(), 2, error);
}

// Each header below declares more audio than the built file carries. Each one must be refused with
// an error that begins "truncated", and none may come back as a shortened read.
TEST(WavReading, RefusesHeadersThatClaimMoreThanTheFileHolds)
{
    // Six bytes of audio are present, but the declared size is just under 2^32.
    WavHeader fourGigabytes;
    fourGigabytes.audio = {0, 0, 0, 0, 0, 0};
    fourGigabytes.declaredAudioBytes = 0xfffffff0;
    // No audio bytes at all, while the header declares 192000 of them.
    WavHeader headerOnly;
    headerOnly.declaredAudioBytes = 48000 * 4;
    // 400 bytes are present and 800 are declared, so half the audio is missing.
    WavHeader halfMissing;
    halfMissing.audio.assign(400, 0);
    halfMissing.declaredAudioBytes = 800;
    // The declared size is left as it is, but the 6 bytes present are meant to end part-way into a
    // frame.
    WavHeader cutInsideAFrame;
    cutInsideAFrame.audio.assign(6, 0);

    for (const auto& [what, header] :
         {std::pair{"4 GB claimed by a 74-byte file", fourGigabytes}, std::pair{"header only", headerOnly},
          std::pair{"half missing", halfMissing}, std::pair{"cut inside a frame", cutInsideAFrame}})
    {
        juce::String error;
        const auto file = makeWav(header);
        EXPECT_FALSE(read(file, error).has_value()) << what;
        EXPECT_TRUE(error.startsWith("truncated")) << what << ": " << error;
    }
    // The lying file is 50 bytes in all. The only way to honour its claim would be to trust the
    // header instead of the byte count.
    EXPECT_EQ(makeWav(fourGigabytes).size(), 50u); // the 4 GB claim: nothing like it is allocated
}

// The refusal message must quote the channel count exactly as the header stores it, up to the
// 16-bit maximum of 65535.
TEST(WavReading, ReportsChannelCountsAsRead)
{
    for (std::uint16_t channels : {3, 8, 65535})
    {
        WavHeader header;
        header.channels = channels;
        header.audio.assign(64, 0);
        juce::String error;
        EXPECT_FALSE(read(makeWav(header), error).has_value());
        EXPECT_TRUE(error.contains("has " + juce::String(channels) + " channels")) << error;
    }
    // Zero channels is checked on its own, with no audio bytes, so that a count of 0 cannot slip
    // past as an empty read.
    WavHeader none;
    none.channels = 0;
    juce::String error;
    EXPECT_FALSE(read(makeWav(none), error).has_value());
    EXPECT_TRUE(error.contains("has 0 channels")) << error;
}

// Every encoding carries the same four values, 0.5, -0.25, 0 and -1, as two stereo frames, and
// must decode them exactly because the tolerance is 0. For example, in the 24-bit case the bytes
// 00 00 e0 read as 0xe00000, which is -2097152; divided by 8388608 that gives -0.25. In the 8-bit
// case the samples are unsigned around 128, so 96 gives (96-128)/128 = -0.25.
TEST(WavReading, ReadsEveryCommonSampleFormat)
{
    const std::vector<double> expected{0.5, -0.25, 0.0, -1.0};
    struct Case
    {
        const char* what;
        WavHeader header;
        float tolerance;
    };
    // The subFormat argument is only passed when the tag is extensible; there it names the real
    // encoding, pcm or ieeeFloat.
    auto makeHeader = [](std::uint16_t tag, std::uint16_t bits, std::vector<std::uint8_t> audio,
                         std::uint16_t subFormat = pcm)
    {
        WavHeader s;
        s.tag = tag;
        s.bits = bits;
        s.channels = 2;
        s.audio = std::move(audio);
        s.subFormat = subFormat;
        return s;
    };
    // Worked values for the other integer cases: 16384/32768 = 0.5, and (1 << 30)/2^31 = 0.5. The
    // most negative code of each width maps to exactly -1.
    const std::vector<Case> cases{
        {"64-bit float", makeHeader(ieeeFloat, 64, bytesOf(expected)), 0.0f},
        {"64-bit float, extensible", makeHeader(extensible, 64, bytesOf(expected), ieeeFloat), 0.0f},
        {"32-bit float", makeHeader(ieeeFloat, 32, bytesOf(std::vector<float>{0.5f, -0.25f, 0.0f, -1.0f})),
         0.0f},
        {"16-bit", makeHeader(pcm, 16, bytesOf(std::vector<std::int16_t>{16384, -8192, 0, -32768})), 0.0f},
        {"24-bit, extensible",
         makeHeader(extensible, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xe0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}),
         0.0f},
        {"32-bit", makeHeader(pcm, 32, bytesOf(std::vector<std::int32_t>{1 << 30, -(1 << 29), 0, INT32_MIN})),
         0.0f},
        {"8-bit", makeHeader(pcm, 8, {192, 96, 128, 0}), 0.0f},
    };
    for (const auto& testCase : cases)
    {
        juce::String error;
        const auto audio = read(makeWav(testCase.header), error);
        ASSERT_TRUE(audio.has_value()) << testCase.what << ": " << error;
        ASSERT_EQ(audio->samples.getNumChannels(), 2) << testCase.what;
        ASSERT_EQ(audio->samples.getNumSamples(), 2) << testCase.what;
        // makeHeader never sets a rate, so 48000 is whatever WavHeader supplies by default.
        EXPECT_EQ(audio->sampleRate, 48000.0);
        // The samples are stored interleaved, so i%2 picks the channel and i/2 picks the frame:
        // index 3 is the right channel of frame 1, which holds -0.25.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(audio->samples.getSample(i % 2, i / 2), expected[(size_t)i], testCase.tolerance)
                << testCase.what << " sample " << i;
    }
}

// The value 1e300 is finite as a double but lies beyond the largest float, so once it is read into
// float samples it counts as non-finite along with the NaN and +inf. That makes three in all.
TEST(WavReading, NonFiniteSamplesAreFoundReplacedAndLocated)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    WavHeader header;
    header.tag = ieeeFloat;
    header.bits = 64;
    // Frames 0..4 of a stereo file: a NaN on the right at frame 2, +inf and a value beyond the float
    // range on the left at frames 3 and 4.
    header.audio = bytesOf(std::vector<double>{0.1, 0.1, 0.2, 0.2, 0.3, nan, inf, 0.4, 1e300, 0.5});
    juce::String error;
    auto audio = read(makeWav(header), error);
    ASSERT_TRUE(audio.has_value()) << error;
    // The first non-finite sample is located in reading order. Interleaved index 5 (frame 2, right
    // channel) comes before index 6 (frame 3, left channel), so the right channel at frame 2 is
    // reported.
    const auto found = skelland::render::replaceNonFiniteSamples(audio->samples);
    EXPECT_EQ(found.count, 3);
    EXPECT_EQ(found.firstSample, 2);
    EXPECT_EQ(found.firstChannel, 1);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < audio->samples.getNumSamples(); ++i)
            EXPECT_TRUE(std::isfinite(audio->samples.getSample(channel, i)));
    // The NaN is replaced by silence, while finite neighbours such as frame 1's 0.2 keep their
    // values.
    EXPECT_EQ(audio->samples.getSample(1, 2), 0.0f);
    EXPECT_EQ(audio->samples.getSample(0, 1), 0.2f);
}

// A chunk as writers leave it: an odd-sized body is followed by its pad byte unless `padded` is false.
std::vector<std::uint8_t> chunk(const char* name, const std::vector<std::uint8_t>& body, bool padded = true,
                                std::optional<std::uint32_t> sizeField = {})
{
    // The first four bytes of `name` become the chunk id, so `name` must have at least four
    // characters.
    std::vector<std::uint8_t> out(name, name + 4);
    // A given sizeField replaces the true body size, so a test can build a chunk whose header
    // lies. For example, a 3-byte "LIST" body comes out as 12 bytes with its pad byte, or 11 bytes
    // without it.
    put32(out, sizeField.value_or((std::uint32_t)body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // Only bodies of odd length get a pad byte. The size field still gives the unpadded length, so
    // a reader has to skip the extra byte itself.
    if (padded && body.size() % 2 == 1)
        out.push_back(0);
    return out;
}

// The RIFF size counts "WAVE" and every chunk, but not the 8 bytes of the RIFF id and size field
// themselves, unless sizeField overrides it.
std::vector<std::uint8_t> riffFile(const std::vector<std::vector<std::uint8_t>>& chunks,
                                   std::optional<std::uint32_t> sizeField = {})
{
    std::vector<std::uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    // A sizeField of 0xffffffff here copies what a writer leaves when it never went back to fill
    // in the size.
    put32(out, sizeField.value_or((std::uint32_t)body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Every layout below must give the same three mono samples. That means the reader has to find "fmt
// " and "data" whether or not odd chunks are followed by their pad byte, and whether or not the
// sizes were left open.
TEST(WavReading, ReadsTheChunkLayoutsWritersLeave)
{
    // 24-bit mono: three frames of 3 bytes, an odd-sized data chunk.
    std::vector<std::uint8_t> format;
    put16(format, pcm);
    put16(format, 1);
    put32(format, 48000);
    put32(format, 48000 * 3);
    put16(format, 3);
    put16(format, 24);
    // In 24-bit little-endian, 00 00 40 is 0x400000, which is 0.5; 00 00 c0 is -0x400000, which is
    // -0.5; and 00 00 20 is 0.25.
    const std::vector<std::uint8_t> audio{0x00, 0x00, 0x40, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x20};
    const std::vector<float> expected{0.5f, -0.5f, 0.25f};
    const std::vector<std::uint8_t> list{'a', 'b', 'c'};
    // Two bytes are appended, less than one 3-byte frame, so the expected result still holds
    // exactly three samples. The partial frame has to be dropped, not padded out.
    auto cutOffInAFrame = audio;
    cutOffInAFrame.insert(cutOffInAFrame.end(), {0x11, 0x22});
    // 0xffffffff is used for both the RIFF size and the data size, so the true length can only
    // come from the file's own byte count.
    constexpr std::uint32_t leftOpen = 0xffffffff; // what a writer that streamed the file leaves

    // The third layout puts the unpadded LIST chunk before the format chunk. The fourth puts a
    // padded LIST chunk after the audio, so the reader must stop at the data chunk's end and not
    // at the end of the file.
    const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
        {"odd-sized audio ending the file without its pad byte",
         riffFile({chunk("fmt ", format), chunk("data", audio, false)})},
        {"odd-sized chunk without its pad byte before the audio",
         riffFile({chunk("fmt ", format), chunk("LIST", list, false), chunk("data", audio, false)})},
        {"odd-sized chunk without its pad byte before the format",
         riffFile({chunk("LIST", list, false), chunk("fmt ", format), chunk("data", audio)})},
        {"odd-sized chunks with their pad bytes",
         riffFile({chunk("fmt ", format), chunk("LIST", list), chunk("data", audio), chunk("LIST", list)})},
        {"audio size left open by a streaming writer",
         riffFile({chunk("fmt ", format), chunk("data", audio, false, leftOpen)}, leftOpen)},
        {"audio size left open, the writer cut off inside a frame",
         riffFile({chunk("fmt ", format), chunk("data", cutOffInAFrame, false, leftOpen)}, leftOpen)},
    };
    for (const auto& [what, file] : cases)
    {
        juce::String error;
        const auto read = readWav(file.data(), file.size(), 2, error);
        std::vector<float> samples; // of every channel
        // If the read fails, `read` is empty and `samples` stays empty. The comparison then fails
        // and prints the reader's error.
        for (int channel = 0; read && channel < read->samples.getNumChannels(); ++channel)
            for (int i = 0; i < read->samples.getNumSamples(); ++i)
                samples.push_back(read->samples.getSample(channel, i));
        EXPECT_EQ(samples, expected) << what << ": " << error;
    }
}

// An RF64 file: "RF64" in place of "RIFF", a "ds64" chunk first with the 64-bit sizes, and the data
// chunk's 32-bit size left at 0xFFFFFFFF.
std::vector<std::uint8_t> rf64File(const std::vector<std::uint8_t>& format,
                                   const std::vector<std::uint8_t>& audio,
                                   std::optional<std::uint64_t> declaredAudioBytes = {},
                                   bool withSizes = true)
{
    // The ds64 body holds three 64-bit values, each written as its low then its high 32 bits. Only
    // the middle one, the audio size, is ever nonzero here. The last put32 writes a table count of
    // 0.
    std::vector<std::uint8_t> sizes;
    const std::uint64_t audioBytes = declaredAudioBytes.value_or(audio.size());
    // A declaredAudioBytes larger than the audio actually present lets a test make an RF64 header
    // that claims more than the file holds.
    for (const std::uint64_t value : {(std::uint64_t)0, audioBytes, (std::uint64_t)0})
    {
        put32(sizes, (std::uint32_t)value);
        put32(sizes, (std::uint32_t)(value >> 32));
    }
    put32(sizes, 0); // no table of other chunks' sizes
    // With withSizes false, the same bytes are labelled "JUNK" instead, so the file has the RF64
    // shape but no ds64 chunk.
    auto file = riffFile({withSizes ? chunk("ds64", sizes) : chunk("JUNK", sizes), chunk("fmt ", format),
                          chunk("data", audio, true, 0xffffffff)},
                         0xffffffff);
    // riffFile always writes "RIFF", so the id is overwritten afterwards.
    std::memcpy(file.data(), "RF64", 4);
    return file;
}

// The format is tag 3 (IEEE float), 2 channels and 48000 Hz. Each frame is 8 bytes, 2 × 4, so the
// byte rate is 48000 × 8 and the block align is 8.
std::vector<std::uint8_t> floatStereoFormat()
{
    std::vector<std::uint8_t> format;
    put16(format, 3);
    put16(format, 2);
    put32(format, 48000);
    put32(format, 48000 * 8);
    put16(format, 8);
    put16(format, 32);
    return format;
}

// Four floats make two stereo frames, and frame 1 holds 0.25 on the left and -0.25 on the right.
// The ds64 audio size is the only source of the data length, because the chunk's own size field is
// 0xffffffff.
TEST(WavReading, ReadsRf64FilesAndRefusesBrokenOnes)
{
    const std::vector<float> frames{0.5f, -0.5f, 0.25f, -0.25f};
    std::vector<std::uint8_t> audio(frames.size() * 4);
    std::memcpy(audio.data(), frames.data(), audio.size());
    juce::String error;
    const auto file = rf64File(floatStereoFormat(), audio);
    const auto read = readWav(file.data(), file.size(), 2, error);
    ASSERT_TRUE(read.has_value()) << error;
    EXPECT_EQ(read->samples.getNumSamples(), 2);
    EXPECT_EQ(read->samples.getSample(0, 1), 0.25f);
    EXPECT_EQ(read->samples.getSample(1, 1), -0.25f);

    // A claim of 2^33 bytes, against 16 present, must be refused as truncated and report the
    // 64-bit figure in full. A file with no ds64 chunk must be refused by name.
    const std::pair<std::vector<std::uint8_t>, const char*> broken[] = {
        {rf64File(floatStereoFormat(), audio, std::uint64_t{1} << 33),
         "truncated: the header claims 8589934592 bytes"},
        {rf64File(floatStereoFormat(), audio, {}, false), "without its \"ds64\" chunk"},
    };
    for (const auto& [bytes, message] : broken)
    {
        // The same `error` string is reused for both cases; each check only looks for its own
        // message.
        EXPECT_FALSE(readWav(bytes.data(), bytes.size(), 2, error).has_value()) << message;
        EXPECT_TRUE(error.contains(message)) << error;
    }
}

// A file of more than 4 GiB read from disk (sparse: its audio is silence the file system need not
// store): the header gives every frame, and the last ones are read where they lie.
TEST(WavReading, ReadsAnRf64FileOfMoreThanFourGibibytesFromDisk)
{
    const juce::TemporaryFile temporary(".wav");
    // (2^29 + 3) frames × 8 bytes = 2^32 + 24 bytes, just past what a 32-bit size field can hold.
    const std::uint64_t frames = (std::uint64_t{1} << 29) + 3; // 8 bytes each: 4 GiB and 24 bytes
    const auto header = rf64File(floatStereoFormat(), {}, frames * 8);
    {
        juce::FileOutputStream out(temporary.getFile());
        ASSERT_TRUE(out.openedOk());
        out.write(header.data(), header.size());
    }
    // truncate extends the file beyond its end, and the extension reads back as zeros. No 4 GiB
    // write is needed, and the ds64 claim becomes true.
    ASSERT_EQ(
        truncate(temporary.getFile().getFullPathName().toRawUTF8(), (off_t)(header.size() + frames * 8)), 0);
    juce::String error;
    const auto bytes = skelland::render::FileBytes::open(temporary.getFile(), error);
    ASSERT_NE(bytes, nullptr) << error;
    const auto layout = skelland::render::readWavLayout(*bytes, 2, error);
    ASSERT_TRUE(layout.has_value()) << error;
    EXPECT_TRUE(layout->isRf64);
    EXPECT_EQ(layout->frames, (juce::int64)frames);
    // The audio is an empty data chunk at the very end of the header bytes, so it must start
    // exactly where those bytes end.
    EXPECT_EQ(layout->audioOffset, header.size());
}

//==============================================================================================
// The renderer as a user runs it.

TEST_F(RenderCli, RefusesLyingHeadersAndOddFilesWithoutWritingAnything)
{
    // Four inputs the renderer must turn down with exit code 1 and the quoted message, without
    // ever creating out.wav.
    WavHeader fourGigabytes;
    fourGigabytes.audio.assign(24, 0);
    fourGigabytes.declaredAudioBytes = 0xfffffff0;
    write("claims-4gb.wav", makeWav(fourGigabytes));
    // A rate of 1 Hz is outside the 8000 to 384000 Hz range that the message quotes.
    WavHeader oneHertz;
    oneHertz.rate = 1;
    oneHertz.audio.assign(64, 0);
    write("one-hertz.wav", makeWav(oneHertz));
    WavHeader manyChannels;
    manyChannels.channels = 65535;
    manyChannels.audio.assign(64, 0);
    write("many-channels.wav", makeWav(manyChannels));
    // A directory given a .wav name must be refused as a directory, not opened as a file.
    file("folder.wav").createDirectory();

    const std::pair<const char*, const char*> cases[] = {
        {"claims-4gb.wav", "truncated"},
        {"one-hertz.wav", "8000 to 384000 Hz"},
        {"many-channels.wav", "has 65535 channels"},
        {"folder.wav", "folder.wav: is a directory"},
    };
    for (const auto& [input, message] : cases)
    {
        const auto result = run({input, "out.wav"});
        EXPECT_EQ(result.exitCode, 1) << input << ": " << result.output;
        EXPECT_TRUE(result.output.contains(message)) << input << ": " << result.output;
        EXPECT_FALSE(file("out.wav").exists()) << input;
    }
    // Only the inputs remain, so the refusals left no partial or temporary file behind.
    EXPECT_EQ(filesInDirectory(),
              juce::StringArray({"claims-4gb.wav", "folder.wav", "many-channels.wav", "one-hertz.wav"}));
}

// Each of these outputs reaches the input file: the same path, the same path spelled differently,
// a symbolic link to it in either role, or the --response picture. Each one must be refused before
// anything is written.
TEST_F(RenderCli, NeverDestroysTheInputOrADirectory)
{
    write("in.wav", stereoFloat(4800));
    juce::MemoryBlock original;
    file("in.wav").loadFileAsData(original);
    file("in.wav").createSymbolicLink(file("link.wav"), false); // link.wav -> in.wav
    file("folder").createDirectory();

    // The last argument list shows that the check covers the --response output as well, not just
    // the audio output.
    for (const auto& arguments :
         {juce::StringArray{"in.wav", "in.wav"}, juce::StringArray{"in.wav", "./in.wav"},
          juce::StringArray{"in.wav", "link.wav"}, juce::StringArray{"link.wav", "in.wav"},
          juce::StringArray{"in.wav", "out.wav", "--response", "in.wav"}})
    {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments.joinIntoString(" ") << ": " << result.output;
        EXPECT_TRUE(result.output.contains("is the input file")) << result.output;
    }
    // A directory as an output is refused and stays a directory, both for audio and for
    // --response.
    for (const auto& arguments :
         {juce::StringArray{"in.wav", "folder"}, juce::StringArray{"--response", "folder"}})
    {
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(result.output.contains("is a directory")) << result.output;
        EXPECT_TRUE(file("folder").isDirectory());
    }
    // Nor what is not a file at all: a named pipe stays one.
    ASSERT_EQ(mkfifo(file("pipe").getFullPathName().toRawUTF8(), 0644), 0);
    // A FIFO as an output must be refused as not a regular file, and it must still be a FIFO
    // afterwards.
    const auto result = run({"in.wav", "pipe"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(result.output.contains("pipe is not a regular file")) << result.output;
    EXPECT_TRUE(S_ISFIFO(status("pipe").st_mode));

    // The input's bytes are compared with the copy taken before any run, so none of the refused
    // commands may have changed it.
    juce::MemoryBlock after;
    file("in.wav").loadFileAsData(after);
    EXPECT_EQ(after, original);
    EXPECT_EQ(filesInDirectory(), juce::StringArray({"folder", "in.wav", "link.wav", "pipe"}));
}

// Files named like the outputs plus ".partial" already exist. The run must succeed, produce both
// outputs, and leave the leftovers byte for byte as they were.
TEST_F(RenderCli, LeftoverPartialFilesAreNeitherUsedNorTouched)
{
    write("in.wav", stereoFloat(4800));
    const char* leftover = "not audio: what a crashed run left";
    file("out.wav.partial").replaceWithText(leftover);
    file("plot.png.partial").replaceWithText(leftover);

    // Audio and picture are both written in one run, so neither leftover is touched by either
    // output.
    const auto result = run({"in.wav", "out.wav", "--response", "plot.png"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(file("out.wav.partial").loadFileAsString(), leftover);
    EXPECT_EQ(file("plot.png.partial").loadFileAsString(), leftover);

    juce::String error;
    const auto audio = readBack("out.wav", error);
    ASSERT_TRUE(audio.has_value()) << error;
    EXPECT_EQ(audio->samples.getNumSamples(), 4800);
    EXPECT_TRUE(juce::ImageFileFormat::loadFrom(file("plot.png")).isValid());
    EXPECT_EQ(filesInDirectory(),
              juce::StringArray({"in.wav", "out.wav", "out.wav.partial", "plot.png", "plot.png.partial"}));
}

// Interleaved index 2001 is frame 1000 of channel 2, and 1000 / 48000 = 0.020833 s. Indices 3000
// and 3002 are frames 1500 and 1501 of the left channel, which makes three bad samples.
TEST_F(RenderCli, NonFiniteInputSamplesAreReportedAndTheExitCodeSaysTheOutputWasRepaired)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Frame 1000 of the right channel (interleaved index 2001), then a run on the left.
    write("poisoned.wav", stereoFloat(48000, {{2001, nan}, {3000, inf}, {3002, -inf}}));
    const auto result = run({"poisoned.wav", "out.wav", "--bits", "32"});
    // Exit code 3, unlike 0 for success and 1 for refusal, marks output that was written but
    // repaired.
    EXPECT_EQ(result.exitCode, 3) << result.output;
    EXPECT_TRUE(result.output.contains("3 input samples are not a finite number")) << result.output;
    // The location is that of the first bad sample in reading order, with channels counted from 1.
    EXPECT_TRUE(result.output.contains("sample 1000, 0.020833 s, channel 2")) << result.output;

    juce::String error;
    auto audio = readBack("out.wav", error);
    ASSERT_TRUE(audio.has_value()) << error;
    EXPECT_EQ(skelland::render::replaceNonFiniteSamples(audio->samples).count, 0);
    EXPECT_GT(audio->samples.getRMSLevel(0, 40000, 8000), 0.001f); // the channel still carries sound

    // The same command on a clean input exits 0, so the 3 above comes only from the non-finite
    // samples.
    write("clean.wav", stereoFloat(4800));
    EXPECT_EQ(run({"clean.wav", "clean-out.wav"}).exitCode, 0);
}

// --probe prints every distinct table of a sweep through the probe's window: as many to a pipe whose
// reader falls behind (asleep while the renderer fills its 64 KiB many times over) as to a file.
TEST_F(RenderCli, TheProbeLosesNoTableToASlowReader)
{
    // This makes a 10-second sweep whose path runs from 1.8 km to 2.2 km. The probe tables go to
    // stderr, and grep counts the lines that start a table.
    const juce::StringArray sweep{"--generate", "10", "--path", "0s=1.8km, 10s=2.2km", "--probe", "out.wav"};
    const juce::String countTables = "grep -c 'Iterative Correction Probe'";
    const auto toFile =
        run(sweep, {"bash", "-c", "\"$@\" 2>tables.txt >/dev/null; " + countTables + " tables.txt", "-"});
    // Under bash -c, the "-" becomes $0 and whatever run passes after it becomes $@. The order
    // "2>&1 >/dev/null" sends stderr into the pipe and discards stdout, and the reader sleeps 3 s
    // before it reads anything.
    const auto toSlowPipe =
        run(sweep, {"bash", "-c", "\"$@\" 2>&1 >/dev/null | (sleep 3; " + countTables + ")", "-"});
    const int expected = toFile.output.trim().getIntValue();
    // More than 1000 tables make sure the pipe fills many times over while its reader sleeps.
    EXPECT_GT(expected, 1000) << toFile.output;
    EXPECT_EQ(toSlowPipe.output.trim().getIntValue(), expected) << toSlowPipe.output;
}

TEST_F(RenderCli, ReadsSixtyFourBitFloatFiles)
{
    // 9600 values come back as 4800 frames, so the header is stereo by default. The sine's
    // amplitude of 0.25 keeps it well above the 0.01 RMS check.
    std::vector<double> samples(9600);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.25 * std::sin(0.05 * (double)i);
    WavHeader header;
    header.tag = ieeeFloat;
    header.bits = 64;
    header.audio = bytesOf(samples);
    write("double.wav", makeWav(header));
    const auto result = run({"double.wav", "out.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    juce::String error;
    const auto audio = readBack("out.wav", error);
    ASSERT_TRUE(audio.has_value()) << error;
    EXPECT_EQ(audio->samples.getNumSamples(), 4800);
    EXPECT_GT(audio->samples.getRMSLevel(0, 0, 4800), 0.01f);
}

//==============================================================================================
// Outputs as other tools treat theirs.

std::string octal(unsigned int mode)
{
    // A mode is shown as four octal digits, so 0644 prints as "0644", and failure messages show
    // modes the way ls and chmod do.
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// The commands that write a file, each with the frames it writes (0: a picture).
struct WritingCommand
{
    const char* what;
    juce::StringArray arguments;
    const char* output;
    // 0 marks a picture, where there are no frames to count.
    int frames;
};

const WritingCommand renderAudio{"a render", {"in.wav", "out.wav"}, "out.wav", 4800};
const WritingCommand generateNoise{"--generate", {"--generate", "0.1", "noise.wav"}, "noise.wav", 4800};
const WritingCommand drawResponse{"--response", {"--response", "plot.png"}, "plot.png", 0};

// New files get 0666 minus the umask: 022 gives 0644, 002 gives 0664 and 077 gives 0600. A
// replaced file keeps its own mode whatever the umask is, so 0755 stays 0755 even under 077.
TEST_F(RenderCli, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode)
{
    write("in.wav", stereoFloat(4800));
    struct Case
    {
        const WritingCommand& command;
        mode_t umask;
        int replacedMode; // -1: the output is new
        mode_t expected;
    };
    // The picture command is held to the same rules as the audio outputs.
    const Case cases[] = {
        {renderAudio, 022, -1, 0644},     {generateNoise, 022, -1, 0644},  {drawResponse, 022, -1, 0644},
        {renderAudio, 002, -1, 0664},     {drawResponse, 077, -1, 0600},   {renderAudio, 022, 0664, 0664},
        {generateNoise, 002, 0600, 0600}, {drawResponse, 022, 0640, 0640}, {renderAudio, 077, 0755, 0755},
    };
    for (const auto& c : cases)
    {
        const auto name = c.command.output;
        // Each case starts with the output either absent or freshly created with the mode under
        // test, so one case's result never carries over into the next.
        file(name).deleteFile();
        if (c.replacedMode >= 0)
        {
            file(name).replaceWithText("an earlier file");
            setMode(name, (mode_t)c.replacedMode);
        }
        const auto result = runWithUmask(c.command.arguments, c.umask);
        const auto what =
            juce::String(c.command.what) + ", umask " + octal(c.umask) +
            (c.replacedMode >= 0 ? ", replacing a file of mode " + octal((unsigned int)c.replacedMode)
                                 : ", a new file");
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.output;
        // Modes are compared as octal text, so a failure shows, for example, "0600" against
        // "0644".
        EXPECT_EQ(octal(mode(name)), octal(c.expected)) << what;
        EXPECT_TRUE(holdsRenderedOutput(name, c.command.frames)) << what;
    }
    EXPECT_EQ(filesInDirectory(), juce::StringArray({"in.wav", "noise.wav", "out.wav", "plot.png"}));
}

// A link named as an output is followed to its target, even through a chain of two relative links.
// The target gets the new content and keeps its mode, and the links themselves remain links
// pointing where they did.
TEST_F(RenderCli, SymbolicLinkOutputsAreWrittenThroughToTheirTarget)
{
    write("in.wav", stereoFloat(4800));
    file("elsewhere").createDirectory();
    // Relative links, as `ln -s` makes them: link.wav -> elsewhere/target.wav, chain.wav -> link.wav.
    ASSERT_EQ(symlink("elsewhere/target.wav", file("link.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(symlink("link.wav", file("chain.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(symlink("elsewhere/plot.png", file("plot-link.png").getFullPathName().toRawUTF8()), 0);

    const std::pair<juce::StringArray, const char*> cases[] = {
        {{"in.wav", "link.wav"}, "elsewhere/target.wav"},
        {{"in.wav", "chain.wav"}, "elsewhere/target.wav"},
        {{"--generate", "0.1", "link.wav"}, "elsewhere/target.wav"},
        {{"--response", "plot-link.png"}, "elsewhere/plot.png"},
    };
    for (const auto& [arguments, target] : cases)
    {
        const auto what = arguments.joinIntoString(" ");
        // Each target exists first with mode 0640, so the check below shows it was replaced in
        // place and did not get a new default mode.
        file(target).replaceWithText("an earlier file");
        setMode(target, 0640);
        const auto result = run(arguments);
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.output;
        EXPECT_TRUE(holdsRenderedOutput(target, 4800)) << what;
        EXPECT_EQ(octal(mode(target)), "0640") << what;
    }
    EXPECT_EQ(file("link.wav").getNativeLinkedTarget().toStdString(), "elsewhere/target.wav");
    EXPECT_EQ(file("chain.wav").getNativeLinkedTarget().toStdString(), "link.wav");
    EXPECT_EQ(file("plot-link.png").getNativeLinkedTarget().toStdString(), "elsewhere/plot.png");

    // A link to nothing is not written through, as cp does not.
    ASSERT_EQ(symlink("missing/out.wav", file("dangling.wav").getFullPathName().toRawUTF8()), 0);
    // A link whose target does not exist is refused with exit code 1 and left pointing at its
    // missing target.
    const auto result = run({"in.wav", "dangling.wav"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_TRUE(result.output.contains("dangling symbolic link")) << result.output;
    EXPECT_EQ(file("dangling.wav").getNativeLinkedTarget().toStdString(), "missing/out.wav");

    EXPECT_EQ(filesInDirectory(), juce::StringArray({"chain.wav", "dangling.wav", "elsewhere", "in.wav",
                                                     "link.wav", "plot-link.png"}));
    juce::StringArray elsewhere;
    for (const auto& entry :
         juce::RangedDirectoryIterator(file("elsewhere"), false, "*", juce::File::findFiles))
        elsewhere.add(entry.getFile().getFileName());
    // The names are sorted case-sensitively, so the list can be compared in a fixed order.
    elsewhere.sort(false);
    EXPECT_EQ(elsewhere, juce::StringArray({"plot.png", "target.wav"}));
}

// Each output has a second hard link. After the run, both names must still share the output's
// inode, with a link count of 2, and hold the new content. Writing a new file and renaming it over
// the name would give out.wav a new inode and leave other.wav with the old bytes.
TEST_F(RenderCli, HardLinkedOutputsChangeUnderEveryName)
{
    write("in.wav", stereoFloat(4800));
    for (const auto& [command, otherName] :
         {std::pair{renderAudio, "other.wav"}, std::pair{drawResponse, "other.png"}})
    {
        file(command.output).replaceWithText("an earlier file");
        setMode(command.output, 0640);
        // link() returns 0 on success; the two names now refer to one inode.
        ASSERT_EQ(link(file(command.output).getFullPathName().toRawUTF8(),
                       file(otherName).getFullPathName().toRawUTF8()),
                  0)
            << command.what;
        const auto before = status(command.output);

        const auto result = run(command.arguments);
        ASSERT_EQ(result.exitCode, 0) << command.what << ": " << result.output;
        EXPECT_TRUE(holdsRenderedOutput(otherName, command.frames)) << command.what;
        const auto after = status(command.output);
        // An unchanged inode number shows the file was rewritten in place, not replaced.
        EXPECT_EQ(after.st_ino, before.st_ino) << command.what;
        EXPECT_EQ(after.st_nlink, 2u) << command.what;
        EXPECT_EQ(status(otherName).st_ino, before.st_ino) << command.what;
        EXPECT_EQ(octal(mode(command.output)), "0640") << command.what;
    }
    EXPECT_EQ(filesInDirectory(),
              juce::StringArray({"in.wav", "other.png", "other.wav", "out.wav", "plot.png"}));
}

// Read-only outputs must be refused with "Permission denied" and left with their text and mode
// 0444. The runs drop root's rights, which would otherwise override the mode bits.
TEST_F(RenderCli, ReadOnlyOutputsAreRefusedAsCpRefusesThem)
{
    write("in.wav", stereoFloat(4800));
    setMode("in.wav", 0644);
    const char* kept = "a file its owner made read-only";
    // The audio output, the generated noise and the picture are each made read-only.
    for (const char* name : {"out.wav", "noise.wav", "plot.png"})
    {
        file(name).replaceWithText(kept);
        setMode(name, 0444);
    }
    ASSERT_EQ(symlink("out.wav", file("link.wav").getFullPathName().toRawUTF8()), 0);

    // Through the link, the message names the link as given on the command line. In the last case,
    // fresh.wav could be written, but the run must still stop on the read-only plot.png and never
    // create fresh.wav, as the final listing shows.
    for (const auto& [arguments, shown] :
         {std::pair{renderAudio.arguments, "out.wav"}, std::pair{generateNoise.arguments, "noise.wav"},
          std::pair{drawResponse.arguments, "plot.png"},
          std::pair{juce::StringArray{"in.wav", "link.wav"}, "link.wav"},
          std::pair{juce::StringArray{"in.wav", "fresh.wav", "--response", "plot.png"}, "plot.png"}})
    {
        const auto what = arguments.joinIntoString(" ");
        // Run without root's rights, so the 0444 modes are actually enforced.
        const auto result = runWithoutRootsRights(arguments);
        EXPECT_EQ(result.exitCode, 1) << what << ": " << result.output;
        EXPECT_TRUE(result.output.contains("cannot open " + file(shown).getFullPathName() +
                                           " for writing: Permission denied"))
            << what << ": " << result.output;
    }
    for (const char* name : {"out.wav", "noise.wav", "plot.png"})
    {
        EXPECT_EQ(file(name).loadFileAsString(), kept) << name;
        EXPECT_EQ(octal(mode(name)), "0444") << name;
    }
    // No fresh.wav and no temporaries appear, so the refusal came before any output was created.
    EXPECT_EQ(filesInDirectory(),
              juce::StringArray({"in.wav", "link.wav", "noise.wav", "out.wav", "plot.png"}));
}

// An output that cannot be written is refused before any work, not after a long render: its folder
// is missing, or nobody may create files in it. The render asked for takes half a minute.
TEST_F(RenderCli, OutputsThatCannotBeWrittenAreRefusedBeforeTheRender)
{
    // Mode 0555 lets anyone enter the directory but nobody create files in it.
    ASSERT_TRUE(file("locked").createDirectory());
    setMode("locked", 0555);
    const juce::StringArray longRender{"--generate", "3600", "--pass-by", "30m/s,15m,1800s", "--propagation"};
    for (const auto& [output, message] :
         {std::pair{"missing/out.wav", ": No such file or directory"},
          std::pair{"locked/out.wav", ": Permission denied"}, std::pair{"out.wav", ""}})
    {
        auto arguments = longRender;
        arguments.add(output);
        // The empty message marks the third case. Its audio output can be written, but the --plot
        // path cannot, and that must be caught before the render as well.
        if (juce::String(message).isEmpty())
            arguments.addArray({"--plot", "missing/plot.png"}); // the picture comes after the audio
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = runWithoutRootsRights(arguments);
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        EXPECT_EQ(result.exitCode, 1) << output << ": " << result.output;
        EXPECT_TRUE(result.output.contains(
            "cannot write " +
            file(juce::String(message).isEmpty() ? "missing/plot.png" : output).getFullPathName() +
            (juce::String(message).isEmpty() ? ": No such file or directory" : message)))
            << output << ": " << result.output;
        // Against a render of about 30 s, finishing in under 10 s shows the refusal came first.
        EXPECT_LT(seconds, 10.0) << output << ": refused only after the render";
    }
    EXPECT_EQ(filesInDirectory(), juce::StringArray({"locked"}));
    setMode("locked", 0755);
}

// A render of more than 4 GiB (23 minutes of 384 kHz 32-bit stereo) is written as RF64, which the
// renderer's own check reads back before the file takes its place; its last frames hold the sound.
TEST_F(RenderCli, AnOutputOfMoreThanFourGibibytesIsWrittenAsRf64AndReadsBack)
{
#ifdef SKELLAND_SANITIZED
    GTEST_SKIP()
        << "four gibibytes through the sanitized renderer take minutes; the Release build renders them";
#endif
    // 1400 s × 384000 Hz × 2 channels × 4 bytes = 4,300,800,000 bytes, which is more than 2^32 =
    // 4,294,967,296.
    const auto result =
        run({"--generate", "1400", "--rate", "384000", "--bits", "32", "--distance", "10m", "big.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_GT(file("big.wav").getSize(), std::int64_t{1} << 32);
    juce::String error;
    const auto bytes = skelland::render::FileBytes::open(file("big.wav"), error);
    ASSERT_NE(bytes, nullptr) << error;
    const auto layout = skelland::render::readWavLayout(*bytes, 2, error);
    ASSERT_TRUE(layout.has_value()) << error;
    EXPECT_TRUE(layout->isRf64);
    EXPECT_EQ(layout->frames, 1400 * 384000);
    // The last second: finite, and not silent.
    std::vector<float> last((size_t)(2 * 384000));
    // The read starts (frames − 384000) frames of 8 bytes into the audio, so it covers the last
    // second of both channels. The bytes are read directly as float samples, as the 32-bit output
    // is here.
    ASSERT_TRUE(bytes->read(layout->audioOffset + (std::uint64_t)(layout->frames - 384000) * 8, last.data(),
                            last.size() * sizeof(float)));
    double energy = 0.0;
    for (const float sample : last)
    {
        ASSERT_TRUE(std::isfinite(sample));
        energy += (double)sample * sample;
    }
    // A mean square above 1e-6 means an RMS above 0.001.
    EXPECT_GT(energy / (double)last.size(), 1.0e-6);
    // The file is removed at once, since it holds more than 4 GiB.
    file("big.wav").deleteFile();
}

// Giving a file to another user needs root, so this test only runs as root. It checks ownership in
// both directions.
TEST_F(RenderCli, ReplacedFilesKeepTheirOwner)
{
    if (!isRoot())
        GTEST_SKIP() << "giving files to other users needs root";
    const auto* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    write("in.wav", stereoFloat(4800));
    setMode("in.wav", 0644);

    // Root replaces a file of nobody's: it is given back to nobody.
    file("theirs.wav").replaceWithText("nobody's file");
    // The file is given to nobody with mode 0664 before root replaces it. Afterwards its owner,
    // group and mode must all be nobody's again.
    ASSERT_EQ(chown(file("theirs.wav").getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    setMode("theirs.wav", 0664);
    auto result = run({"in.wav", "theirs.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(status("theirs.wav").st_uid, nobody->pw_uid);
    EXPECT_EQ(status("theirs.wav").st_gid, nobody->pw_gid);
    EXPECT_EQ(octal(mode("theirs.wav")), "0664");
    EXPECT_TRUE(holdsRenderedOutput("theirs.wav", 4800));

    // nobody replaces a file of root's it may write: written in place, so root still owns it.
    file("roots.wav").replaceWithText("root's file, open to all");
    setMode("roots.wav", 0666);
    // nobody can write root's 0666 file but could not give a new file to root. The file staying
    // owned by uid 0 therefore shows it was written in place.
    result = runWithoutRootsRights({"in.wav", "roots.wav"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // uid 0 is root.
    EXPECT_EQ(status("roots.wav").st_uid, 0u);
    EXPECT_EQ(octal(mode("roots.wav")), "0666");
    EXPECT_TRUE(holdsRenderedOutput("roots.wav", 4800));
    EXPECT_EQ(filesInDirectory(), juce::StringArray({"in.wav", "roots.wav", "theirs.wav"}));
}

TEST_F(RenderCli, AFailedWriteLeavesNoTemporaryAndTheReplacedFileAsItWas)
{
    // Files may grow to 4 kB only; writing past that fails (rather than ending the renderer).
    const juce::StringArray smallFileLimit{"sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\""};
    // The shell runs the renderer with exec, which hands it the limit. Ignoring SIGXFSZ turns an
    // oversized write into an error the renderer sees and reports, instead of a signal that ends
    // it.
    write("in.wav", stereoFloat(4800));
    const char* earlier = "an earlier file";
    file("noise.wav").replaceWithText(earlier);
    file("plot.png").replaceWithText(earlier);
    for (const auto& command : {renderAudio, generateNoise, drawResponse})
    {
        // Each command must fail with "cannot write" once the limit is reached partway through its
        // output.
        const auto result = run(command.arguments, smallFileLimit);
        EXPECT_EQ(result.exitCode, 1) << command.what << ": " << result.output;
        EXPECT_TRUE(result.output.contains("cannot write")) << command.what << ": " << result.output;
    }
    // The earlier files keep their text, and no out.wav or temporary is left, so a failed write
    // changes nothing that existed before.
    EXPECT_EQ(file("noise.wav").loadFileAsString(), earlier);
    EXPECT_EQ(file("plot.png").loadFileAsString(), earlier);
    EXPECT_EQ(filesInDirectory(), juce::StringArray({"in.wav", "noise.wav", "plot.png"}));
}

} // namespace
