// Runs alone in its process: several threads reach the first registration of
// the lockless VFS at once, and exactly one "strov" VFS must result.
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "strov3/strov3.h"

int main()
{
    sqlite3_initialize();
    sqlite3_vfs *original = sqlite3_vfs_find(nullptr);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            registerLocklessVfs();
        });
    }
    go = true;
    for (auto &t : threads) t.join();

    sqlite3_vfs *current = sqlite3_vfs_find(nullptr);
    int named = 0;
    for (sqlite3_vfs *v = current; v != nullptr; v = v->pNext) named += strcmp(v->zName, "strov") == 0;
    if (current == original || strcmp(current->zName, "strov") != 0 || named != 1) {
        fprintf(stderr, "default %s, %d VFS named strov\n", current->zName, named);
        return 1;
    }
    return 0;
}
