// Test support: the machine's SQLite as the judge of values
// that it computes the same way as the SQL engine, in an in-memory database. Queries take
// their arguments as bound parameters; a failure of SQLite itself fails the test.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kr_test {

class SqlitePeer {
public:
    using Argument = std::variant<int64_t, double, std::string>;

    SqlitePeer() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) {
            ADD_FAILURE() << "sqlite3_open failed";
        }
    }

    ~SqlitePeer() { sqlite3_close(db_); }

    SqlitePeer(const SqlitePeer&) = delete;
    SqlitePeer& operator=(const SqlitePeer&) = delete;

    // A prepared statement, reusable for many rows of arguments.
    class Query {
    public:
        Query(sqlite3* db, const char* sql) {
            if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
                ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(db) << " in " << sql;
            }
        }

        ~Query() { sqlite3_finalize(statement_); }

        Query(const Query&) = delete;
        Query& operator=(const Query&) = delete;

        // Binds arguments (from parameter 1) and runs to the first row; false without one.
        bool Run(const std::vector<Argument>& arguments) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
            int index = 1;
            for (const Argument& argument : arguments) {
                if (const auto* integer = std::get_if<int64_t>(&argument)) {
                    sqlite3_bind_int64(statement_, index, *integer);
                } else if (const auto* real = std::get_if<double>(&argument)) {
                    sqlite3_bind_double(statement_, index, *real);
                } else {
                    const std::string& text = std::get<std::string>(argument);
                    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                                      SQLITE_TRANSIENT);
                }
                ++index;
            }
            return Step();
        }

        // The next row; false at the end.
        bool Step() {
            const int result = sqlite3_step(statement_);
            if (result != SQLITE_ROW && result != SQLITE_DONE) {
                ADD_FAILURE() << "step failed: " << sqlite3_errmsg(sqlite3_db_handle(statement_));
            }
            return result == SQLITE_ROW;
        }

        double Real(int column) const { return sqlite3_column_double(statement_, column); }

        bool IsNull(int column) const {
            return sqlite3_column_type(statement_, column) == SQLITE_NULL;
        }

        int ColumnCount() const { return sqlite3_column_count(statement_); }

        int64_t Integer(int column) const { return sqlite3_column_int64(statement_, column); }

        std::string Text(int column) const {
            const auto* text = sqlite3_column_text(statement_, column);
            const int size = sqlite3_column_bytes(statement_, column);
            return text == nullptr ? std::string()
                                   : std::string(reinterpret_cast<const char*>(text),
                                                 static_cast<size_t>(size));
        }

    private:
        sqlite3_stmt* statement_ = nullptr;
    };

    Query Prepare(const char* sql) { return Query(db_, sql); }

    // Runs statements that give no rows (CREATE, INSERT, ...).
    void Execute(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << "exec failed: " << (error != nullptr ? error : "") << " in " << sql;
            sqlite3_free(error);
        }
    }

    // One value of a one-row query.
    std::string Text(const char* sql, const std::vector<Argument>& arguments = {}) {
        Query query(db_, sql);
        EXPECT_TRUE(query.Run(arguments)) << sql;
        return query.Text(0);
    }

    double Real(const char* sql, const std::vector<Argument>& arguments = {}) {
        Query query(db_, sql);
        EXPECT_TRUE(query.Run(arguments)) << sql;
        return query.Real(0);
    }

private:
    sqlite3* db_ = nullptr;
};

}  // namespace kr_test
