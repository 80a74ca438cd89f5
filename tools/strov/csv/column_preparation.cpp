#include "tools/strov/csv/column_preparation.h"

#include <algorithm>
#include <exception>
#include <new>

#include "tools/strov/signals.h"

namespace strovtool {

ColumnPreparation::ColumnPreparation(CsvTable &table, const ColumnPlan &plan) : table_(table), plan_(plan)
{
    const size_t columns = plan.dataColumns;
    size_t threads = std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), columns));
    // Columns converted ahead: enough for every worker to stay busy, and
    // as many more as about 2^24 cells allow, so that narrow columns do not
    // make the workers wait on each other; but a few thousand at most, as
    // each costs a record of its own however short it is.
    const size_t rows = std::max<size_t>(1, table.rowCount);
    ahead_ = std::max<size_t>(2 * threads, std::min<size_t>((size_t(1) << 24) / rows, 4096));
    // Column k in slot k % slots: a worker starts column k only once
    // column k - ahead_ has been taken, which frees its slot.
    slots_.resize(std::max<size_t>(1, std::min(ahead_, columns)));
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
    next_ = plan_.dataColumns;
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
    Slot &slot = slots_[k % slots_.size()];
    auto ready = [&] { return slot.done && slot.column == k; };
    if (!ready()) {
        // The workers may be waiting for the room the takes since the last
        // call made.
        room_.notify_all();
        ready_.wait(lock, ready);
    }
    if (slot.values) values = std::move(*slot.values);
    slot.values.reset();
    slot.done = false;
    const Prepared result = slot.result;
    taken_ = std::max(taken_, k + 1);
    // Waking the workers at every take would cost more than short columns
    // do: every quarter of the columns ahead is soon enough to keep them
    // busy, and a take that has to wait wakes them first.
    const bool wake = taken_ % std::max<size_t>(1, ahead_ / 4) == 0;
    lock.unlock();
    if (wake) room_.notify_all();
    return result;
}

void ColumnPreparation::work()
{
    for (;;) {
        size_t k = next_++;
        if (k >= plan_.dataColumns) return;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [&] { return stopping_ || k < taken_ + ahead_; });
            if (stopping_) return;
        }
        std::unique_ptr<ColumnValues> values;
        Prepared result = Prepared::Ready;
        try {
            values = std::make_unique<ColumnValues>();
            CsvColumn &column = table_.columns[plan_.dataIndex(k)];
            indexCells(column, table_.rowCount);
            if (!prepareColumn(column, table_.rowCount, plan_.requestFor(k), *values)) result = Prepared::Refused;
        } catch (const std::bad_alloc &) {
            values.reset();
            result = Prepared::OutOfMemory;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            Slot &slot = slots_[k % slots_.size()];
            slot.values = std::move(values);
            slot.column = k;
            slot.done = true;
            slot.result = result;
        }
        ready_.notify_all();
    }
}

} // namespace strovtool
