/* KRLIB: the client library applications call to connect, run SQL, fetch rows and read
   values. Status functions return 0 or an error code; krErr and krErrMsg tell more. */
#ifndef KRLIB_H
#define KRLIB_H

#include "kr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma GCC visibility push(default)

/* krErr: lastError of the caller's entry (entry 0 for a task without one); never cleared here. */
int16_t KRERR(void);
/* krDBErr: native number the driver reported with its last message; 0 if none. */
int32_t KRDBERR(void);
/* krErrMsg: the entry's message text; NULL if the entry never had a text buffer. */
const char* KRERRMSG(void);
/* krErrMsgBuf: copies the text ("" if none) into buffer, which holds at least 512 bytes. */
void KRERRMSGBUF(char* buffer);

/* krConnect: the new connection handle; 0 on failure (krErr: 4100, 4105, 4107, 4109, -3,
   or the driver's error kind). */
KRHANDLE KRCONNECT(const char* connectString);
/* krDisconnect: 0; 4118 while a transaction is open (nothing closed); 4101 or 4105 for a bad
   handle; else DBCLOSE's result (the connection is gone all the same). */
int16_t KRDISCONNECT(KRHANDLE connection);
/* krSetDB: 0; 4101 or 4105; -101 when the driver lacks DBCONTEXT; else the driver's result. */
int16_t KRSETDB(KRHANDLE connection, const char* database);

/* krExecSQL: the statement handle; 0 on failure. sql NULL or "" runs the text collected with
   krSetSQL/krAppendSQL (none: 4119). */
KRHANDLE KREXECSQL(KRHANDLE connection, const char* sql);
/* krSetSQL: 0; -3 out of memory; 4101 or 4105 for an invalid handle (the error recorded). */
int16_t KRSETSQL(KRHANDLE connection, const char* text);
/* krAppendSQL: as krSetSQL, appending. */
int16_t KRAPPENDSQL(KRHANDLE connection, const char* text);
/* krEndSQL: 0; 4101; else the driver's result (the handle then stays valid). */
int16_t KRENDSQL(KRHANDLE statement);
/* krNumModRecs: rows touched by the last execution; 0 for a SELECT; -1 for an invalid handle. */
int32_t KRNUMMODRECS(KRHANDLE statement);
/* krFetchSetOptions: bit 0x1 random access, bit 0x2 keep a fetch log; 0 or an error code
   (4101, 4123 after binding or fetching, 4124 row above 65535 bytes, ...). */
int16_t KRFETCHSETOPTIONS(KRHANDLE statement, int32_t options);
/* krFetchGetOptions: the options stored; -1 for an invalid handle. */
int32_t KRFETCHGETOPTIONS(KRHANDLE statement);
/* krBindCol: *length holds the buffer size; at every fetch the value goes to buffer and its
   length (-1 cut, -2 NULL) to *length. 0 or an error code (4101, 4103, 4106, 4111, ...). */
int16_t KRBINDCOL(KRHANDLE statement, int16_t column, void* buffer, int32_t* length);
/* krFetchNext: 0 a row was fetched; -5 no further row; else an error code. */
int16_t KRFETCHNEXT(KRHANDLE statement);
/* krFetchPrev: as krFetchNext; needs random access (else 4125). */
int16_t KRFETCHPREV(KRHANDLE statement);
/* krFetchRandom: row counted from 1; as krFetchNext (-5 out of range; 4125 without random
   access). */
int16_t KRFETCHRANDOM(KRHANDLE statement, int32_t row);
/* krFetchNumRecs: number of rows of the result; -1 on error; the current row is kept. */
int32_t KRFETCHNUMRECS(KRHANDLE statement);
/* krFetchLogClose: 0; 4101; or the code of a failed close. The next fetch reopens the log. */
int16_t KRFETCHLOGCLOSE(KRHANDLE statement);

