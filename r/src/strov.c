/* The package's calls into libstrovread. Every value comes decoded from the
   reader (strov_read_column_rows, strov_column_strings, strov_label_rows,
   strov_meta_field); this file only puts the decoded values into R's
   vectors: integers as they are (R's NA_integer_ is the format's missing
   int32 code), missing floats and doubles as NA, string and Str4 codes as
   factor codes from 1.

   An open file is an external pointer whose finalizer closes it, so that an
   R error anywhere (an allocation that fails, an interrupt) leaves nothing
   open for longer than the pointer lives; read_strov closes it at its exit.
   Scratch buffers come from R_alloc, which R frees when the call returns or
   fails. Failures are signalled by the R function strov_raise, which makes
   the condition of class strov_error. */
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

/* After the two above, which declare what it uses. */
#include <R_ext/Altrep.h>

#include "strovread/strovread.h"

static SEXP handle_tag = NULL;

/* Signals a strov_error with the reader's code (NA for the package's own
   refusals) and message; does not return. */
NORET static void raise_error(int code, const char *message)
{
    SEXP ns = PROTECT(R_FindNamespace(PROTECT(mkString("strov"))));
    SEXP text = PROTECT(ScalarString(mkCharCE(message, CE_UTF8)));
    SEXP call = PROTECT(lang3(install("strov_raise"), PROTECT(ScalarInteger(code)), text));
    eval(call, ns);
    UNPROTECT(5);
    error("%s", message); /* not reached: strov_raise signals */
}

/* The last failure of a call on file, with code. */
NORET static void raise_last(strov_file *file, int code)
{
    const char *message = strov_last_error(file);
    raise_error(code, message != NULL && message[0] != '\0' ? message : "the file cannot be read");
}

static void close_handle(SEXP handle)
{
    strov_file *file = (strov_file *)R_ExternalPtrAddr(handle);
    if (file != NULL) {
        R_ClearExternalPtr(handle);
        strov_close(file);
    }
}

static strov_file *file_of(SEXP handle)
{
    if (TYPEOF(handle) != EXTPTRSXP || R_ExternalPtrTag(handle) != handle_tag)
        raise_error(NA_INTEGER, "not a strov file handle");
    strov_file *file = (strov_file *)R_ExternalPtrAddr(handle);
    if (file == NULL) raise_error(NA_INTEGER, "the file was closed");
    return file;
}

/* A text of the file as an R string (UTF-8, as the files store texts). R's
   strings cannot hold a NUL byte, so a text holding one is refused with a
   message saying what it is. */
static void check_text(const char *bytes, size_t length, const char *what)
{
    if (length > 0 && memchr(bytes, 0, length) != NULL) {
        char message[256];
        snprintf(message, sizeof message, "%s holds a NUL byte, which an R string cannot hold", what);
        raise_error(NA_INTEGER, message);
    }
    if (length > INT_MAX) raise_error(NA_INTEGER, "a text longer than an R string can be");
}

static SEXP text_of(const char *bytes, size_t length, const char *what)
{
    check_text(bytes, length, what);
    return mkCharLenCE(bytes, (int)length, CE_UTF8);
}

static SEXP text_or_na(const char *text)
{
    return text == NULL ? NA_STRING : text_of(text, strlen(text), "a text");
}

static int64_t whole_number(SEXP value)
{
    return (int64_t)asReal(value);
}

SEXP strov_r_open(SEXP path)
{
    if (TYPEOF(path) != STRSXP || XLENGTH(path) != 1 || STRING_ELT(path, 0) == NA_STRING)
        raise_error(NA_INTEGER, "path must be one file name");
    strov_error failure;
    memset(&failure, 0, sizeof failure);
    const char *name = translateCharUTF8(STRING_ELT(path, 0));
    /* The pointer and its finalizer first: once the file is open nothing
       allocates before it is held. */
    SEXP handle = PROTECT(R_MakeExternalPtr(NULL, handle_tag, R_NilValue));
    R_RegisterCFinalizerEx(handle, close_handle, TRUE);
    strov_file *file = strov_open(name, &failure);
    if (file == NULL) {
        if (failure.message[0] == '\0') snprintf(failure.message, sizeof failure.message, "%s: cannot be read", name);
        raise_error(failure.code, failure.message);
    }
    R_SetExternalPtrAddr(handle, file);
    UNPROTECT(1);
    return handle;
}

