#include "common/writing/label_table.h"

#include <stdlib.h>
#include <string.h>

const char *const labelSourceType = "strov_label_source";

namespace {

struct LabelCursor {
    sqlite3_vtab_cursor base;
    LabelSource *source;
    int32_t row;
};

enum { labelColumn, sourceColumn };

int labelConnect(sqlite3 *db, void *, int, const char *const *, sqlite3_vtab **table, char **)
{
    int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(label TEXT, source HIDDEN)");
    // Only statements of the library's own may name it, never a schema's.
    if (rc == SQLITE_OK) rc = sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    if (rc != SQLITE_OK) return rc;
    *table = static_cast<sqlite3_vtab *>(calloc(1, sizeof(sqlite3_vtab)));
    return *table != nullptr ? SQLITE_OK : SQLITE_NOMEM;
}

int labelDisconnect(sqlite3_vtab *table)
{
    free(table);
    return SQLITE_OK;
}

// The one plan: the source given as the function's argument.
int labelBestIndex(sqlite3_vtab *, sqlite3_index_info *info)
{
    for (int i = 0; i < info->nConstraint; i++) {
        const auto &c = info->aConstraint[i];
        if (c.iColumn == sourceColumn && c.op == SQLITE_INDEX_CONSTRAINT_EQ) {
            if (!c.usable) return SQLITE_CONSTRAINT;
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->idxNum = 1;
            info->estimatedCost = 1;
            return SQLITE_OK;
        }
    }
    // Without a source there are no rows.
    info->idxNum = 0;
    info->estimatedCost = 1;
    info->estimatedRows = 0;
    return SQLITE_OK;
}

int labelOpen(sqlite3_vtab *, sqlite3_vtab_cursor **cursor)
{
    LabelCursor *c = static_cast<LabelCursor *>(calloc(1, sizeof(LabelCursor)));
    if (c == nullptr) return SQLITE_NOMEM;
    *cursor = &c->base;
    return SQLITE_OK;
}

int labelClose(sqlite3_vtab_cursor *cursor)
{
    free(cursor);
    return SQLITE_OK;
}

int labelFilter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    LabelCursor *c = reinterpret_cast<LabelCursor *>(cursor);
    c->source = idxNum == 1 && argc == 1 ? static_cast<LabelSource *>(sqlite3_value_pointer(argv[0], labelSourceType))
                                         : nullptr;
    c->row = 0;
    return SQLITE_OK;
}

int labelEof(sqlite3_vtab_cursor *cursor)
{
    const LabelCursor *c = reinterpret_cast<const LabelCursor *>(cursor);
    return c->source == nullptr || c->row >= c->source->count;
}

// The row just left has been stored by the time SQLite asks for the next:
// its label goes to the digest and the width now, before the next label is
// read and while the statement runs, so that no host code has run since
// SQLite read it.
int labelNext(sqlite3_vtab_cursor *cursor)
{
    LabelCursor *c = reinterpret_cast<LabelCursor *>(cursor);
    LabelSource *s = c->source;
    if (s->pending != nullptr) {
        md5UpdateBytes(&s->digest, s->pending, s->pendingLength);
        if (s->pendingLength > s->width) s->width = s->pendingLength;
        s->pending = nullptr;
    }
    s->passed = c->row + 1;
    c->row++;
    return SQLITE_OK;
}

int labelColumnValue(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
{
    const LabelCursor *c = reinterpret_cast<const LabelCursor *>(cursor);
    if (column != labelColumn) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    LabelSource *s = c->source;
    const char *label = s->labels[c->row];
    const int64_t length = static_cast<int64_t>(strlen(label));
    s->pending = label;
    s->pendingLength = length;
    // The host's text stays as it is until the statement is done: no host
    // code runs before it.
    sqlite3_result_text64(context, label, static_cast<sqlite3_uint64>(length), SQLITE_STATIC, SQLITE_UTF8);
    return SQLITE_OK;
}

int labelRowid(sqlite3_vtab_cursor *cursor, sqlite3_int64 *rowid)
{
    *rowid = reinterpret_cast<const LabelCursor *>(cursor)->row + 1;
    return SQLITE_OK;
}

// No xCreate: an eponymous-only table, which no CREATE VIRTUAL TABLE can put
// into a file.
constexpr sqlite3_module makeModule()
{
    sqlite3_module m{};
    m.xConnect = labelConnect;
    m.xBestIndex = labelBestIndex;
    m.xDisconnect = labelDisconnect;
    m.xOpen = labelOpen;
    m.xClose = labelClose;
    m.xFilter = labelFilter;
    m.xNext = labelNext;
    m.xEof = labelEof;
    m.xColumn = labelColumnValue;
    m.xRowid = labelRowid;
    return m;
}

constexpr sqlite3_module module = makeModule();

} // namespace

LabelSource labelSource(const char *const *labels, int32_t count, const MD5Context &digest, int64_t width)
{
    LabelSource source;
    source.labels = labels;
    source.count = count;
    source.digest = digest;
    source.width = width;
    source.passed = 0;
    source.pending = nullptr;
    source.pendingLength = 0;
    return source;
}

void storedLabelsDigest(const LabelSource &source, MD5Context *digest, int64_t *width)
{
    if (source.passed <= 0) return;
    *digest = source.digest;
    *width = source.width;
}

int registerLabelTable(sqlite3 *db)
{
    return sqlite3_create_module_v2(db, "strov_label_rows", &module, nullptr, nullptr);
}
