/*
 * The engine's published records and entry points, shared by the client libraries (engine/), the
 * bridge libraries (bridge/) and the components (components/).
 *
 * Records keep their field order and integer widths with natural C alignment; a pointer takes
 * 8 bytes on 64-bit. SQLCA holds no pointer, so every one of its offsets is fixed.
 */
#ifndef QX_SQLCA_H
#define QX_SQLCA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QX_EXPORT __attribute__((visibility("default")))

/* Communication area: one per connection, first argument of every client call. */
typedef struct SQLCA {
  char eyecatcher[8]; /* "SQLCA   " */
  int32_t size;       /* 136 */
  int32_t sqlcode;    /* negative: error; 100: no row; other positive: warning */
  char engine_private[88];
  int32_t sqlcount; /* rows of the last statement; after a GET DATA the whole value's length */
  char engine_private2[28];
} SQLCA;

/* One variable of a descriptor area. */
typedef struct SQLNAME {
  int16_t length; /* after a describe through the bridge: the declared type */
  char data[30];
} SQLNAME;

typedef struct SQLVAR {
  int16_t sqltype; /* engine type code; bit 0 set: nullable */
  int16_t sqllen;  /* data-area length; for 484 low byte precision, high byte scale */
  void* sqldata;
  int16_t* sqlind; /* negative: NULL; 0: value; describe leaves flag bits here */
  SQLNAME sqlname;
} SQLVAR;

/* Descriptor area: a header and sqln variables. */
typedef struct SQLDA {
  char eyecatcher[8]; /* "SQLDA   " */
  int32_t size;       /* area size in bytes */
  int16_t sqln;       /* variables allocated */
  int16_t sqld;       /* variables in use */
  SQLVAR sqlvar[1];
} SQLDA;

/* Size in bytes of a descriptor area of n variables. */
#define QX_SQLDA_SIZE(n) (offsetof(SQLDA, sqlvar) + (size_t)(n) * sizeof(SQLVAR))

/* Engine type codes (bit 0 clear). */
enum {
  SQLT_DATE = 384,
  SQLT_TIME = 388,
  SQLT_DATETIME = 390, /* the 14-byte date-time record */
  SQLT_TIMESTAMP = 392,
  SQLT_VARCHAR = 448,     /* uint16 length, then characters; room for sqllen - 3 */
  SQLT_FIXCHAR = 452,     /* sqllen characters */
  SQLT_LONGVARCHAR = 456, /* declared type only */
  SQLT_STRING = 460,      /* NUL-terminated, sqllen bytes */
  SQLT_DOUBLE = 480,
  SQLT_FLOAT = 482,
  SQLT_DECIMAL = 484, /* packed decimal */
  SQLT_INT = 496,
  SQLT_SMALLINT = 500,
  SQLT_BINARY = 524,     /* uint16 length, then bytes; room for sqllen - 3 */
  SQLT_LONGBINARY = 528, /* declared type only */
  SQLT_TINYINT = 604,
  SQLT_BIGINT = 608,
  SQLT_UNSINT = 612,
  SQLT_UNSSMALLINT = 616,
  SQLT_UNSBIGINT = 620,
  SQLT_BIT = 624
};

/* The 14-byte date-time record of fetch type 390. */
typedef struct __attribute__((packed)) SQLDATETIME {
  uint16_t year;
  uint8_t month; /* from 0 */
  uint8_t unused1[3];
  uint8_t day; /* from 1 */
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint8_t unused2[4];
} SQLDATETIME;

/* Indicator flag bits left by the describe of a statement's input variables. */
enum {
  SQLIND_INPUT = 0x4000,
  SQLIND_UNTYPED_INPUT = 0x1000,   /* with sqllen 0: the caller chooses the type */
  SQLIND_OUTPUT = (int16_t)0x8000  /* a variable that gives a value out */
};

/* Callback kinds of db_register_a_callback. */
enum {
  DB_CALLBACK_START = 0,
  DB_CALLBACK_WAIT = 1,
  DB_CALLBACK_FINISH = 2,
  DB_CALLBACK_MESSAGE = 7,
  DB_CALLBACK_CONN_DROPPED = 8
};

/* Describe kinds. */
enum { SQL_DESCRIBE_OUTPUT = 1, SQL_DESCRIBE_INPUT = 2 };

/* Fetch modes. */
enum { SQL_FETCH_ABSOLUTE = 1, SQL_FETCH_RELATIVE = 2 };

/* Callbacks registered with db_register_a_callback, by kind. */
typedef void (*db_callback_fn)(void);
typedef void (*db_request_callback)(SQLCA* ca);              /* kinds 0, 1, 2 */
typedef void (*db_message_callback)(SQLCA* ca, uint16_t msg_type, int32_t code,
                                    uint16_t length, const char* text); /* kind 7 */
