/* A whole dataset of 40 mixed columns, row labels and metadata, through the
   libraries, against HDF5 (one dataset per column in one file) and against
   the layout users reach for first: one SQLite table with a row per data row,
   inserted row by row. */

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include <hdf5.h>

#include "bench/direct_sqlite.h"
#include "bench/scenarios.h"

namespace {

enum class Kind { Bool, Int, Double, Float, Str, Str4 };

/* 40 columns: 10 int, 10 double, 8 float, 6 string, 3 bool, 3 Str4. */
std::vector<Kind> layout()
{
    std::vector<Kind> kinds;
    kinds.insert(kinds.end(), 10, Kind::Int);
    kinds.insert(kinds.end(), 10, Kind::Double);
    kinds.insert(kinds.end(), 8, Kind::Float);
    kinds.insert(kinds.end(), 6, Kind::Str);
    kinds.insert(kinds.end(), 3, Kind::Bool);
    kinds.insert(kinds.end(), 3, Kind::Str4);
    return kinds;
}

const char *metaNames[] = {"source", "instrument", "operator", "site", "comment"};
const char *metaValues[] = {"bench", "simulated", "nobody", "here", "a whole dataset"};

std::string columnName(size_t i)
{
    char name[24];
    snprintf(name, sizeof name, "c%02zu", i);
    return name;
}

void writeVersion3(Context &context, const std::string &path, const HostData &d, const Labels &labels)
{
    Version3 &v = context.v3;
    void *ds = v.startDataset(path.c_str(), "bench", d.n, benchErrorCallback);
    require(ds != nullptr, "startDataset");
    std::vector<Kind> kinds = layout();
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::string name = columnName(i);
        int32_t ok = 0;
        switch (kinds[i]) {
        case Kind::Bool:
            ok = v.addBoolColumn(ds, name.c_str(), d.bits.data(), 0);
            break;
        case Kind::Int:
            ok = v.addIntColumn(ds, name.c_str(), d.ints.data(), 0);
            break;
        case Kind::Double:
            ok = v.addDoubleColumn(ds, name.c_str(), d.doubles.data(), 0);
            break;
        case Kind::Float:
            ok = v.addFloatColumn(ds, name.c_str(), d.floats.data(), 0);
            break;
        case Kind::Str:
            ok = v.addStrColumn(ds, name.c_str(), d.strCodes.data(), d.strings.data(), 100, 0);
            break;
        case Kind::Str4:
            ok = v.addStr4Column(ds, name.c_str(), d.str4Codes.data(), d.str4Strings.data(), 4, 0);
            break;
        }
        require(ok == 1, "version-3 column " + name);
    }
    require(v.addRowLabels(ds, "label", labels.pointers.data(), nullptr) == 1, "addRowLabels");
    for (int k = 0; k < 5; ++k)
        require(v.addMetaData(ds, metaNames[k], metaValues[k]) == 1, "addMetaData");
    v.endDataset(ds, 0);
}

void writeVersion2(Context &context, const std::string &path, const HostData &d, const Labels &labels)
{
    Version2 &v = context.v2;
    void *ds = v.startDataset(path.c_str(), "bench", d.n, benchErrorCallback);
    require(ds != nullptr, "startDataset");
    std::vector<Kind> kinds = layout();
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::string name = columnName(i);
        int32_t ok = 0;
        switch (kinds[i]) {
        case Kind::Bool:
            ok = v.addBoolColumn(ds, name.c_str(), d.bits.data(), 0, nullptr);
            break;
        case Kind::Int:
            ok = v.addIntColumn(ds, name.c_str(), d.ints.data(), 0, nullptr);
            break;
        case Kind::Double:
            ok = v.addDoubleColumn(ds, name.c_str(), d.doubles.data(), 0, nullptr);
            break;
        case Kind::Float:
            ok = v.addFloatColumn(ds, name.c_str(), d.floats.data(), 0, nullptr);
            break;
        case Kind::Str:
            ok = v.addStrColumn(ds, name.c_str(), d.strCodes.data(), d.strings.data(), 100, 0, nullptr);
            break;
        case Kind::Str4:
            ok = v.addStr4Column(ds, name.c_str(), d.str4Codes.data(), d.str4Strings.data(), 4, 0, nullptr);
            break;
        }
        require(ok == 1, "version-2 column " + name);
    }
    require(v.addRowLabels(ds, "label", labels.pointers.data()) == 1, "addRowLabels");
    require(v.setDatasetMetaData(ds, metaNames, metaValues, 5) == 1, "setDatasetMetaData");
    v.endDataset(ds, 1, 0);
}