SEXP strov_r_close(SEXP handle)
{
    if (TYPEOF(handle) == EXTPTRSXP && R_ExternalPtrTag(handle) == handle_tag) close_handle(handle);
    return R_NilValue;
}

static const char *kind_name(int kind)
{
    static const char *const names[] = {NULL, "bool", "int32", "float32", "double", "string", "str4"};
    return kind >= STROV_KIND_BOOL && kind <= STROV_KIND_STR4 ? names[kind] : NULL;
}

/* What the open read: version, minor_version, rows, name, label_header,
   and per column name, kind, type, format. */
SEXP strov_r_info(SEXP handle)
{
    strov_file *file = file_of(handle);
    const int64_t count = strov_column_count(file);
    const char *fields[] = {"version", "minor_version", "rows",  "name",   "label_header",
                            "names",   "kinds",         "types", "formats"};
    const int field_count = (int)(sizeof fields / sizeof fields[0]);
    SEXP info = PROTECT(allocVector(VECSXP, field_count));
    SEXP labels = PROTECT(allocVector(STRSXP, field_count));
    for (int i = 0; i < field_count; ++i) SET_STRING_ELT(labels, i, mkChar(fields[i]));
    setAttrib(info, R_NamesSymbol, labels);

    const int minor = strov_minor_version(file);
    SET_VECTOR_ELT(info, 0, ScalarInteger(strov_version(file)));
    SET_VECTOR_ELT(info, 1, ScalarInteger(minor < 0 ? NA_INTEGER : minor));
    SET_VECTOR_ELT(info, 2, ScalarReal((double)strov_row_count(file)));
    SET_VECTOR_ELT(info, 3, ScalarString(text_or_na(strov_dataset_name(file))));
    SET_VECTOR_ELT(info, 4, ScalarString(text_or_na(strov_label_header(file))));

    SEXP names = PROTECT(allocVector(STRSXP, count));
    SEXP kinds = PROTECT(allocVector(STRSXP, count));
    SEXP types = PROTECT(allocVector(STRSXP, count));
    SEXP formats = PROTECT(allocVector(INTSXP, count));
    for (int64_t k = 0; k < count; ++k) {
        size_t length = 0;
        const char *name = strov_column_name(file, k, &length);
        SET_STRING_ELT(names, k, name == NULL ? NA_STRING : text_of(name, length, "a column name"));
        const char *kind = kind_name(strov_column_kind(file, k));
        SET_STRING_ELT(kinds, k, kind == NULL ? NA_STRING : mkChar(kind));
        SET_STRING_ELT(types, k, text_or_na(strov_column_type_name(file, k)));
        int64_t format = 0;
        const int stored = strov_column_format(file, k, &format);
        INTEGER(formats)[k] = stored && format > INT32_MIN && format <= INT32_MAX ? (int)format : NA_INTEGER;
    }
    SET_VECTOR_ELT(info, 5, names);
    SET_VECTOR_ELT(info, 6, kinds);
    SET_VECTOR_ELT(info, 7, types);
    SET_VECTOR_ELT(info, 8, formats);
    UNPROTECT(6);
    return info;
}

