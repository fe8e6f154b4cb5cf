// The audio callback never allocates and never calls the system (no write, no lock that waits, no
// sleep): it runs on a thread that counts its heap allocations and every system call it makes. As a
// host does, it moves the settings inside the counted call, with the window open all the while, and
// sometimes a state loads on another thread meanwhile. Through the built VST3, no allocation made
// during process() comes from the plug-in's bundle.
#include "AllocationCounter.h"
#include "editor/LocationPresets.h"
#include "EditorTestHelpers.h"
#include "HostedPlugins.h"
#include "SanitizerBuild.h"
#include "SystemCallCounter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

namespace
{
using namespace skelland::testing;

struct Counts
{
    std::size_t allocations = 0, systemCalls = 0;
    std::array<long, SystemCallCounter::keptCalls> firstCalls{};
    bool installed = false;
};

// Runs `work` on a new thread with its system calls counted; `measured` calls inside it are the
// ones counted.
template <typename Work> Counts onCountedThread(Work work)
{
    Counts counts;
    std::thread thread(
        [&]
        {
            counts.installed = SystemCallCounter::installOnThisThread();
            SystemCallCounter::resetCount();
            work(
                [&](auto&& callback)
                {
                    const ScopedAllocationCount allocations;
                    SystemCallCounter::setCounting(true);
                    callback();
                    SystemCallCounter::setCounting(false);
                    counts.allocations += allocations.count();
                });
            counts.systemCalls = SystemCallCounter::count();
            counts.firstCalls = SystemCallCounter::firstCalls();
        });
    thread.join();
    return counts;
}

// In the sanitizer build, the first call through each new pair of static and dynamic types is looked up
// by the undefined-behaviour checks with a pipe and a write (their test that memory is readable); the
// Release build does nothing here. A host's audio thread has been through its calls before.
template <typename Call> void warmUpTypeChecks(Call call)
{
#if SKELLAND_SANITIZED
    call();
#else
    (void)call;
#endif
}

std::string describe(const Counts& counts)
{
    std::string text = std::to_string(counts.allocations) + " allocations, " +
                       std::to_string(counts.systemCalls) + " system calls (first numbers:";
    for (std::size_t i = 0; i < std::min(counts.systemCalls, counts.firstCalls.size()); ++i)
        text += " " + std::to_string(counts.firstCalls[i]);
    return text + ")";
}

TEST(RealTimeSafety, TheCountersCatchAWriteAFutexAThreadStartAndAnAllocation)
{
    if (!SystemCallCounter::isSupported())
        GTEST_SKIP() << "system calls are counted on Linux only";
    const int nullDevice = open("/dev/null", O_WRONLY);
    std::mutex busy;
    std::unique_lock<std::mutex> heldElsewhere(busy);
    ssize_t written = 0;

    const auto counts = onCountedThread(
        [&](auto measured)
        {
            measured([&] { written = write(nullDevice, "x", 1); });
            measured(
                [&]
                {
                    // The mutex is held by the other thread: taking it waits in the kernel (a futex).
                    std::thread(
                        [&]
                        {
                            std::this_thread::sleep_for(std::chrono::milliseconds(50));
                            heldElsewhere.unlock();
                        })
                        .detach();
                    busy.lock();
                    busy.unlock();
                });
            measured([] { delete new int(1); });
        });
    close(nullDevice);

    ASSERT_TRUE(counts.installed);
    EXPECT_EQ(written, 1); // counted calls still do their work
    EXPECT_EQ(counts.firstCalls[0], SYS_write);
    bool sawFutex = false, sawThreadStart = false;
    for (std::size_t i = 1; i < std::min(counts.systemCalls, counts.firstCalls.size()); ++i)
    {
        sawFutex = sawFutex || counts.firstCalls[i] == SYS_futex;
        sawThreadStart =
            sawThreadStart || counts.firstCalls[i] == SYS_clone3 || counts.firstCalls[i] == SYS_clone;
    }
    EXPECT_TRUE(sawFutex) << describe(counts);
    EXPECT_TRUE(sawThreadStart) << describe(counts);
    EXPECT_GE(counts.allocations, 2u) << describe(counts); // the thread object and the int
}

// Every aligned form of allocation is counted: the audio path has alignas(64) types and SIMD buffers, and
// glibc's aligned allocators do not pass through malloc.
TEST(RealTimeSafety, TheAllocationCounterCountsEveryAlignedForm)
{
    struct alignas(64) CacheLine
    {
        float values[16];
    };
    static void* volatile kept = nullptr; // what the compiler cannot prove unused, it cannot leave out
    constexpr std::align_val_t alignment{64};
    const std::pair<const char*, std::function<void()>> forms[] = {
        {"new of an alignas(64) type",
         []
         {
             delete static_cast<CacheLine*>(kept = new CacheLine);
         }},
        {"new[] of an alignas(64) type",
         []
         {
             delete[] static_cast<CacheLine*>(kept = new CacheLine[3]);
         }},
        {"operator new(size, align_val_t)",
         [&]
         {
             ::operator delete(kept = ::operator new(100, alignment), alignment);
         }},
        {"operator new[](size, align_val_t)",
         [&]
         {
             ::operator delete[](kept = ::operator new[](100, alignment), alignment);
         }},
        {"operator new(size, align_val_t, nothrow)",
         [&]
         {
             ::operator delete(kept = ::operator new(100, alignment, std::nothrow), alignment);
         }},
        {"operator new[](size, align_val_t, nothrow)",
         [&]
         {
             ::operator delete[](kept = ::operator new[](100, alignment, std::nothrow), alignment);
         }},
        {"posix_memalign",
         []
         {
             void* p = nullptr;
             if (posix_memalign(&p, 64, 100) == 0)
                 std::free(kept = p);
         }},
        {"aligned_alloc",
         []
         {
             std::free(kept = std::aligned_alloc(64, 128));
         }},
        {"memalign",
         []
         {
             std::free(kept = memalign(64, 100));
         }},
        {"valloc",
         []
         {
             std::free(kept = valloc(100));
         }},
    };
    for (const auto& [name, allocateAndFree] : forms)
    {
        const ScopedAllocationCount allocations;
        allocateAndFree();
        EXPECT_EQ(allocations.count(), 1u) << name;
        EXPECT_NE(kept, nullptr) << name;
        kept = nullptr;
    }
}

// How the host moves the settings with each block (inside the counted call, as VST3 and LV2 hosts
// deliver them), given the time of the block's start.
using Automation = std::function<void(MorvaneAudioProcessor&, double seconds)>;

struct Scenario
{
    const char* name;
    Automation automate;
    bool nonFiniteInput = false;
    bool stateLoadsMeanwhile = false;
};

void sweep(MorvaneAudioProcessor& p, const char* id, float from, float to, double seconds, double length)
{
    setParameter(p, id, from + (to - from) * (float)std::fmod(seconds / length, 1.0));
}

constexpr double runSeconds = 0.3;

const Scenario scenarios[] = {
    {"steady",
     [](MorvaneAudioProcessor&, double) {
     }},
    {"distance sweep",
     [](MorvaneAudioProcessor& p, double t)
     {
         sweep(p, "distance", 0.2f, 0.9f, t, runSeconds);
     }},
    {"location jumps",
     [](MorvaneAudioProcessor& p, double t)
     {
         const auto& preset =
             skelland::locations::locationPresets[(int)(t / 0.04) % skelland::locations::presetCount];
         setParameter(p, "temperature", (preset.temperatureF + 22.0f) / 144.0f);
         setParameter(p, "humidity", preset.humidityPercent / 100.0f);
     }},
    {"dry/wet sweep",
     [](MorvaneAudioProcessor& p, double t)
     {
         sweep(p, "dryWet", 0.0f, 1.0f, t, runSeconds);
     }},
    {"probe distance held",
     [](MorvaneAudioProcessor& p, double)
     {
         setParameter(p, "distance", 0.5f);
     }},
    {"probe distance swept",
     [](MorvaneAudioProcessor& p, double t)
     {
         sweep(p, "distance", 0.48f, 0.52f, t, runSeconds / 3);
     }},
    {"non-finite input",
     [](MorvaneAudioProcessor& p, double t) { sweep(p, "distance", 0.3f, 0.5f, t, runSeconds); }, true},
    {"state loaded meanwhile", [](MorvaneAudioProcessor&, double) {}, false, true},
    {"every parameter swept",
     [](MorvaneAudioProcessor& p, double t)
     {
         for (const char* id : {"distance", "temperature", "humidity", "distanceAtt", "dryWet", "gain"})
             sweep(p, id, 0.1f, 0.9f, t, runSeconds);
     }},
};

struct Case
{
    const Scenario* scenario;
    double rate;
    int blockSize;
};

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const auto& scenario : scenarios)
        for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
            for (int blockSize : {1, 64, 512, 8192})
                cases.push_back({&scenario, rate, blockSize});
    return cases;
}

