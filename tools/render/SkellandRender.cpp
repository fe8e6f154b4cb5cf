// Offline renderer: WAV in, WAV out through the Skelland processor, and a picture of its response.
#include "dsp/FractionalDelay.h"
#include "dsp/ShelfCascadeDesign.h"
#include "editor/EditorPalette.h"
#include "GroundPath.h"
#include "ListenerSignal.h"
#include "processor/Parameters.h"
#include "RenderOptions.h"
#include "RenderProcessor.h"
#include "SignalSource.h"
#include "TrajectoryPlot.h"
#include "WavFile.h"
#include "WavOutput.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
using skelland::render::ListenerSignal;
using skelland::render::NonFiniteSamples;
using skelland::render::RenderOptions;
using skelland::render::RenderProcessor;
using skelland::render::WavOutput;
namespace params = skelland::params;

class ProgressBar
{
public:
    ProgressBar(juce::int64 totalSamples, bool show, std::FILE* output)
        : total(totalSamples), enabled(show && totalSamples > 0), stream(output)
    {
    }

    void update(juce::int64 done)
    {
        if (!enabled)
            return;
        const int percent = (int)(100 * done / total);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        constexpr int width = 40;
        const int filled = width * percent / 100;
        std::fprintf(stream, "\r[%s%s] %d %%", std::string((size_t)filled, '#').c_str(),
                     std::string((size_t)(width - filled), '.').c_str(), percent);
        if (done >= total)
            std::fputc('\n', stream);
        std::fflush(stream);
    }

private:
    juce::int64 total;
    bool enabled;
    std::FILE* stream;
    int lastPercent = -1;
};

constexpr int exitFailure = 1;
constexpr int exitRepaired = 3; // written, but samples that were not finite numbers were replaced

juce::String systemError(int code)
{
    return juce::String::fromUTF8(std::strerror(code));
}

// Where an output really goes: the final target when it is a symbolic link, and the regular file
// that is there now, if any.
struct OutputTarget
{
    juce::File destination;
    std::optional<struct stat> replaced;
};

// Follows an output that is a symbolic link to its final target, and refuses what cp would not write
// to: a dangling link, a directory or other file that is not a regular one, a file the user may not
// open for writing (root may, as with cp).
std::optional<OutputTarget> resolveOutput(const juce::File& output, juce::String& error)
{
    const auto path = output.getFullPathName();
    OutputTarget target{output, std::nullopt};
    struct stat status;
    if (lstat(path.toRawUTF8(), &status) != 0)
    {
        if (errno == ENOENT)
            return target; // a new file
        error = "cannot write " + path + ": " + systemError(errno);
        return std::nullopt;
    }
    if (S_ISLNK(status.st_mode))
    {
        std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.toRawUTF8(), nullptr), &std::free);
        if (resolved == nullptr)
        {
            error = errno == ENOENT ? "not writing through the dangling symbolic link " + path
                                    : "cannot write " + path + ": " + systemError(errno);
            return std::nullopt;
        }
        target.destination = juce::File(juce::String::fromUTF8(resolved.get()));
        if (stat(resolved.get(), &status) != 0)
        {
            error = "cannot write " + path + ": " + systemError(errno);
            return std::nullopt;
        }
    }
    if (S_ISDIR(status.st_mode))
        error = path + " is a directory";
    else if (!S_ISREG(status.st_mode))
        error = path + " is not a regular file";
    else if (faccessat(AT_FDCWD, target.destination.getFullPathName().toRawUTF8(), W_OK, AT_EACCESS) != 0)
        error = "cannot open " + path + " for writing: " + systemError(errno);
    else
    {
        target.replaced = status;
        return target;
    }
    return std::nullopt;
}