/* The column's string table as a character vector, in table order. */
static SEXP string_table(strov_file *file, int64_t column)
{
    if (!strov_column_has_string_table(file, column)) return allocVector(STRSXP, 0);
    const char *bytes = NULL;
    size_t size = 0;
    const int64_t *offsets = NULL;
    /* The offsets first: their call returns the code of reading the table. */
    const int code = strov_column_string_offsets(file, column, &offsets);
    if (code != STROV_OK) raise_last(file, code);
    if (!strov_column_strings(file, column, &bytes, &size)) raise_last(file, STROV_ERROR_CORRUPT);
    const int64_t count = strov_column_string_count(file, column);
    SEXP table = PROTECT(allocVector(STRSXP, count));
    for (int64_t k = 0; k < count && offsets != NULL; ++k)
        SET_STRING_ELT(table, k,
                       text_of(bytes + offsets[k], (size_t)(offsets[k + 1] - offsets[k] - 1), "a string of a table"));
    UNPROTECT(1);
    return table;
}

/* codes (0-based, NA for missing) as a factor over table, or as the texts
   they stand for. The codes were checked against the table by the reader. */
static SEXP coded(SEXP codes, SEXP table, int as_factor)
{
    const R_xlen_t n = XLENGTH(codes);
    int *code = INTEGER(codes);
    if (!as_factor) {
        SEXP texts = PROTECT(allocVector(STRSXP, n));
        for (R_xlen_t i = 0; i < n; ++i)
            SET_STRING_ELT(texts, i, code[i] == NA_INTEGER ? NA_STRING : STRING_ELT(table, code[i]));
        UNPROTECT(1);
        return texts;
    }
    for (R_xlen_t i = 0; i < n; ++i)
        if (code[i] != NA_INTEGER) code[i] += 1;
    setAttrib(codes, R_LevelsSymbol, table);
    setAttrib(codes, R_ClassSymbol, mkString("factor"));
    return codes;
}

static void read_rows(strov_file *file, int64_t column, int64_t first, int64_t count, void *buffer, size_t size)
{
    const int code = strov_read_column_rows(file, column, first, count, buffer, size);
    if (code != STROV_OK) raise_last(file, code);
}

/* Rows first to first + count - 1 of a column as an R vector. A Str4
   column without a string table gives its codes 0 to 3 as integers. */
SEXP strov_r_column(SEXP handle, SEXP column_index, SEXP first_row, SEXP row_count, SEXP factor)
{
    strov_file *file = file_of(handle);
    const int64_t column = whole_number(column_index);
    const int64_t first = whole_number(first_row);
    const int64_t count = whole_number(row_count);
    const int as_factor = asLogical(factor) == TRUE;
    if (count < 0 || first < 0 || first + count > strov_row_count(file))
        raise_error(STROV_ERROR_RANGE, "rows out of range");
    const R_xlen_t n = (R_xlen_t)count;
    SEXP result = R_NilValue;
    switch (strov_column_kind(file, column)) {
        case STROV_KIND_BOOL: {
            unsigned char *flags = (unsigned char *)R_alloc(n > 0 ? n : 1, 1);
            read_rows(file, column, first, count, flags, (size_t)n);
            result = PROTECT(allocVector(LGLSXP, n));
            int *out = LOGICAL(result);
            for (R_xlen_t i = 0; i < n; ++i) out[i] = flags[i] != 0;
            break;
        }
        case STROV_KIND_INT32:
            result = PROTECT(allocVector(INTSXP, n));
            read_rows(file, column, first, count, INTEGER(result), (size_t)n * sizeof(int));
            break;
        case STROV_KIND_FLOAT32: {
            uint32_t *bits = (uint32_t *)R_alloc(n > 0 ? n : 1, sizeof(uint32_t));
            read_rows(file, column, first, count, bits, (size_t)n * sizeof(uint32_t));
            result = PROTECT(allocVector(REALSXP, n));
            double *out = REAL(result);
            for (R_xlen_t i = 0; i < n; ++i) {
                float value;
                memcpy(&value, &bits[i], sizeof value);
                out[i] = bits[i] == STROV_MISSING_FLOAT_BITS ? NA_REAL : (double)value;
            }
            break;
        }
        case STROV_KIND_DOUBLE: {
            result = PROTECT(allocVector(REALSXP, n));
            double *out = REAL(result);
            read_rows(file, column, first, count, out, (size_t)n * sizeof(double));
            for (R_xlen_t i = 0; i < n; ++i)
                if (out[i] == -INFINITY) out[i] = NA_REAL;
            break;
        }
        case STROV_KIND_STRING: {
            SEXP codes = PROTECT(allocVector(INTSXP, n));
            read_rows(file, column, first, count, INTEGER(codes), (size_t)n * sizeof(int));
            SEXP table = PROTECT(string_table(file, column));
            result = coded(codes, table, as_factor);
            UNPROTECT(2);
            PROTECT(result);
            break;
        }
        case STROV_KIND_STR4: {
            unsigned char *bytes = (unsigned char *)R_alloc(n > 0 ? n : 1, 1);
            read_rows(file, column, first, count, bytes, (size_t)n);
            SEXP codes = PROTECT(allocVector(INTSXP, n));
            int *out = INTEGER(codes);
            for (R_xlen_t i = 0; i < n; ++i) out[i] = bytes[i];
            if (!strov_column_has_string_table(file, column)) {
                result = codes;
                break;
            }
            SEXP table = PROTECT(string_table(file, column));
            result = coded(codes, table, as_factor);
            UNPROTECT(2);
            PROTECT(result);
            break;
        }
        default: {
            /* A type the reader cannot decode: its own read says why. */
            unsigned char scratch[8];
            const int code = strov_read_column(file, column, scratch, sizeof scratch);
            raise_last(file, code != STROV_OK ? code : STROV_ERROR_CORRUPT);
        }
    }
    UNPROTECT(1);
    return result;
}

