// Subqueries run for the evaluator.
#include "krdbf/query/subquery_run.h"

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"

namespace krdbf::query {

SubqueryRun::SubqueryRun(const sql::SelectStatement& subquery,
                         const sql::EvalContext& outer,
                         WorkFile& workFile,
                         bool nationalCollation,
                         bool unionMember)
    : subquery_(&subquery) {
    // A member of a UNION chain still links to the members after it, so unionMember lets it
    // through; any other chain is refused before a scan is made.
    if (subquery.nextUnion != nullptr && !unionMember) {
        RaiseError(kMsgNotYetSupported, "UNION in a subquery");
    }
    std::vector<sql::TableRef*> tables;
    for (const auto& ref : subquery.tables) {
        tables.push_back(ref.get());
    }
    context_.statement = &subquery;
    context_.ansiMode = subquery.ansiMode;
    context_.outer = &outer;
    context_.parameters = outer.parameters;
    context_.parameterCount = outer.parameterCount;
    context_.settings = outer.settings;
    if (!subquery.whereCode.empty()) {
        // The condition keeps the address of context_ and makes its plan at the first test, so the
        // context's tables can still be unset here.
        where_ = std::make_unique<WhereCondition>(subquery.whereCode, context_);
    }
    scan_ = std::make_unique<RowScan>(tables, where_.get(), workFile);
    // The scan needs where_ and the context needs the scan's cursors, which fixes this order.
    context_.tables = scan_->Cursors();
    context_.tableCount = tables.size();
    // Nested runs copy the parameters and settings out of context_ while they are built, so those
    // fields must be set by now.
    MakeRuns(subquery, context_, workFile, nationalCollation, runs_, pointers_);
    context_.subqueries = pointers_.data();
    context_.subqueryCount = pointers_.size();
    if (GroupedRows::Needed(subquery)) {
        grouped_ = std::make_unique<GroupedRows>(subquery, context_, nationalCollation);
    }
}

void SubqueryRun::MakeRuns(const sql::SelectStatement& statement,
                           const sql::EvalContext& context,
                           WorkFile& workFile,
                           bool nationalCollation,
                           std::vector<std::unique_ptr<SubqueryRun>>& runs,
                           std::vector<sql::SubqueryRows*>& pointers) {
    runs.clear();
    pointers.clear();
    for (const auto& subquery : statement.subqueries) {
        // Runs are held by pointer because a run's condition and nested runs keep the address of
        // its context_; growing the vector must not move it.
        runs.push_back(
            std::make_unique<SubqueryRun>(*subquery, context, workFile, nationalCollation));
        pointers.push_back(runs.back().get());
    }
}

// Without clearing the flag, a grouped subquery would go on answering with the groups of the
// previous outer row.
void SubqueryRun::Restart() {
    scan_->Reset();
    groupsBuilt_ = false;
}

// Builds the groups at the first count or seek after a restart; later calls reuse them.
void SubqueryRun::Group() {
    if (grouped_ != nullptr && !groupsBuilt_) {
        grouped_->Build(*scan_);
        groupsBuilt_ = true;
    }
}

uint32_t SubqueryRun::RowCount() {
    if (grouped_ != nullptr) {
        Group();
        return grouped_->Count();
    }
    return scan_->RowCount();
}

bool SubqueryRun::SeekRow(uint32_t row) {
    if (grouped_ != nullptr) {
        Group();
        // With 3 groups, rows 1 to 3 are accepted, while 0 and 4 answer false.
        if (row == 0 || row > grouped_->Count()) {
            return false;
        }
        grouped_->Seek(*scan_, row);
        return true;
    }
    return scan_->SeekRow(row);
}

}  // namespace krdbf::query
