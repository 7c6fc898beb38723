// The passes of the SELECT parser over the statement text: FROM search, FROM list with
// table options and index lists, select items, clause cutting, the UNION chain, WHERE with
// the outer-join marks, GROUP BY, HAVING with its column check, ORDER BY, the unification of
// UNION columns and FOR UPDATE OF.
#include "krdbf/sql/select_parser.h"

#include <cstring>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/messages.h"
#include "krdbf/sql/tokenizer.h"
#include "krdbf/storage/file_names.h"
#include "krdbf/storage/table_file.h"
#include "platform/codepage.h"

namespace krdbf::sql {

// Takes one token and moves the cursor past it. The end of the text gives an empty token and so
// raises as well; the message carries the keyword that was expected.
void ExpectKeyword(std::string_view keyword, const char*& cursor) {
    Token token;
    NextToken(token, cursor, kSqlMode);
    if (token.text() != keyword) {
        RaiseError(kMsgMissingClause, keyword);
    }
}

// FromList asks this about the word after a table: one of these words is never taken as an alias,
// so in "FROM T WHERE" the WHERE is left for CutClauses.
bool IsClauseKeyword(std::string_view token) {
    static constexpr std::string_view kKeywords[] = {"ALL",   "DISTINCT", "FROM", "WHERE", "ORDER",
                                                     "GROUP", "HAVING",   "FOR",  "UNION"};
    for (std::string_view keyword : kKeywords) {
        if (token == keyword) {
            return true;
        }
    }
    return false;
}

// Tells whether an outer-join mark in condition applies to a column of table tableIndex. The
// postfix code is walked with a stack that holds, for each operand, whether it contains such a
// column. For a column of table 0, a column of table 1 and then kOpOuterRight, the stack for index
// 1 is {false, true} and the answer is true; for index 0 it is {true, false} and the answer is
// false.
bool RefersToTable(const Code& condition, int tableIndex) {
    std::vector<bool> stack;
    const uint8_t* begin = condition.data();
    const size_t size = condition.size();
    // NextNode gets the bytes left from node to the end of the code; a null result ends the walk.
    for (const uint8_t* node = begin; node != nullptr && node < begin + size && *node != kOpEnd;
         node = NextNode(node, size - static_cast<size_t>(node - begin))) {
        switch (*node) {
            case kOpColumn:
            case kOpRowNumber:
                stack.push_back(static_cast<int>(Read32(node + 1)) == tableIndex);
                continue;
            // A mark looks at its operand without popping it: the right one is on top of the
            // stack, the left one just below. Both must still be there for the operator that
            // follows.
            case kOpOuterRight:
                if (!stack.empty() && stack.back()) {
                    return true;
                }
                continue;
            case kOpOuterLeft:
                if (stack.size() >= 2 && stack[stack.size() - 2]) {
                    return true;
                }
                continue;
            default:
                break;
        }
        // Any other node replaces the operands it takes with one result, which counts as belonging
        // to the table when one of them did. A node that takes nothing, such as a constant, pushes
        // false.
        const NodeArity arity = ArityOf(node);
        bool any = false;
        for (int taken = 0; taken < arity.takes && !stack.empty(); ++taken) {
            any = any || stack.back();
            stack.pop_back();
        }
        if (arity.gives > 0) {
            stack.push_back(any && arity.takes > 0);
        }
    }
    return false;
}

namespace {

std::string Trimmed(const char* begin, const char* end) {
    while (begin < end && IsBlank(static_cast<uint8_t>(*begin))) {
        ++begin;
    }
    while (end > begin && IsBlank(static_cast<uint8_t>(end[-1]))) {
        --end;
    }
    return std::string(begin, static_cast<size_t>(end - begin));
}

// Removes one pair of back quotes. The size test keeps a single back quote from being taken as
// both the opening and the closing one.
std::string Unquoted(std::string_view text) {
    if (text.size() >= 2 && text.front() == '`' && text.back() == '`') {
        return std::string(text.substr(1, text.size() - 2));
    }
    return std::string(text);
}

const char* SkipBlanks(const char* at) {
    while (*at != '\0' && IsBlank(static_cast<uint8_t>(*at))) {
        ++at;
    }
    return at;
}

// For an OEM table the stored name is converted first, so that it can be compared byte for byte
// with a name from the statement. Each lookup of a column goes through here for that reason.
std::string FieldName(const FieldEntry& field, bool oem) {
    if (!oem) {
        return std::string(field.name);
    }
    char converted[sizeof(field.name)] = {};
    platform::OemToAnsi(field.name, converted);
    return std::string(converted);
}

// Once a table has an alias, its own name no longer works as a qualifier: after "FROM KUNDEN K",
// K.NAME matches and KUNDEN.NAME does not.
bool QualifierMatches(const TableRef& ref, const std::string& qualifier) {
    return ref.alias.empty() ? ref.BaseName() == qualifier : Unquoted(ref.alias) == qualifier;
}

// The ")" that closes the parenthesis opened just before from; 3922 at the end.
char* ClosingParen(char* from) {
    const char* cursor = from;
    // The opening parenthesis has already been read, so counting starts at 1. In "SELECT F(A) FROM
    // T)" the depth goes 1, 2, 1, 0 and the last parenthesis is the one returned.
    int depth = 1;
    Token token;
    for (;;) {
        const char* start = cursor;
        NextToken(token, cursor, kSqlMode | kTruncateLong);
        if (token.empty()) {
            RaiseErrorId(kMsgMissingRightParen);
        }
        if (token.Is("(")) {
            ++depth;
        } else if (token.Is(")") && --depth == 0) {
            // start was taken before the token and may point at blanks in front of it; the caller
            // needs the address of the parenthesis itself.
            start = SkipBlanks(start);
            return const_cast<char*>(start);
        }
    }
}

// The values index seen_ and texts_, and kClauseCount is the size of both, so a new clause must be
// added before it.
enum Clause { kNoClause, kWhere, kGroup, kHaving, kOrder, kForUpdate, kClauseCount };

// Parses one statement; each UNION member and nested SELECT gets a parser of its own. The passes
// do not run in text order, so the positions found on the way are kept in fields and cursor_ is
// set back to them.
class SelectParser {
public:
    SelectParser(ParseSession& session, SelectStatement& statement, const char*& cursor)
        : session_(session), statement_(statement), cursor_(cursor) {}