/* Whether label (length bytes) is the decimal row number number: digits
   only, no leading zero. */
static int is_row_number(const char *label, int64_t length, int64_t number)
{
    char digits[24];
    const int written = snprintf(digits, sizeof digits, "%lld", (long long)number);
    return length == written && memcmp(label, digits, (size_t)written) == 0;
}

/* Labels kept as the reader gave them (copied: the reader's block lasts
   until its next call), for the row names of a frame, which R makes into
   strings only when they are used: most of the time of reading a few
   columns would otherwise go into making a string of every label. */
typedef struct label_block {
    R_xlen_t count;
    char *bytes;
    int64_t *offsets; /* count + 1, from 0 */
} label_block;

static R_altrep_class_t label_class;

static void free_block(SEXP pointer)
{
    label_block *block = (label_block *)R_ExternalPtrAddr(pointer);
    if (block != NULL) {
        R_ClearExternalPtr(pointer);
        free(block->bytes);
        free(block->offsets);
        free(block);
    }
}

static label_block *block_of(SEXP labels)
{
    return (label_block *)R_ExternalPtrAddr(R_altrep_data1(labels));
}

static R_xlen_t labels_length(SEXP labels)
{
    SEXP made = R_altrep_data2(labels);
    return made != R_NilValue ? XLENGTH(made) : block_of(labels)->count;
}

/* Text i of a block of NUL-ended texts with offsets as the reader gives
   them, already checked by check_text. */
static SEXP block_text(const char *bytes, const int64_t *offsets, int64_t i)
{
    return mkCharLenCE(bytes + offsets[i], (int)(offsets[i + 1] - offsets[i] - 1), CE_UTF8);
}

static SEXP label_string(const label_block *block, R_xlen_t i)
{
    return block_text(block->bytes, block->offsets, i);
}

/* Every label as a string, once; the labels are then an ordinary vector. */
static SEXP made_labels(SEXP labels)
{
    SEXP made = R_altrep_data2(labels);
    if (made == R_NilValue) {
        const label_block *block = block_of(labels);
        made = PROTECT(allocVector(STRSXP, block->count));
        for (R_xlen_t i = 0; i < block->count; ++i) SET_STRING_ELT(made, i, label_string(block, i));
        R_set_altrep_data2(labels, made);
        free_block(R_altrep_data1(labels));
        UNPROTECT(1);
    }
    return made;
}

