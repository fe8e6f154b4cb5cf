/*
 * Builds WAV files byte by byte in little-endian order, with header fields a test can set freely
 * (including a data size that disagrees with the bytes present), and provides a gtest fixture that
 * runs the renderer binary as a child process inside a fresh directory of its own. The fixture
 * creates that directory in its constructor and deletes it with everything in it in its
 * destructor, so each test starts empty. run changes the process-wide working directory only
 * around starting the child, which inherits it. The remaining helpers read the renderer's output
 * back through readWav, inspect POSIX permission bits and, when tests run as root, drop rights
 * with setpriv.
 */
#pragma once

// Writing test WAV files byte by byte, and running the renderer as a user runs it, in a directory of its
// own.
#include "WavFile.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace skelland::testing
{
using skelland::render::readWav;

// Format tags written into the fmt chunk; extensible also makes makeWav write the 40-byte format
// chunk that carries subFormat.
inline constexpr std::uint16_t pcm = 1, ieeeFloat = 3, extensible = 0xfffe;

// Low byte first, and only the low 16 bits of v are kept: 0x1234 becomes 0x34, 0x12.
inline void put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    out.push_back((std::uint8_t)v);
    out.push_back((std::uint8_t)(v >> 8));
}

// Two 16-bit halves, low half first, so 0x11223344 is written as 44 33 22 11.
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Defaults describe a 48 kHz, 16-bit, stereo PCM file with no audio.
struct WavHeader
{
    std::uint16_t tag = pcm;
    std::uint16_t channels = 2;
    std::uint32_t rate = 48000;
    std::uint16_t bits = 16;
    std::vector<std::uint8_t> audio;      // the sample bytes actually present
    // A test sets this to declare more or fewer bytes than audio holds, for truncated or overlong
    // data chunks.
    std::int64_t declaredAudioBytes = -1; // the data chunk's size field; -1: the real size
    std::uint16_t subFormat = pcm;        // for the extensible format
};

