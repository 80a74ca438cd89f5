#ifndef STROV_TOOL_SIGNALS_H
#define STROV_TOOL_SIGNALS_H

/* The signals that end the tool early, SIGINT, SIGTERM and SIGHUP, and the
   ways the tool takes them: caught by a handler of its own (the pending
   file's cleanup), held off in a thread for a while, or deferred over a run
   that writes a dataset in place. A signal the caller ignores (nohup, a
   background job) stays ignored. */

#include <csignal>
#include <cstddef>

namespace strovtool {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

/* "SIGINT", "SIGTERM", "SIGHUP", else "a signal". */
const char *signalName(int number);

/* The actions the ending signals had before a handler was put on them. */
struct SavedActions {
    struct sigaction previous[kEndingSignalCount];
};

/* Puts handler on each ending signal the caller does not ignore, saving the
   actions they had. */
void catchEndingSignals(void (*handler)(int), SavedActions &saved);
/* The saved actions again. */
void restoreEndingSignals(const SavedActions &saved);

/* Dies of the signal as if it had not been caught, so that the caller sees
   why; safe in a signal handler. */
void dieOfSignal(int number);

/* Holds the ending signals off in this thread while it lives. */
class SignalBlock {
public:
    SignalBlock();
    ~SignalBlock();
    SignalBlock(const SignalBlock &) = delete;
    SignalBlock &operator=(const SignalBlock &) = delete;

private:
    sigset_t previous_;
};

/* The ending signals held over a run that writes a dataset in place: a
   signal only marks itself, so that the run is rolled back between two
   calls into the library rather than cut off in one. The state is the
   process's: one at a time. */
class DeferredSignals {
public:
    DeferredSignals();
    ~DeferredSignals(); // the previous actions again
    DeferredSignals(const DeferredSignals &) = delete;
    DeferredSignals &operator=(const DeferredSignals &) = delete;

    /* The first signal that came, or 0. */
    int pending() const;
    /* The previous actions again, as a child process that should die of the
       signals needs them. */
    void restore();
    /* Restores the actions and dies of the pending signal, if there is one. */
    void dieIfPending();
    /* The work is done and stored: the signals are ignored from now on, so
       that none can make the process die as if it had not been. */
    void ignoreFromNow();
};

} // namespace strovtool

#endif
