// SQLite wrappers over the library's UTF-16 entry points.
#include "com/util/VDatabase.h"

#include <sqlite3.h>

#include <cstring>

namespace _tamsu_vi {

namespace {

const int kNothingOpen = 1001;
const int kNothingCompiled = 1002;

// SQLite wants a text pointer even for an empty string, which holds none.
const void* Text16(const CVString& s) {
    const unsigned short* p = s.GetBuffer(0);
    // The UTF-16 literal is static, so the pointer stays valid for as long as SQLite reads it,
    // whereas an empty CVString may give no buffer at all.
    return p != nullptr ? static_cast<const void*>(p) : static_cast<const void*>(u"");
}

}  // namespace

// --------------------------------------------------------------- CVDatabase

CVDatabase::CVDatabase() : m_hDB(nullptr) {}

CVDatabase::~CVDatabase() { Close(); }

int CVDatabase::Open(const CVString& path) {
    // The path is ignored while a connection is open, so Open never switches files without a Close
    // first.
    if (m_hDB != nullptr) return SQLITE_OK;
    sqlite3* db = nullptr;
    int rc = sqlite3_open16(Text16(path), &db);
    if (rc != SQLITE_OK) {
        // A handle comes back even on failure and must be released.
        if (db != nullptr) sqlite3_close(db);
        return rc;
    }
    m_hDB = db;
    return rc;
}

int CVDatabase::Close() {
    if (m_hDB == nullptr) return kNothingOpen;
    // sqlite3_close answers SQLITE_BUSY while statements remain unfinalized, and the handle is
    // forgotten whatever it answers, which is why statements are closed before their database.
    int rc = sqlite3_close(m_hDB);
    m_hDB = nullptr;
    return rc;
}

bool CVDatabase::IsTableExists(const CVString& name) {
    // rs is declared after st, so it is destroyed first: its Close rewinds st before st finalizes.
    CVStatement st;
    if (st.CompileSQL(*this, CVString(VTEXT("select [sql] from sqlite_master where [type] = 'table' and name = ?"))) !=
        SQLITE_OK)
        return false;
    if (st.Bind(1, name) != SQLITE_OK) return false;
    CVResultSet rs;
    // A table yields a row, and ExecQuery answers OK only with a row; no match gives SQLITE_DONE,
    // and so false.
    return st.ExecQuery(rs) == SQLITE_OK;
}

int CVDatabase::Exec(const char* sql) {
    if (m_hDB == nullptr) return SQLITE_MISUSE;
    // No callback and no error text are collected; only the result code reaches the caller.
    return sqlite3_exec(m_hDB, sql, nullptr, nullptr, nullptr);
}

int CVDatabase::TransactionBegin() { return Exec("begin transaction"); }
int CVDatabase::TransactionCommit() { return Exec("commit transaction"); }
int CVDatabase::TransactionRollback() { return Exec("rollback transaction"); }

bool CVDatabase::IsThreadSafe() { return sqlite3_threadsafe() != 0; }

int CVDatabase::CompileStatement(const CVString& sql, CVStatement& st) {
    // st is left untouched, so a statement compiled earlier stays compiled and an uncompiled one
    // answers SQLITE_MISUSE later.
    if (sql.IsEmpty()) return SQLITE_OK;
    return st.CompileSQL(*this, sql);
}

// -------------------------------------------------------------- CVStatement

CVStatement::CVStatement() : m_hStmt(nullptr), m_bFirstRowKept(false) {}

void CVStatement::Rewind() {
    m_bFirstRowKept = false;
    // sqlite3_reset keeps the bound values, so a rewound statement runs again with the same
    // parameters.
    if (m_hStmt != nullptr) sqlite3_reset(m_hStmt);
}

CVStatement::~CVStatement() { Close(); }

int CVStatement::CompileSQL(const CVDatabase& db, const CVString& sql) {
    if (m_hStmt != nullptr) Close();
    m_bFirstRowKept = false;
    if (db.m_hDB == nullptr) return SQLITE_MISUSE;
    sqlite3_stmt* stmt = nullptr;
    // With length -1 SQLite reads up to the terminator; with no tail pointer requested, text after
    // the first statement is not compiled.
    int rc = sqlite3_prepare16_v2(db.m_hDB, Text16(sql), -1, &stmt, nullptr);
    // Only a successful compile keeps a handle; on failure m_hStmt stays null, since Close ran
    // earlier.
    m_hStmt = rc == SQLITE_OK ? stmt : nullptr;
    if (rc != SQLITE_OK && stmt != nullptr) sqlite3_finalize(stmt);
    return rc;
}

int CVStatement::Bind(int index, const CVString& text) {
    if (m_hStmt == nullptr) return SQLITE_MISUSE;
    // SQLite refuses to bind on a statement that was stepped and not reset, so a first row kept by
    // ExecQuery is dropped before binding.
    if (m_bFirstRowKept) Rewind();
    const unsigned short* p = text.GetBuffer(0);
    // Text without characters binds NULL, not the empty string: binding "" makes the column NULL.
    if (p == nullptr || text.GetLength() == 0) return sqlite3_bind_null(m_hStmt, index);
    return sqlite3_bind_text16(m_hStmt, index, p, -1, SQLITE_TRANSIENT);
}

int CVStatement::Bind(int index, int value) {
    if (m_hStmt == nullptr) return SQLITE_MISUSE;
    if (m_bFirstRowKept) Rewind();
    return sqlite3_bind_int(m_hStmt, index, value);
}

int CVStatement::Bind(int index, double value) {
    if (m_hStmt == nullptr) return SQLITE_MISUSE;
    if (m_bFirstRowKept) Rewind();
    return sqlite3_bind_double(m_hStmt, index, value);
}

int CVStatement::Bind(int index, const void* data, int length) {
    if (m_hStmt == nullptr) return SQLITE_MISUSE;
    if (m_bFirstRowKept) Rewind();
    // A null pointer binds NULL whatever length says.
    if (data == nullptr) return sqlite3_bind_null(m_hStmt, index);
    return sqlite3_bind_blob(m_hStmt, index, data, length, SQLITE_TRANSIENT);
}

int CVStatement::BindNull(int index) {
    if (m_hStmt == nullptr) return SQLITE_MISUSE;
    if (m_bFirstRowKept) Rewind();
    return sqlite3_bind_null(m_hStmt, index);
}

int CVStatement::ExecUpdate() {
    // Unlike the other methods, this answers 0 rather than SQLITE_MISUSE when nothing is compiled.
    if (m_hStmt == nullptr) return 0;
    if (m_bFirstRowKept) Rewind();
    // Any answer other than SQLITE_DONE, including SQLITE_ROW, gives 0 and no reset.
    if (sqlite3_step(m_hStmt) != SQLITE_DONE) return 0;
    sqlite3_reset(m_hStmt);
    return 1;
}

int CVStatement::ExecQuery(CVResultSet& rs) {
    if (m_hStmt == nullptr) return SQLITE_MISUSE;
    if (m_bFirstRowKept) Rewind();
    int rc = sqlite3_step(m_hStmt);
    // The stepped row stays current so that Next can hand it out without stepping again.
    if (rc == SQLITE_ROW) {
        m_bFirstRowKept = true;
        rs.m_pStatement = this;
        return SQLITE_OK;
    }
    // Without rows the statement is rewound as well, so that it can be bound
    // and run again.
    if (rc == SQLITE_DONE) sqlite3_reset(m_hStmt);
    // An error code comes back with the statement neither reset nor attached to rs.
    return rc;
}

int CVStatement::Close() {
    m_bFirstRowKept = false;
    if (m_hStmt == nullptr) return kNothingCompiled;
    int rc = sqlite3_finalize(m_hStmt);
    m_hStmt = nullptr;
    return rc;
}

// -------------------------------------------------------------- CVResultSet

CVResultSet::CVResultSet() : m_pStatement(nullptr) {}

CVResultSet::~CVResultSet() { Close(); }

bool CVResultSet::Next() {
    if (m_pStatement == nullptr || m_pStatement->m_hStmt == nullptr) return false;
    // Example with two rows: ExecQuery already stands on row one, so the first Next only clears
    // the flag; the second steps to row two; the third gets SQLITE_DONE, resets and answers false.
    if (m_pStatement->m_bFirstRowKept) {
        m_pStatement->m_bFirstRowKept = false;
        return true;
    }
    if (sqlite3_step(m_pStatement->m_hStmt) == SQLITE_ROW) return true;
    // Reached on SQLITE_DONE or an error, so the statement can be bound and run again.
    sqlite3_reset(m_pStatement->m_hStmt);
    return false;
}

int CVResultSet::GetIntValue(int col) {
    if (m_pStatement == nullptr || m_pStatement->m_hStmt == nullptr) return 0;
    return sqlite3_column_int(m_pStatement->m_hStmt, col);
}

double CVResultSet::GetDoubleValue(int col) {
    if (m_pStatement == nullptr || m_pStatement->m_hStmt == nullptr) return 0.0;
    return sqlite3_column_double(m_pStatement->m_hStmt, col);
}

void CVResultSet::GetStringValue(int col, CVString& out) {
    if (m_pStatement == nullptr || m_pStatement->m_hStmt == nullptr) return;
    const void* text = sqlite3_column_text16(m_pStatement->m_hStmt, col);
    // sqlite3_column_text16 gives a null pointer for a NULL column; its UTF-16 text is taken as
    // CVString's 16-bit characters.
    out = static_cast<const unsigned short*>(text);
}

void CVResultSet::GetBlobValue(int col, void* buf, int& length) {
    if (m_pStatement == nullptr || m_pStatement->m_hStmt == nullptr) return;
    sqlite3_stmt* stmt = m_pStatement->m_hStmt;
    // The blob pointer first: asking for it may convert the column, which
    // the byte count then describes.
    const void* data = sqlite3_column_blob(stmt, col);
    int n = sqlite3_column_bytes(stmt, col);
    // Calling first with buf null sets length to the size needed; a second call with a buffer that
    // large copies. A short buffer gets nothing and length still becomes n.
    if (buf != nullptr && length >= n && data != nullptr && n > 0) {
        std::memcpy(buf, data, static_cast<size_t>(n));
    }
    length = n;
}

int CVResultSet::GetColumnCount() {
    if (m_pStatement == nullptr || m_pStatement->m_hStmt == nullptr) return 0;
    return sqlite3_column_count(m_pStatement->m_hStmt);
}

int CVResultSet::GetRowCount() {
    if (m_pStatement == nullptr || m_pStatement->m_hStmt == nullptr) return 0;
    int rows = 0;
    // The row kept by ExecQuery counts as one that was not yet consumed.
    if (m_pStatement->m_bFirstRowKept) {
        m_pStatement->m_bFirstRowKept = false;
        ++rows;
    }
    while (sqlite3_step(m_pStatement->m_hStmt) == SQLITE_ROW) ++rows;
    // The rows are used up: after this a Next runs the query again from its first row.
    sqlite3_reset(m_pStatement->m_hStmt);
    return rows;
}

void CVResultSet::Close() {
    // Rewinding drops the kept first row, so the statement can be bound again after the set is
    // closed.
    if (m_pStatement != nullptr) m_pStatement->Rewind();
    m_pStatement = nullptr;
}

}  // namespace _tamsu_vi
