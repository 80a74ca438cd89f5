/* The extension's entry points: SQLite calls one of them when the extension
   is loaded, with the routines of the loading program's own SQLite. */

#include "sql/strov_sql.h"

#include <sqlite3ext.h>

#include "sql/virtual_table.h"

SQLITE_EXTENSION_INIT1

extern "C" {

int sqlite3_strovsql_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
{
    SQLITE_EXTENSION_INIT2(api);
    int rc = sqlite3_create_module_v2(db, "strov", &strovsql::module(), nullptr, nullptr);
    if (rc != SQLITE_OK && error) *error = sqlite3_mprintf("strov: %s", sqlite3_errmsg(db));
    return rc;
}

int sqlite3_extension_init(sqlite3 *db, char **error, const sqlite3_api_routines *api)
{
    return sqlite3_strovsql_init(db, error, api);
}

} // extern "C"
