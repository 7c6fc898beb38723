// Test support for the evaluator: a fixture table of a few rows (blank fields included), the
// one-row table ONE, statements compiled from SQL text, their contexts bound to the rows in
// either mode, subqueries served by a small in-memory row source (a stand-in for the scan),
// and a one-word rendering of a result ("N:12", "C:'Ann'", "L:1", "D:2451545", "NULL",
// "UNKNOWN") that tables of cases compare against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "krdbf/sql/evaluator.h"
#include "krdbf/sql/sql_test_fixture.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::sql::testing {

// Rows of the fixture tables, each with its deletion flag.
using TableRows = std::map<std::string, std::vector<std::string>>;

// The rows of a subquery's one table that pass its WHERE, evaluated in its own context whose
// outer context is the enclosing statement's.
class FakeSubquery : public SubqueryRows {
public:
    FakeSubquery(const SelectStatement& statement,
                 const EvalContext* outer,
                 bool ansi,
                 const EvalSettings* settings,
                 const TableRows& rows);

    const SelectStatement& Statement() const override { return statement_; }

    uint32_t RowCount() override {
        Run();
        return static_cast<uint32_t>(selected_.size());
    }

    bool SeekRow(uint32_t row) override {
        Run();
        if (row == 0 || row > selected_.size()) {
            return false;
        }
        cursor_.record = selected_[row - 1].data();
        cursor_.current = static_cast<int64_t>(row);
        return true;
    }

    const EvalContext& RowContext() override { return context_; }

    int runs = 0;

protected:
    void Restart() override { ran_ = false; }

private:
    void Run();

    const SelectStatement& statement_;
    const TableRows& rows_;
    TableCursor cursor_;
    EvalContext context_;
    std::vector<std::unique_ptr<FakeSubquery>> children_;
    std::vector<SubqueryRows*> childPointers_;
    std::vector<std::string> selected_;
    bool ran_ = false;
};

inline void BindSubqueries(const SelectStatement& statement,
                           EvalContext& context,
                           bool ansi,
                           const EvalSettings* settings,
                           const TableRows& rows,
                           std::vector<std::unique_ptr<FakeSubquery>>& children,
                           std::vector<SubqueryRows*>& pointers) {
    for (const auto& subquery : statement.subqueries) {
        children.push_back(
            std::make_unique<FakeSubquery>(*subquery, &context, ansi, settings, rows));
        pointers.push_back(children.back().get());
    }
    context.subqueries = pointers.data();
    context.subqueryCount = pointers.size();
}

inline FakeSubquery::FakeSubquery(const SelectStatement& statement,
                                  const EvalContext* outer,
                                  bool ansi,
                                  const EvalSettings* settings,
                                  const TableRows& rows)
    : statement_(statement), rows_(rows) {
    cursor_.table = statement.tables.at(0)->table;
    context_.statement = &statement;
    context_.ansiMode = ansi;
    context_.tables = &cursor_;
    context_.tableCount = 1;
    context_.outer = outer;
    context_.settings = settings;
    BindSubqueries(statement, context_, ansi, settings, rows, children_, childPointers_);
}

inline void FakeSubquery::Run() {
    if (ran_) {
        return;
    }
    ran_ = true;
    ++runs;
    selected_.clear();
    const std::vector<std::string>& records = rows_.at(statement_.tables.at(0)->BaseName());
    for (size_t index = 0; index < records.size(); ++index) {
        cursor_.record = records[index].data();
        cursor_.current = static_cast<int64_t>(index + 1);
        if (statement_.whereCode.empty() ||
            TestCondition(context_, statement_.whereCode.data()).test == RowTest::Qualifies) {
            selected_.push_back(records[index]);
        }
    }
    cursor_.current = kRowUnpositioned;
}

// A compiled statement bound to fixture rows.
struct Bound {
    std::unique_ptr<SelectStatement> statement;
    std::vector<TableCursor> cursors;
    std::vector<std::unique_ptr<FakeSubquery>> children;
    std::vector<SubqueryRows*> pointers;
    EvalContext context;
    Code itemCode;  // the first item's code (a column item as its column node)