static SEXP labels_elt(SEXP labels, R_xlen_t i)
{
    SEXP made = R_altrep_data2(labels);
    return made != R_NilValue ? STRING_ELT(made, i) : label_string(block_of(labels), i);
}

static void labels_set_elt(SEXP labels, R_xlen_t i, SEXP value)
{
    SET_STRING_ELT(made_labels(labels), i, value);
}

static void *labels_dataptr(SEXP labels, Rboolean writeable)
{
    (void)writeable;
    return DATAPTR(made_labels(labels));
}

static const void *labels_dataptr_or_null(SEXP labels)
{
    SEXP made = R_altrep_data2(labels);
    return made != R_NilValue ? DATAPTR_RO(made) : NULL;
}

static int labels_no_na(SEXP labels)
{
    (void)labels;
    return 1;
}

/* Saved as the ordinary vector; read back as one. */
static SEXP labels_serialized_state(SEXP labels)
{
    return made_labels(labels);
}

static SEXP labels_unserialize(SEXP class_info, SEXP state)
{
    (void)class_info;
    return state;
}

static Rboolean labels_inspect(SEXP labels, int pre, int deep, int pvec, void (*inspect_sub)(SEXP, int, int, int))
{
    (void)pre, (void)deep, (void)pvec, (void)inspect_sub;
    Rprintf(" strov labels (%s)\n", R_altrep_data2(labels) != R_NilValue ? "made" : "kept");
    return TRUE;
}

static void init_label_class(DllInfo *info)
{
    label_class = R_make_altstring_class("strov_labels", "strov", info);
    R_set_altrep_Length_method(label_class, labels_length);
    R_set_altrep_Serialized_state_method(label_class, labels_serialized_state);
    R_set_altrep_Unserialize_method(label_class, labels_unserialize);
    R_set_altrep_Inspect_method(label_class, labels_inspect);
    R_set_altvec_Dataptr_method(label_class, labels_dataptr);
    R_set_altvec_Dataptr_or_null_method(label_class, labels_dataptr_or_null);
    R_set_altstring_Elt_method(label_class, labels_elt);
    R_set_altstring_Set_elt_method(label_class, labels_set_elt);
    R_set_altstring_No_NA_method(label_class, labels_no_na);
}

/* A hash of a label, eight bytes at a time. */
static uint64_t hash_of(const char *bytes, int64_t length)
{
    uint64_t hash = 0x9E3779B97F4A7C15u ^ (uint64_t)length;
    int64_t at = 0;
    for (; at + 8 <= length; at += 8) {
        uint64_t chunk;
        memcpy(&chunk, bytes + at, 8);
        hash = (hash ^ chunk) * 0xFF51AFD7ED558CCDu;
        hash ^= hash >> 32;
    }
    uint64_t tail = 0;
    memcpy(&tail, bytes + at, (size_t)(length - at));
    hash = (hash ^ tail) * 0xC4CEB9FE1A85EC53u;
    return hash ^ (hash >> 29);
}

/* Whether label i sorts after label i - 1, byte by byte. */
static int after_previous(const char *bytes, const int64_t *offsets, int64_t i)
{
    const int64_t length = offsets[i + 1] - offsets[i] - 1, previous = offsets[i] - offsets[i - 1] - 1;
    const int order =
        memcmp(bytes + offsets[i - 1], bytes + offsets[i], (size_t)(length < previous ? length : previous));
    return order < 0 || (order == 0 && previous < length);
}

/* Whether no label is NULL and none is there twice. Labels in increasing
   order (ids, row numbers) tell it in one pass through memory; others go
   into a table of twice as many slots (a slot holds a row + 1, 0 when
   empty), whose random accesses cost several times more. */
