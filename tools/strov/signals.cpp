#include "tools/strov/signals.h"

#include <csignal>
#include <cstring>

namespace strovtool {

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousActions[3];
volatile sig_atomic_t pendingSignal = 0;
bool installed = false;

extern "C" void markSignal(int number)
{
    if (pendingSignal == 0) pendingSignal = number;
}

} // namespace

DeferredSignals::DeferredSignals()
{
    pendingSignal = 0;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = markSignal;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i], nullptr, &previousActions[i]);
        if (previousActions[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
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
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &previousActions[i], nullptr);
    installed = false;
}

void DeferredSignals::dieIfPending()
{
    const int number = pendingSignal;
    restore();
    if (number == 0) return;
    // Die of the signal as if it had not been caught, so the caller sees why.
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigaction(number, &fallback, nullptr);
    raise(number);
}

void DeferredSignals::ignoreFromNow()
{
    if (!installed) return;
    for (int number : kSignals) signal(number, SIG_IGN);
    installed = false;
}

} // namespace strovtool
