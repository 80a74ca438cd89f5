/*
 * Finds or adds method tables in a list per kind, which overlayOver extends at its head under a
 * mutex and overlayOf walks without one.
 */
#include "common/writing/method_overlay.h"

#include <stdlib.h>

const sqlite3_io_methods *overlayOver(OverlayKind &kind, const sqlite3_io_methods *lower)
{
    pthread_mutex_lock(&kind.mutex);
    const sqlite3_io_methods *found = nullptr;
    for (OverlayTable *m = kind.tables; m != nullptr && found == nullptr; m = m->next) {
        // The second test keeps a kind from being laid over its own table.
        if (m->lower == lower || &m->table == lower) found = &m->table;
    }
    if (found == nullptr) {
        OverlayTable *m = static_cast<OverlayTable *>(malloc(sizeof(OverlayTable)));
        if (m != nullptr) {
            m->lower = lower;
            m->table = *lower;
            kind.fill(m->table);
            m->next = kind.tables;
            // Stored last, with release order, so a lock-free reader finds next and table already
            // filled.
            __atomic_store_n(&kind.tables, m, __ATOMIC_RELEASE);
            found = &m->table;
        }
    }
    pthread_mutex_unlock(&kind.mutex);
    return found;
}

const OverlayTable *overlayOf(const OverlayKind &kind, const sqlite3_file *file)
{
    for (const OverlayTable *m = __atomic_load_n(&kind.tables, __ATOMIC_ACQUIRE); m != nullptr; m = m->next) {
        // A file still pointing at lower matches nothing.
        if (&m->table == file->pMethods) return m;
    }
    return nullptr;
}
