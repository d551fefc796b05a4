// The SQLite wrappers on temporary database files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "CommonTestText.h"
#include "com/util/VDatabase.h"

namespace {

using namespace _tamsu_vi;

using commontest::S;

// Each test gets a fresh database file inside its own temporary directory, so no tables carry over
// between tests. db_ is opened in SetUp and closed in TearDown.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // VI_TEST_OUTPUT, when set, picks the parent directory; otherwise /tmp is used.
        const char* base = std::getenv("VI_TEST_OUTPUT");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vdatabase-XXXXXX";
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated
        // buffer rather than a std::string's const data.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        // An ASSERT failure in SetUp keeps the test body from running when the directory or the
        // database cannot be made.
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        path_ = dir_ + "/store.sdb";
        ASSERT_EQ(db_.Open(S(path_.c_str())), 0);
    }
    void TearDown() override {
        db_.Close();
        // The file goes before its directory because rmdir only removes an empty directory.
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }

    // Runs one statement without results.
    void Exec(const char* sql) {
        CVStatement st;
        // The SQL text is streamed into the failure message to show which statement broke. An
        // ASSERT here returns from Exec only, not from the calling test.
        ASSERT_EQ(db_.CompileStatement(S(sql), st), 0) << sql;
        ASSERT_EQ(st.ExecUpdate(), 1) << sql;
    }

    std::string dir_, path_;
    CVDatabase db_;
};

TEST_F(DatabaseTest, OpenTwiceKeepsTheConnectionAndCloseTwiceReports1001) {
    Exec("create table t (k integer)");
    // A second Open while a connection is open returns 0 but does not switch files. The table from
    // the first file is still found, even though the new path could not be opened.
    EXPECT_EQ(db_.Open(S("/nonexistent/other.sdb")), 0);
    EXPECT_TRUE(db_.IsTableExists(S("t")));  // still the first file
    EXPECT_EQ(db_.Close(), 0);
    // Closing an already closed database reports 1001. Closing a statement that was never compiled
    // reports 1002.
    EXPECT_EQ(db_.Close(), 1001);
    CVStatement st;
    EXPECT_EQ(st.Close(), 1002);
    // The open fails on a missing directory, and the following Close returning 1001 shows nothing
    // stayed open.
    EXPECT_NE(db_.Open(S("/nonexistent/dir/x.sdb")), 0);
    EXPECT_EQ(db_.Close(), 1001);  // a failed open leaves nothing open
    EXPECT_TRUE(db_.IsThreadSafe());
}

TEST_F(DatabaseTest, TableExistsTakesTheNameAsData) {
    Exec("create table store ( key varchar(64) PRIMARY KEY, value blob )");
    EXPECT_TRUE(db_.IsTableExists(S("store")));
    EXPECT_FALSE(db_.IsTableExists(S("missing")));
    // The name is used as data, not pasted into SQL. A quoted "or" text that would match every row
    // as SQL finds no table, and the empty name finds none either.
    EXPECT_FALSE(db_.IsTableExists(S("x' or '1'='1")));
    EXPECT_FALSE(db_.IsTableExists(S("")));
}

