// The statement's WHERE as the row scan asks it: the compiled condition run on the records
// the scan's tables stand on (tables not positioned yet read as unknown, so that a partial
// combination is kept until the condition can be decided). A condition of the common shape
// is tested through its plan on the record bytes; any other through the evaluator.
#pragma once

#include <memory>

#include "krdbf/query/row_scan.h"
#include "krdbf/sql/code.h"
#include "krdbf/sql/condition_plan.h"
#include "krdbf/sql/eval_context.h"

namespace krdbf::query {

class WhereCondition : public RowCondition {
public:
    // context must read the scan's cursors; both live as long as the condition.
    WhereCondition(const sql::Code& code, const sql::EvalContext& context)
        : code_(&code), context_(&context) {}

    RowTest Test(size_t level) override;
    bool EqualityLink(size_t level, JoinLink* link) override;

private:
    const sql::ConditionPlan* Plan();

    const sql::Code* code_;
    const sql::EvalContext* context_;
    // Made at the first test, once the scan's cursors know their tables.
    std::unique_ptr<sql::ConditionPlan> plan_;
    bool planned_ = false;
};

}  // namespace krdbf::query
