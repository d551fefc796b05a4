// Thin wrappers through which the map engine uses SQLite: one open database
// file, compiled statements with bound parameters, and a cursor over the rows
// of a query. All text crosses them as UTF-16 and reaches SQLite through its
// UTF-16 entry points. Results are SQLite result codes or plain truth values;
// nothing throws and nothing locks (IsThreadSafe tells whether a connection
// may be shared; callers that share one serialise its use). Used by the
// SQLite key/value store.
//
// A query runs as CompileStatement, Bind..., ExecQuery (which leaves the
// statement at its start), then Next() once per row with the Get...Value
// calls until Next() answers false. An update runs as CompileStatement,
// Bind..., ExecUpdate, and the statement may be bound and run again. A
// statement is closed (or destroyed) before its database, and a result set
// never outlives its statement.
#ifndef VI_COM_UTIL_VDATABASE_H
#define VI_COM_UTIL_VDATABASE_H

#include "vos/VString.h"

struct sqlite3;
struct sqlite3_stmt;

namespace _tamsu_vi {

class CVStatement;
class CVResultSet;

class CVDatabase {
public:
    CVDatabase();
    // Closes the connection.
    virtual ~CVDatabase();
    CVDatabase(const CVDatabase&) = delete;
    CVDatabase& operator=(const CVDatabase&) = delete;

    // Opens (creating) the database file; answers SQLite's result (0 on
    // success). With a connection already open, answers 0 and keeps it.
    int Open(const CVString& path);
    // Closes the connection and forgets it; SQLite's result, or 1001 when
    // nothing is open.
    int Close();
    // True when a table of that name exists (the name is bound, never pasted
    // into the SQL text).
    bool IsTableExists(const CVString& name);
    // "begin transaction", "commit transaction", "rollback transaction";
    // SQLite's result.
    int TransactionBegin();
    int TransactionCommit();
    int TransactionRollback();
    // True when SQLite was built thread-safe.
    bool IsThreadSafe();
    // Compiles sql into st; an empty text compiles nothing and answers 0.
    int CompileStatement(const CVString& sql, CVStatement& st);

private:
    friend class CVStatement;
    int Exec(const char* sql);

    sqlite3* m_hDB;  // the connection, null while closed
};

class CVStatement {
public:
    CVStatement();
    // Finalizes the statement.
    virtual ~CVStatement();
    CVStatement(const CVStatement&) = delete;
    CVStatement& operator=(const CVStatement&) = delete;

    // Compiles the whole text on the database's connection (a statement
    // compiled before is finalized first); SQLite's result.
    int CompileSQL(const CVDatabase& db, const CVString& sql);
    // Parameter index counts from 1. A string without characters and a null
    // blob bind NULL; text and blobs are copied by SQLite. SQLite's result.
    int Bind(int index, const CVString& text);
    int Bind(int index, int value);
    int Bind(int index, double value);
    int Bind(int index, const void* data, int length);
    int BindNull(int index);
    // One step: 1 when it reports done (the statement is reset), else 0 and
    // the statement is left as it is.
    int ExecUpdate();
    // One step: with a row, rs is attached and the answer is 0, and the
    // statement counts as being at its start: the first Next() gives that
    // first row. Otherwise the step's result (101 without rows), the
    // statement is rewound and rs is left as it was.
    int ExecQuery(CVResultSet& rs);
    // Finalizes and forgets the statement; SQLite's result, or 1002 when
    // nothing is compiled.
    int Close();

private:
    friend class CVResultSet;
    // Rewinds the statement, dropping a first row that ExecQuery kept.
    void Rewind();

    sqlite3_stmt* m_hStmt;  // the compiled statement, null until compiled
    // ExecQuery found a first row and kept the statement on it instead of
    // stepping there again: a look-up costs one step, not two. Any other use
    // of the statement rewinds it first, so callers see it at its start.
    bool m_bFirstRowKept;
};

class CVResultSet {
public:
    CVResultSet();
    // Resets its statement and detaches.
    virtual ~CVResultSet();
    CVResultSet(const CVResultSet&) = delete;
    CVResultSet& operator=(const CVResultSet&) = delete;

    // Steps to the next row: true for a row; at the end (or on an error) the
    // statement is reset and the answer is false. False when empty.
    bool Next();
    // Columns count from 0; 0 (or no change) when the set is empty.
    int GetIntValue(int col);
    double GetDoubleValue(int col);
    void GetStringValue(int col, CVString& out);
    // length becomes the column's size; the bytes are copied only when buf
    // is not null and length was at least that size.
    void GetBlobValue(int col, void* buf, int& length);
    int GetColumnCount();
    // Steps through all rows, resets the statement and answers how many.
    int GetRowCount();
    // Resets the statement and detaches it.
    void Close();

private:
    friend class CVStatement;
    CVStatement* m_pStatement;  // the statement whose rows it walks, or null
};

}  // namespace _tamsu_vi

#endif  // VI_COM_UTIL_VDATABASE_H
