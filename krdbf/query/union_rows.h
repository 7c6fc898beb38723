// The rows of a UNION chain: each member runs as its own statement (scan, WHERE, grouping,
// subqueries); the rows of all members are sorted on all their columns, member by member
// and in each member's order (the sort is stable, so equal rows come in chain order); a row
// equal to the one kept before it is dropped when its member was attached with UNION, or
// when both come from one member that is SELECT DISTINCT, so that UNION ALL keeps every row.
// The kept rows are listed in the work file as (member, row) pairs; row n of the result is
// the n-th pair.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "krdbf/query/position_store.h"
#include "krdbf/query/sort_keys.h"
#include "krdbf/query/subquery_run.h"
#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/query.h"

namespace krdbf::query {

class UnionRows {
public:
    // first is the chain's first member. context is the statement's (parameters,
    // settings). Raises 3982 for an ORDER BY that does not name columns by position.
    UnionRows(const sql::SelectStatement& first,
              const sql::EvalContext& context,
              bool nationalCollation,
              WorkFile& workFile);

    // Runs every member and sorts their rows. Raises what the members and the sort raise.
    void Build();

    uint32_t Count() const { return count_; }

    // Positions the member of row (from 1, at most Count()) on its row and answers it.
    SubqueryRun& Seek(uint32_t row);

private:
    std::vector<std::unique_ptr<SubqueryRun>> members_;
    std::vector<sql::Code> keyCodes_;  // per member: every item as a key part
    SortKey key_;
    size_t keyLength_ = 0;
    PositionStore pairs_;
    uint32_t count_ = 0;
};

}  // namespace krdbf::query