static int labels_unique(const char *bytes, const int64_t *offsets, const unsigned char *nulls, int64_t count)
{
    int64_t sorted = 1;
    for (int64_t i = 0; i < count; ++i) {
        if (nulls[i]) return 0;
        if (i > 0 && sorted == i && after_previous(bytes, offsets, i)) ++sorted;
    }
    if (sorted >= count) return 1;
    if (count > UINT32_MAX - 1) return 0;
    uint64_t size = 16;
    while (size < 2 * (uint64_t)count) size *= 2;
    uint32_t *slots = (uint32_t *)R_alloc(size, sizeof(uint32_t));
    memset(slots, 0, size * sizeof(uint32_t));
    for (int64_t i = 0; i < count; ++i) {
        const char *label = bytes + offsets[i];
        const int64_t length = offsets[i + 1] - offsets[i] - 1;
        uint64_t k = hash_of(label, length) & (size - 1);
        for (; slots[k] != 0; k = (k + 1) & (size - 1)) {
            const int64_t j = (int64_t)slots[k] - 1;
            if (offsets[j + 1] - offsets[j] - 1 == length && memcmp(bytes + offsets[j], label, (size_t)length) == 0)
                return 0;
        }
        slots[k] = (uint32_t)(i + 1);
    }
    return 1;
}

/* The labels of rows first to first + count - 1, as list(labels, unique):
   NULL when the file has none; TRUE when there are some and each is its
   row's number (1 from the first row of the file), which R keeps as
   integer row names; else unique tells whether no label is NULL and none
   repeats. Unique labels come as a vector whose strings are made when
   first used; the others as a character vector with NA for a NULL label. */
SEXP strov_r_labels(SEXP handle, SEXP first_row, SEXP row_count)
{
    strov_file *file = file_of(handle);
    const int64_t first = whole_number(first_row);
    const int64_t count = whole_number(row_count);
    if (!strov_has_labels(file)) return R_NilValue;
    const char *bytes = NULL;
    const int64_t *offsets = NULL;
    const unsigned char *nulls = NULL;
    const int code = strov_label_rows(file, first, count, &bytes, &offsets, &nulls);
    if (code != STROV_OK) raise_last(file, code);
    if (count > 0 && (bytes == NULL || offsets == NULL || nulls == NULL))
        raise_error(STROV_ERROR_CORRUPT, "the labels cannot be read");
    int64_t i = 0;
    while (i < count && !nulls[i] && is_row_number(bytes + offsets[i], offsets[i + 1] - offsets[i] - 1, first + i + 1))
        ++i;
    if (count > 0 && i == count) return ScalarLogical(TRUE);
    for (i = 0; i < count; ++i)
        if (!nulls[i]) check_text(bytes + offsets[i], (size_t)(offsets[i + 1] - offsets[i] - 1), "a row label");
    const int unique = labels_unique(bytes, offsets, nulls, count);
    SEXP labels = R_NilValue;
    if (unique) {
        SEXP pointer = PROTECT(R_MakeExternalPtr(NULL, R_NilValue, R_NilValue));
        R_RegisterCFinalizerEx(pointer, free_block, TRUE);
        label_block *block = (label_block *)calloc(1, sizeof(label_block));
        if (block != NULL) {
            R_SetExternalPtrAddr(pointer, block);
            block->count = (R_xlen_t)count;
            block->bytes = (char *)malloc(offsets[count] > 0 ? (size_t)offsets[count] : 1);
            block->offsets = (int64_t *)malloc((size_t)(count + 1) * sizeof(int64_t));
        }
        if (block == NULL || block->bytes == NULL || block->offsets == NULL)
            raise_error(STROV_ERROR_NOMEM, "out of memory for the labels");
        if (offsets[count] > 0) memcpy(block->bytes, bytes, (size_t)offsets[count]);
        memcpy(block->offsets, offsets, (size_t)(count + 1) * sizeof(int64_t));
        labels = R_new_altrep(label_class, pointer, R_NilValue);
        UNPROTECT(1);
    } else {
        labels = allocVector(STRSXP, (R_xlen_t)count);
    }
    PROTECT(labels);
    for (i = 0; !unique && i < count; ++i)
        SET_STRING_ELT(labels, i, nulls[i] ? NA_STRING : block_text(bytes, offsets, i));
    SEXP result = PROTECT(allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, labels);
    SET_VECTOR_ELT(result, 1, ScalarLogical(unique));
    UNPROTECT(2);
    return result;
}

