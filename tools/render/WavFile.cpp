/*
 * Reads WAV, RF64 and BW64 audio into float samples through a ByteSource, which either holds bytes
 * in memory or reads a POSIX file with pread. readWavLayout walks the RIFF chunk list once, taking
 * the first format chunk, the first data chunk and, for RF64 and BW64, the 64-bit audio size from
 * "ds64". It then checks them and returns a WavLayout. A WavFrameReader decodes consecutive frames
 * from that layout, advancing its position with each call, and readWav uses one to decode a whole
 * in-memory file. replaceNonFiniteSamples zeroes NaNs and infinities, counting them and keeping
 * the first position found across successive calls.
 */
#include "WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skelland::render
{
namespace
{
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xfffe;
constexpr size_t riffHeaderBytes = 12;
constexpr size_t chunkHeaderBytes = 8;
constexpr size_t plainFormatBytes = 16;
constexpr size_t extensibleFormatBytes = 40;
constexpr size_t subFormatOffset = 24; // the first two bytes of the extensible format's GUID
constexpr size_t rf64SizesBytes = 16;  // a "ds64" chunk's RIFF size and audio size, 64 bits each
// The data size a streaming writer leaves when it cannot go back to fill it in: the audio runs to the
// end of the file.
constexpr std::uint32_t sizeLeftOpen = 0xffffffff;

std::uint16_t read16(const std::uint8_t* p) noexcept
{
    // WAV fields are little-endian: the low byte comes first.
    return (std::uint16_t)(p[0] | p[1] << 8);
}

std::uint32_t read32(const std::uint8_t* p) noexcept
{
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 |
           (std::uint32_t)p[3] << 24;
}

struct Format
{
    std::uint16_t tag = 0;
    int channels = 0;
    std::uint32_t sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
};

// Integer PCM comes out scaled so that the most negative code is -1.0; 32- and 64-bit float
// samples pass through as stored.
float decodeSample(const std::uint8_t* p, const Format& format) noexcept
{
    if (format.tag == formatFloat)
    {
        if (format.bitsPerSample == 32)
        {
            const auto bits = read32(p);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        // A 64-bit float sample is assembled from its two little-endian 32-bit halves, with the
        // low half first.
        const auto bits = (std::uint64_t)read32(p) | (std::uint64_t)read32(p + 4) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Beyond the float range the sample is as unusable as a NaN, and is reported as one.
        return std::abs(value) <= (double)std::numeric_limits<float>::max()
                   ? (float)value
                   : std::numeric_limits<float>::quiet_NaN();
    }
    switch (format.bitsPerSample)
    {
    case 8:
        // 8-bit PCM is unsigned around 128: 0 gives -1.0, 128 gives 0 and 255 gives about 0.992.
        return (float)((int)p[0] - 128) / 128.0f;
    case 16:
        return (float)(std::int16_t)read16(p) / 32768.0f;
    case 24:
        // The three bytes fill the top of a 32-bit word, and shifting the signed value back down
        // by 8 extends the sign. Worked: bytes 00 00 80 give 0x80000000 >> 8 = -8388608, which is
        // -1.0.
        return (float)((std::int32_t)((std::uint32_t)p[0] << 8 | (std::uint32_t)p[1] << 16 |
                                      (std::uint32_t)p[2] << 24) >>
                       8) /
               8388608.0f;
    default:
        // The scaling is done in double, so a 32-bit code keeps its precision until the final
        // rounding to float; -2^31 gives -1.0.
        return (float)((double)(std::int32_t)read32(p) / 2147483648.0);
    }
}

// Four printable characters, as every chunk's name is.
bool isChunkName(const std::uint8_t* p) noexcept
{
    return std::all_of(p, p + 4, [](std::uint8_t c) { return c >= 0x20 && c <= 0x7e; });
}

// Where the chunk after one ending at `end` begins. An odd-sized chunk is followed by a pad byte (0),
// which some writers leave out: where a chunk's name stands in its place, it is missing.
std::uint64_t nextChunk(ByteSource& source, std::uint64_t end, std::uint64_t chunkSize)
{
    std::uint8_t name[4];
    // Worked: after a 3-byte chunk ending at `end`, printable bytes at `end` mean the next chunk
    // starts there. Otherwise the pad byte is skipped. Near the end of the file, with fewer than 4
    // bytes left, the pad is assumed present.
    const bool padMissing = end + 4 <= source.size() && source.read(end, name, 4) && isChunkName(name);
    return end + ((chunkSize & 1) != 0 && !padMissing ? 1 : 0);
}

bool isSupported(const Format& format) noexcept
{
    if (format.tag == formatFloat)
        return format.bitsPerSample == 32 || format.bitsPerSample == 64;
    return format.tag == formatPcm && (format.bitsPerSample == 8 || format.bitsPerSample == 16 ||
                                       format.bitsPerSample == 24 || format.bitsPerSample == 32);
}
} // namespace

bool MemoryBytes::read(std::uint64_t offset, void* into, size_t count)
{
    // The check compares count with the room left after offset instead of adding the two, so a
    // huge offset or count cannot wrap around and pass.
    if (offset > length || count > length - offset)
        return false;
    std::memcpy(into, bytes + offset, count);
    return true;
}

std::unique_ptr<FileBytes> FileBytes::open(const juce::File& file, juce::String& error)
{
    const int descriptor = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
    {
        // The message is taken from errno before close can change it.
        error = juce::String::fromUTF8(std::strerror(errno));
        if (descriptor >= 0)
            close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<FileBytes>(
        new FileBytes(descriptor, (std::uint64_t)std::max<off_t>(0, status.st_size)));
}

FileBytes::~FileBytes()
{
    close(descriptor);
}

bool FileBytes::read(std::uint64_t offset, void* into, size_t count)
{
    auto* out = static_cast<std::uint8_t*>(into);
    while (count > 0)
    {
        // pread can return fewer bytes than asked, so the loop continues from where it stopped. An
        // interrupted call is retried instead of failing.
        const ssize_t got = pread(descriptor, out, count, (off_t)offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // an error, or the file got shorter
        out += got;
        offset += (std::uint64_t)got;
        count -= (size_t)got;
    }
    return true;
}

std::optional<WavLayout> readWavLayout(ByteSource& source, int maxChannels, juce::String& error)
{
    const std::uint64_t size = source.size();
    std::uint8_t header[riffHeaderBytes];
    if (size < riffHeaderBytes || !source.read(0, header, sizeof header) ||
        (std::memcmp(header, "RIFF", 4) != 0 && std::memcmp(header, "RF64", 4) != 0 &&
         std::memcmp(header, "BW64", 4) != 0) ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
    {
        error = "not a WAV file";
        return std::nullopt;
    }
    // RF64 and BW64 are handled alike, so both take their audio size from "ds64".
    const bool isRf64 = std::memcmp(header, "RIFF", 4) != 0;

    std::optional<Format> format;
    std::optional<std::uint64_t> rf64AudioBytes; // from the "ds64" chunk
    bool audioFound = false, audioSizeLeftOpen = false;
    std::uint64_t audioOffset = 0, audioBytes = 0;
    // The loop runs only while a whole chunk header fits. Any chunk that cannot be read ends the
    // scan, and what was already found is then checked below.
    for (std::uint64_t position = riffHeaderBytes; position + chunkHeaderBytes <= size;)
    {
        std::uint8_t chunk[chunkHeaderBytes];
        if (!source.read(position, chunk, sizeof chunk))
            break;
        std::uint64_t chunkSize = read32(chunk + 4);
        const std::uint64_t available = size - position - chunkHeaderBytes;
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        const bool isFormat = std::memcmp(chunk, "fmt ", 4) == 0;
        const std::uint64_t body = position + chunkHeaderBytes;
        // The open size counts only for the first data chunk. For RF64, "ds64" must come before it
        // to supply the real size.
        if (isData && chunkSize == sizeLeftOpen && !audioFound)
        {
            if (isRf64)
            {
                if (!rf64AudioBytes)
                {
                    error = "an RF64 file without its \"ds64\" chunk of sizes";
                    return std::nullopt;
                }
                chunkSize = *rf64AudioBytes;
            }
            else
            {
                // In a plain RIFF file the audio runs to the end of the file; the partial frame a
                // writer left there is trimmed once the format is known.
                chunkSize = available;
                audioSizeLeftOpen = true;
            }
        }
        // A truncated chunk is fatal only when it is the format or the audio; later damage ends
        // the scan, keeping what was already found.
        if (chunkSize > available && !isData && !isFormat)
            break; // a cut-off chunk after what the renderer needs (such as a trailing "LIST")
        if (chunkSize > available)
        {
            error =
                "truncated: the header claims " + juce::String((juce::int64)chunkSize) + " bytes of " +
                (isData ? juce::String("audio") : "\"" + juce::String((const char*)chunk, 4) + "\" data") +
                ", the file holds " + juce::String((juce::int64)available);
            return std::nullopt;
        }
        if (isRf64 && std::memcmp(chunk, "ds64", 4) == 0 && !rf64AudioBytes && chunkSize >= rf64SizesBytes)
        {
            std::uint8_t sizes[rf64SizesBytes];
            if (!source.read(body, sizes, sizeof sizes))
                break;
            // The first 8 bytes of "ds64" hold the RIFF size, so the audio size is read from bytes
            // 8 to 15.
            rf64AudioBytes = (std::uint64_t)read32(sizes + 8) | (std::uint64_t)read32(sizes + 12) << 32;
        }
        else if (isFormat && !format)
        {
            if (chunkSize < plainFormatBytes)
            {
                error = "the format chunk is too short";
                return std::nullopt;
            }
            std::uint8_t fields[extensibleFormatBytes];
            // At most 40 bytes are read, which is enough for the extensible fields. A shorter
            // plain chunk leaves the extensible fields unread, and they are not used.
            if (!source.read(body, fields, (size_t)std::min<std::uint64_t>(chunkSize, sizeof fields)))
                break;
            Format f;
            f.tag = read16(fields);
            f.channels = read16(fields + 2);
            f.sampleRate = read32(fields + 4);
            f.blockAlign = read16(fields + 12);
            f.bitsPerSample = read16(fields + 14);
            if (f.tag == formatExtensible)
                f.tag = chunkSize >= extensibleFormatBytes ? read16(fields + subFormatOffset) : 0;
            format = f;
        }
        else if (isData && !audioFound)
        {
            audioFound = true;
            audioOffset = body;
            audioBytes = chunkSize;
        }
        // The loop always advances by at least a chunk header, so it ends even on a zero-sized
        // chunk.
        position = nextChunk(source, body + chunkSize, chunkSize);
    }

    if (!format || !audioFound)
    {
        error = !format ? "no format chunk: not a WAV file" : "no audio data";
        return std::nullopt;
    }
    // maxChannels is the caller's limit; the message assumes that limit is two.
    if (format->channels < 1 || format->channels > maxChannels)
    {
        error = "only mono and stereo files can be processed (this one has " +
                juce::String(format->channels) + " channels)";
        return std::nullopt;
    }
    if (!isSupported(*format))
    {
        error = "unsupported sample format (format " + juce::String(format->tag) + ", " +
                juce::String(format->bitsPerSample) + " bits)";
        return std::nullopt;
    }
    // Worked: stereo 24-bit needs 2 × 24 / 8 = 6 bytes per frame. Any other blockAlign would make
    // the frame stride disagree with the sample sizes.
    if (format->blockAlign != format->channels * format->bitsPerSample / 8)
    {
        error = "inconsistent header: " + juce::String(format->blockAlign) + " bytes per frame for " +
                juce::String(format->channels) + " channels of " + juce::String(format->bitsPerSample) +
                " bits";
        return std::nullopt;
    }
    if (audioSizeLeftOpen)
        audioBytes -= audioBytes % (std::uint64_t)format->blockAlign; // a frame the writer was cut off in
    if (audioBytes % (std::uint64_t)format->blockAlign != 0)
    {
        error = "truncated: the audio ends inside a frame";
        return std::nullopt;
    }
    const std::uint64_t frames = audioBytes / (std::uint64_t)format->blockAlign;
    // Frame counts are later passed as int to the reader and to AudioBuffer, so longer files are
    // refused here.
    if (frames > (std::uint64_t)std::numeric_limits<int>::max())
    {
        error = "too long";
        return std::nullopt;
    }

    WavLayout layout;
    layout.tag = format->tag;
    layout.channels = format->channels;
    layout.sampleRate = format->sampleRate;
    layout.bitsPerSample = format->bitsPerSample;
    layout.blockAlign = format->blockAlign;
    layout.audioOffset = audioOffset;
    layout.frames = (juce::int64)frames;
    layout.isRf64 = isRf64;
    return layout;
}

// Fails without reading if fewer than `count` frames remain, and in that case the position stays
// where it was. The byte buffer only grows, so it is reused across calls. Samples are
// de-interleaved: channel c starts c × bytesPerSample into each frame and steps by blockAlign.
// `channels` needs format.channels pointers, each with room for `count` floats.
bool WavFrameReader::read(float* const* channels, int count)
{
    if (count < 0 || count > format.frames - position)
        return false;
    const size_t bytes = (size_t)count * (size_t)format.blockAlign;
    encoded.resize(std::max(encoded.size(), bytes));
    if (!source.read(format.audioOffset + (std::uint64_t)position * (std::uint64_t)format.blockAlign,
                     encoded.data(), bytes))
        return false;
    // decodeSample looks only at the tag and the bit depth, so only those are copied.
    Format decoding;
    decoding.tag = format.tag;
    decoding.bitsPerSample = format.bitsPerSample;
    const int bytesPerSample = format.bitsPerSample / 8;
    for (int channel = 0; channel < format.channels; ++channel)
    {
        auto* out = channels[channel];
        const auto* in = encoded.data() + channel * bytesPerSample;
        for (int frame = 0; frame < count; ++frame, in += format.blockAlign)
            out[frame] = decodeSample(in, decoding);
    }
    // The position advances only after a successful read, so a failed read can be retried from the
    // same frame.
    position += count;
    return true;
}

std::optional<WavAudio> readWav(const void* data, size_t size, int maxChannels, juce::String& error)
{
    MemoryBytes bytes(data, size);
    const auto layout = readWavLayout(bytes, maxChannels, error);
    if (!layout)
        return std::nullopt;
    WavAudio result;
    result.sampleRate = layout->sampleRate;
    result.channelsInFile = layout->channels;
    // The buffer is sized to the file's frame count, so a single read of every frame fills it.
    result.samples.setSize(layout->channels, (int)layout->frames);
    WavFrameReader reader(bytes, *layout);
    if (!reader.read(result.samples.getArrayOfWritePointers(), (int)layout->frames))
    {
        error = "cannot read the audio";
        return std::nullopt;
    }
    return result;
}

NonFiniteSamples replaceNonFiniteSamples(juce::AudioBuffer<float>& buffer)
{
    NonFiniteSamples found;
    replaceNonFiniteSamples(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
                            0, found);
    return found;
}

void replaceNonFiniteSamples(float* const* channels, int channelCount, int count, int offset,
                             NonFiniteSamples& found)
{
    // Once an earlier call has recorded a first position, it is kept. Within a call, the earliest
    // sample wins; where two channels tie, the lower channel wins, because only a strictly earlier
    // sample replaces the record. `offset` is the block's start within the whole stream.
    const bool foundBefore = found.count > 0;
    for (int channel = 0; channel < channelCount; ++channel)
        for (int i = 0; i < count; ++i)
        {
            if (std::isfinite(channels[channel][i]))
                continue;
            if (!foundBefore && (found.count == 0 || offset + i < found.firstSample))
            {
                found.firstChannel = channel;
                found.firstSample = offset + i;
            }
            ++found.count;
            // Each replaced sample is counted once per channel, so found.count counts samples, not
            // frames.
            channels[channel][i] = 0.0f;
        }
}
} // namespace skelland::render
