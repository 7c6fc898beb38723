// Test support for the SQL front end: a connection on a temporary drive C: with a few small
// tables, statements prepared from text, a probe for the message a preparation raises, and a
// one-line summary of a query description that tables of cases compare against.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/sql/disassembler.h"
#include "krdbf/sql/front_end.h"
#include "krdbf/sql/query.h"
#include "krdbf/storage/table_owner.h"
#include "krdbf/storage/table_test_fixture.h"

namespace krdbf::sql::testing {

using storage::testing::TestField;

// The message and argument text a call raised; {0, ""} when it returned.
struct Raised {
    // RaisedBy returns this default when nothing was raised, so a test that expects a message
    // fails on id 0 if its text prepares after all.
    uint16_t id = 0;
    std::string text;
};

// Prepare, RaisedBy and AllTablesReleased all go through connection_, which borrows owner_ from
// the base fixture and is set only between SetUp and TearDown.
class SqlTest : public storage::testing::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        connection_ = &owner_;  // the connection as the SQL layer sees it
        // The record is one run of bytes cut by the field widths: a leading blank for the deletion
        // mark, then 10 + 3 + 8 + 8 + 1, 31 bytes in all. HIRED is therefore 19900102 and ACTIVE
        // the final 1. A changed width needs the record text changed with it.
        WriteHostFile("EMP.DBF", storage::testing::TableBytes({{"NAME", 'C', 10},
                                                               {"AGE", 'N', 3},
                                                               {"SALARY", 'N', 8, 2},
                                                               {"HIRED", 'D', 8},
                                                               {"ACTIVE", 'L', 1}},
                                                              {" Ann       30  1000.00199001021"}));
        WriteHostFile("DEPT.DBF",
                      storage::testing::TableBytes({{"NAME", 'C', 20}, {"DNO", 'N', 2}}, {}));
        // T5 and T10 use the same column names with different widths (B 5 and 10, N 8 and 10), and
        // only T10 gives N decimals.
        WriteHostFile("T5.DBF", storage::testing::TableBytes({{"B", 'C', 5}, {"N", 'N', 8}}, {}));
        WriteHostFile("T10.DBF",
                      storage::testing::TableBytes({{"B", 'C', 10}, {"N", 'N', 10, 2}}, {}));
    }

    void TearDown() override {
        connection_ = nullptr;
        TableTest::TearDown();
    }

    // A DriverError is recorded as a non-fatal failure and null is returned, so the test runs on
    // and must check the pointer before using it.
    std::unique_ptr<SelectStatement> Prepare(const std::string& text) {
        try {
            return PrepareSelect(*connection_, text);
        } catch (const DriverError& error) {
            ADD_FAILURE() << text << " raised " << error.messageId << " " << error.text;
        }
        return nullptr;
    }

    Raised RaisedBy(const std::string& text) {
        try {
            // The statement is dropped at once, because only the raise is of interest here.
            PrepareSelect(*connection_, text).reset();
        } catch (const DriverError& error) {
            return {error.messageId, error.text};
        }
        return {};
    }

    // Every open table is unused again (all reference bits given back).
    bool AllTablesReleased() const {
        // One set bit in a single mask is enough for false; a connection without open tables gives
        // true.
        for (TableDescriptor* table = connection_->tables; table != nullptr; table = table->next) {
            if (table->referenceMask != 0) {
                return false;
            }
        }
        return true;
    }

    TableOwner* connection_ = nullptr;
};

// Tables of cases compare the whole string, so the order of the parts, the blanks and the words
// are a fixed format. Optional parts appear only when set: a table whose BaseName() is EMP, with
// alias E and no other mark, gives "tables=[EMP E nolock]".
inline std::string Describe(const SelectStatement& statement) {
    std::string text = "items=[";
    for (size_t index = 0; index < statement.items.size(); ++index) {
        const SelectItem& item = statement.items[index];
        if (index > 0) {
            text += ", ";
        }
        if (item.IsExpression()) {
            text += "expr:";
        } else {
            // item.table is an index into statement.tables and is used only for items that are not
            // expressions, so it must not be negative here.
            const TableRef& ref = *statement.tables[static_cast<size_t>(item.table)];
            text +=
                "t" + std::to_string(item.table) + "." + ref.table->fields[item.field].name + ":";
        }
        // Type N, width 8 and 2 decimals give "N8.2"; with 0 decimals the point is left out, "N8".
        text += std::string(1, item.type) + std::to_string(item.width);
        if (item.decimals != 0) {
            text += "." + std::to_string(item.decimals);
        }
        if ((item.flags & kItemStar) != 0) {
            text += "*";
        }
        if ((item.flags & kItemQualified) != 0) {
            text += "q";
        }
    }
    text += "] tables=[";
    for (size_t index = 0; index < statement.tables.size(); ++index) {
        const TableRef& ref = *statement.tables[index];
        if (index > 0) {
            text += ", ";
        }
        text += ref.BaseName();
        if (!ref.alias.empty()) {
            text += " " + ref.alias;
        }
        if (ref.oemTable) {
            text += " oem";
        }
        if (ref.outerOptional) {
            text += " optional";
        }
        // showLive counts only together with showDeleted; a table that shows just its live records
        // gets no word.
        if (ref.showDeleted) {
            text += ref.showLive ? " all" : " deleted";
        }
        // One of the three words is written for every table, and the record lock wins when both
        // lock flags are set.
        text += ref.lockRecords ? " record" : ref.lockFile ? " file" : " nolock";
        if (!ref.productionIndex.empty()) {
            text += " mdx";
        }
    }
    text += "]";
    // Each flag brings its own leading blank, so the words follow the bracket in the order of the
    // calls below.
    auto flag = [&](bool set, const char* name) {
        if (set) {
            text += " ";
            text += name;
        }
    };
    flag(statement.ansiMode, "ansi");
    flag(statement.distinct, "distinct");
    flag(statement.hasWhere, "where");
    flag(statement.hasHaving, "having");
    flag(statement.whereCurrentOf, "current-of");
    flag(statement.forUpdateOf, "for-update");
    flag(statement.distinctAggregate, "distinct-aggregate");
    flag(statement.unionDistinct, "union-distinct");
    flag(statement.unionAll, "union-all");
    flag(statement.hasSubquery, "subquery");
    flag(statement.correlated, "correlated");
    if (!statement.groupText.empty()) {
        text += " group=\"" + statement.groupText + "\"";
    }
    if (!statement.orderText.empty()) {
        text += " order=\"" + statement.orderText + "\"";
    }
    if (!statement.cursorName.empty()) {
        text += " cursor=" + statement.cursorName;
    }
    if (!statement.aggregates.empty()) {
        text += " aggregates=" + std::to_string(statement.aggregates.size());
    }
    if (statement.ParameterCount() != 0) {
        text += " parameters=" + std::to_string(statement.ParameterCount());
    }
    // The recursion follows the chain of united statements, so three of them read "A | B | C",
    // each with its own items, tables and flags.
    if (statement.nextUnion) {
        text += " | " + Describe(*statement.nextUnion);
    }
    return text;
}

}  // namespace krdbf::sql::testing
