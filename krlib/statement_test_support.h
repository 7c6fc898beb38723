// What the tests of statements, fetching and values share: a scripted statement driver of
// the build's library folder held loaded by the test (so that its script and call counts
// outlive KRLIB's unloads), a connection to it, and helpers that script columns and rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "krlib/application_table.h"
#include "krlib/connection.h"
#include "krlib/handle_table.h"
#include "krlib/statement.h"
#include "platform/dos.h"
#include "platform/module.h"
#include "platform/task.h"
#include "tests/support/windows_folder.h"

namespace krlib::test {

constexpr platform::TaskId kStatementTask = 44000;

inline std::string LibraryDir() {
    if (const char* dir = std::getenv("KR_LIB_DIR")) {
        return dir;
    }
    const std::filesystem::path program = platform::ExecutableName();
    return (program.parent_path().parent_path() / "lib").string();
}

// A statement driver (tdrvrows or tdrvfwd) kept loaded, with its script reset.
class ScriptedDriver {
public:
    explicit ScriptedDriver(const char* name)
        : module_(platform::Module::Load(LibraryDir() + "/lib" + name + ".so")) {}

    bool loaded() const { return module_ != nullptr; }

    template <class Fn>
    Fn Get(const char* name) const {
        return module_->Symbol<Fn>(name);
    }

    int32_t Calls(const char* entryPoint) const {
        return Get<int32_t (*)(const char*)>("TDRV_CALLCOUNT")(entryPoint);
    }

    // Back to a driver that prepares, answers its built-in scroll capability, names the
    // database system "TDRV" and holds an empty result.
    void Reset(uint32_t scroll) const {
        Get<void (*)(int16_t, int32_t)>("TDRV_RESULT")(0, 0);
        Get<void (*)(uint32_t)>("TDRV_SETSCROLL")(scroll);
        Get<void (*)(uint32_t)>("TDRV_SETPREPARES")(1);
        Get<void (*)(uint32_t)>("TDRV_SETNAMELENGTH")(10);
        Get<void (*)(const char*)>("TDRV_SETINFONAME")("TDRV");
        Get<void (*)(int16_t)>("TDRV_SETPREPARERESULT")(0);
        Get<void (*)(int16_t)>("TDRV_SETEXECUTERESULT")(0);
        Get<void (*)(int16_t)>("TDRV_SETENDRESULT")(0);
        Get<void (*)(int32_t)>("TDRV_SETMODCOUNT")(0);
        Get<void (*)()>("TDRV_RESETCOUNTS")();
    }

    void Result(int16_t columns, int32_t rows) const {
        Get<void (*)(int16_t, int32_t)>("TDRV_RESULT")(columns, rows);
    }

    void Column(int16_t column,
                const char* name,
                int16_t valueType,
                uint32_t width,
                int16_t dbType = 1) const {
        Get<void (*)(int16_t, const char*, int16_t, int16_t, uint32_t)>("TDRV_COLUMN")(
            column, name, dbType, valueType, width);
    }

    void Cell(int32_t row, int16_t column, const void* bytes, int32_t length) const {
        Get<void (*)(int32_t, int16_t, const void*, int32_t)>("TDRV_CELL")(row, column, bytes,
                                                                           length);
    }

    void Text(int32_t row, int16_t column, const std::string& text) const {
        Cell(row, column, text.data(), static_cast<int32_t>(text.size()));
    }

    void Null(int32_t row, int16_t column) const { Cell(row, column, nullptr, -2); }

    template <class T>
    void Binary(int32_t row, int16_t column, T value) const {
        Cell(row, column, &value, static_cast<int32_t>(sizeof value));
    }

    // A result of one text column (width 20) whose row n holds "row n".
    void Rows(int32_t rows, uint32_t width = 20) const {
        Result(1, rows);
        Column(1, "NAME", BCV_CHAR, width);
        for (int32_t row = 1; row <= rows; ++row) {
            Text(row, 1, "row " + std::to_string(row));
        }
    }

    void FailFetch(int32_t row, int16_t result) const {
        Get<void (*)(int32_t, int16_t)>("TDRV_FAILFETCH")(row, result);
    }

    void Queue(int16_t kind, int32_t native, const char* text) const {
        Get<void (*)(int16_t, int32_t, const char*)>("TDRV_QUEUE")(kind, native, text);
    }

    int32_t OpenStatements() const { return Get<int32_t (*)()>("TDRV_OPENSTATEMENTS")(); }

private:
    std::unique_ptr<platform::Module> module_;
};

// A connection to tdrvrows (fetches by row number and scrolls) and one to tdrvfwd (forward
// only), opened for each test.
class StatementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* path = std::getenv("PATH");
        const std::string searched =
            LibraryDir() + (path != nullptr ? std::string(":") + path : "");
        setenv("PATH", searched.c_str(), 1);
        windows_.emplace();
    }

    static void TearDownTestSuite() { windows_.reset(); }

    void SetUp() override {
        ResetStateForTesting();
        ASSERT_TRUE(rows_.loaded() && forward_.loaded())
            << "test drivers missing in " << LibraryDir();
        rows_.Reset(0x1F);
        forward_.Reset(0);
    }

    void TearDown() override {
        platform::dos::ClearFaults();
        // Statements a test left open take their fetch-log files with them.
        for (KRHANDLE handle = 1; handle <= kHandleCount; ++handle) {
            if ((Handle(handle).kind & kKindInUse) != 0) {
                FreeHandle(handle, true);
            }
        }
        ResetStateForTesting();
    }

    // A connection to the driver; 0 with a test failure.
    KRHANDLE Open(const char* driver) {
        const KRHANDLE connection = Connect((std::string("DRV=") + driver).c_str());
        EXPECT_NE(connection, 0) << Err() << " " << Message();
        return connection;
    }

    // A statement over the driver's script on a new connection.
    KRHANDLE Run(const char* driver, const char* sql = "SELECT * FROM T") {
        const KRHANDLE connection = Open(driver);
        const KRHANDLE statement = connection != 0 ? ExecSql(connection, sql) : 0;
        EXPECT_NE(statement, 0) << Err() << " " << Message();
        return statement;
    }

    int16_t Err() const { return Application(CallerEntry()).lastError; }

    int32_t DbErr() const { return Application(CallerEntry()).lastDbError; }

    std::string Message() const {
        const char* text = Application(CallerEntry()).messageText.get();
        return text != nullptr ? text : "";
    }

    static std::optional<kr_test::ScopedWindowsFolder> windows_;
    platform::ScopedTask task_{kStatementTask};
    ScriptedDriver rows_{"tdrvrows"};
    ScriptedDriver forward_{"tdrvfwd"};
};

inline std::optional<kr_test::ScopedWindowsFolder> StatementTest::windows_;

}  // namespace krlib::test