/* krNumCols: number of result columns; 0 for a statement that returns no rows. */
int16_t KRNUMCOLS(KRHANDLE statement);
/* krColName: the column name (return area); NULL on error. */
const char* KRCOLNAME(KRHANDLE statement, int16_t column);
/* krColNameBuf: 0, the name copied into buffer (at least 49 bytes); else krErr's value. */
int16_t KRCOLNAMEBUF(KRHANDLE statement, char* buffer, int16_t column);
/* krColType: the value type code (BCV_*). */
int16_t KRCOLTYPE(KRHANDLE statement, int16_t column);
/* krColDBType: the driver's native type code. */
int16_t KRCOLDBTYPE(KRHANDLE statement, int16_t column);
/* krColWidth: BCVMAXLEN of the column's type and width, terminator included. */
int32_t KRCOLWIDTH(KRHANDLE statement, int16_t column);
/* krColPrecision: a decimal column's precision; 0 with 4104 recorded for other types. */
int16_t KRCOLPRECISION(KRHANDLE statement, int16_t column);
/* krColScale: a decimal column's signed scale; 0 with 4104 for other types. */
int16_t KRCOLSCALE(KRHANDLE statement, int16_t column);
/* krColDateStart: first position of the date text a date column carries; 0 with 4104 for
   other types. */
int16_t KRCOLDATESTART(KRHANDLE statement, int16_t column);
/* krColDateEnd: last position of that text; 0 with 4104 for other types. */
int16_t KRCOLDATEEND(KRHANDLE statement, int16_t column);

/* krValChar: the value as text; NULL on error. pieceLength 0 delivers the whole value, else at
   most that many characters per call (width chosen: uint16_t). krErr afterwards: 0, -1 cut or
   more pieces remain, -2 NULL. */
const char* KRVALCHAR(KRHANDLE statement, int16_t column, const char* mask, uint16_t pieceLength);
/* krValCharBuf: krErr's value; the text is written into buffer (no size passed: it must hold
   pieceLength + 1, or the converted text). */
int16_t KRVALCHARBUF(
    KRHANDLE statement, char* buffer, int16_t column, const char* mask, uint16_t pieceLength);
/* krValMultiChar: columns first..last as text joined by *separator (one character); mask for
   other columns, dateMask for date columns; NULL if nothing could be delivered. */
const char* KRVALMULTICHAR(KRHANDLE statement,
                           int16_t firstColumn,
                           int16_t lastColumn,
                           const char* mask,
                           const char* dateMask,
                           const char* separator);
/* krValMultiCharBuf: krErr's value; the joined text goes into buffer (no size passed). */
int16_t KRVALMULTICHARBUF(KRHANDLE statement,
                          char* buffer,
                          int16_t firstColumn,
                          int16_t lastColumn,
                          const char* mask,
                          const char* dateMask,
                          const char* separator);
/* krValInt, krValLong, krValFloat, krValDouble: the value; 0 (0.0) when krErr is not 0
   afterwards (-2 NULL, -5 no current row, 4106 out of order, 3511 and other KRUTIL codes). */
int16_t KRVALINT(KRHANDLE statement, int16_t column);
int32_t KRVALLONG(KRHANDLE statement, int16_t column);
float KRVALFLOAT(KRHANDLE statement, int16_t column);
double KRVALDOUBLE(KRHANDLE statement, int16_t column);
/* krValDecimal: packed decimal of that precision and scale (return area); NULL on error. */
const uint8_t* KRVALDECIMAL(KRHANDLE statement, int16_t column, int16_t precision, int16_t scale);
/* krValDecimalBuf: krErr's value; buffer holds precision div 2 + 1 bytes or more. */
int16_t KRVALDECIMALBUF(
    KRHANDLE statement, uint8_t* buffer, int16_t column, int16_t precision, int16_t scale);
/* krDataLen: length of the last value delivered; -1 after a cut value; -2 after NULL or a
   failure; krErr's value for an invalid handle. */
int32_t KRDATALEN(KRHANDLE statement);

/* From text, read through mask: */
int16_t KRCHARTOINT(const char* text, const char* mask);   /* krCharToInt */
int32_t KRCHARTOLONG(const char* text, const char* mask);  /* krCharToLong */
float KRCHARTOFLOAT(const char* text, const char* mask);   /* krCharToFloat */
double KRCHARTODOUBLE(const char* text, const char* mask); /* krCharToDouble */
const uint8_t* KRCHARTODECIMAL(int16_t precision,
                               int16_t scale,
                               const char* text,
                               const char* mask); /* krCharToDecimal */
int16_t KRCHARTODECIMALBUF(uint8_t* buffer,
                           int16_t precision,
                           int16_t scale,
                           const char* text,
                           const char* mask); /* krCharToDecimalBuf */