inline std::vector<std::uint8_t> makeWav(const WavHeader& header)
{
    std::vector<std::uint8_t> out;
    const bool isExtensible = header.tag == extensible;
    // 16 bytes for the plain format; the extensible one adds a size field, valid bits, channel
    // mask and a 16-byte sub-format GUID.
    const std::uint32_t formatBytes = isExtensible ? 40 : 16;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own field: "WAVE" (4), the fmt header (8) and
    // body, the data header (8) and the audio actually present. For 16-bit PCM with 400 audio
    // bytes: 4 + 8 + 16 + 8 + 400 = 436, whatever declaredAudioBytes says.
    put32(out, (std::uint32_t)(4 + 8 + formatBytes + 8 + header.audio.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(out, formatBytes);
    put16(out, header.tag);
    put16(out, header.channels);
    put32(out, header.rate);
    // With the defaults the byte rate is 48000 * 2 * 16 / 8 = 192000 and the block alignment 2 *
    // 16 / 8 = 4.
    put32(out, header.rate * header.channels * header.bits / 8);
    put16(out, (std::uint16_t)(header.channels * header.bits / 8));
    put16(out, header.bits);
    if (isExtensible)
    {
        // 22 extension bytes follow; valid bits equal the container bits and the channel mask is 3
        // whatever the channel count. The GUID starts with the sub-format tag and ends in the
        // fixed 14 bytes below.
        put16(out, 22);
        put16(out, header.bits);
        put32(out, 3);
        put16(out, header.subFormat);
        const std::uint8_t guidRest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        out.insert(out.end(), guidRest, guidRest + 14);
    }
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    // A negative declaredAudioBytes writes the true size of audio.
    put32(out, header.declaredAudioBytes >= 0 ? (std::uint32_t)header.declaredAudioBytes
                                              : (std::uint32_t)header.audio.size());
    out.insert(out.end(), header.audio.begin(), header.audio.end());
    return out;
}

// Copies the samples' bytes as they lie in memory, so they come out in the host's byte order.
template <typename Sample> inline std::vector<std::uint8_t> bytesOf(const std::vector<Sample>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(Sample));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

struct RenderResult
{
    // Stays -1, with output empty, when the process could not be started.
    int exitCode = -1;
    juce::String output;
};

struct RenderCli : ::testing::Test
{
    // The temporary file only supplies a unique name; directory must be declared after it, since
    // it is initialised from it.
    juce::TemporaryFile directoryName;
    juce::File directory = directoryName.getFile();

    RenderCli() { directory.createDirectory(); }
    ~RenderCli() override { directory.deleteRecursively(); }

    juce::File file(const char* name) const { return directory.getChildFile(name); }

    // A stereo WAV the renderer wrote, read back.
    auto readBack(const char* name, juce::String& error) const
    {
        // A missing file leaves written empty, so readWav is handed zero bytes.
        juce::MemoryBlock written;
        file(name).loadFileAsData(written);
        return readWav(written.getData(), written.getSize(), 2, error);
    }

    // The first channel of a WAV the renderer wrote.
    std::vector<float> readMono(const char* name) const
    {
        juce::String error;
        const auto audio = readBack(name, error);
        // A failed read fails the test without stopping it; the empty vector returned lets the
        // caller go on.
        EXPECT_TRUE(audio.has_value()) << name << ": " << error;
        if (!audio)
            return {};
        const float* samples = audio->samples.getReadPointer(0);
        return {samples, samples + audio->samples.getNumSamples()};
    }

    // The renderer in the fixture's folder (after `launcher`, if any), with -q unless `quiet` is false.
    RenderResult run(const juce::StringArray& renderArguments, const juce::StringArray& launcher = {},
                     bool quiet = true) const
    {
        // The launcher comes first so a wrapper such as setpriv executes the renderer binary and
        // its arguments.
        juce::StringArray arguments(launcher);
        arguments.add(SKELLAND_RENDER_BINARY);
        arguments.addArray(renderArguments);
        if (quiet)
            arguments.add("-q");
        juce::ChildProcess process;
        RenderResult result;
        // The working directory belongs to the whole test process: it is switched just for the
        // start and restored at once, so the test's own relative paths resolve as before.
        const auto previous = juce::File::getCurrentWorkingDirectory();
        directory.setAsCurrentWorkingDirectory();
        const bool started = process.start(arguments);
        previous.setAsCurrentWorkingDirectory();
        if (!started)
            return result;
        // Output is read before waiting; the wait is bounded at 60000 ms.
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish(60000);
        result.exitCode = (int)process.getExitCode();
        return result;
    }

    void write(const char* name, const std::vector<std::uint8_t>& bytes) const
    {
        file(name).replaceWithData(bytes.data(), bytes.size());
    }

    // A file's status (zeros where there is none), links followed.
    struct stat status(const char* name) const
    {
        struct stat result;
        // stat follows links; on failure every field is zeroed, so mode() of a missing file is 0.
        if (stat(file(name).getFullPathName().toRawUTF8(), &result) != 0)
            std::memset(&result, 0, sizeof result);
        return result;
    }

    // Keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits: a
    // regular file's 0100644 gives 0644.
    mode_t mode(const char* name) const { return status(name).st_mode & 07777; }

    void setMode(const char* name, mode_t permissions) const
    {
        chmod(file(name).getFullPathName().toRawUTF8(), permissions);
    }

    RenderResult runWithUmask(const juce::StringArray& arguments, mode_t mask) const
    {
        // The child inherits the umask, so files the renderer creates lose the masked bits (mask
        // 077 turns 0666 into 0600); the old mask is put back for the tests that follow.
        const mode_t previous = umask(mask);
        auto result = run(arguments);
        umask(previous);
        return result;
    }

    // Root may write any file, so where the tests run as root the renderer runs as "nobody", in the
    // directory made writable for all (the test makes the files it reads readable for all).
    static bool isRoot() { return geteuid() == 0; }
    // Real and effective user nobody, group nogroup and no supplementary groups.
    static juce::StringArray asNobody()
    {
        return {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }

    RenderResult runWithoutRootsRights(const juce::StringArray& arguments) const
    {
        if (!isRoot())
            return run(arguments);
        // Opens the directory to all so the unprivileged renderer can create its files there.
        chmod(directory.getFullPathName().toRawUTF8(), 0777);
        return run(arguments, asNobody());
    }

    // The WAV or PNG the renderer wrote is whole.
    bool holdsRenderedOutput(const char* name, int frames) const
    {
        // A PNG counts as whole when JUCE can decode it; a WAV when it reads back with exactly
        // frames frames.
        if (juce::String(name).endsWith(".png"))
            return juce::ImageFileFormat::loadFrom(file(name)).isValid();
        juce::String error;
        const auto audio = readBack(name, error);
        return audio.has_value() && audio->samples.getNumSamples() == frames;
    }

    juce::StringArray filesInDirectory() const
    {
        juce::StringArray names;
        // Lists the directory's own entries only, not recursively, sorted case-sensitively so
        // tests can compare against a fixed list.
        for (const auto& entry :
             juce::RangedDirectoryIterator(directory, false, "*", juce::File::findFilesAndDirectories))
            names.add(entry.getFile().getFileName());
        names.sort(false);
        return names;
    }

    static std::vector<std::uint8_t> stereoFloat(int frames, std::vector<std::pair<int, float>> replaced = {})
    {
        // Interleaved stereo: frames * 2 samples of a 0.25-amplitude sine advancing 0.05 radians
        // per interleaved sample, so left and right differ slightly.
        std::vector<float> samples((size_t)frames * 2);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.25f * (float)std::sin(0.05 * (double)i);
        // Indices count interleaved samples: 2 * f is frame f's left channel and 2 * f + 1 its
        // right.
        for (const auto& [index, value] : replaced)
            samples[(size_t)index] = value;
        WavHeader header;
        header.tag = ieeeFloat;
        header.bits = 32;
        header.audio = bytesOf(samples);
        return makeWav(header);
    }

    // A mono 32-bit float WAV of the given samples.
    static std::vector<std::uint8_t> monoFloat(const std::vector<float>& samples, std::uint32_t rate = 48000)
    {
        // As stereoFloat but one channel at the chosen rate, giving a byte rate of rate * 4 and a
        // block alignment of 4.
        WavHeader header;
        header.tag = ieeeFloat;
        header.bits = 32;
        header.channels = 1;
        header.rate = rate;
        header.audio = bytesOf(samples);
        return makeWav(header);
    }
};
} // namespace skelland::testing