TEST_F(DatabaseTest, QueriesWithoutRowsAndWithSeveralRows) {
    Exec("create table t (k varchar(64), n integer, d real)");
    CVStatement query;
    ASSERT_EQ(db_.CompileStatement(S("select k, n, d from t where n >= ? order by n"), query), 0);
    ASSERT_EQ(query.Bind(1, 0), 0);
    CVResultSet none;
    // With no rows ExecQuery returns 101 instead of 0. The result set then gives no rows, zero
    // columns and 0 for any value read.
    EXPECT_EQ(query.ExecQuery(none), 101);
    EXPECT_FALSE(none.Next());
    EXPECT_EQ(none.GetIntValue(0), 0);
    EXPECT_EQ(none.GetColumnCount(), 0);

    CVStatement insert;
    ASSERT_EQ(db_.CompileStatement(S("insert into t values (?, ?, ?)"), insert), 0);
    const char* keys[] = {"one", "two", "three"};
    // Each pass rebinds all three parameters and reruns the same compiled insert. This stores keys
    // one, two and three with n = 1, 2, 3 and d = 0.5, 1.0, 1.5.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(insert.Bind(1, S(keys[i])), 0);
        ASSERT_EQ(insert.Bind(2, i + 1), 0);
        ASSERT_EQ(insert.Bind(3, (i + 1) * 0.5), 0);
        ASSERT_EQ(insert.ExecUpdate(), 1);
    }

    // The statement that found no rows is bound and run again.
    ASSERT_EQ(query.Bind(1, 1), 0);
    CVResultSet rs;
    // With n >= 1 all three rows match, so the row count is 3 and rows come back in n order,
    // matching keys[i].
    ASSERT_EQ(query.ExecQuery(rs), 0);
    EXPECT_EQ(rs.GetColumnCount(), 3);
    EXPECT_EQ(rs.GetRowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rs.Next()) << i;
        CVString key;
        rs.GetStringValue(0, key);
        EXPECT_EQ(key.Compare(keys[i]), 0) << i;
        EXPECT_EQ(rs.GetIntValue(1), i + 1);
        EXPECT_EQ(rs.GetDoubleValue(2), (i + 1) * 0.5);
    }
    EXPECT_FALSE(rs.Next());
    // Next() reset the statement at the end, so the rows can be walked again.
    EXPECT_TRUE(rs.Next());
    rs.Close();
    // After Close the result set gives no more rows.
    EXPECT_FALSE(rs.Next());

    // Bound again straight after a query, the statement starts afresh.
    CVResultSet first;
    // first is never read. It only runs the query once with the old binding of 1 before the rebind
    // to 3, which must leave just the row with n = 3.
    ASSERT_EQ(query.ExecQuery(first), 0);
    ASSERT_EQ(query.Bind(1, 3), 0);
    CVResultSet last;
    ASSERT_EQ(query.ExecQuery(last), 0);
    ASSERT_TRUE(last.Next());
    EXPECT_EQ(last.GetIntValue(1), 3);
    EXPECT_FALSE(last.Next());
}

TEST_F(DatabaseTest, BlobSizesAndCopies) {
    Exec("create table b (k integer, v blob)");
    std::vector<unsigned char> blob(1000);
    // i * 7 wraps modulo 256, so a shifted or truncated copy would not compare equal.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<unsigned char>(i * 7);
    CVStatement insert;
    ASSERT_EQ(db_.CompileStatement(S("insert into b values (?, ?)"), insert), 0);
    insert.Bind(1, 1);
    insert.Bind(2, blob.data(), static_cast<int>(blob.size()));
    ASSERT_EQ(insert.ExecUpdate(), 1);
    insert.Bind(1, 2);
    insert.Bind(2, nullptr, 5);  // binds NULL
    ASSERT_EQ(insert.ExecUpdate(), 1);

    CVStatement query;
    ASSERT_EQ(db_.CompileStatement(S("select v from b order by k"), query), 0);
    CVResultSet rs;
    ASSERT_EQ(query.ExecQuery(rs), 0);
    ASSERT_TRUE(rs.Next());
    int length = 0;
    // With a null buffer GetBlobValue only reports the stored size through length.
    rs.GetBlobValue(0, nullptr, length);
    EXPECT_EQ(length, 1000);

    std::vector<unsigned char> small(999, 0xEE);
    length = 999;
    // The buffer is one byte too small, so length comes back as the real size, 1000, and no byte
    // is copied.
    rs.GetBlobValue(0, small.data(), length);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(small, std::vector<unsigned char>(999, 0xEE));  // nothing copied

    std::vector<unsigned char> exact(1000);
    length = 1000;
    rs.GetBlobValue(0, exact.data(), length);
    EXPECT_EQ(length, 1000);
    EXPECT_EQ(exact, blob);

    // The second row holds NULL, so length is set to 0 even though 1000 bytes were offered.
    ASSERT_TRUE(rs.Next());
    length = 1000;
    rs.GetBlobValue(0, exact.data(), length);
    EXPECT_EQ(length, 0);
}

