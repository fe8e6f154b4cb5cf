#include "SystemCallCounter.h"

#if defined(__x86_64__) && defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

// The one place the filter lets system calls through: the trap handler makes the thread's calls here.
// Arguments as for syscall(2): the number, then six arguments.
extern "C" long skelland_forward_system_call(long number, long a0, long a1, long a2, long a3, long a4,
                                             long a5);
extern "C" char skelland_forward_system_call_return[];
asm(R"(
    .text
    .globl skelland_forward_system_call
    .globl skelland_forward_system_call_return
    .type skelland_forward_system_call, @function
skelland_forward_system_call:
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
skelland_forward_system_call_return:
    ret
    .size skelland_forward_system_call, .-skelland_forward_system_call
)");

namespace skelland::testing
{
namespace
{
thread_local bool counting = false;
thread_local std::size_t calls = 0;
thread_local std::array<long, SystemCallCounter::keptCalls> first{};

void onTrappedSystemCall(int, siginfo_t*, void* context)
{
    auto* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const long number = registers[REG_RAX];
    if (counting)
    {
        if (calls < first.size())
            first[calls] = number;
        ++calls;
    }
    registers[REG_RAX] =
        skelland_forward_system_call(number, registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                                     registers[REG_R10], registers[REG_R8], registers[REG_R9]);
}

bool installTrapHandler() noexcept
{
    struct sigaction action = {};
    action.sa_sigaction = onTrappedSystemCall;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGSYS, &action, nullptr) == 0;
}
} // namespace

bool SystemCallCounter::isSupported() noexcept
{
    return true;
}

bool SystemCallCounter::installOnThisThread() noexcept
{
    static const bool handlerInstalled = installTrapHandler();
    if (!handlerInstalled)
        return false;

    // The kernel reports the address after the `syscall` instruction.
    const auto allowed = reinterpret_cast<std::uint64_t>(skelland_forward_system_call_return);
    const auto low = (std::uint32_t)allowed, high = (std::uint32_t)(allowed >> 32);
    constexpr std::uint32_t ipLow = offsetof(seccomp_data, instruction_pointer);
    constexpr std::uint32_t ipHigh = ipLow + 4;
    sock_filter program[] = {
        // Another architecture's calls (none in a x86-64 process) pass.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // Returning from the handler; and making threads or processes, which cannot be forwarded (the
        // new thread would start inside the handler on a stack of its own). These are not counted, but
        // a new thread's stack and bookkeeping are allocations, which are.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_vfork, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The handler's own forwarding.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ipLow),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, low, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ipHigh),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, high, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // Everything else traps.
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog filter = {(unsigned short)(sizeof program / sizeof program[0]), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    // The plain system call, not seccomp(2) with SECCOMP_FILTER_FLAG_TSYNC: this thread only.
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

void SystemCallCounter::setCounting(bool on) noexcept
{
    // The compiler must not move work across the switch.
    asm volatile("" ::: "memory");
    counting = on;
    asm volatile("" ::: "memory");
}

std::size_t SystemCallCounter::count() noexcept
{
    return calls;
}

std::array<long, SystemCallCounter::keptCalls> SystemCallCounter::firstCalls() noexcept
{
    return first;
}

void SystemCallCounter::resetCount() noexcept
{
    calls = 0;
    first.fill(0);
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
