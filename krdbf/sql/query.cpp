// Release of the query description: a table reference gives its reference bit back to the
// open table and lets the table layer cache or close it.
#include "krdbf/sql/query.h"

#include "krdbf/storage/file_names.h"
#include "krdbf/storage/table_file.h"
#include "krdbf/storage/table_owner.h"

namespace krdbf::sql {

TableRef::~TableRef() {
    if (table == nullptr || connection == nullptr) {
        return;
    }
    table->referenceMask = static_cast<uint16_t>(table->referenceMask & ~instanceBit);
    try {
        storage::ReleaseTable(*connection, table, true, false);
    } catch (...) {
        // A release that fails (a header date that cannot be written) must not stop the
        // release of the rest of the statement; the table stays in the connection's list.
    }
}

std::string TableRef::BaseName() const {
    std::string base;
    std::string extension;
    storage::SplitName(table != nullptr ? table->fileName : name, &base, &extension);
    return base;
}

SelectStatement::~SelectStatement() {
    // Members and subqueries first: they may refer to this statement as their outer one.
    subqueries.clear();
    // A long UNION chain is released one member at a time, not by recursion.
    std::unique_ptr<SelectStatement> member = std::move(nextUnion);
    while (member) {
        std::unique_ptr<SelectStatement> after = std::move(member->nextUnion);
        member.reset();
        member = std::move(after);
    }
    tables.clear();
}

}  // namespace krdbf::sql