// A new, empty file of a unique name beside `target` ("target.XXXXXX.partial"), created exclusively so
// that a leftover of an earlier run is never reused, truncated or followed. It is created as any tool
// creates a file, so the umask (or the directory's default ACL) decides its permissions; until it is
// moved into place its owner may read and write it. Removed again unless it was moved into place.
class TemporaryBeside
{
public:
    explicit TemporaryBeside(const juce::File& target)
    {
        constexpr int attempts = 100;
        constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        for (int attempt = 0; attempt < attempts && descriptor < 0; ++attempt)
        {
            juce::String unique;
            for (int i = 0; i < 6; ++i)
                unique += letters[random() % (sizeof letters - 1)];
            file = juce::File(target.getFullPathName() + "." + unique + ".partial");
            descriptor =
                open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (descriptor < 0 && errno != EEXIST)
                break;
        }
        struct stat status;
        if (descriptor >= 0 && fstat(descriptor, &status) != 0)
        {
            const int failure = errno;
            close(descriptor);
            unlink(file.getFullPathName().toRawUTF8());
            descriptor = -1;
            errno = failure;
        }
        if (descriptor < 0)
        {
            creationError = errno;
            return;
        }
        modeAsCreated = status.st_mode & 07777;
        constexpr mode_t ownerReadWrite = S_IRUSR | S_IWUSR;
        if ((modeAsCreated & ownerReadWrite) != ownerReadWrite)
            fchmod(descriptor, modeAsCreated | ownerReadWrite);
    }

    ~TemporaryBeside()
    {
        if (descriptor < 0)
            return;
        close(descriptor);
        if (!movedIntoPlace)
            unlink(file.getFullPathName().toRawUTF8());
    }

    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    juce::File file;
    int descriptor = -1;
    int creationError = 0;
    mode_t modeAsCreated = 0;
    bool movedIntoPlace = false;
};

// Gives the temporary the owner, group and permissions of the file it replaces. False where the owner
// cannot be kept (only root may give a file away): that file is then written in place.
bool takeOverOwnerAndMode(int descriptor, const struct stat& replaced)
{
    struct stat own;
    if (fstat(descriptor, &own) != 0)
        return false;
    if ((own.st_uid != replaced.st_uid || own.st_gid != replaced.st_gid) &&
        fchown(descriptor, replaced.st_uid, replaced.st_gid) != 0)
        return false;
    // After the change of owner, which clears the set-user-ID and set-group-ID bits.
    return fchmod(descriptor, replaced.st_mode & 07777) == 0;
}