TEST_F(DatabaseTest, EmptyTextBindsNullAndWideTextRoundTrips) {
    Exec("create table s (k integer, v text)");
    CVStatement insert;
    ASSERT_EQ(db_.CompileStatement(S("insert into s values (?, ?)"), insert), 0);
    insert.Bind(1, 1);
    // An empty CVString binds NULL. Rows 1 and 3 are therefore both null, and the count below is
    // 2.
    insert.Bind(2, CVString());
    ASSERT_EQ(insert.ExecUpdate(), 1);
    insert.Bind(1, 2);
    CVString wide(VTEXT("\u5317\u4EAC road"));
    // Text outside ASCII must read back equal through GetStringValue.
    insert.Bind(2, wide);
    ASSERT_EQ(insert.ExecUpdate(), 1);
    insert.Bind(1, 3);
    insert.BindNull(2);
    ASSERT_EQ(insert.ExecUpdate(), 1);

    CVStatement count;
    ASSERT_EQ(db_.CompileStatement(S("select count(*) from s where v is null"), count), 0);
    CVResultSet rs;
    ASSERT_EQ(count.ExecQuery(rs), 0);
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(rs.GetIntValue(0), 2);

    CVStatement text;
    ASSERT_EQ(db_.CompileStatement(S("select v from s where k = 2"), text), 0);
    CVResultSet one;
    ASSERT_EQ(text.ExecQuery(one), 0);
    ASSERT_TRUE(one.Next());
    CVString back;
    one.GetStringValue(0, back);
    EXPECT_EQ(back.Compare(wide), 0);
}

TEST_F(DatabaseTest, TransactionsAndBadStatements) {
    Exec("create table t (k integer)");
    // The rollback discards the insert of 1 and the commit keeps 2, leaving one row with value 2.
    ASSERT_EQ(db_.TransactionBegin(), 0);
    Exec("insert into t values (1)");
    ASSERT_EQ(db_.TransactionRollback(), 0);
    ASSERT_EQ(db_.TransactionBegin(), 0);
    Exec("insert into t values (2)");
    ASSERT_EQ(db_.TransactionCommit(), 0);
    EXPECT_NE(db_.TransactionCommit(), 0);  // no transaction is open

    CVStatement st;
    ASSERT_EQ(db_.CompileStatement(S("select k from t"), st), 0);
    CVResultSet rs;
    ASSERT_EQ(st.ExecQuery(rs), 0);
    EXPECT_EQ(rs.GetRowCount(), 1);
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(rs.GetIntValue(0), 2);

    CVStatement bad;
    // Compiling bad SQL returns non-zero. ExecUpdate on that statement then reports 0 rather than
    // 1.
    EXPECT_NE(db_.CompileStatement(S("selec nothing"), bad), 0);
    EXPECT_EQ(bad.ExecUpdate(), 0);
    CVStatement empty;
    EXPECT_EQ(db_.CompileStatement(CVString(), empty), 0);  // nothing compiled
    // The empty statement closes with 1002, the same as a statement never compiled.
    EXPECT_EQ(empty.Close(), 1002);

    // A failing update is reported and the statement is not reset.
    Exec("create table u (k integer primary key)");
    CVStatement dup;
    ASSERT_EQ(db_.CompileStatement(S("insert into u values (1)"), dup), 0);
    // The first run inserts and returns 1. The second breaks the primary key and returns 0.
    EXPECT_EQ(dup.ExecUpdate(), 1);
    EXPECT_EQ(dup.ExecUpdate(), 0);
}

}  // namespace
