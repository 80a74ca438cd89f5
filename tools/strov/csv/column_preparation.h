#ifndef STROV_TOOL_COLUMN_PREPARATION_H
#define STROV_TOOL_COLUMN_PREPARATION_H

/* The data columns inferred and converted on worker threads while the
   import's own thread hands finished ones to the library, in order. The
   workers stay a few columns ahead of it, so that the columns converted and
   not yet taken are few whatever the table's width or height. */

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/strov/csv/column_kinds.h"
#include "tools/strov/csv/csv_reader.h"
#include "tools/strov/csv/import_options.h"

namespace strovtool {

enum class Prepared { Ready, OutOfMemory, Refused }; // Refused: a required kind does not hold a cell

/* Column k is plan's data column k, read as the plan asks (its
   cells indexed on the way: indexCells; nothing else of the table is
   changed). The
   destructor stops the workers and waits for them, on every path. The
   workers never take SIGINT, SIGTERM or SIGHUP: those are the import's
   thread's to handle. */
class ColumnPreparation {
public:
    ColumnPreparation(CsvTable &table, const ColumnPlan &plan);
    ~ColumnPreparation();
    ColumnPreparation(const ColumnPreparation &) = delete;
    ColumnPreparation &operator=(const ColumnPreparation &) = delete;

    /* Waits for column k and moves it into values. */
    Prepared take(size_t k, ColumnValues &values);

private:
    struct Slot {
        size_t column = 0;                    // the column it holds when done
        std::unique_ptr<ColumnValues> values; // only while done and not taken
        bool done = false;
        Prepared result = Prepared::Ready;
    };

    void work();
    void stop(); // the workers told to stop and joined

    CsvTable &table_;
    const ColumnPlan &plan_;
    std::vector<Slot> slots_; // a ring: ahead_ of them at most
    std::atomic<size_t> next_{0};
    size_t taken_ = 0; // columns taken so far, under mutex_
    size_t ahead_ = 0; // how far past taken_ the workers may start a column
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::vector<std::thread> workers_;
};

} // namespace strovtool

#endif