void check(herr_t status, const char *what)
{
    require(status >= 0, what);
}

void writeHdf5Bytes(hid_t file, const std::string &name, hid_t type, const void *data, hsize_t count)
{
    hid_t space = H5Screate_simple(1, &count, nullptr);
    hid_t set = H5Dcreate2(file, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    require(set >= 0, "H5Dcreate2");
    check(H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data), "H5Dwrite");
    H5Dclose(set);
    H5Sclose(space);
}

/* One dataset per column in one file; the packed kinds as their bytes,
   string columns as codes plus their list, labels as fixed-width strings
   (the conversion is the host's work and is timed), metadata as attributes. */
void writeHdf5(const std::string &path, const HostData &d, const Labels &labels)
{
    hid_t file = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    require(file >= 0, "H5Fcreate");
    hsize_t n = static_cast<hsize_t>(d.n);
    std::vector<char> strList = packList(d.strings.data(), 100);
    std::vector<char> str4List = packList(d.str4Strings.data(), 4);
    std::vector<Kind> kinds = layout();
    for (size_t i = 0; i < kinds.size(); ++i) {
        std::string name = columnName(i);
        switch (kinds[i]) {
        case Kind::Bool:
            writeHdf5Bytes(file, name, H5T_NATIVE_UINT8, d.bits.data(), d.bits.size());
            break;
        case Kind::Int:
            writeHdf5Bytes(file, name, H5T_NATIVE_INT32, d.ints.data(), n);
            break;
        case Kind::Double:
            writeHdf5Bytes(file, name, H5T_NATIVE_DOUBLE, d.doubles.data(), n);
            break;
        case Kind::Float:
            writeHdf5Bytes(file, name, H5T_NATIVE_FLOAT, d.floats.data(), n);
            break;
        case Kind::Str:
            writeHdf5Bytes(file, name, H5T_NATIVE_INT32, d.strCodes.data(), n);
            writeHdf5Bytes(file, name + "_strings", H5T_NATIVE_CHAR, strList.data(), strList.size());
            break;
        case Kind::Str4:
            writeHdf5Bytes(file, name, H5T_NATIVE_UINT8, d.str4Codes.data(), d.str4Codes.size());
            writeHdf5Bytes(file, name + "_strings", H5T_NATIVE_CHAR, str4List.data(), str4List.size());
            break;
        }
    }
    size_t width = 1;
    for (const char *label : labels.pointers)
        width = std::max(width, strlen(label));
    std::vector<char> fixed(width * labels.pointers.size(), '\0');
    for (size_t i = 0; i < labels.pointers.size(); ++i)
        strncpy(&fixed[i * width], labels.pointers[i], width);
    hid_t labelType = H5Tcopy(H5T_C_S1);
    H5Tset_size(labelType, width);
    writeHdf5Bytes(file, "row_labels", labelType, fixed.data(), labels.pointers.size());
    H5Tclose(labelType);
    hid_t scalar = H5Screate(H5S_SCALAR);
    for (int k = 0; k < 5; ++k) {
        hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, strlen(metaValues[k]) + 1);
        hid_t attribute = H5Acreate2(file, metaNames[k], type, scalar, H5P_DEFAULT, H5P_DEFAULT);
        require(attribute >= 0, "H5Acreate2");
        check(H5Awrite(attribute, type, metaValues[k]), "H5Awrite");
        H5Aclose(attribute);
        H5Tclose(type);
    }
    H5Sclose(scalar);
    check(H5Fclose(file), "H5Fclose");
}

/* One table, a row per data row and a column per data column, with the
   strings themselves in the cells, one prepared insert bound per row. */
