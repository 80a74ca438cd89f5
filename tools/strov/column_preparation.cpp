/*
 * Runs prepareColumn for the requested columns on a small pool of threads. Workers draw column
 * numbers from the shared counter next_ and store each outcome in its slot under mutex_; take
 * waits on ready_ until the wanted slot is done, so columns may finish in any order and still be
 * collected in sequence.
 */
#include "tools/strov/column_preparation.h"

#include <pthread.h>

#include <algorithm>
#include <csignal>
#include <new>

namespace strovtool {

ColumnPreparation::ColumnPreparation(const CsvTable &table, const std::vector<size_t> &indexes,
                                     const std::vector<ColumnRequest> &requests)
    : table_(table), indexes_(indexes), requests_(requests), slots_(indexes.size())
{
    // A thread starts with its creator's signal mask.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&blocked, number);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    // hardware_concurrency may return 0, so at least one worker starts; 8 cores and 3 columns give
    // 3 threads.
    size_t threads = std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), indexes.size()));
    try {
        for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // Moving next_ to the end makes the workers already started stop after their current
        // column. They must be joined before the rethrow, because destroying a joinable
        // std::thread terminates the process.
        next_ = indexes_.size();
        for (std::thread &worker : workers_) worker.join();
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ColumnPreparation::~ColumnPreparation()
{
    next_ = indexes_.size();
    for (std::thread &worker : workers_) worker.join();
}

Prepared ColumnPreparation::take(size_t k, ColumnValues &values)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return slots_[k].done; });
    // The values are moved out, so a column can be taken only once.
    values = std::move(slots_[k].values);
    return slots_[k].result;
}

void ColumnPreparation::work()
{
    for (;;) {
        size_t k = next_++;
        if (k >= indexes_.size()) return;
        ColumnValues values;
        Prepared result = Prepared::Ready;
        try {
            if (!prepareColumn(table_.columns[indexes_[k]], table_.rowCount, requests_[k], values))
                result = Prepared::Refused;
        } catch (const std::bad_alloc &) {
            result = Prepared::OutOfMemory;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[k].values = std::move(values);
            slots_[k].done = true;
            slots_[k].result = result;
        }
        ready_.notify_all();
    }
}

} // namespace strovtool