    void Run();

private:
    void FromList();
    void ApplyOption(TableRef& ref, const Token& name, const Token& value);
    void OpenTableOf(TableRef& ref, const std::string& name);
    void IndexList(TableRef& ref);
    [[noreturn]] static void RefuseNamedIndexes(const TableRef& ref);
    void SelectItems();
    void AddColumnItems(const std::string& text, uint16_t flags, bool star);
    void CutClauses(const char* from);
    void CloseClause(const char* end);
    void UnionChain();
    void CompileWhere();
    void CompileGroupAndHaving();
    void CompileOrder();
    void ForUpdateOf();

    ParseSession& session_;
    SelectStatement& statement_;
    // A reference to the caller's pointer: where this parser stops, the caller goes on reading.
    const char*& cursor_;
    // Start of the select list, behind ALL or DISTINCT. The list is read after the FROM list, so
    // its place must be remembered.
    const char* listStart_ = nullptr;
    // The first token that no longer belongs to the FROM list; set by FromList and used by
    // CutClauses.
    const char* clausesStart_ = nullptr;
    // The clause whose text is being collected, with its start in openStart_. CloseClause stores
    // the text and sets this back to kNoClause.
    Clause open_ = kNoClause;
    const char* openStart_ = nullptr;
    bool seen_[kClauseCount] = {};
    std::string texts_[kClauseCount];
    // Set when UnionChain has compiled the WHERE ahead of its turn, so that Run does not do it
    // again.
    bool whereCompiled_ = false;
    bool stopped_ = false;  // a UNION member ended at its UNION or ORDER
};

// Run: the passes in order.
// 1. Set up the statement from the connection and the outer statement; drop SELECT.
// 2. ALL / DISTINCT.  3. Find FROM.  4. The FROM list: open the tables.
// 5. The select items.  6. Cut the clauses (with the UNION chain of a first statement).
// 7-8. WHERE and its outer-join marks.  9-10. GROUP BY and HAVING.  11. ORDER BY.
// 12. UNION columns unified.  14. FOR UPDATE OF.
void SelectParser::Run() {
    Connection& connection = session_.connection;
    Token token;
    NextToken(token, cursor_, kSqlMode);  // SELECT
    statement_.connection = &connection;
    statement_.ansiMode = (connection.options & kOptAnsiCompatible) != 0;
    // A nested statement or UNION member shares the parameter list of its outer statement, so that
    // the numbering runs on through the whole text. Only a statement without such a list starts a
    // new one.
    statement_.parameters = statement_.outer != nullptr && statement_.outer->parameters
                                ? statement_.outer->parameters
                                : std::make_shared<std::vector<ParameterEntry>>();
    if ((statement_.mode & kAsUnion) != 0) {
        statement_.unionDistinct = true;
    } else if ((statement_.mode & kAsUnionAll) != 0) {
        statement_.unionAll = true;
    }

    // The token after SELECT is read on trial. listStart_ moves past it only for ALL or DISTINCT;
    // otherwise the token is the start of the first item and is read again.
    listStart_ = cursor_;
    NextToken(token, cursor_, kSqlMode | kTruncateLong);
    if (token.Is("ALL")) {
        listStart_ = cursor_;
    } else if (token.Is("DISTINCT")) {
        statement_.distinct = true;
        listStart_ = cursor_;
    }

    cursor_ = listStart_;
    // Only a FROM outside parentheses ends the list. In "SELECT (SELECT X FROM A) FROM B" the
    // first FROM is met at depth 1 and passed over.
    int depth = 0;
    for (;;) {
        NextToken(token, cursor_, kSqlMode | kTruncateLong);
        if (token.empty()) {
            RaiseError(kMsgMissingClause, "FROM");
        }
        if (token.Is("(")) {
            ++depth;
        } else if (token.Is(")")) {
            --depth;
        } else if (depth == 0 && token.Is("FROM")) {
            break;
        }
    }
    // The FROM list comes first because the select items are looked up in the fields of its open
    // tables. SelectItems leaves the cursor behind FROM again, so the clauses are cut from the
    // position FromList recorded.
    FromList();
    SelectItems();
    CutClauses(clausesStart_);
    if (!whereCompiled_) {
        CompileWhere();
    }
    CompileGroupAndHaving();
    CompileOrder();
    // This holds only for the first statement of a chain: a member is linked to its successor
    // after its own parse is over.
    if (statement_.nextUnion) {
        // Each statement of the chain with its successor, from the last pair to the first.
        std::vector<SelectStatement*> chain;
        for (SelectStatement* member = &statement_; member != nullptr;
             member = member->nextUnion.get()) {
            chain.push_back(member);
        }
        // The loop starts at the last but one: with three statements the pairs are 1-2 and then
        // 0-1. When a pair is unified, the members behind it already agree, and UnifyUnionColumns
        // relies on that.
        for (size_t index = chain.size() - 1; index-- > 0;) {
            UnifyUnionColumns(*chain[index]);
        }
    }
    ForUpdateOf();
}

void SelectParser::FromList() {
    Connection& connection = session_.connection;
    Token token;
    for (;;) {
        auto owned = std::make_unique<TableRef>();
        TableRef& ref = *owned;
        // The table list owns the TableRef through a pointer, so ref stays valid when the list
        // grows.
        statement_.tables.push_back(std::move(owned));
        ref.showLive = true;
        // These defaults come from the connection options; ApplyOption may override them for this
        // table. Record locking takes precedence when both kinds of locking are set.
        ref.showDeleted = (connection.options & kOptSkipDeleted) == 0;
        ref.oemTable = (connection.options & kOptOemCharset) != 0;
        ref.lockRecords = (connection.options & kOptRecordLocking) != 0;
        ref.lockFile = !ref.lockRecords && (connection.options & kOptFileLocking) != 0;

        Token name;
        NextToken(name, cursor_, kFileNameMode);
        if (name.empty() || name.Is(",") || name.Is("/") || name.Is("(") || name.Is(")")) {
            RaiseError(kMsgMissingClause, "FROM");
        }
        ref.name = std::string(name.text());
        // lookStart follows the start of the token read ahead, so that the token which ends the
        // list can be handed on unread.
        const char* lookStart = cursor_;
        NextToken(token, cursor_, kSqlMode);
        const char* indexListStart = nullptr;
        if (token.Is("(")) {
            // Options and index names share one pair of parentheses. A second token "=" marks an
            // option; anything else sets the cursor back to the start of the entry, and the rest
            // is read as an index list. Options must therefore stand before the indexes, as in
            // "(LOCKING=FILE, /TAG)".
            for (;;) {
                const char* entryStart = cursor_;
                Token option;
                Token equals;
                NextToken(option, cursor_, kSqlMode);
                NextToken(equals, cursor_, kSqlMode);
                if (!equals.Is("=")) {
                    cursor_ = entryStart;
                    indexListStart = entryStart;
                    break;
                }
                Token value;
                NextToken(value, cursor_, kSqlMode);
                ApplyOption(ref, option, value);
                NextToken(token, cursor_, kSqlMode);
                if (token.Is(")")) {
                    break;
                }
                if (!token.Is(",")) {
                    RaiseError(kMsgMissingClause, ")");
                }
            }
            if (indexListStart == nullptr) {
                lookStart = cursor_;
                NextToken(token, cursor_, kSqlMode);
            }
        }
        // A statement for PACK needs the whole file, so record locks are exchanged for a file
        // lock. This must happen before OpenTableOf, which passes lockFile on to the storage
        // layer.
        if ((statement_.mode & kForPack) != 0 && ref.lockRecords) {
            ref.lockRecords = false;
            ref.lockFile = true;
        }
        // The table is opened before its index list is read, because IndexList completes file
        // names with the directory of the table.
        OpenTableOf(ref, ref.name);
        if (indexListStart != nullptr) {
            IndexList(ref);
            lookStart = cursor_;
            NextToken(token, cursor_, kSqlMode);
        }
        // A token that is neither a comma nor a clause keyword is the alias. A further word is not
        // read here and ends the list: in "FROM T A B" the B is left for CutClauses, which refuses
        // it.
        if (!token.empty() && !token.Is(",") && !IsClauseKeyword(token.text())) {
            ref.alias = std::string(token.text());
            lookStart = cursor_;
            NextToken(token, cursor_, kSqlMode);
        }
        if (!token.Is(",")) {
            clausesStart_ = lookStart;
            return;
        }
    }
}

// An unknown option name is refused, but values are not checked. COMPATIBILITY applies to the
// whole statement and is ANSI for any value but DBASE; CHARSET is OEM for any value but WINDOWS
// and ANSI; LOCKING with a value other than RECORD and FILE turns both kinds of locks off. RECORDS
// shows live records for any value but DELETED, and deleted ones for ALL and DELETED.
void SelectParser::ApplyOption(TableRef& ref, const Token& name, const Token& value) {
    if (name.Is("COMPATIBILITY")) {
        statement_.ansiMode = !value.Is("DBASE");
    } else if (name.Is("CHARSET")) {
        ref.oemTable = !(value.Is("WINDOWS") || value.Is("ANSI"));
    } else if (name.Is("LOCKING")) {
        ref.lockRecords = value.Is("RECORD");
        ref.lockFile = value.Is("FILE");
    } else if (name.Is("RECORDS")) {
        ref.showLive = !value.Is("DELETED");
        ref.showDeleted = value.Is("ALL") || value.Is("DELETED");
    } else {
        RaiseError(kMsgUnknownOption, name.text());
    }
}

void SelectParser::OpenTableOf(TableRef& ref, const std::string& name) {
    Connection& connection = session_.connection;
    TableDescriptor* table = storage::OpenTable(connection, name, ref.lockFile);
    ref.connection = &connection;
    ref.table = table;
    if ((statement_.mode & kForPack) != 0 && storage::TableInUse(*table)) {
        RaiseErrorId(kMsgPackOpenFile);
    }
    // Finds the lowest bit not yet taken by another reference to the same table, so that a table
    // joined with itself gets a different bit for each use. With a mask of 0x0005 the result is
    // 0x0002.
    uint16_t bit = 1;
    while ((table->referenceMask & bit) != 0) {
        bit = static_cast<uint16_t>(bit << 1);
    }
    // With all 16 bits taken, the shift pushes the bit out of the 16-bit value; 0 also ends the
    // loop above.
    if (bit == 0) {
        RaiseErrorId(kMsgTooManyReferences);
    }
    ref.instanceBit = bit;
    table->referenceMask = static_cast<uint16_t>(table->referenceMask | bit);
    // The buffer is two bytes longer than the record and starts out blank. For a record length of
    // 10 it has 12 bytes, with 0x1A at index 10 and a zero at index 11.
    ref.recordBuffer.assign(table->recordLength + 2u, ' ');
    ref.recordBuffer[table->recordLength] = 0x1A;
    ref.recordBuffer[table->recordLength + 1u] = 0;

    // The production index is recorded for the index layer; reading does not need it.
    const std::string& fileName = table->fileName;
    // The directory keeps its separator. For "D:\DATA\KUNDEN.DBF" the last separator is at index
    // 7, the directory is "D:\DATA\" and the production index "D:\DATA\KUNDEN.MDX". A name without
    // backslash or colon has an empty directory.
    const size_t slash = fileName.find_last_of("\\:");
    const std::string directory = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    std::string base;
    std::string extension;
    storage::SplitName(fileName, &base, &extension);
    const std::string production = directory + base + ".MDX";
    // The flag in the table is enough, even if no such file exists. Without the flag the file must
    // be there, and the extension must not have '$' as its second character.
    if ((table->tableFlags & kTableProductionIndex) != 0 ||
        ((extension.size() < 2 || extension[1] != '$') && storage::FileExists(production))) {
        ref.productionIndex = production;
    }
}

// IndexList: the index entries of a FROM entry ("/tag", "file", "file/USE", "file.mdx/tag"),
// recorded in the table reference for the index layer.
void SelectParser::IndexList(TableRef& ref) {
    const std::string& fileName = ref.table->fileName;
    const size_t slash = fileName.find_last_of("\\:");
    const std::string directory = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    Token token;
    for (;;) {
        Token entry;
        NextToken(entry, cursor_, kFileNameMode);
        IndexRequest request;
        // An entry that starts with "/" names a tag without a file; request.fileName stays empty,
        // and RefuseNamedIndexes then reports the tag.
        if (entry.Is("/")) {
            NextToken(token, cursor_, kSqlMode);
            request.tag = std::string(token.text());
            NextToken(token, cursor_, kSqlMode);
        } else {
            if (entry.empty() || entry.Is(",") || entry.Is(")") || entry.Is("(")) {
                RaiseError(kMsgMissingClause, ")");
            }
            request.fileName = storage::CompleteName(directory, entry.text(), "NDX");
            NextToken(token, cursor_, kSqlMode);
            if (token.Is("/")) {
                const std::string& file = request.fileName;
                // The third character from the end tells the file types apart: 'M' for
                // "KUNDEN.MDX", 'N' for "KUNDEN.NDX". CompleteName is given NDX as the extension,
                // so an MDX file has to be written out. After an MDX file the "/" introduces a
                // tag, after any other the word USE.
                const bool mdx = file.size() >= 3 && file[file.size() - 3] == 'M';
                if (mdx) {
                    NextToken(token, cursor_, kSqlMode);
                    request.tag = std::string(token.text());
                } else {
                    ExpectKeyword("USE", cursor_);
                    request.use = true;
                }
                NextToken(token, cursor_, kSqlMode);
            }
        }
        ref.indexes.push_back(request);
        if (token.Is(")")) {
            break;
        }
        if (!token.Is(",")) {
            RaiseError(kMsgMissingClause, ")");
        }
    }
    RefuseNamedIndexes(ref);
}

// The index layer opens the recorded indexes and selects the controlling one here. Until it
// exists, a statement whose FROM list names an index is refused rather than read without
// the order or restriction the index was named for.
void SelectParser::RefuseNamedIndexes(const TableRef& ref) {
    // There is at least one entry, since IndexList adds one before it can leave its loop.
    const IndexRequest& first = ref.indexes.front();
    RaiseError(kMsgIndexNotOpen, first.fileName.empty() ? first.tag : first.fileName);
}

// SelectItems: each item of the select list is classified while it is skipped (column, star
// or expression), then compiled or matched against the fields of the FROM tables.
void SelectParser::SelectItems() {
    cursor_ = listStart_;
    // In statements that serve an UPDATE or INSERT the items are compiled as values to be stored,
    // with flags of their own.
    const uint16_t compileFlags =
        (statement_.mode & (kForUpdateStatement | kForInsertStatement)) != 0
            ? static_cast<uint16_t>(kStatementValue | kCondition)
            : 0;
    Token token;
    for (;;) {
        const char* itemStart = SkipBlanks(cursor_);
        const char* itemEnd = itemStart;
        int depth = 0;
        // True where a name may come next: at the start of the item and after its first ".". This
        // tells the two meanings of "*" apart. In "K.*" it follows the dot and is a star; in "A*B"
        // the A has cleared the flag, so it is an operator and the item an expression.
        bool expectName = true;
        bool qualified = false;
        bool star = false;
        bool expression = false;
        for (;;) {
            NextToken(token, cursor_, kSqlMode | kTruncateLong);
            if (token.empty()) {
                RaiseError(kMsgMissingClause, "FROM");
            }
            // The item ends at a comma or FROM outside parentheses. itemEnd still points behind
            // the token before it, so the separator is not part of the text.
            if (depth == 0 && (token.Is(",") || token.Is("FROM"))) {
                break;
            }
            itemEnd = cursor_;
            const std::string_view text = token.text();
            const uint8_t first = static_cast<uint8_t>(text.front());
            if (token.Is("(")) {
                ++depth;
            } else if (token.Is(")")) {
                --depth;
                // Parentheses at the outer level make an expression of any item, a function call
                // as well as "(A)".
                expression = true;
            } else if (depth != 0) {
                // Tokens inside parentheses add to the text of the item but say nothing about its
                // kind.
                continue;
            } else if (token.Is(".") && !qualified) {
                qualified = true;
                expectName = true;
            } else if (token.Is("*") && expectName) {
                star = true;
                expectName = false;
            } else if (!expectName) {
                expression = true;
            } else if (token.Is("NULL") || token.Is("ROWID")) {
                expression = true;
                expectName = false;
            } else if (token.kind != TokenKind::Quoted && (IsLetter(first) || first == '_')) {
                expectName = false;
            } else if (token.kind == TokenKind::Quoted && first == '`') {
                expectName = false;
            } else {
                expression = true;
                expectName = false;
            }
        }
        std::string text = Trimmed(itemStart, itemEnd);
        const uint16_t flags = static_cast<uint16_t>(qualified ? kItemQualified : 0);
        // The second condition catches an item that ends where a name was still due, such as an
        // empty one or "K."; it goes to the expression compiler and not to the field lookup.
        if (expression || (!star && expectName)) {
            // The compiler reads from a copy, because text itself is moved into the item
            // afterwards.
            std::string copy = text;
            const char* itemCursor = copy.c_str();
            CompiledExpression compiled =
                CompileExpression(session_, statement_, itemCursor, SqlContext(), compileFlags);
            SelectItem item;
            item.code = std::move(compiled.code);
            item.flags = static_cast<uint16_t>(flags | kItemExpression);
            item.type = compiled.type;
            item.width = compiled.width;
            item.text = std::move(text);
            statement_.items.push_back(std::move(item));
        } else {
            AddColumnItems(text, static_cast<uint16_t>(flags | (star ? kItemStar : 0)), star);
        }
        if (token.Is("FROM")) {
            return;
        }
    }
}

void SelectParser::AddColumnItems(const std::string& text, uint16_t flags, bool star) {
    const char* at = text.c_str();
    Token token;
    NextToken(token, at, kSqlMode | kTruncateLong);
    std::string qualifier;
    std::string column = Unquoted(token.text());
    // The token after the first is read with a second pointer. Only if it is a dot was the first
    // token a qualifier, and only then does at move on.
    const char* after = at;
    Token next;
    NextToken(next, after, kSqlMode | kTruncateLong);
    if (next.Is(".")) {
        qualifier = column;
        at = after;
        NextToken(token, at, kSqlMode | kTruncateLong);
        column = Unquoted(token.text());
    }
    size_t added = 0;
    // All tables are searched in FROM order, so a plain star gives the fields of the first table,
    // then those of the second. The search does not stop at the first match, because added must
    // show whether a name fits more than once.
    for (size_t tableIndex = 0; tableIndex < statement_.tables.size(); ++tableIndex) {
        const TableRef& ref = *statement_.tables[tableIndex];
        if (!qualifier.empty() && !QualifierMatches(ref, qualifier)) {
            continue;
        }
        for (size_t field = 0; field < ref.table->fields.size(); ++field) {
            const FieldEntry& entry = ref.table->fields[field];
            if (!star && FieldName(entry, ref.oemTable) != column) {
                continue;
            }
            SelectItem item;
            item.table = static_cast<int>(tableIndex);
            item.field = static_cast<uint16_t>(field);
            item.flags = flags;
            item.type = entry.type;
            item.width = entry.length;
            item.decimals = entry.decimals;
            item.text = text;
            statement_.items.push_back(std::move(item));
            ++added;
        }
    }
    if (added == 0) {
        RaiseError(kMsgItemNotFound, text);
    }
    // The items were already added at this point; raising abandons the whole statement, so they
    // need not be taken back. Unqualified NAME in two joined tables that both have such a field
    // ends here.
    if (!star && added > 1) {
        RaiseError(kMsgItemAmbiguous, text);
    }
}

// Stores the text from openStart_ to end under the open clause; without one it does nothing. A
// clause without text, as in "WHERE ORDER BY 1", is refused here, so the compile passes can read
// an empty text as an absent clause.
void SelectParser::CloseClause(const char* end) {
    if (open_ == kNoClause) {
        return;
    }
    std::string text = Trimmed(openStart_, end);
    if (text.empty()) {
        RaiseErrorId(kMsgEmptyClause);
    }
    texts_[open_] = std::move(text);
    if (open_ == kOrder) {
        statement_.orderText = texts_[kOrder];
    } else if (open_ == kGroup) {
        statement_.groupText = texts_[kGroup];
    }
    open_ = kNoClause;
}

// CutClauses: the text after the FROM list, cut at the clause keywords of parenthesis depth
// 0 into the clause texts. A UNION member stops at its own UNION or ORDER.
void SelectParser::CutClauses(const char* from) {
    const bool member = (statement_.mode & (kAsUnion | kAsUnionAll)) != 0;
    cursor_ = from;
    int depth = 0;
    Token token;
    for (;;) {
        // Remembered before the token is read: it is the end of the clause before a keyword, and
        // the place to go back to when a member stops.
        const char* start = cursor_;
        NextToken(token, cursor_, kSqlMode | kTruncateLong);
        if (token.empty()) {
            CloseClause(start);
            return;
        }
        Clause clause = kNoClause;
        // Only a plain word outside parentheses can start a clause, so a quoted name such as
        // `ORDER` and the WHERE of a nested SELECT stay in the text.
        if (depth == 0 && token.kind == TokenKind::Word) {
            if (token.Is("UNION")) {
                CloseClause(start);
                // The cursor goes back in front of UNION, because the loop in UnionChain reads
                // that word itself to see whether the chain goes on.
                if (member) {
                    cursor_ = start;
                    stopped_ = true;
                    return;
                }
                // ORDER BY sorts the result of the whole chain and belongs after the last member,
                // so it may not come before a UNION.
                if (seen_[kOrder]) {
                    RaiseErrorId(kMsgUnionOrder);
                }
                // UnionChain returns with the cursor behind the last member. The loop then goes on
                // and picks up the ORDER BY that follows as the first statement's own.
                UnionChain();
                continue;
            }
            if (token.Is("ORDER") && member) {
                CloseClause(start);
                cursor_ = start;
                stopped_ = true;
                return;
            }
            if (token.Is("WHERE")) {
                clause = kWhere;
            } else if (token.Is("GROUP")) {
                clause = kGroup;
                ExpectKeyword("BY", cursor_);
            } else if (token.Is("HAVING")) {
                clause = kHaving;
            } else if (token.Is("ORDER")) {
                clause = kOrder;
                ExpectKeyword("BY", cursor_);
            } else if (token.Is("FOR")) {
                clause = kForUpdate;
                ExpectKeyword("UPDATE", cursor_);
                ExpectKeyword("OF", cursor_);
            }
        }
        if (clause != kNoClause) {
            // The second keyword of GROUP BY, ORDER BY and FOR UPDATE OF was read into another
            // token, so the message still names the first one.
            if (seen_[clause]) {
                RaiseError(kMsgKeywordRepeated, token.text());
            }
            CloseClause(start);
            seen_[clause] = true;
            open_ = clause;
            // Any BY or UPDATE OF has been read by now, so the text starts with the first item.
            openStart_ = cursor_;
            continue;
        }
        if (token.Is("(")) {
            ++depth;
        } else if (token.Is(")")) {
            --depth;
        }
        // Text with no open clause belongs to nothing, for example a second word after a table's
        // alias or a word after the last UNION member.
        if (open_ == kNoClause) {
            RaiseError(kMsgTrailingText, token.text());
        }
    }
}

// UnionChain: the members after UNION, each parsed on its own up to its UNION or ORDER,
// linked in order; then the UNION marks carried from the last member to the first. This
// statement's WHERE is compiled first, so that parameters are numbered in text order.
void SelectParser::UnionChain() {
    CompileWhere();
    whereCompiled_ = true;
    std::vector<SelectStatement*> chain{&statement_};
    Token token;
    for (;;) {
        const char* start = cursor_;
        NextToken(token, cursor_, kSqlMode);
        uint16_t mode = kAsUnion;
        if (token.Is("ALL")) {
            mode = kAsUnionAll;
        } else {
            cursor_ = start;
        }
        start = cursor_;
        NextToken(token, cursor_, kSqlMode);
        if (token.Is("(")) {
            mode |= kParenthesized;
            // The closing parenthesis is found before the member is parsed and overwritten with a
            // blank, so that the member reads past it to the next UNION, ORDER or end. This
            // changes the statement text in place, which must therefore be writable.
            char* close = ClosingParen(const_cast<char*>(cursor_));
            *close = ' ';
        } else {
            cursor_ = start;
        }
        // SELECT is checked with a separate pointer, because ParseSelect expects to read the word
        // itself.
        start = cursor_;
        NextToken(token, start, kSqlMode);
        if (!token.Is("SELECT")) {
            RaiseErrorId(kMsgOnlyStatements);
        }
        // The statement before it in the chain is passed as the outer one, which hands the shared
        // parameter list from member to member.
        std::unique_ptr<SelectStatement> member =
            ParseSelect(session_, cursor_, mode, chain.back());
        // UnifyUnionColumns indexes the items of both statements with one counter, so the numbers
        // must be equal. Stars are already expanded here and count with all their fields.
        if (member->items.size() != statement_.items.size()) {
            RaiseErrorId(kMsgUnionMismatch);
        }
        SelectStatement* added = member.get();
        chain.back()->nextUnion = std::move(member);
        chain.push_back(added);
        start = cursor_;
        NextToken(token, cursor_, kSqlMode | kTruncateLong);
        if (!token.Is("UNION")) {
            cursor_ = start;
            break;
        }
    }
    // Going backwards lets a mark travel over several members. In "A UNION ALL B UNION C" the mark
    // of C first makes B distinct in place of its ALL, and B then makes A distinct. In "A UNION B
    // UNION ALL C" C keeps its ALL, while A becomes distinct through B.
    for (size_t index = chain.size() - 1; index-- > 0;) {
        SelectStatement& current = *chain[index];
        SelectStatement& next = *chain[index + 1];
        const bool first = (current.mode & (kAsUnion | kAsUnionAll)) == 0;
        const bool parenthesized = (current.mode & kParenthesized) != 0;
        if (next.unionDistinct) {
            // A member in parentheses keeps its own mark: in "A UNION ALL (B) UNION C" B stays
            // ALL, and A takes ALL from it.
            if (!parenthesized || first) {
                current.unionDistinct = true;
                current.unionAll = false;
            }
        }
        if (next.unionAll) {
            // Behind a distinct member in parentheses an ALL is turned into a distinct UNION: in
            // "A UNION (B) UNION ALL C" this changes C.
            if (parenthesized && current.unionDistinct) {
                next.unionAll = false;
                next.unionDistinct = true;
            }
            if (first) {
                current.unionAll = true;
            }
        }
    }
}

void SelectParser::CompileWhere() {
    // hasWhere keeps a second call from compiling the clause again, which would number its
    // parameters twice.
    if (texts_[kWhere].empty() || statement_.hasWhere) {
        return;
    }
    std::string copy = texts_[kWhere];
    const char* at = copy.c_str();
    CompiledExpression where =
        CompileExpression(session_, statement_, at, SqlContext(), kCondition);
    if (where.type != 'L') {
        RaiseErrorId(kMsgNotLogical);
    }
    statement_.whereCode = std::move(where.code);
    statement_.hasWhere = true;
    const Code& code = statement_.whereCode;
    // CURRENT OF is recognised by its opcode at the start of the code. A 16-bit length follows at
    // offset 1 and the cursor name itself at offset 3.
    if (code.size() > kSizeCurrentOfHead && code.data()[0] == kOpCurrentOf) {
        const uint16_t length = Read16(code.data() + 1);
        statement_.whereCurrentOf = true;
        statement_.cursorName.assign(reinterpret_cast<const char*>(code.data() + 3), length);
    }
    // With several tables, each one that an outer-join mark applies to is flagged as optional. A
    // single table has no partner, so the walk is left out.
    if (statement_.tables.size() > 1) {
        for (size_t index = 0; index < statement_.tables.size(); ++index) {
            if (RefersToTable(code, static_cast<int>(index))) {
                statement_.tables[index]->outerOptional = true;
            }
        }
    }
}

// GROUP BY items are checked (no aggregates, positions or constants); HAVING needs them and
// may name bare columns only inside a GROUP BY expression.
void SelectParser::CompileGroupAndHaving() {
    if (!statement_.groupText.empty()) {
        // grouping is set only while the GROUP BY list is compiled and is off again before HAVING
        // is.
        statement_.grouping = true;
        statement_.groupKeys =
            CompileSortList(session_, statement_, statement_.groupText, kListItem | kGroupItem);
        statement_.grouping = false;
    }
    if (texts_[kHaving].empty()) {
        return;
    }
    if (statement_.groupText.empty()) {
        RaiseErrorId(kMsgHavingWithoutGroup);
    }
    std::string copy = texts_[kHaving];
    const char* at = copy.c_str();
    CompiledExpression having = CompileExpression(session_, statement_, at, SqlContext(), 0);
    if (having.type != 'L') {
        RaiseErrorId(kMsgNotLogical);
    }
    statement_.havingCode = std::move(having.code);
    statement_.hasHaving = true;

    // The check works on a copy because it overwrites bytes; havingCode must stay as compiled.
    // Each occurrence of a GROUP BY expression is blotted out first, and any column that is left
    // stands outside of one. After GROUP BY A+B, "A+B > 5" leaves no column, while "A > 5" still
    // has one and raises.
    std::vector<uint8_t> check = statement_.havingCode.bytes();
    for (const SortKey& key : statement_.groupKeys) {
        const size_t body = key.code.Body();
        if (body == 0) {
            continue;
        }
        size_t position = 0;
        while (position < check.size() && check[position] != kOpEnd) {
            // Comparison starts only at the beginning of a node, so bytes inside an operand cannot
            // pass for a key by chance. After a match the walk goes on behind the replaced bytes.
            if (position + body <= check.size() &&
                std::memcmp(check.data() + position, key.code.data(), body) == 0) {
                std::memset(check.data() + position, kOpFiller, body);
                position += body;
                continue;
            }
            const size_t size = NodeSize(check.data() + position, check.size() - position);
            if (size == 0) {
                break;
            }
            position += size;
        }
    }
    for (size_t position = 0; position < check.size() && check[position] != kOpEnd;) {
        if (check[position] == kOpColumn) {
            RaiseErrorId(kMsgHavingColumn);
        }
        const size_t size = NodeSize(check.data() + position, check.size() - position);
        if (size == 0) {
            break;
        }
        position += size;
    }
}

void SelectParser::CompileOrder() {
    if (statement_.orderText.empty()) {
        return;
    }
    // A column may have a different name in each member, so the sort list of a UNION takes
    // positions only: "2, 1" passes and "NAME" raises. A number may also start with a point, as
    // the tokenizer can give ".5".
    if (statement_.nextUnion) {
        const char* at = statement_.orderText.c_str();
        Token token;
        for (;;) {
            NextToken(token, at, kSqlMode | kTruncateLong);
            if (token.empty()) {
                break;
            }
            const std::string_view text = token.text();
            const bool position =
                token.Is(",") || IsDigit(static_cast<uint8_t>(text[0])) ||
                (text.size() > 1 && text[0] == '.' && IsDigit(static_cast<uint8_t>(text[1])));
            if (!position) {
                RaiseErrorId(kMsgUnionOrderPosition);
            }
        }
    }
    statement_.orderKeys = CompileSortList(session_, statement_, statement_.orderText, kListItem);
}

void SelectParser::ForUpdateOf() {
    // This pass runs last, since the checks below need the tables, GROUP BY, DISTINCT and the
    // finished UNION chain.
    if (!seen_[kForUpdate]) {
        return;
    }
    if (statement_.tables.size() > 1) {
        RaiseErrorId(kMsgJoinInUpdate);
    }
    if (!statement_.groupText.empty()) {
        RaiseErrorId(kMsgGroupInUpdate);
    }
    if ((statement_.mode & (kAsUnion | kAsUnionAll)) != 0 || statement_.nextUnion) {
        RaiseErrorId(kMsgUnionInUpdate);
    }
    if (statement_.distinct) {
        RaiseErrorId(kMsgDistinctInUpdate);
    }
    const std::string& text = texts_[kForUpdate];
    // The text XXX skips the column check and leaves forUpdateColumns empty; forUpdateOf is set
    // all the same.
    if (text != "XXX") {
        const TableRef& ref = *statement_.tables.front();
        const char* at = text.c_str();
        Token token;
        for (;;) {
            NextToken(token, at, kSqlMode);
            // CloseClause has already refused an empty list, so this catches a missing name beside
            // a comma, as in "A,,B" or "A,".
            if (token.empty() || token.Is(",")) {
                RaiseErrorId(kMsgUpdateNoField);
            }
            const std::string name = Unquoted(token.text());
            bool found = false;
            for (const FieldEntry& field : ref.table->fields) {
                found = found || FieldName(field, ref.oemTable) == name;
            }
            if (!found) {
                RaiseError(kMsgItemNotFound, name);
            }
            statement_.forUpdateColumns.push_back(name);
            NextToken(token, at, kSqlMode);
            if (token.empty()) {
                break;
            }
            if (!token.Is(",")) {
                RaiseError(kMsgTrailingText, token.text());
            }
        }
    }
    statement_.forUpdateOf = true;
}

// Turns a column item into an expression item: its column node.
void MakeExpression(SelectItem& item) {
    // An item that is already an expression is left alone, so callers may convert without asking
    // first.
    if (item.IsExpression()) {
        return;
    }
    // The node is built from the table and field numbers before item.table is set to -1. The
    // layout must match what RefersToTable reads: the opcode, 32 bits of table index, then 16 bits
    // of field number.
    item.code = Code();
    item.code.Put8(kOpColumn);
    item.code.Put32(static_cast<uint32_t>(item.table));
    item.code.Put16(item.field);
    item.code.Finish();
    item.flags = static_cast<uint16_t>(item.flags | kItemExpression);
    char type = 0;
    uint16_t width = 0;
    FieldOperandType(item.type, item.width, &type, &width);
    item.type = type;
    item.table = -1;
    item.decimals = 0;
    // A character column keeps the width of its field; other types take the width of their operand
    // type.
    if (type != 'C') {
        item.width = width;
    }
}

// Pads a character item to width with blanks appended by concatenation.
void PadItem(SelectItem& item, uint16_t width) {
    // The conversion comes before the width test, so a column item becomes an expression even when
    // it needs no blanks.
    MakeExpression(item);
    if (item.width >= width) {
        return;
    }
    // The finished code is opened again to append a string of blanks and the concatenation. For an
    // item of width 3 and a target of 5 the string holds two blanks and a closing zero. Finish
    // must follow, as the code is incomplete until then.
    item.code.Reopen();
    item.code.Put8(kOpString);
    for (uint16_t count = item.width; count < width; ++count) {
        item.code.Put8(' ');
    }
    item.code.Put8(0);
    item.code.Put8(kOpConcat);
    item.code.Finish();
    item.width = width;
}

char UnionType(const SelectItem& item) {
    return item.type == 'F' ? 'N' : item.type == 'M' ? 'C' : item.type;
}

}  // namespace

// Brings the columns of statement and its successors to the same form and width. It expects the
// members from next onwards to agree with each other already, which the backward loop in Run
// provides. So it compares with next alone, but a change to next is carried through to the end of
// the chain.
void UnifyUnionColumns(SelectStatement& statement) {
    SelectStatement* next = statement.nextUnion.get();
    if (next == nullptr) {
        return;
    }
    for (size_t position = 0; position < statement.items.size(); ++position) {
        SelectItem& mine = statement.items[position];
        SelectItem& theirs = next->items[position];
        if (mine.type != theirs.type) {
            RaiseErrorId(kMsgUnionMismatch);
        }
        if (UnionType(mine) == 'N') {
            // Only this statement has a plain field, so it alone is converted and takes over the
            // width the later members share.
            if (!mine.IsExpression() && theirs.IsExpression()) {
                MakeExpression(mine);
                mine.width = theirs.width;
            } else if (mine.IsExpression() && !theirs.IsExpression()) {
                for (SelectStatement* member = next; member != nullptr;
                     member = member->nextUnion.get()) {
                    MakeExpression(member->items[position]);
                    member->items[position].width = mine.width;
                }
            } else if (mine.width != theirs.width || mine.decimals != theirs.decimals) {
                const uint16_t width = std::max(mine.width, theirs.width);
                for (SelectStatement* member = &statement; member != nullptr;
                     member = member->nextUnion.get()) {
                    MakeExpression(member->items[position]);
                    member->items[position].width = width;
                }
            }
        } else if (mine.type == 'C' && mine.width != theirs.width) {
            if (mine.width < theirs.width) {
                PadItem(mine, theirs.width);
            } else {
                const uint16_t width = mine.width;
                for (SelectStatement* member = next; member != nullptr;
                     member = member->nextUnion.get()) {
                    PadItem(member->items[position], width);
                }
            }
        }
    }
}

std::unique_ptr<SelectStatement> ParseSelect(ParseSession& session,
                                             const char*& cursor,
                                             uint16_t mode,
                                             SelectStatement* outer) {
    // The limit is tested before Enter, so raising here leaves nothing to undo. UNION members
    // count one level below the first statement, but not on top of each other, since each has
    // returned before the next begins.
    if (session.statementDepth >= kMaxStatementNesting) {
        RaiseErrorId(kMsgNestingTooDeep);
    }
    session.Enter();
    ++session.statementDepth;

    // Undoes the two steps above in reverse order when the function is left, also when the parser
    // raises. Without it an error would leave statementDepth too high for the rest of the session.
    struct Leave {
        ParseSession& session;

        ~Leave() {
            --session.statementDepth;
            session.Leave();
        }
    } leave{session};

    auto statement = std::make_unique<SelectStatement>();
    statement->mode = mode;
    // outer must be set before Run, which takes the parameter list from it.
    statement->outer = outer;
    SelectParser parser(session, *statement, cursor);
    parser.Run();
    return statement;
}

}  // namespace krdbf::sql
