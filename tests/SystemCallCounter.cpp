#include "SystemCallCounter.h"

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace skelland::testing
{
namespace
{
// What the supervisor sees of one counted thread.
struct CountedCalls
{
    pid_t thread = 0;
    std::atomic<int> listener{-1};
    std::atomic<bool> counting{false};
    std::atomic<std::size_t> calls{0};
    std::array<std::atomic<long>, SystemCallCounter::keptCalls> first{};
};

thread_local std::shared_ptr<CountedCalls> countedHere;

int seccomp(unsigned int operation, unsigned int flags, void* arguments)
{
    return (int)syscall(SYS_seccomp, operation, flags, arguments);
}

// Serves the filter's notifications until no task uses it any more: counts the counted thread's calls
// while counting is on, and lets every call go on unchanged.
void supervise(std::shared_ptr<CountedCalls> counted)
{
    while (counted->listener.load() < 0) // handed over without a system call on the counted thread
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    const int listener = counted->listener.load();

    seccomp_notif_sizes sizes{};
    if (seccomp(SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
        sizes = {sizeof(seccomp_notif), sizeof(seccomp_notif_resp), sizeof(seccomp_data)};
    std::vector<unsigned char> requestSpace(
        std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<unsigned char> responseSpace(
        std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto* request = reinterpret_cast<seccomp_notif*>(requestSpace.data());
    auto* response = reinterpret_cast<seccomp_notif_resp*>(responseSpace.data());

    for (;;)
    {
        pollfd waiting{listener, POLLIN, 0};
        if (poll(&waiting, 1, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((waiting.revents & POLLIN) == 0)
            break; // hung up: the counted thread and everything it started have ended
        std::memset(request, 0, requestSpace.size());
        if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, request) != 0)
        {
            if (errno == EINTR || errno == ENOENT)
                continue;
            break;
        }
        if (counted->counting.load() && (pid_t)request->pid == counted->thread)
        {
            const auto index = counted->calls.fetch_add(1);
            if (index < counted->first.size())
                counted->first[index].store(request->data.nr);
        }
        std::memset(response, 0, responseSpace.size());
        response->id = request->id;
        response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, response); // ENOENT: the call was interrupted
    }
    close(listener);
}
} // namespace

bool SystemCallCounter::isSupported() noexcept
{
    return true;
}

bool SystemCallCounter::installOnThisThread() noexcept
{
    if (countedHere != nullptr)
        return false;
    auto counted = std::make_shared<CountedCalls>();
    counted->thread = (pid_t)syscall(SYS_gettid);
    // The supervisor is started before the filter exists: a thread started after it would inherit it.
    std::thread(supervise, counted).detach();

    // Every system call of this thread goes to the supervisor, which lets it go on.
    sock_filter program[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF)};
    sock_fprog filter = {1, program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // Without SECCOMP_FILTER_FLAG_TSYNC: this thread only.
    const int listener = seccomp(SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
    if (listener < 0)
        return false; // the supervisor waits for good, unseen; the test fails on this
    counted->listener.store(listener);
    countedHere = std::move(counted);
    return true;
}

void SystemCallCounter::setCounting(bool on) noexcept
{
    // The compiler must not move work across the switch.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (countedHere != nullptr)
        countedHere->counting.store(on);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

std::size_t SystemCallCounter::count() noexcept
{
    return countedHere != nullptr ? countedHere->calls.load() : 0;
}

std::array<long, SystemCallCounter::keptCalls> SystemCallCounter::firstCalls() noexcept
{
    std::array<long, keptCalls> numbers{};
    if (countedHere != nullptr)
        for (std::size_t i = 0; i < keptCalls; ++i)
            numbers[i] = countedHere->first[i].load();
    return numbers;
}

void SystemCallCounter::resetCount() noexcept
{
    if (countedHere == nullptr)
        return;
    countedHere->calls.store(0);
    for (auto& number : countedHere->first)
        number.store(0);
}
} // namespace skelland::testing

#else
namespace skelland::testing
{
bool SystemCallCounter::isSupported() noexcept
{
    return false;
}
bool SystemCallCounter::installOnThisThread() noexcept
{
    return false;
}
void SystemCallCounter::setCounting(bool) noexcept {}
std::size_t SystemCallCounter::count() noexcept
{
    return 0;
}
std::array<long, SystemCallCounter::keptCalls> SystemCallCounter::firstCalls() noexcept
{
    return {};
}
void SystemCallCounter::resetCount() noexcept {}
} // namespace skelland::testing
#endif
