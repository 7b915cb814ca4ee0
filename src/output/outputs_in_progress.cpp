// The outputs in progress held in fixed slots that a signal handler can walk without allocating or locking.
#include "output/outputs_in_progress.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

namespace batch {

namespace {

// Keeps a fixed table of slots, each naming a temporary file to unlink or a descriptor to
// truncate, so that a stop signal can clean up with atomics and plain system calls. A
// TOutputInProgress claims a slot, fills it and only then publishes its state;
// RemoveOutputsInProgress acts on published slots alone. EndBySignal runs that walk and then ends
// the process, called straight from the handler or, after NoticeStopSignals, once a second stop
// signal or the alarm arrives.
enum TSlotState : int { Free = 0, Filling = 1, Temporary = 2, Recording = 3 };

struct TSlot {
    std::atomic<int> State{Free};
    char Path[PATH_MAX] = {};
    int Fd = -1;
    std::atomic<off_t> Whole{0};
};

TSlot Slots[MaxOutputsInProgress];

// Claims a free slot, or -1.
int Claim()
{
    for (int i = 0; i < MaxOutputsInProgress; ++i) {
        // A failed exchange overwrites expected with the slot's actual state, so it has to start
        // at Free again for each slot.
        int expected = Free;
        if (Slots[i].State.compare_exchange_strong(expected, Filling))
            return i;
    }
    return -1;
}

constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

int NoticePipe[2] = {-1, -1};
volatile sig_atomic_t PendingStop = 0; // the first stop signal, for the alarm

void EndAtOnce(int signal)
{
    EndBySignal(signal);
}

void Notice(int signal)
{
    if (PendingStop == 0) {
        PendingStop = signal;
        // The write may change errno, which the interrupted code may be about to read.
        const int saved = errno;
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t n = write(NoticePipe[1], &byte, 1);
        errno = saved;
        alarm(1);
        return;
    }
    // A second stop signal while the loop is finishing: no more waiting.
    EndBySignal(PendingStop);
}

void AlarmRang(int)
{
    EndBySignal(PendingStop != 0 ? PendingStop : SIGTERM);
}

void Install(void (*handler)(int), int signal)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int s : StopSignals)
        sigaddset(&action.sa_mask, s);
    // With the stop signals and the alarm blocked while a handler runs, none of them can cut in on
    // its thread between the test and the setting of PendingStop.
    sigaddset(&action.sa_mask, SIGALRM);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

void TOutputInProgress::HoldTemporary(const std::string& path)
{
    Release();
    // The terminating null must fit as well: with a PATH_MAX of 4096, the longest path held has
    // 4095 characters. A longer one leaves this object without a slot.
    if (path.size() >= PATH_MAX)
        return;
    const int slot = Claim();
    if (slot < 0)
        return;
    std::memcpy(Slots[slot].Path, path.c_str(), path.size() + 1);
    // Stored last, so that whoever sees Temporary also sees the complete path.
    Slots[slot].State.store(Temporary);
    FSlot = slot;
}

void TOutputInProgress::HoldRecording(int fd, off_t wholeLength)
{
    Release();
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return; // only a file can be cut back; a pipe or device has taken the bytes as they came
    const int slot = Claim();
    if (slot < 0)
        return;
    Slots[slot].Fd = fd;
    Slots[slot].Whole.store(wholeLength);
    Slots[slot].State.store(Recording);
    FSlot = slot;
}

void TOutputInProgress::SetWholeLength(off_t wholeLength)
{
    if (FSlot >= 0)
        Slots[FSlot].Whole.store(wholeLength);
}

void TOutputInProgress::Release()
{
    if (FSlot < 0)
        return;
    // Leaving the published state first makes a handler that interrupts the next lines skip the
    // slot instead of using half-cleared fields.
    Slots[FSlot].State.store(Filling);
    Slots[FSlot].Fd = -1;
    Slots[FSlot].Path[0] = '\0';
    Slots[FSlot].State.store(Free);
    FSlot = -1;
}

void RemoveOutputsInProgress() noexcept
{
    for (TSlot& slot : Slots) {
        const int state = slot.State.load();
        if (state == Temporary)
            unlink(slot.Path);
        else if (state == Recording) {
            [[maybe_unused]] const int cut = ftruncate(slot.Fd, slot.Whole.load());
        }
    }
}

void EndBySignal(int signal) noexcept
{
    RemoveOutputsInProgress();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // A signal is blocked while its own handler runs; without unblocking it, raise would only
    // leave it pending and the process would end through _exit.
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal); // a signal the default action ignores would get here
}

void EndOnStopSignals()
{
    for (const int s : StopSignals)
        Install(EndAtOnce, s);
}

int NoticeStopSignals()
{
    // The pipe is made once and kept, so later calls return the same reading end.
    if (NoticePipe[0] < 0 && pipe2(NoticePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        NoticePipe[0] = NoticePipe[1] = -1;
        EndOnStopSignals();
        return -1;
    }
    PendingStop = 0;
    Install(AlarmRang, SIGALRM);
    for (const int s : StopSignals)
        Install(Notice, s);
    return NoticePipe[0];
}

void DefaultStopSignals()
{
    for (const int s : StopSignals)
        std::signal(s, SIG_DFL);
}

} // namespace batch