class AudioCallback : public ::testing::TestWithParam<Case>
{
};

TEST_P(AudioCallback, NeverAllocatesNorCallsTheSystem)
{
    if (!SystemCallCounter::isSupported())
        GTEST_SKIP() << "system calls are counted on Linux only";
    const auto& c = GetParam();
    MorvaneAudioProcessor processor;
    processor.prepareToPlay(c.rate, c.blockSize);
    auto input = makeTestSignal(2, c.blockSize, c.rate);
    if (c.scenario->nonFiniteInput)
        input.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> block(2, c.blockSize);
    juce::MidiBuffer midi;
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    auto& window = dynamic_cast<MorvaneAudioProcessorEditor&>(*editor);

    // Another thread loads saved states over and over meanwhile.
    std::atomic<bool> finished{false};
    std::thread loader;
    if (c.scenario->stateLoadsMeanwhile)
    {
        std::vector<juce::MemoryBlock> states;
        for (float distance : {0.1f, 0.7f})
        {
            MorvaneAudioProcessor source;
            setParameters(source, {{"distance", distance}, {"temperature", 1.0f - distance}});
            states.emplace_back();
            source.getStateInformation(states.back());
        }
        loader = std::thread(
            [&, states]
            {
                for (int i = 0; !finished.load(); ++i)
                    processor.setStateInformation(states[(size_t)i % 2].getData(),
                                                  (int)states[(size_t)i % 2].getSize());
            });
    }

    const int blocks = std::max(16, (int)(runSeconds * c.rate) / c.blockSize);
    Counts counts;
    std::thread audio(
        [&]
        {
            counts = onCountedThread(
                [&](auto measured)
                {
                    warmUpTypeChecks([&] { c.scenario->automate(processor, 0.0); });
                    for (int b = 0; b < blocks; ++b)
                    {
                        block.makeCopyOf(input, true);
                        measured(
                            [&]
                            {
                                c.scenario->automate(processor, (double)b * c.blockSize / c.rate);
                                processor.processBlock(block, midi);
                            });
                    }
                });
            finished.store(true);
        });

    // The window, open on this (the message) thread all the while, ticking, painting and handling
    // whatever is posted to it.
    while (!finished.load())
    {
        tick(window);
        paintEditor(window);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    }
    audio.join();
    processor.editorBeingDeleted(editor.get());
    if (loader.joinable())
        loader.join();

    ASSERT_TRUE(counts.installed);
    EXPECT_EQ(counts.allocations, 0u) << describe(counts);
    EXPECT_EQ(counts.systemCalls, 0u) << describe(counts);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioCallback, ::testing::ValuesIn(allCases()),
                         [](const auto& caseInfo)
                         {
                             std::string name = caseInfo.param.scenario->name;
                             for (auto& ch : name)
                                 if (!std::isalnum((unsigned char)ch))
                                     ch = '_';
                             return name + "_" + std::to_string((int)caseInfo.param.rate) + "Hz_" +
                                    std::to_string(caseInfo.param.blockSize);
                         });

