// The scan's test of the WHERE condition through the evaluator.
#include "krdbf/query/where_condition.h"

#include "krdbf/sql/evaluator.h"

namespace krdbf::query {

RowTest WhereCondition::Test(size_t /*level*/) {
    const sql::ConditionResult result = sql::TestCondition(*context_, code_->data());
    if (result.test != sql::RowTest::Fails) {
        return RowTest::Qualifies;  // true, or unknown while later tables stand on nothing
    }
    // False or NULL: no row. When the comparisons an outer join watches held, the optional
    // table has matched all the same and takes no null row.
    return result.outerMatch ? RowTest::FailsButMatch : RowTest::Fails;
}

}  // namespace krdbf::query
