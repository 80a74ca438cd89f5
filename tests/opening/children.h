#ifndef STROV_TESTS_OPENING_CHILDREN_H
#define STROV_TESTS_OPENING_CHILDREN_H

/* Other processes for the opening tests: a call run with a bound on its
   time, and a child that holds something (a run, a read) until told to go
   on, with pipes as the handshake. */

#include <sys/types.h>

#include <functional>
#include <string>

#include "tests/support/program.h"

namespace openingtest {

/* Runs body in a child killed after 30 s: a call that would block for ever
   shows as a child that did not exit (ended()). out is what body returned. */
strovtest::ProgramResult bounded(const std::function<std::string()> &body);

/* Whether the bounded child returned (rather than hanging or dying). */
bool ended(const strovtest::ProgramResult &result);

/* A child that runs hold, tells the parent the text it returned, then waits
   until release() or the parent's end and runs rest. */
class HeldChild {
public:
    HeldChild(const std::function<std::string()> &hold, const std::function<void()> &rest);
    ~HeldChild(); // kills a child still running
    HeldChild(const HeldChild &) = delete;
    HeldChild &operator=(const HeldChild &) = delete;
    /* What hold returned, read once the child holds. */
    const std::string &held() const { return held_; }
    /* Lets the child run rest; gives its exit status (0 when it went well). */
    int release();
    /* Kills the child where it waits, as a crash would. */
    void kill();

private:
    pid_t pid_ = -1;
    int go_ = -1;
    std::string held_;
    int wait();
};

/* A child that runs body, which may stop once where it calls its argument:
   the child tells the parent the text given, then waits until finish() or
   the parent's end. */
class PausingChild {
public:
    using Pause = std::function<void(const std::string &)>;
    explicit PausingChild(const std::function<std::string(const Pause &)> &body);
    ~PausingChild(); // kills a child still running
    PausingChild(const PausingChild &) = delete;
    PausingChild &operator=(const PausingChild &) = delete;
    /* The text the child paused with; "" when body ended without pausing. */
    const std::string &paused() const { return paused_; }
    /* Lets the child go on; gives what body returned, "(died)" when the
       child did not exit. */
    std::string finish();

private:
    pid_t pid_ = -1;
    int go_ = -1;
    int out_ = -1;
    std::string paused_;
};

/* Starts count children at once: each waits until all are forked, then runs
   body; gives what each returned, in order, "(died)" for one that did not
   exit. */
std::vector<std::string> race(int count, const std::function<std::string(int)> &body);

} // namespace openingtest

#endif
