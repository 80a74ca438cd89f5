#ifndef STROV_SQL_VIRTUAL_TABLE_H
#define STROV_SQL_VIRTUAL_TABLE_H

#include <sqlite3ext.h>

namespace strovsql {

/* The module "strov": eponymous (the table "strov" over main is there once
   the module is) and read-only. */
const sqlite3_module &module();

} // namespace strovsql

#endif