/* To a 16-bit integer: */
int16_t KRLONGTOINT(int32_t value);  /* krLongToInt */
int16_t KRFLOATTOINT(float value);   /* krFloatToInt */
int16_t KRDOUBLETOINT(double value); /* krDoubleToInt */
int16_t KRDECIMALTOINT(const uint8_t* decimal,
                       int16_t precision,
                       int16_t scale); /* krDecimalToInt */

/* To a 32-bit integer (krDateToLong: the day number, 1970-01-01 = 2440588): */
int32_t KRDATETOLONG(const char* date); /* krDateToLong */
int32_t KRINTTOLONG(int16_t value);     /* krIntToLong */
int32_t KRFLOATTOLONG(float value);     /* krFloatToLong */
int32_t KRDOUBLETOLONG(double value);   /* krDoubleToLong */
int32_t KRDECIMALTOLONG(const uint8_t* decimal,
                        int16_t precision,
                        int16_t scale); /* krDecimalToLong */

/* To a 32-bit float: */
float KRINTTOFLOAT(int16_t value);   /* krIntToFloat */
float KRLONGTOFLOAT(int32_t value);  /* krLongToFloat */
float KRDOUBLETOFLOAT(double value); /* krDoubleToFloat */
float KRDECIMALTOFLOAT(const uint8_t* decimal,
                       int16_t precision,
                       int16_t scale); /* krDecimalToFloat */

/* To a 64-bit float (krDateToDouble: day number plus the fraction of the day): */
double KRDATETODOUBLE(const char* date); /* krDateToDouble */
double KRINTTODOUBLE(int16_t value);     /* krIntToDouble */
double KRLONGTODOUBLE(int32_t value);    /* krLongToDouble */
double KRFLOATTODOUBLE(float value);     /* krFloatToDouble */
double KRDECIMALTODOUBLE(const uint8_t* decimal,
                         int16_t precision,
                         int16_t scale); /* krDecimalToDouble */

/* To a packed decimal of the given precision and scale: */
const uint8_t* KRINTTODECIMAL(int16_t precision, int16_t scale, int16_t value); /* krIntToDecimal */
int16_t KRINTTODECIMALBUF(uint8_t* buffer,
                          int16_t precision,
                          int16_t scale,
                          int16_t value); /* krIntToDecimalBuf */
const uint8_t* KRLONGTODECIMAL(int16_t precision,
                               int16_t scale,
                               int32_t value); /* krLongToDecimal */
int16_t KRLONGTODECIMALBUF(uint8_t* buffer,
                           int16_t precision,
                           int16_t scale,
                           int32_t value); /* krLongToDecimalBuf */
const uint8_t* KRFLOATTODECIMAL(int16_t precision,
                                int16_t scale,
                                float value); /* krFloatToDecimal */
int16_t KRFLOATTODECIMALBUF(uint8_t* buffer,
                            int16_t precision,
                            int16_t scale,
                            float value); /* krFloatToDecimalBuf */
const uint8_t* KRDOUBLETODECIMAL(int16_t precision,
                                 int16_t scale,
                                 double value); /* krDoubleToDecimal */
int16_t KRDOUBLETODECIMALBUF(uint8_t* buffer,
                             int16_t precision,
                             int16_t scale,
                             double value); /* krDoubleToDecimalBuf */

/* To text through mask (a number through a date mask is a day number): */
const char* KRDATETOCHAR(const char* date, const char* mask);              /* krDateToChar */
int16_t KRDATETOCHARBUF(char* buffer, const char* date, const char* mask); /* krDateToCharBuf */
const char* KRINTTOCHAR(int16_t value, const char* mask);                  /* krIntToChar */
int16_t KRINTTOCHARBUF(char* buffer, int16_t value, const char* mask);     /* krIntToCharBuf */
const char* KRLONGTOCHAR(int32_t value, const char* mask);                 /* krLongToChar */
int16_t KRLONGTOCHARBUF(char* buffer, int32_t value, const char* mask);    /* krLongToCharBuf */
const char* KRFLOATTOCHAR(float value, const char* mask);                  /* krFloatToChar */
int16_t KRFLOATTOCHARBUF(char* buffer, float value, const char* mask);     /* krFloatToCharBuf */
const char* KRDOUBLETOCHAR(double value, const char* mask);                /* krDoubleToChar */
int16_t KRDOUBLETOCHARBUF(char* buffer, double value, const char* mask);   /* krDoubleToCharBuf */
const char* KRDECIMALTOCHAR(const uint8_t* decimal,
                            int16_t precision,
                            int16_t scale,
                            const char* mask); /* krDecimalToChar */
