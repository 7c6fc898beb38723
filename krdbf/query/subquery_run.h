// A subquery as the evaluator asks for it: its own scan over its FROM list with its own
// WHERE, read in the context of the row its enclosing statement stands on (outer
// references), grouped when it has aggregates, and its own subqueries below it. The
// evaluator resets it for a new outer row when it is correlated and counts, positions and
// reads its rows.
#pragma once

#include <memory>
#include <vector>

#include "krdbf/query/grouped_rows.h"
#include "krdbf/query/position_store.h"
#include "krdbf/query/row_scan.h"
#include "krdbf/query/where_condition.h"
#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/query.h"

namespace krdbf::query {

class SubqueryRun : public sql::SubqueryRows {
public:
    // outer is the context of the enclosing statement (its parameters and settings serve
    // here too). Raises 20120 for what the subquery needs that is not built (UNION), unless
    // it runs as a member of a UNION chain (whose chain is run by the UNION's rows).
    SubqueryRun(const sql::SelectStatement& subquery,
                const sql::EvalContext& outer,
                WorkFile& workFile,
                bool nationalCollation,
                bool unionMember = false);

    RowScan& Scan() { return *scan_; }

    const sql::SelectStatement& Statement() const override { return *subquery_; }

    uint32_t RowCount() override;
    bool SeekRow(uint32_t row) override;

    const sql::EvalContext& RowContext() override { return context_; }

    // The runs of a statement's subqueries (by SelectStatement::subqueries index) and the
    // pointers an evaluation context takes.
    static void MakeRuns(const sql::SelectStatement& statement,
                         const sql::EvalContext& context,
                         WorkFile& workFile,
                         bool nationalCollation,
                         std::vector<std::unique_ptr<SubqueryRun>>& runs,
                         std::vector<sql::SubqueryRows*>& pointers);

protected:
    void Restart() override;

private:
    void Group();

    const sql::SelectStatement* subquery_;
    sql::EvalContext context_;
    std::unique_ptr<WhereCondition> where_;
    std::unique_ptr<RowScan> scan_;
    std::unique_ptr<GroupedRows> grouped_;
    bool groupsBuilt_ = false;
    std::vector<std::unique_ptr<SubqueryRun>> runs_;
    std::vector<sql::SubqueryRows*> pointers_;
};

}  // namespace krdbf::query