void writeRowTable(const std::string &path, const HostData &d, const Labels &labels)
{
    sqlite3 *db = openDirect(path, 3);
    execDirect(db, "BEGIN;");
    std::vector<Kind> kinds = layout();
    std::string create = "CREATE TABLE data ( id INTEGER PRIMARY KEY, label TEXT";
    std::string insert = "INSERT INTO data ( label";
    std::string marks = "?";
    for (size_t i = 0; i < kinds.size(); ++i) {
        const char *type = kinds[i] == Kind::Double || kinds[i] == Kind::Float ? " REAL"
                           : kinds[i] == Kind::Str || kinds[i] == Kind::Str4  ? " TEXT"
                                                                                : " INT";
        create += ", " + columnName(i) + type;
        insert += ", " + columnName(i);
        marks += ", ?";
    }
    create += " );";
    insert += " ) VALUES ( " + marks + " );";
    execDirect(db, create.c_str());
    execDirect(db, "CREATE TABLE meta ( name TEXT, value TEXT );");
    sqlite3_stmt *meta = prepareDirect(db, "INSERT INTO meta ( name, value ) VALUES ( ?, ? );");
    for (int k = 0; k < 5; ++k) {
        sqlite3_bind_text(meta, 1, metaNames[k], -1, SQLITE_STATIC);
        sqlite3_bind_text(meta, 2, metaValues[k], -1, SQLITE_STATIC);
        stepDirect(db, meta);
    }
    sqlite3_finalize(meta);
    sqlite3_stmt *s = prepareDirect(db, insert.c_str());
    for (int32_t r = 0; r < d.n; ++r) {
        size_t row = static_cast<size_t>(r);
        sqlite3_bind_text(s, 1, labels.pointers[row], -1, SQLITE_STATIC);
        for (size_t i = 0; i < kinds.size(); ++i) {
            int p = static_cast<int>(i) + 2;
            switch (kinds[i]) {
            case Kind::Bool:
                sqlite3_bind_int(s, p, (d.bits[row / 8] >> (row % 8)) & 1);
                break;
            case Kind::Int:
                sqlite3_bind_int(s, p, d.ints[row]);
                break;
            case Kind::Double:
                sqlite3_bind_double(s, p, d.doubles[row]);
                break;
            case Kind::Float:
                sqlite3_bind_double(s, p, d.floats[row]);
                break;
            case Kind::Str:
                sqlite3_bind_text(s, p, d.strings[static_cast<size_t>(d.strCodes[row])], -1, SQLITE_STATIC);
                break;
            case Kind::Str4:
                sqlite3_bind_text(s, p, d.str4Strings[(d.str4Codes[row / 4] >> (2 * (row % 4))) & 3], -1,
                                  SQLITE_STATIC);
                break;
            }
        }
        stepDirect(db, s);
    }
    sqlite3_finalize(s);
    execDirect(db, "END;");
    closeDirect(db);
}

} // namespace

void runWholeDatasetScenario(Context &context)
{
    const int32_t n = context.quick ? 100000 : 1000000;
    HostData d = makeHostData(n, false);
    Labels labels = makeLabels(n);
    std::string libPath = temporaryPath(context, "whole-lib.strov");
    std::string hdfPath = temporaryPath(context, "whole.h5");
    std::string tablePath = temporaryPath(context, "whole-table.db");
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    for (int version : {3, 2}) {
        if (!(version == 3 ? context.v3Missing : context.v2Missing).empty())
            continue;
        std::vector<Contender> contenders(3);
        contenders[0].timed = [&] {
            if (version == 3)
                writeVersion3(context, libPath, d, labels);
            else
                writeVersion2(context, libPath, d, labels);
        };
        contenders[0].teardown = [&] { removeFile(libPath); };
        contenders[1].timed = [&] { writeHdf5(hdfPath, d, labels); };
        contenders[1].teardown = [&] { removeFile(hdfPath); };
        contenders[2].timed = [&] { writeRowTable(tablePath, d, labels); };
        contenders[2].teardown = [&] { removeFile(tablePath); };
        try {
            std::vector<double> m = alternate(contenders, std::min(context.repetitions, 3));
            std::string scenario = "v" + std::to_string(version) + " whole dataset, 40 columns";
            std::string name = "dataset_v" + std::to_string(version) + "_" + shortCount(n);
            Row hdf;
            hdf.scenario = scenario;
            hdf.baseline = "HDF5, one dataset per column";
            hdf.n = n;
            hdf.librarySeconds = m[0];
            hdf.baselineSeconds = m[1];
            hdf.ratio = m[0] / m[1];
            hdf.goal = "<= 2";
            hdf.met = hdf.ratio <= 2;
            hdf.ratioName = name + "_vs_hdf5";
            context.rows.push_back(hdf);
            Row table = hdf;
            table.baseline = "SQLite, one table, a row per data row";
            table.baselineSeconds = m[2];
            table.ratio = m[0] / m[2];
            table.goal = "< 0.10 (10x faster)";
            table.met = table.ratio < 0.10;
            table.ratioName = name + "_vs_row_table";
            context.rows.push_back(table);
        } catch (const Failure &f) {
            context.notes.push_back("v" + std::to_string(version) + " whole dataset: " + f.what());
        }
    }
}