typedef void (*db_dropped_callback)(SQLCA* ca, void* unused);          /* kind 8 */

/* Entry points that take no module record. */
typedef uint16_t (*db_init_fn)(SQLCA* ca);
typedef uint16_t (*db_fini_fn)(SQLCA* ca);
typedef uint32_t (*db_string_connect_fn)(SQLCA* ca, const char* text);
typedef void (*db_register_a_callback_fn)(SQLCA* ca, int32_t kind, db_callback_fn fn);
typedef uint16_t (*db_cancel_request_fn)(SQLCA* ca);
typedef uint16_t (*db_version_check_fn)(uint32_t generation);
typedef void (*db_verify_version_10_fn)(void);
typedef char* (*sqlerror_message_fn)(const SQLCA* ca, char* buffer, int32_t size);
typedef SQLDA* (*alloc_sqlda_fn)(uint32_t count);
typedef SQLDA* (*fill_sqlda_fn)(SQLDA* da);
typedef void (*free_sqlda_fn)(SQLDA* da);
typedef void (*free_filled_sqlda_fn)(SQLDA* da);

/*
 * The dbpp_ entry points. Each takes the SQLCA first; the client libraries of generations 5 and 6
 * take the module record second (the _mr_fn forms). Results are reported through SQLCODE.
 */
#define QX_DBPP_TYPES(name, ...)                    \
  typedef void (*name##_fn)(SQLCA * ca, __VA_ARGS__); \
  typedef void (*name##_mr_fn)(SQLCA * ca, const void* module_record, __VA_ARGS__);

QX_DBPP_TYPES(dbpp_setconnect, const char* name)
QX_DBPP_TYPES(dbpp_disconnect, const char* name)
QX_DBPP_TYPES(dbpp_commit, uint32_t unused)
QX_DBPP_TYPES(dbpp_rollback, uint32_t unused)
QX_DBPP_TYPES(dbpp_prepare_describe, const char* unused1, const char* module, int16_t* number,
              const char* text, const char* unused2, SQLDA* output, uint32_t kind,
              uint32_t unused3)
QX_DBPP_TYPES(dbpp_prepare_exec_drop, const char* text, SQLDA* input, SQLDA* output)
QX_DBPP_TYPES(dbpp_select, const char* unused, const char* module, int16_t* number, SQLDA* input,
              SQLDA* output)
QX_DBPP_TYPES(dbpp_execute_into, const char* unused, const char* module, int16_t* number,
              SQLDA* input, SQLDA* output)
QX_DBPP_TYPES(dbpp_dropstmt, const char* unused, const char* module, int16_t* number)
QX_DBPP_TYPES(dbpp_execute_imm, const char* text, uint32_t kind)
QX_DBPP_TYPES(dbpp_declare, const char* cursor, const char* unused, const char* module,
              int16_t* number, uint32_t options)
QX_DBPP_TYPES(dbpp_open, const char* cursor, const char* unused1, const char* module,
              int16_t* number, SQLDA* input, int16_t unused2, int16_t unused3, uint32_t options)
QX_DBPP_TYPES(dbpp_fetch, const char* cursor, uint32_t mode, int32_t offset, SQLDA* output,
              int16_t unused1, uint32_t unused2)
QX_DBPP_TYPES(dbpp_close, const char* cursor)
QX_DBPP_TYPES(dbpp_resume, const char* cursor)
QX_DBPP_TYPES(dbpp_get_data, const char* cursor, uint16_t column, uint32_t offset, SQLDA* output,
              uint32_t unused)
QX_DBPP_TYPES(dbpp_put_into, const char* cursor, SQLDA* input, SQLDA* output)
QX_DBPP_TYPES(dbpp_update, const char* cursor, SQLDA* input)
QX_DBPP_TYPES(dbpp_delete, const char* cursor, const char* unused1, const char* unused2)
QX_DBPP_TYPES(dbpp_describe, const char* unused, const char* module, int16_t* number, SQLDA* da,
              uint32_t kind)
QX_DBPP_TYPES(dbpp_describe_cursor, const char* cursor, SQLDA* da, uint32_t kind)

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(SQLCA) == 136, "SQLCA is 136 bytes");
static_assert(offsetof(SQLCA, sqlcode) == 12, "SQLCODE at 12");
static_assert(offsetof(SQLCA, sqlcount) == 104, "SQLCOUNT at 104");
static_assert(offsetof(SQLDA, sqln) == 12 && offsetof(SQLDA, sqld) == 14, "SQLDA header");
static_assert(offsetof(SQLDA, sqlvar) == 16, "sqlvar entries start at 16");
static_assert(offsetof(SQLVAR, sqlname) == 24 && sizeof(SQLVAR) == 56, "64-bit sqlvar layout");
static_assert(sizeof(SQLDATETIME) == 14, "date-time record is 14 bytes");
#endif

#endif /* QX_SQLCA_H */
