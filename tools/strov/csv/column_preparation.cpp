#include "tools/strov/csv/column_preparation.h"

#include <algorithm>
#include <exception>
#include <new>

#include "tools/strov/signals.h"

namespace strovtool {

ColumnPreparation::ColumnPreparation(const CsvTable &table, const std::vector<size_t> &indexes,
                                     const std::vector<ColumnRequest> &requests)
    : table_(table), indexes_(indexes), requests_(requests), slots_(indexes.size())
{
    size_t threads = std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), indexes.size()));
    // Columns converted ahead: enough for every worker to stay busy, and
    // as many more as about 2^24 cells allow, so that narrow columns do not
    // make the workers wait on each other.
    const size_t rows = std::max<size_t>(1, table.rowCount);
    ahead_ = std::max<size_t>(2 * threads, (size_t(1) << 24) / rows);
    std::exception_ptr failure;
    {
        // A thread starts with its creator's signal mask.
        SignalBlock block;
        try {
            for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        stop();
        std::rethrow_exception(failure);
    }
}

ColumnPreparation::~ColumnPreparation()
{
    stop();
}

void ColumnPreparation::stop()
{
    next_ = indexes_.size();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    for (std::thread &worker : workers_) worker.join();
    workers_.clear();
}

Prepared ColumnPreparation::take(size_t k, ColumnValues &values)
{
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return slots_[k].done; });
    if (slots_[k].values) values = std::move(*slots_[k].values);
    slots_[k].values.reset();
    taken_ = std::max(taken_, k + 1);
    lock.unlock();
    room_.notify_all();
    return slots_[k].result;
}

void ColumnPreparation::work()
{
    for (;;) {
        size_t k = next_++;
        if (k >= indexes_.size()) return;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [&] { return stopping_ || k < taken_ + ahead_; });
            if (stopping_) return;
        }
        std::unique_ptr<ColumnValues> values;
        Prepared result = Prepared::Ready;
        try {
            values = std::make_unique<ColumnValues>();
            if (!prepareColumn(table_.columns[indexes_[k]], table_.rowCount, requests_[k], *values))
                result = Prepared::Refused;
        } catch (const std::bad_alloc &) {
            values.reset();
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
