/*
 * Writes the renderer's output through JUCE's WAV writer and checks the result by reading it back
 * with the renderer's own WAV reader. create opens the stream and hands it to a writer; write may
 * then be called for each block, and finish flushes and destroys the writer so the header is
 * final. readsBackAs then reopens the file on its own and decodes every frame.
 */
#include "WavOutput.h"

#include "WavFile.h"

#include <algorithm>
#include <vector>

namespace skelland::render
{
std::unique_ptr<WavOutput> WavOutput::create(const juce::File& file, double rate, int channels,
                                             int bitsPerSample)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, (unsigned int)channels, bitsPerSample, {}, 0));
    if (writer == nullptr)
        return nullptr;
    // Released only after createWriterFor returned a writer; on failure the stream is still owned
    // here and closed on return.
    stream.release(); // the writer owns it now
    return std::unique_ptr<WavOutput>(new WavOutput(std::move(writer), channels));
}

bool WavOutput::write(const float* const* audio, int count)
{
    // Once a write fails, failed stays true and later blocks are not written, since the || stops
    // at the first true operand, but frames still counts them.
    failed = failed || !writer->writeFromFloatArrays(audio, channels, count);
    frames += count;
    return !failed;
}

bool WavOutput::finish()
{
    // The flush is skipped after a failed write, but the writer is still reset.
    const bool written = !failed && writer->flush();
    writer.reset(); // writes the header once more and closes the file
    return written;
}

bool readsBackAs(const juce::File& file, int channels, juce::int64 frames, double rate)
{
    // Reads in reused blocks, so memory stays fixed whatever the file's length: 150000 frames are
    // read as 65536, 65536 and 18928.
    constexpr int framesPerRead = 65536;
    juce::String error;
    const auto bytes = FileBytes::open(file, error);
    if (bytes == nullptr)
        return false;
    // channels doubles as maxChannels, so a file with more channels is refused here and the
    // comparison catches fewer.
    const auto layout = readWavLayout(*bytes, channels, error);
    if (!layout || layout->channels != channels || layout->frames != frames || layout->sampleRate != rate)
        return false;
    WavFrameReader reader(*bytes, *layout);
    std::vector<std::vector<float>> block((size_t)channels, std::vector<float>(framesPerRead));
    std::vector<float*> pointers;
    for (auto& samples : block)
        pointers.push_back(samples.data());
    for (juce::int64 done = 0; done < frames; done += framesPerRead)
        if (!reader.read(pointers.data(), (int)std::min<juce::int64>(framesPerRead, frames - done)))
            return false;
    return true;
}
} // namespace skelland::render