int16_t KRDECIMALTOCHARBUF(char* buffer,
                           const uint8_t* decimal,
                           int16_t precision,
                           int16_t scale,
                           const char* mask); /* krDecimalToCharBuf */

/* krBeginTran: 0; 4118 already in a transaction; 4114 the driver lacks DBCONTEXT; 4101 or
   4105; else the driver's result. */
int16_t KRBEGINTRAN(KRHANDLE connection);
/* krCommit: 0; 4117 no transaction; 4115 the driver lacks DBTRANSACT or DBCONTEXT; 4101 or
   4105; else the driver's result. The transaction ends on the client's side in every case. */
int16_t KRCOMMIT(KRHANDLE connection);
/* krRollback: as krCommit, with 4116 in place of 4115. */
int16_t KRROLLBACK(KRHANDLE connection);
/* krTraceOn: the task's trace file; 0; 4105; 4120 already on; 4121 file cannot be created. */
int16_t KRTRACEON(const char* path);
/* krTraceOff: 0; 4101 the task has no entry; 4122 no trace on. */
int16_t KRTRACEOFF(void);
/* krTraceGlobalOn: the global trace file; 0, 4105, 4120 or 4121. */
int16_t KRTRACEGLOBALON(const char* path);
/* krTraceGlobalOff: 0 or 4122. */
int16_t KRTRACEGLOBALOFF(void);
/* krTraceWrite: text written unchanged as one line ("%" included) to the task's trace, else the
   global one; 0; 4101 no entry; 4122 no trace on. */
int16_t KRTRACEWRITE(const char* text);

/* krVerNum: "1.1.3" (return area); NULL with 4105 recorded in entry 0. */
const char* KRVERNUM(void);
/* krVerNumBuf: 0 or 4105; buffer holds at least 6 bytes. */
int16_t KRVERNUMBUF(char* buffer);
/* krSetupInfo: three fields separated by TAB (return area, at most 128 characters); NULL with
   4105. */
const char* KRSETUPINFO(void);
/* krSetupInfoBuf: 0 or 4105; buffer holds at least 129 bytes. */
int16_t KRSETUPINFOBUF(char* buffer);
/* krSQLBuilder: the SQL builder's result; 1 when KRSQLBLD cannot be loaded or lacks its entry
   point. The ten words are passed through (width chosen: uint16_t). */
int16_t KRSQLBUILDER(KRHANDLE connection,
                     uint16_t w1,
                     uint16_t w2,
                     uint16_t w3,
                     uint16_t w4,
                     uint16_t w5,
                     uint16_t w6,
                     uint16_t w7,
                     uint16_t w8,
                     uint16_t w9,
                     uint16_t w10);

typedef int16_t (*KrSqlBuilderProc)(KRHMODULE driverModule,
                                    DBHANDLE connection,
                                    uint16_t w1,
                                    uint16_t w2,
                                    uint16_t w3,
                                    uint16_t w4,
                                    uint16_t w5,
                                    uint16_t w6,
                                    uint16_t w7,
                                    uint16_t w8,
                                    uint16_t w9,
                                    uint16_t w10);

#pragma GCC visibility pop

