#include "bench/direct_sqlite.h"

#include "bench/harness.h"

sqlite3 *openDirect(const std::string &path, int version)
{
    removeFile(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw Failure("opening " + path + ": " + message);
    }
    execDirect(db, "PRAGMA encoding=\"UTF-8\";");
    execDirect(db, "PRAGMA synchronous=OFF;");
    execDirect(db, "PRAGMA count_changes=OFF;");
    if (version == 2)
        execDirect(db, "PRAGMA default_cache_size=20000;");
    return db;
}

void execDirect(sqlite3 *db, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : "?";
        sqlite3_free(message);
        throw Failure(std::string(sql) + ": " + text);
    }
}

sqlite3_stmt *prepareDirect(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        throw Failure(std::string(sql) + ": " + sqlite3_errmsg(db));
    return statement;
}

void stepDirect(sqlite3 *db, sqlite3_stmt *statement)
{
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        throw Failure(std::string("step: ") + sqlite3_errmsg(db));
}

void closeDirect(sqlite3 *db)
{
    sqlite3_close(db);
}

const char *colDataSchema(int version)
{
    switch (version) {
    case 1:
        return "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, "
               "string_format INT, string_values TEXT, data BLOB );";
    case 2:
        return "CREATE TABLE col_data ( id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, type INT, format INT, "
               "string_values BLOB, data BLOB );";
    default:
        return "CREATE TABLE col_data ( id INTEGER PRIMARY KEY, name TEXT, type INT, format INT, "
               "string_values BLOB, data BLOB );";
    }
}

const char *rowDataSchema(int version)
{
    switch (version) {
    case 1:
        return "CREATE TABLE row_data ( id INT PRIMARY KEY );";
    case 2:
        return "CREATE TABLE row_data ( id INTEGER PRIMARY KEY AUTOINCREMENT );";
    default:
        return "CREATE TABLE row_data ( id INTEGER PRIMARY KEY, label TEXT);";
    }
}

const char *metaDataSchema(int version)
{
    switch (version) {
    case 1:
        return "CREATE TABLE meta_data ( name  TEXT, value, TEXT);";
    case 2:
        return "CREATE TABLE meta_data (type INT, name TEXT, value TEXT);";
    default:
        return "CREATE TABLE meta_data (table_name TEXT, name TEXT, value TEXT, aux BLOB);";
    }
}

const char *insertColumnText(int version)
{
    if (version == 1)
        return "INSERT INTO col_data ( name, type, data) VALUES ( ?, ?, ? );";
    return "INSERT INTO col_data ( name, type, format, data) VALUES ( ?, ?, ?, ? );";
}

const char *insertStringColumnText(int version)
{
    if (version == 1)
        return "INSERT INTO col_data ( name, type, string_format, string_values, data) VALUES ( ?, ?, ?, ?, ? );";
    return "INSERT INTO col_data ( name, type, format, string_values, data) VALUES ( ?, ?, ?, ?, ? );";
}

std::vector<char> packList(const char *const *texts, int32_t count)
{
    std::vector<char> list;
    for (int32_t i = 0; i < count; ++i) {
        const char *t = texts[i];
        while (*t != '\0')
            list.push_back(*t++);
        list.push_back('\0');
    }
    return list;
}