    // Positions table index on row (from 1), or kRow*.
    void Stand(size_t table, int64_t row, const TableRows& rows) {
        TableCursor& cursor = cursors.at(table);
        cursor.current = row;
        if (row > 0) {
            cursor.record = rows.at(statement->tables[table]->BaseName()).at(row - 1).data();
        }
    }
};

// Renders a result: "NULL", "UNKNOWN", "C:'text'", "N:number", "D:day", "L:0/1".
inline std::string Render(const TypedResult& result, const uint8_t* output) {
    if (result.result < 0) {
        return "UNKNOWN";
    }
    if (IsNullValue(result.type)) {
        return "NULL";
    }
    switch (result.type) {
        case kValueString:
            return "C:'" + std::string(reinterpret_cast<const char*>(output), result.result) + "'";
        case kValueLogical:
            return "L:" + std::to_string(output[0]);
        default: {
            double value;
            std::memcpy(&value, output, 8);
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", value);
            return std::string(result.type == kValueDate ? "D:" : "N:") + text;
        }
    }
}

class EvalTest : public SqlTest {
protected:
    void SetUp() override {
        SqlTest::SetUp();
        // Row 1 is full, row 2 blank in every field but the name, row 3 negative.
        rows_["FIX"] = {" Ann        12   10.5019990101T", " Bob                           ",
                        " Bea        -5   -2.2520000229F"};
        rows_["ONE"] = {" x"};
        WriteHostFile("FIX.DBF", storage::testing::TableBytes({{"NAME", 'C', 8},
                                                               {"QTY", 'N', 5},
                                                               {"PRICE", 'N', 8, 2},
                                                               {"DAY", 'D', 8},
                                                               {"OK", 'L', 1}},
                                                              rows_["FIX"]));
        WriteHostFile("ONE.DBF", storage::testing::TableBytes({{"X", 'C', 1}}, rows_["ONE"]));
    }

    // The statement text compiled and bound: every table on its first row.
    std::unique_ptr<Bound> Bind(const std::string& text, bool ansi) {
        auto bound = std::make_unique<Bound>();
        bound->statement = Prepare(text);
        if (bound->statement == nullptr) {
            return nullptr;
        }
        for (const auto& ref : bound->statement->tables) {
            TableCursor cursor;
            cursor.table = ref->table;
            bound->cursors.push_back(cursor);
        }
        for (size_t table = 0; table < bound->cursors.size(); ++table) {
            bound->Stand(table, 1, rows_);
        }
        EvalContext& context = bound->context;
        context.statement = bound->statement.get();
        context.ansiMode = ansi;
        context.tables = bound->cursors.data();
        context.tableCount = bound->cursors.size();
        context.settings = &settings_;
        BindSubqueries(*bound->statement, context, ansi, &settings_, rows_, bound->children,
                       bound->pointers);
        const SelectItem& item = bound->statement->items.at(0);
        if (item.IsExpression()) {
            bound->itemCode = item.code;
        } else {
            bound->itemCode.Put8(kOpColumn);
            bound->itemCode.Put32(static_cast<uint32_t>(item.table));
            bound->itemCode.Put16(item.field);
            bound->itemCode.Finish();
        }
        return bound;
    }

    // The rendered value of the first select item on the current rows.
    static std::string Value(Bound& bound, uint16_t flags = 0) {
        uint8_t output[kEvalOutputSize + 1] = {};
        const TypedResult result =
            EvaluateTyped(bound.context, bound.itemCode.data(), output, flags);
        return Render(result, output);
    }

    // The rendered value of expression on row of FIX (first table) in the mode.
    std::string ValueOf(const std::string& expression, int64_t row, bool ansi) {
        auto bound = Bind("SELECT " + expression + " FROM FIX", ansi);
        if (bound == nullptr) {
            return "no statement";
        }
        bound->Stand(0, row, rows_);
        try {
            return Value(*bound);
        } catch (const DriverError& error) {
            return "raised " + std::to_string(error.messageId) + " " + error.text;
        }
    }

    TableRows rows_;
    EvalSettings settings_;
};

}  // namespace krdbf::sql::testing