// Copies the checked temporary's bytes into the existing file, as cp does: its other names (hard
// links) see the new content, and its owner and permissions stay as they are.
bool copyInPlace(int source, const juce::File& destination, const juce::String& shownPath,
                 juce::String& error)
{
    const int target = open(destination.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    if (target < 0)
    {
        error = "cannot open " + shownPath + " for writing: " + systemError(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    off_t copied = 0;
    int failure = lseek(source, 0, SEEK_SET) == 0 ? 0 : errno;
    while (failure == 0)
    {
        const ssize_t got = read(source, buffer.data(), buffer.size());
        if (got == 0)
            break;
        if (got < 0)
        {
            failure = errno == EINTR ? 0 : errno;
            continue;
        }
        for (ssize_t done = 0; failure == 0 && done < got;)
        {
            const ssize_t put = write(target, buffer.data() + done, (size_t)(got - done));
            if (put > 0)
                done += put;
            else if (put == 0 || errno != EINTR)
                failure = put == 0 ? EIO : errno;
        }
        copied += got;
    }
    if (failure == 0 && ftruncate(target, copied) != 0)
        failure = errno;
    if (close(target) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        error = "cannot write " + shownPath + ": " + systemError(failure);
    return failure == 0;
}

// Writes `output` through a temporary file beside it (beside a symbolic link's final target): `write`
// fills it, `check` reads it back, and only a checked file takes the output's place. A new file gets
// the permissions the umask gives; a replaced one keeps its permissions and owner, and one with other
// names (hard links) or an owner that cannot be kept is overwritten in place. A failure leaves no
// temporary behind.
bool writeThroughTemporary(const juce::File& output, const std::function<bool(const juce::File&)>& write,
                           const std::function<bool(const juce::File&)>& check, juce::String& error)
{
    const auto target = resolveOutput(output, error);
    if (!target)
        return false;
    const auto shownPath = output.getFullPathName();
    TemporaryBeside temporary(target->destination);
    if (temporary.descriptor < 0)
    {
        error = "cannot write " + shownPath + ": " + systemError(temporary.creationError);
        return false;
    }
    if (!write(temporary.file) || !check(temporary.file))
    {
        error = "cannot write " + shownPath;
        return false;
    }
    if (target->replaced &&
        (target->replaced->st_nlink > 1 || !takeOverOwnerAndMode(temporary.descriptor, *target->replaced)))
        return copyInPlace(temporary.descriptor, target->destination, shownPath, error);
    if (!target->replaced && fchmod(temporary.descriptor, temporary.modeAsCreated) != 0)
    {
        error = "cannot write " + shownPath + ": " + systemError(errno);
        return false;
    }
    if (std::rename(temporary.file.getFullPathName().toRawUTF8(),
                    target->destination.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot write " + shownPath + ": " + systemError(errno);
        return false;
    }
    temporary.movedIntoPlace = true;
    return true;
}

// A PNG file is checked by decoding it again.
bool isPngOfSize(const juce::File& file, int width, int height)
{
    const auto image = juce::ImageFileFormat::loadFrom(file);
    return image.isValid() && image.getWidth() == width && image.getHeight() == height;
}

bool isSameFile(const juce::File& a, const juce::File& b)
{
    struct stat first, second;
    return stat(a.getFullPathName().toRawUTF8(), &first) == 0 &&
           stat(b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void warnAboutNonFiniteSamples(const skelland::render::NonFiniteSamples& found, const char* where,
                               double rate, std::FILE* stream)
{
    std::fprintf(
        stream,
        "skelland-render: warning: %lld %s sample%s not a finite number (the first at sample %d, %.6f s, "
        "channel %d); replaced by silence\n",
        (long long)found.count, where, found.count == 1 ? " is" : "s are", found.firstSample,
        found.firstSample / rate, found.firstChannel + 1);
}

juce::String describeSettings(const std::map<std::string, float>& p)
{
    const float distanceFeet = params::distanceFeet(p.at(params::distanceId));
    const float celsius = (params::temperatureFahrenheit(p.at(params::temperatureId)) - 32.0f) * 5.0f / 9.0f;
    return params::formatOneDecimal(distanceFeet * 0.3048) + " m, " + params::formatOneDecimal(celsius) +
           " C, " + params::humidityText(p.at(params::humidityId), 0) + " humidity, " +
           params::dryWetText(p.at(params::dryWetId), 0) + " wet";
}

std::map<std::string, float> settingsWithDefaults(const std::map<std::string, float>& given)
{
    std::map<std::string, float> all{
        {params::distanceId, params::defaultDistance}, {params::temperatureId, params::defaultTemperature},
        {params::humidityId, params::defaultHumidity}, {params::distanceAttId, params::defaultDistanceAtt},
        {params::dryWetId, params::defaultDryWet},     {params::gainId, params::defaultGain}};
    for (const auto& [id, value] : given)
        all[id] = value;
    return all;
}

// Writes a picture through a temporary beside the target, checked by decoding it again.
bool writePng(const juce::Image& image, const juce::String& path, juce::String& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    return writeThroughTemporary(
        file,
        [&](const juce::File& temporary)
        {
            juce::FileOutputStream stream(temporary);
            juce::PNGImageFormat png;
            if (!stream.openedOk() || !png.writeImageToStream(image, stream))
                return false;
            stream.flush();
            return stream.getStatus().wasOk();
        },
        [&](const juce::File& temporary)
        { return isPngOfSize(temporary, image.getWidth(), image.getHeight()); },
        error);
}

// Draws the target loss of the absorption model beside the loss the fitted cascade realises, and with
// the ground (`withGround`, the options as given) the response of both paths together.
bool writeResponsePlot(const RenderOptions& options, const RenderOptions* withGround, double rate,
                       juce::String& error)
{
    const juce::Colour groundColour(0xff9be37a);
    const auto p = settingsWithDefaults(options.parameters);
    const skelland::air::AirSettings settings{p.at(params::distanceId), p.at(params::temperatureId),
                                              p.at(params::humidityId), p.at(params::dryWetId)};
    skelland::dsp::Cascade cascade;
    skelland::dsp::DesignReport report;
    skelland::dsp::designShelfCascade(settings, rate, cascade, &report);
    const auto atmosphere = skelland::air::makeAtmosphere(settings);

    constexpr int width = 1000, height = 600;
    const juce::Rectangle<float> plot(80.0f, 60.0f, width - 120.0f, height - 130.0f);
    const double lowHz = 20.0, highHz = std::min(20000.0, rate / 2.0);
    const double floorDb = -120.0;
    // The two paths together reach up to +6 dB above the direct path alone.
    const double topDb = withGround != nullptr ? 10.0 : 0.0;
    auto xFor = [&](double hz)
    {
        return plot.getX() + plot.getWidth() * (float)(std::log(hz / lowHz) / std::log(highHz / lowHz));
    };
    auto yFor = [&](double db)
    {
        return plot.getY() +
               plot.getHeight() * (float)((topDb - juce::jlimit(floorDb, topDb, db)) / (topDb - floorDb));
    };

    juce::Image image(juce::Image::RGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff080c0e));

    g.setFont(skelland::editor::editorFont(14.0f));
    for (double db = topDb; db >= floorDb; db -= 10.0)
    {
        g.setColour(juce::Colour(0xffd6e2e4).withAlpha(0.15f));
        g.drawHorizontalLine((int)yFor(db), plot.getX(), plot.getRight());
        g.setColour(juce::Colour(0xffd6e2e4).withAlpha(0.8f));
        g.drawText(juce::String((int)db) + " dB", juce::Rectangle<float>(0.0f, yFor(db) - 8.0f, 70.0f, 16.0f),
                   juce::Justification::centredRight);
    }
    for (double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0})
    {
        if (hz > highHz)
            continue;
        g.setColour(juce::Colour(0xffd6e2e4).withAlpha(0.15f));
        g.drawVerticalLine((int)xFor(hz), plot.getY(), plot.getBottom());
        g.setColour(juce::Colour(0xffd6e2e4).withAlpha(0.8f));
        const auto label = hz >= 1000.0 ? juce::String(hz / 1000.0) + "k" : juce::String((int)hz);
        g.drawText(label, juce::Rectangle<float>(xFor(hz) - 30.0f, plot.getBottom() + 6.0f, 60.0f, 16.0f),
                   juce::Justification::centred);
    }

    juce::Path target, realised;
    constexpr int points = 400;
    for (int i = 0; i <= points; ++i)
    {
        const double hz = lowHz * std::pow(highHz / lowHz, (double)i / points);
        bool saturated = false;
        const double targetDb = -skelland::air::computeAnchorAttenuation(
            atmosphere, skelland::dsp::attenuationCapDb, hz, saturated);
        const double realisedDb = -skelland::dsp::cascadeLossDb(cascade, hz, rate);
        const juce::Point<float> t(xFor(hz), yFor(targetDb)), r(xFor(hz), yFor(realisedDb));
        if (i == 0)
        {
            target.startNewSubPath(t);
            realised.startNewSubPath(r);
        }
        else
        {
            target.lineTo(t);
            realised.lineTo(r);
        }
    }
    g.setColour(juce::Colour(0xffff9a3c));
    g.strokePath(target, juce::PathStrokeType(2.5f));
    g.setColour(juce::Colour(0xff7fd4ff));
    g.strokePath(realised, juce::PathStrokeType(1.5f));
    if (withGround != nullptr)
    {
        // Finer than the air's curves: the comb's dips are narrow.
        constexpr int groundPoints = 4000;
        std::vector<double> hz;
        for (int i = 0; i <= groundPoints; ++i)
            hz.push_back(lowHz * std::pow(highHz / lowHz, (double)i / groundPoints));
        const auto db = skelland::render::responseWithGroundDb(*withGround, rate, hz);
        juce::Path both;
        for (size_t i = 0; i < hz.size(); ++i)
        {
            const juce::Point<float> point(xFor(hz[i]), yFor(db[i]));
            if (i == 0)
                both.startNewSubPath(point);
            else
                both.lineTo(point);
        }
        g.setColour(groundColour);
        g.strokePath(both, juce::PathStrokeType(1.2f));
    }
    g.setColour(juce::Colours::white);
    for (int k = 0; k < report.anchorCount; ++k)
    {
        const double hz = report.anchorFrequencies[(size_t)k];
        if (hz < lowHz || hz > highHz)
            continue;
        g.fillEllipse(juce::Rectangle<float>(7.0f, 7.0f)
                          .withCentre({xFor(hz), yFor(-report.anchorTargets[(size_t)k])}));
    }

    g.setColour(juce::Colour(0xfff4f8f8));
    g.setFont(skelland::editor::editorFont(18.0f, true));
    g.drawText("Skelland response - " + describeSettings(p),
               juce::Rectangle<float>(80.0f, 14.0f, 880.0f, 28.0f), juce::Justification::centredLeft);
    g.setFont(skelland::editor::editorFont(14.0f));
    g.setColour(juce::Colour(0xffff9a3c));
    g.drawText("ISO 9613-1 target (band-averaged, capped at 72 dB, dry/wet blended)",
               juce::Rectangle<float>(80.0f, height - 46.0f, 520.0f, 18.0f),
               juce::Justification::centredLeft);
    g.setColour(juce::Colour(0xff7fd4ff));
    g.drawText("realised shelf cascade (" + juce::String(report.sectionCount) + " sections, " +
                   juce::String(report.anchorCount) + " anchors, " + juce::String(rate / 1000.0) + " kHz)",
               juce::Rectangle<float>(80.0f, height - 26.0f, 520.0f, 18.0f),
               juce::Justification::centredLeft);
    if (withGround != nullptr)
    {
        const auto& ground = *withGround->ground;
        g.setColour(groundColour);
        g.drawText("with the ground (" + ground.name + ", " + juce::String(ground.sourceHeight, 1) +
                       " m and " + juce::String(ground.listenerHeight, 1) + " m up): direct + reflected",
                   juce::Rectangle<float>(600.0f, height - 46.0f, 380.0f, 18.0f),
                   juce::Justification::centredLeft);
    }

    return writePng(image, options.responsePath, error);
}

// Samples the output holds: the listener's signal, and with the ground until the reflection of its last
// sample has arrived.
int outputLength(const RenderOptions& options, const ListenerSignal& listener, int sourceSamples, double rate)
{
    return std::max(listener.length(),
                    options.ground ? skelland::render::groundPathLength(options, sourceSamples, rate) : 0);
}

// Runs the listener's signal through the processor into `output`, block by block: the silence before
// the first sounding sample as it comes, then blocks of the processor's size from there on. With the
// ground, the reflected path is added (the sum comes `latency` samples late: so many are run on past the
// end and left out at the start), and the output runs on until the reflection of the last sample has
// arrived. Samples that are not finite numbers are replaced by silence on the way out and counted in
// `badOutput`.
bool streamThrough(const RenderOptions& options, const RenderOptions& direct,
                   const skelland::propagation::Propagation& propagation, double rate,
                   ListenerSignal& listener, int total, WavOutput& output, NonFiniteSamples& badOutput,
                   juce::String& error)
{
    const int first = listener.firstSoundingSample(), heardLength = listener.length();
    RenderProcessor processor(direct, propagation, listener.channels(), rate, first);
    // The reflected path's processor is made after the direct one and goes before it: while they hide
    // the processor's tables, the direct one keeps the real standard error for the renderer's messages.
    std::unique_ptr<skelland::render::GroundPath> ground;
    if (options.ground)
    {
        auto secondSource = skelland::render::openSource(options, error);
        if (secondSource == nullptr)
            return false;
        ground = std::make_unique<skelland::render::GroundPath>(options, std::move(secondSource));
        jassert(std::max(heardLength, ground->length()) == total);
    }
    const int latency = ground != nullptr ? ground->latency() : 0;
    const int blockSize = processor.blockSize();
    // Show progress only where it helps: files longer than about ten seconds.
    ProgressBar progress(heardLength - first, !options.quiet && heardLength - first > 10 * rate,
                         processor.messages());
    juce::AudioBuffer<float> block(listener.channels(), blockSize);
    auto* const* samples = block.getArrayOfWritePointers();
    std::vector<float*> written((size_t)listener.channels());
    for (int start = 0; start < total + latency;)
    {
        const int end = std::min(start < first         ? first
                                 : start < heardLength ? heardLength
                                                       : total + latency,
                                 start + blockSize);
        const int count = end - start;
        // The buffer is used through its raw pointers only (AudioBuffer's own clear skips a buffer it
        // believes silent).
        if (start < heardLength)
        {
            if (!listener.read(samples, count, error))
                return false;
        }
        else
            for (int ch = 0; ch < listener.channels(); ++ch)
                juce::FloatVectorOperations::clear(samples[ch], count);
        if (start >= first && start < heardLength)
        {
            processor.process(samples, count, start);
            progress.update(end - first);
        }
        if (ground != nullptr && !ground->process(samples, count, start, error))
            return false;

        // The first `latency` samples of the sum lie before the output's start.
        const int skip = juce::jlimit(0, count, latency - start);
        for (int ch = 0; ch < listener.channels(); ++ch)
            written[(size_t)ch] = samples[ch] + skip;
        replaceNonFiniteSamples(written.data(), listener.channels(), count - skip, start + skip - latency,
                                badOutput);
        if (count > skip && !output.write(written.data(), count - skip))
            return false;
        start = end;
    }
    return true;
}

// Renders what the source sends into the output file as the listener hears it, stage by stage and block
// by block: read from the source, with --propagation moved into the listener's time (delayed, and
// Doppler-shifted where the distance moves), processed (so the filter acts on the sound as it arrives),
// and written to a temporary beside the output, which is read back before it takes the output's place.
// `repaired` is set when samples that were not finite numbers were replaced; those of the input are
// reported when `reportInput` is set (the first render of a batch).
bool render(const RenderOptions& options, bool reportInput, bool& repaired, juce::String& error)
{
    auto source = skelland::render::openSource(options, error);
    if (source == nullptr)
        return false;
    const double rate = source->sampleRate();
    // Over the ground the direct path runs from the source's height to the listener's.
    const auto direct = skelland::render::directPathOptions(options);
    const skelland::propagation::Propagation propagation(
        skelland::render::trajectoryOf(direct),
        options.propagation ? skelland::render::speedOfSoundFor(options) : 0.0);
    if (options.propagation && source->length() > 0)
    {
        // Sound sent from far away (or a motion that goes far) may arrive later than a WAV can hold.
        const double lastArrival = propagation.arrivalTime((source->length() - 1) / rate);
        if (!(lastArrival * rate < (double)std::numeric_limits<int>::max() - 1.0))
        {
            error = "cannot render " + options.outputPath + ": the last sample sent would arrive after " +
                    juce::String(lastArrival, 1) + " s, too late for one file";
            return false;
        }
    }

    ListenerSignal listener(*source, propagation);
    if (options.ground)
    {
        // The reflection arrives at most 2 min(hs, hl) / c after the direct path (plus the filter's
        // latency): the output must still fit one file.
        const double lastHeard = options.propagation && source->length() > 0
                                     ? propagation.arrivalTime((source->length() - 1) / rate)
                                     : source->length() / rate;
        const double reflectionLead = 2.0 *
                                      std::min(options.ground->sourceHeight, options.ground->listenerHeight) /
                                      skelland::render::speedOfSoundFor(options);
        if (!((lastHeard + reflectionLead) * rate + skelland::render::groundPathLatency(rate) + 2.0 <
              (double)std::numeric_limits<int>::max()))
        {
            error = "cannot render " + options.outputPath +
                    ": the reflection of the last sample would arrive too "
                    "late for one file";
            return false;
        }
    }
    const int total = outputLength(options, listener, source->length(), rate);
    NonFiniteSamples badOutput;
    juce::String renderError;
    const auto outputFile = juce::File::getCurrentWorkingDirectory().getChildFile(options.outputPath);
    const bool written = writeThroughTemporary(
        outputFile,
        [&](const juce::File& temporary)
        {
            const auto output =
                WavOutput::create(temporary, rate, listener.channels(), options.bitsPerSample);
            return output != nullptr &&
                   streamThrough(options, direct, propagation, rate, listener, total, *output, badOutput,
                                 renderError) &&
                   output->finish();
        },
        [&](const juce::File& temporary)
        { return skelland::render::readsBackAs(temporary, listener.channels(), total, rate); },
        error);
    if (!written && renderError.isNotEmpty())
        error = renderError;

    if (reportInput && source->nonFiniteSamples().count > 0)
    {
        warnAboutNonFiniteSamples(source->nonFiniteSamples(), "input", rate, stderr);
        repaired = true;
    }
    if (badOutput.count > 0)
    {
        warnAboutNonFiniteSamples(badOutput, "output", rate, stderr);
        repaired = true;
    }
    return written;
}

// How long the listener hears a render of `sourceSamples` (0: a picture only, which then spans the
// motion, or 10 s of a held distance).
double listenerSeconds(const RenderOptions& options, const skelland::propagation::Propagation& propagation,
                       int sourceSamples, double rate)
{
    if (sourceSamples > 0)
        return options.propagation
                   ? skelland::dsp::ListenerWarp(propagation, rate, sourceSamples).outputLength() / rate
                   : sourceSamples / rate;
    const double motionEnd = propagation.trajectory().motionEndSeconds();
    return propagation.arrivalTime(motionEnd > 0.0 ? motionEnd : 10.0);
}

// The trajectory's picture: `job` as given; over the ground the direct path's, with the reflected one.
bool writeTrajectoryPicture(const RenderOptions& job, double rate, int sourceSamples, juce::String& error)
{
    const auto options = skelland::render::directPathOptions(job);
    const skelland::propagation::Propagation propagation(
        skelland::render::trajectoryOf(options),
        options.propagation ? skelland::render::speedOfSoundFor(options) : 0.0);
    const auto image = skelland::render::drawTrajectoryPlot(
        options, propagation, rate, listenerSeconds(options, propagation, sourceSamples, rate),
        sourceSamples / rate, job.ground ? &job : nullptr);
    return writePng(image, options.plotPath, error);
}

// Refuses, before any work is done, outputs that would destroy the input and those that could not be
// written (a directory, a dangling link, a read-only file, a folder that is missing or takes no new
// files), and two outputs that are one file.
bool checkPaths(const std::vector<RenderOptions>& jobs, juce::String& error)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    std::vector<juce::File> outputs;
    for (const auto& options : jobs)
        for (const auto* path : {&options.outputPath, &options.responsePath, &options.plotPath})
            if (path->isNotEmpty())
                outputs.push_back(cwd.getChildFile(*path));
    const auto& inputPath = jobs.front().inputPath;
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& output = outputs[i];
        if (inputPath.isNotEmpty() && isSameFile(cwd.getChildFile(inputPath), output))
        {
            error = "the output " + output.getFullPathName() + " is the input file";
            return false;
        }
        const auto target = resolveOutput(output, error);
        if (!target)
            return false;
        // A file can be made beside it (the folder exists and takes new files): tried, and removed again.
        if (const TemporaryBeside probe(target->destination); probe.descriptor < 0)
        {
            error = "cannot write " + output.getFullPathName() + ": " + systemError(probe.creationError);
            return false;
        }
        for (size_t j = 0; j < i; ++j)
            if (outputs[j] == output || isSameFile(outputs[j], output))
            {
                error = "two outputs would be written to the same file " + output.getFullPathName();
                return false;
            }
    }
    return true;
}

void reportWritten(const RenderOptions& options, const juce::String& path)
{
    if (!options.quiet)
        std::cout << "wrote " << juce::File::getCurrentWorkingDirectory().getChildFile(path).getFullPathName()
                  << "\n";
}
} // namespace

int main(int argc, char** argv)
{
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));

    const auto parsed = skelland::render::parseRenderArguments(arguments);
    if (!parsed.options)
    {
        std::cerr << "skelland-render: " << parsed.error << "\n\n" << skelland::render::usageText();
        return 2;
    }
    const auto& options = *parsed.options;
    if (options.showHelp)
    {
        std::cout << skelland::render::usageText();
        return 0;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::String error;
    const auto jobs = skelland::render::renderJobs(options);
    if (!checkPaths(jobs, error))
    {
        std::cerr << "skelland-render: " << error << "\n";
        return exitFailure;
    }

    // The source is opened first to learn its rate and length (and refuse it before any work); each
    // render then reads it again, block by block.
    double rate = options.sampleRate; // pictures are drawn at the rate the audio was processed at
    int sourceSamples = 0;
    if (options.outputPath.isNotEmpty())
    {
        const auto source = skelland::render::openSource(options, error);
        if (source == nullptr)
        {
            std::cerr << "skelland-render: " << error << "\n";
            return exitFailure;
        }
        rate = source->sampleRate();
        sourceSamples = source->length();
    }
    bool repaired = false, inputReported = false;
    for (const auto& job : jobs)
    {
        if (job.outputPath.isNotEmpty())
        {
            if (!render(job, !inputReported, repaired, error))
            {
                std::cerr << "skelland-render: " << error << "\n";
                return exitFailure;
            }
            inputReported = true;
            reportWritten(job, job.outputPath);
        }
        if (job.responsePath.isNotEmpty())
        {
            // A trajectory's response is drawn at the distance it starts from: over the ground the
            // horizontal one, from which both paths follow.
            auto startingJob = job;
            if (skelland::render::hasTrajectory(job))
            {
                startingJob.parameters[params::distanceId] = skelland::render::distanceParameterValue(
                    skelland::render::trajectoryOf(job).distance(0.0));
                startingJob.pathKeys.clear();
                startingJob.passBy.reset();
            }
            if (!writeResponsePlot(skelland::render::directPathOptions(startingJob),
                                   job.ground ? &startingJob : nullptr, rate, error))
            {
                std::cerr << "skelland-render: " << error << "\n";
                return exitFailure;
            }
            reportWritten(job, job.responsePath);
        }
        if (job.plotPath.isNotEmpty())
        {
            if (!writeTrajectoryPicture(job, rate, sourceSamples, error))
            {
                std::cerr << "skelland-render: " << error << "\n";
                return exitFailure;
            }
            reportWritten(job, job.plotPath);
        }
    }
    return repaired ? exitRepaired : 0;
}
