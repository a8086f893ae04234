#pragma once
// Samples the floating-point mode of the calling thread while a call runs: a timer on the
// thread's own processor clock interrupts it now and then, and the signal handler reads the
// interrupted context's MXCSR, so every sample shows the mode the interrupted code ran in.
#include <atomic>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <ucontext.h>
#endif

namespace QxTest {

class FlushSampler
{
public:
    struct Counts
    {
        int samples = 0;
        int flushed = 0; // with flush-to-zero and denormals-are-zero both set
    };

    // Samples enough to tell an entry that runs with flush-to-zero from one that does not.
    static constexpr int kEnough = 40;

    // True when the samples say the sampled calls ran with flush-to-zero: a sample now and then
    // lands in the few instructions of the call around the entry, which run in the caller's
    // mode (more often on a loaded machine, whose caches are cold there), while an entry
    // without the mode, or one that sets it late, leaves most of its samples without it.
    static bool ranFlushed(const Counts& c) { return c.samples > 0 && 10 * c.flushed >= 9 * c.samples; }

    // Whether this machine's samples can be read (the MXCSR of x86-64).
    static constexpr bool kAvailable =
#if defined(__x86_64__)
        true;
#else
        false;
#endif

    // Calls f once with the sampling timer running every `periodMicroseconds` of this thread's
    // processor time; the samples it took are added to `counts`. The timer starts with the call,
    // so the first sample falls a whole period inside it.
    template <class F> static void sample(Counts& counts, F&& f, long periodMicroseconds = 1000)
    {
        struct sigaction action
        {
        }, before{};
        action.sa_sigaction = &FlushSampler::onSignal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPROF, &action, &before);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGPROF;
        event._sigev_un._tid = pid_t(::syscall(SYS_gettid));
        timer_t timer{};
        if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &timer) != 0) {
            sigaction(SIGPROF, &before, nullptr);
            return;
        }
        samples().store(0);
        flushed().store(0);
        const long nanoseconds = periodMicroseconds * 1000;
        itimerspec period{};
        period.it_value = {nanoseconds / 1000000000, nanoseconds % 1000000000};
        period.it_interval = period.it_value;
        active().store(true);
        timer_settime(timer, 0, &period, nullptr);
        f();
        // Closed before anything else runs: a sample taken after the call is none of its own.
        active().store(false);
        const itimerspec off{};
        timer_settime(timer, 0, &off, nullptr);
        timer_delete(timer);
        sigaction(SIGPROF, &before, nullptr);
        counts.samples += samples().load();
        counts.flushed += flushed().load();
    }

private:
    static constexpr unsigned kFlushBits = 0x8040; // flush-to-zero (15), denormals-are-zero (6)

    static std::atomic<bool>& active()
    {
        static std::atomic<bool> a{false};
        return a;
    }
    static std::atomic<int>& samples()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static std::atomic<int>& flushed()
    {
        static std::atomic<int> n{0};
        return n;
    }

    static void onSignal(int, siginfo_t*, void* context)
    {
#if defined(__x86_64__)
        if (!active().load(std::memory_order_relaxed) || !context) return;
        const ucontext_t* interrupted = static_cast<const ucontext_t*>(context);
        if (!interrupted->uc_mcontext.fpregs) return;
        samples().fetch_add(1, std::memory_order_relaxed);
        if ((interrupted->uc_mcontext.fpregs->mxcsr & kFlushBits) == kFlushBits)
            flushed().fetch_add(1, std::memory_order_relaxed);
#else
        (void)context;
#endif
    }
};

} // namespace QxTest
