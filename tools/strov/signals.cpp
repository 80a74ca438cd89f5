/*
 * Catches, blocks, defers and restores the ending signals. DeferredSignals saves the old actions
 * through catchEndingSignals and lets markSignal record what arrives; its owner can then ask
 * pending and call dieIfPending, or ignoreFromNow once the work is stored. The flag installed
 * tells whether the saved actions still have to be put back.
 */
#include "tools/strov/signals.h"

#include <pthread.h>

#include <cstring>

namespace strovtool {

const char *signalName(int number)
{
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
    }
    return "a signal";
}

void catchEndingSignals(void (*handler)(int), SavedActions &saved)
{
    for (size_t i = 0; i < kEndingSignalCount; ++i) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        // The old action is read before anything is set, so that an ignored signal can be left as
        // it was.
        sigaction(kEndingSignals[i], nullptr, &saved.previous[i]);
        if (saved.previous[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
}

void restoreEndingSignals(const SavedActions &saved)
{
    for (size_t i = 0; i < kEndingSignalCount; ++i) sigaction(kEndingSignals[i], &saved.previous[i], nullptr);
}

void dieOfSignal(int number)
{
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(number, &fallback, nullptr);
    // Inside a handler for the same signal that signal is blocked, so it takes effect when the
    // handler returns.
    raise(number);
}

SignalBlock::SignalBlock()
{
    sigset_t set;
    sigemptyset(&set);
    for (int number : kEndingSignals) sigaddset(&set, number);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock()
{
    // A signal held meanwhile is delivered here, unless the thread had it blocked before.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

namespace {

SavedActions deferredFrom;
volatile sig_atomic_t pendingSignal = 0;
bool installed = false;

extern "C" void markSignal(int number)
{
    if (pendingSignal == 0) pendingSignal = number;
}

} // namespace

DeferredSignals::DeferredSignals()
{
    // Cleared before the handler goes in, or a signal arriving in between would be lost.
    pendingSignal = 0;
    catchEndingSignals(markSignal, deferredFrom);
    installed = true;
}

DeferredSignals::~DeferredSignals()
{
    restore();
}

int DeferredSignals::pending() const
{
    return pendingSignal;
}

void DeferredSignals::restore()
{
    if (!installed) return;
    restoreEndingSignals(deferredFrom);
    installed = false;
}

void DeferredSignals::dieIfPending()
{
    const int number = pendingSignal;
    restore();
    if (number != 0) dieOfSignal(number);
}

void DeferredSignals::ignoreFromNow()
{
    if (!installed) return;
    for (int number : kEndingSignals) signal(number, SIG_IGN);
    // Keeps the destructor from putting the old actions back over SIG_IGN.
    installed = false;
}

} // namespace strovtool
