// The scan's test of the WHERE condition: through its plan, or through the evaluator.
#include "krdbf/query/where_condition.h"

#include "krdbf/sql/evaluator.h"

namespace krdbf::query {

const sql::ConditionPlan* WhereCondition::Plan() {
    if (!planned_) {
        plan_ = sql::ConditionPlan::Build(*code_, *context_);
        planned_ = true;
    }
    return plan_.get();
}

bool WhereCondition::EqualityLink(size_t level, JoinLink* link) {
    const sql::ConditionPlan* plan = Plan();
    if (plan == nullptr ||
        !plan->FindEqualityLink(static_cast<uint32_t>(level), &link->inner, &link->outer)) {
        return false;
    }
    link->ansi = context_->ansiMode;
    return true;
}

RowTest WhereCondition::Test(size_t /*level*/) {
    if (Plan() != nullptr) {
        // A plan has no outer-join markers: nothing an outer join watches failed.
        return plan_->Test(*context_) == sql::RowTest::Fails ? RowTest::FailsButMatch
                                                             : RowTest::Qualifies;
    }
    const sql::ConditionResult result = sql::TestCondition(*context_, code_->data());
    if (result.test != sql::RowTest::Fails) {
        return RowTest::Qualifies;  // true, or unknown while later tables stand on nothing
    }
    // False or NULL: no row. When the comparisons an outer join watches held, the optional
    // table has matched all the same and takes no null row.
    return result.outerMatch ? RowTest::FailsButMatch : RowTest::Fails;
}

}  // namespace krdbf::query