// Allocations made while the hosted VST3 processes, told apart by the shared object whose code asked:
// the plug-in's bundle, or the host (JUCE's hosting in this test binary).
std::atomic<std::size_t> bundleAllocations{0};
Dl_info bundleInfo{};

void attributeAllocation(std::size_t) noexcept
{
    void* frames[48];
    const int depth = backtrace(frames, 48);
    for (int i = 0; i < depth; ++i)
    {
        Dl_info info;
        if (dladdr(frames[i], &info) != 0 && info.dli_fbase == bundleInfo.dli_fbase)
        {
            ++bundleAllocations;
            return;
        }
    }
}

TEST(RealTimeSafety, TheBuiltVst3AllocatesNothingAndCallsTheSystemNeverInProcess)
{
    if (!SystemCallCounter::isSupported())
        GTEST_SKIP() << "system calls are counted on Linux only";
    juce::String error;
    auto instance = loadVst3(48000.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;
    instance->prepareToPlay(48000.0, 512);

    // Any function of the bundle tells which loaded object is the bundle.
    void* handle = dlopen(
        (juce::File(SKELLAND_VST3_BINARY_DIR).getChildFile("Skelland.so")).getFullPathName().toRawUTF8(),
        RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(dladdr(dlsym(handle, "GetPluginFactory"), &bundleInfo), 0);
    dlclose(handle);

    auto buffer = makeTestSignal(2, 512, 48000.0);
    juce::MidiBuffer midi;
    void* warmUp[4];
    backtrace(warmUp, 4); // loads the unwinder before counting
    std::size_t all = 0;
    constexpr int calls = 200;
    auto* distance = findParameter(*instance, "Distance");
    const auto counts = onCountedThread(
        [&](auto measured)
        {
            warmUpTypeChecks(
                [&]
                {
                    distance->setValueNotifyingHost(0.2f);
                    instance->processBlock(buffer, midi);
                });
            for (int call = 0; call < calls; ++call)
            {
                // Host automation, queued by the host, reaches the plug-in inside process().
                distance->setValueNotifyingHost(0.2f + 0.25f * (float)call / calls);
                measured(
                    [&]
                    {
                        const ScopedAllocationCount allocations;
                        setAllocationObserver(attributeAllocation);
                        instance->processBlock(buffer, midi);
                        setAllocationObserver(nullptr);
                        all += allocations.count();
                    });
            }
        });
    instance->releaseResources();
    std::printf("[ figures  ] %d process() calls through the VST3: %zu allocations by the plug-in's bundle, "
                "%zu by the host; %zu system calls\n",
                calls, bundleAllocations.load(), all - bundleAllocations.load(), counts.systemCalls);
    ASSERT_TRUE(counts.installed);
    EXPECT_EQ(bundleAllocations.load(), 0u);
    EXPECT_EQ(counts.systemCalls, 0u) << describe(counts);
}
} // namespace