/* One field of a metadata entry as R has it: NA for NULL, a string, or the
   bytes of a blob that holds a NUL byte. */
static SEXP field_value(strov_file *file, int64_t entry, int field)
{
    const char *bytes = NULL;
    size_t length = 0;
    const int storage = strov_meta_field(file, entry, field, &bytes, &length);
    if (storage == 0 || storage == 5 || bytes == NULL) return ScalarString(NA_STRING);
    if (storage == 4 && memchr(bytes, 0, length) != NULL) {
        SEXP raw = PROTECT(allocVector(RAWSXP, (R_xlen_t)length));
        memcpy(RAW(raw), bytes, length);
        UNPROTECT(1);
        return raw;
    }
    return ScalarString(text_of(bytes, length, "a metadata entry"));
}

/* Whether field of entry has that storage class (3 text, 1 integer) and
   reads as text (integers as their decimal text). */
static int field_is(strov_file *file, int64_t entry, int field, int storage, const char *text)
{
    const char *bytes = NULL;
    size_t length = 0;
    return strov_meta_field(file, entry, field, &bytes, &length) == storage && bytes != NULL &&
           length == strlen(text) && memcmp(bytes, text, length) == 0;
}

/* Whether entry e is about the dataset: version 3's of table "STROV",
   version 2's of type 1, all of version 1's. */
static int about_dataset(strov_file *file, int version, int64_t e)
{
    return version == 3 ? field_is(file, e, 0, 3, "STROV") : version == 2 ? field_is(file, e, 0, 1, "1") : 1;
}

/* The entries about the dataset, in file order: version 3's of table
   "STROV", version 2's of type 1, all of version 1's. A list of names (NA
   for a NULL name) and a list of values. */
SEXP strov_r_metadata(SEXP handle)
{
    strov_file *file = file_of(handle);
    const int version = strov_version(file);
    const int64_t count = strov_meta_count(file);
    const int name_field = version == 1 ? 0 : 1;
    int64_t kept = 0;
    for (int64_t e = 0; e < count; ++e) kept += about_dataset(file, version, e);
    SEXP names = PROTECT(allocVector(STRSXP, (R_xlen_t)kept));
    SEXP values = PROTECT(allocVector(VECSXP, (R_xlen_t)kept));
    int64_t at = 0;
    for (int64_t e = 0; e < count; ++e) {
        if (!about_dataset(file, version, e)) continue;
        SEXP name = field_value(file, e, name_field);
        SET_STRING_ELT(names, at, TYPEOF(name) == STRSXP ? STRING_ELT(name, 0) : NA_STRING);
        SET_VECTOR_ELT(values, at, field_value(file, e, name_field + 1));
        ++at;
    }
    SEXP result = PROTECT(allocVector(VECSXP, 2));
    SET_VECTOR_ELT(result, 0, names);
    SET_VECTOR_ELT(result, 1, values);
    UNPROTECT(3);
    return result;
}

static const R_CallMethodDef calls[] = {{"strov_r_open", (DL_FUNC)&strov_r_open, 1},
                                        {"strov_r_close", (DL_FUNC)&strov_r_close, 1},
                                        {"strov_r_info", (DL_FUNC)&strov_r_info, 1},
                                        {"strov_r_column", (DL_FUNC)&strov_r_column, 5},
                                        {"strov_r_labels", (DL_FUNC)&strov_r_labels, 3},
                                        {"strov_r_metadata", (DL_FUNC)&strov_r_metadata, 1},
                                        {NULL, NULL, 0}};

void R_init_strov(DllInfo *info)
{
    handle_tag = install("strov_file");
    init_label_class(info);
    R_registerRoutines(info, NULL, calls, NULL, NULL);
    R_useDynamicSymbols(info, FALSE);
    R_forceSymbols(info, TRUE);
}