/* The mixed-case API names. */
#define krErr                KRERR
#define krDBErr              KRDBERR
#define krErrMsg             KRERRMSG
#define krErrMsgBuf          KRERRMSGBUF
#define krConnect            KRCONNECT
#define krDisconnect         KRDISCONNECT
#define krSetDB              KRSETDB
#define krExecSQL            KREXECSQL
#define krSetSQL             KRSETSQL
#define krAppendSQL          KRAPPENDSQL
#define krEndSQL             KRENDSQL
#define krNumModRecs         KRNUMMODRECS
#define krFetchSetOptions    KRFETCHSETOPTIONS
#define krFetchGetOptions    KRFETCHGETOPTIONS
#define krBindCol            KRBINDCOL
#define krFetchNext          KRFETCHNEXT
#define krFetchPrev          KRFETCHPREV
#define krFetchRandom        KRFETCHRANDOM
#define krFetchNumRecs       KRFETCHNUMRECS
#define krFetchLogClose      KRFETCHLOGCLOSE
#define krNumCols            KRNUMCOLS
#define krColName            KRCOLNAME
#define krColNameBuf         KRCOLNAMEBUF
#define krColType            KRCOLTYPE
#define krColDBType          KRCOLDBTYPE
#define krColWidth           KRCOLWIDTH
#define krColPrecision       KRCOLPRECISION
#define krColScale           KRCOLSCALE
#define krColDateStart       KRCOLDATESTART
#define krColDateEnd         KRCOLDATEEND
#define krValChar            KRVALCHAR
#define krValCharBuf         KRVALCHARBUF
#define krValMultiChar       KRVALMULTICHAR
#define krValMultiCharBuf    KRVALMULTICHARBUF
#define krValInt             KRVALINT
#define krValLong            KRVALLONG
#define krValFloat           KRVALFLOAT
#define krValDouble          KRVALDOUBLE
#define krValDecimal         KRVALDECIMAL
#define krValDecimalBuf      KRVALDECIMALBUF
#define krDataLen            KRDATALEN
#define krCharToInt          KRCHARTOINT
#define krCharToLong         KRCHARTOLONG
#define krCharToFloat        KRCHARTOFLOAT
#define krCharToDouble       KRCHARTODOUBLE
#define krCharToDecimal      KRCHARTODECIMAL
#define krCharToDecimalBuf   KRCHARTODECIMALBUF
#define krLongToInt          KRLONGTOINT
#define krFloatToInt         KRFLOATTOINT
#define krDoubleToInt        KRDOUBLETOINT
#define krDecimalToInt       KRDECIMALTOINT
#define krDateToLong         KRDATETOLONG
#define krIntToLong          KRINTTOLONG
#define krFloatToLong        KRFLOATTOLONG
#define krDoubleToLong       KRDOUBLETOLONG
#define krDecimalToLong      KRDECIMALTOLONG
#define krIntToFloat         KRINTTOFLOAT
#define krLongToFloat        KRLONGTOFLOAT
#define krDoubleToFloat      KRDOUBLETOFLOAT
#define krDecimalToFloat     KRDECIMALTOFLOAT
#define krDateToDouble       KRDATETODOUBLE
#define krIntToDouble        KRINTTODOUBLE
#define krLongToDouble       KRLONGTODOUBLE
#define krFloatToDouble      KRFLOATTODOUBLE
#define krDecimalToDouble    KRDECIMALTODOUBLE
#define krIntToDecimal       KRINTTODECIMAL
#define krIntToDecimalBuf    KRINTTODECIMALBUF
#define krLongToDecimal      KRLONGTODECIMAL
#define krLongToDecimalBuf   KRLONGTODECIMALBUF
#define krFloatToDecimal     KRFLOATTODECIMAL
#define krFloatToDecimalBuf  KRFLOATTODECIMALBUF
#define krDoubleToDecimal    KRDOUBLETODECIMAL
#define krDoubleToDecimalBuf KRDOUBLETODECIMALBUF
#define krDateToChar         KRDATETOCHAR
#define krDateToCharBuf      KRDATETOCHARBUF
#define krIntToChar          KRINTTOCHAR
#define krIntToCharBuf       KRINTTOCHARBUF
#define krLongToChar         KRLONGTOCHAR
#define krLongToCharBuf      KRLONGTOCHARBUF
#define krFloatToChar        KRFLOATTOCHAR
#define krFloatToCharBuf     KRFLOATTOCHARBUF
#define krDoubleToChar       KRDOUBLETOCHAR
#define krDoubleToCharBuf    KRDOUBLETOCHARBUF
#define krDecimalToChar      KRDECIMALTOCHAR
#define krDecimalToCharBuf   KRDECIMALTOCHARBUF
#define krBeginTran          KRBEGINTRAN
#define krCommit             KRCOMMIT
#define krRollback           KRROLLBACK
#define krTraceOn            KRTRACEON
#define krTraceOff           KRTRACEOFF
#define krTraceGlobalOn      KRTRACEGLOBALON
#define krTraceGlobalOff     KRTRACEGLOBALOFF
#define krTraceWrite         KRTRACEWRITE
#define krVerNum             KRVERNUM
#define krVerNumBuf          KRVERNUMBUF
#define krSetupInfo          KRSETUPINFO
#define krSetupInfoBuf       KRSETUPINFOBUF
#define krSQLBuilder         KRSQLBUILDER

#ifdef __cplusplus
}
#endif

#endif /* KRLIB_H */
