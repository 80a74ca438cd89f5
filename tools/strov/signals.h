#ifndef STROV_TOOL_DEFERRED_SIGNALS_H
#define STROV_TOOL_DEFERRED_SIGNALS_H

/* SIGINT, SIGTERM and SIGHUP held over a run that writes a dataset in
   place: a signal only marks itself, so that the run is rolled back
   between two calls into the library rather than cut off in one. A signal
   the caller ignores stays ignored. The state is the process's: one at a
   time. */

namespace strovtool {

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
