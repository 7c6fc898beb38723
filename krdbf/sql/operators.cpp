// The operator tables of the SQL and dBASE dialects, the shared function table with its
// signatures, and the two compile contexts.
#include "krdbf/sql/operators.h"

#include "krdbf/sql/code.h"
#include "krdbf/sql/tokenizer.h"

namespace krdbf::sql {
namespace {

// Describes both expression dialects as constant tables and hands them out by reference, span or
// pointer, so that nothing is built or freed at run time. A context joins one operator table with
// its token modes, while the function table serves both dialects. Rows give result, left and right
// type, then opcode, precedence, flags and words. One symbol can have several rows that share an
// opcode: "-" on a date and a number gives a date, on two dates a number. ANY and ALL rank 3, so
// they bind before the comparison in front of them at 4.
constexpr OperatorEntry kSqlOperators[] = {
    {'N', 'N', 0, kNoOpcode, 1, 0, {"+"}},
    {'N', 'N', 0, kOpNegate, 1, 0, {"-"}},
    {'L', 'L', 0, kOpNot, 5, 0, {"NOT"}},
    {'N', 'N', 'N', kOpPower, 1, 0, {"**"}},
    {'N', 'N', 'N', kOpPower, 1, 0, {"^"}},
    {'N', 'N', 'N', kOpMultiply, 2, 0, {"*"}},
    {'N', 'N', 'N', kOpDivide, 2, 0, {"/"}},
    {'N', 'N', 'N', kOpAdd, 3, 0, {"+"}},
    {'D', 'D', 'N', kOpAdd, 3, 0, {"+"}},
    {'D', 'N', 'D', kOpAdd, 3, 0, {"+"}},
    {'N', 'N', 'N', kOpSubtract, 3, 0, {"-"}},
    {'D', 'D', 'N', kOpSubtract, 3, 0, {"-"}},
    {'N', 'D', 'D', kOpSubtract, 3, 0, {"-"}},
    {'C', 'C', 'C', kOpConcat, 3, 0, {"+"}},
    {'C', 'C', 'C', kOpConcatTrim, 3, 0, {"-"}},
    {'L', 'A', 'A', kOpGreater, 4, 0, {">"}},
    {'L', 'A', 'A', kOpGreaterEqual, 4, 0, {">="}},
    {'L', 'A', 'A', kOpGreaterEqual, 4, 0, {"!<"}},
    {'L', 'A', 'A', kOpLess, 4, 0, {"<"}},
    {'L', 'A', 'A', kOpLessEqual, 4, 0, {"<="}},
    {'L', 'A', 'A', kOpLessEqual, 4, 0, {"!>"}},
    {'L', 'A', 'A', kOpEqual, 4, 0, {"="}},
    {'L', 'A', 'A', kOpNotEqual, 4, 0, {"#"}},
    {'L', 'A', 'A', kOpNotEqual, 4, 0, {"<>"}},
    {'L', 'A', 'A', kOpNotEqual, 4, 0, {"!="}},
    {'L', 'A', 'A', kOpEqual, 4, kOperatorOuterRight, {"*="}},
    {'L', 'A', 'A', kOpEqual, 4, kOperatorOuterLeft, {"=*"}},
    {'L', 'C', 'C', kOpLike, 4, 0, {"LIKE"}},
    {'L', 'C', 'C', kOpLike, 4, kOperatorNegated, {"NOT", "LIKE"}},
    {'L', 'A', 'A', kOpBetween, 4, 0, {"BETWEEN"}},
    {'L', 'A', 'A', kOpBetween, 4, kOperatorNegated, {"NOT", "BETWEEN"}},
    {'L', 'A', 0, kOpIsNull, 4, kOperatorPostfix, {"IS", "NULL"}},
    {'L', 'A', 0, kOpIsNull, 4, kOperatorPostfix | kOperatorNegated, {"IS", "NOT", "NULL"}},
    {'L', 'L', 'L', kOpAnd, 6, 0, {"AND"}},
    {'L', 'L', 'L', kOpOr, 7, 0, {"OR"}},
    {'L', 'A', 'A', kOpIn, 4, 0, {"IN"}},
    {'L', 'A', 'A', kOpIn, 4, kOperatorNegated, {"NOT", "IN"}},
    {'A', 'A', 'A', kOpAny, 3, 0, {"ANY"}},
    {'A', 'A', 'A', kOpAny, 3, kOperatorNegated, {"NOT", "ANY"}},
    {'A', 'A', 'A', kOpAll, 3, 0, {"ALL"}},
    {'A', 'A', 'A', kOpAll, 3, kOperatorNegated, {"NOT", "ALL"}},
};

// Precedences compare only within one table: here power ranks below the unary signs (2 against 1),
// while in the SQL table both are 1. The unary rows must stay the first three, as
// kUnaryOperatorCount covers both tables.
constexpr OperatorEntry kDbaseOperators[] = {
    {'N', 'N', 0, kNoOpcode, 1, 0, {"+"}},          {'N', 'N', 0, kOpNegate, 1, 0, {"-"}},
    {'L', 'L', 0, kOpNot, 7, 0, {".NOT."}},         {'N', 'N', 'N', kOpPower, 2, 0, {"**"}},
    {'N', 'N', 'N', kOpPower, 2, 0, {"^"}},         {'N', 'N', 'N', kOpMultiply, 3, 0, {"*"}},
    {'N', 'N', 'N', kOpDivide, 3, 0, {"/"}},        {'N', 'N', 'N', kOpAdd, 4, 0, {"+"}},
    {'D', 'D', 'N', kOpAdd, 4, 0, {"+"}},           {'D', 'N', 'D', kOpAdd, 4, 0, {"+"}},
    {'N', 'N', 'N', kOpSubtract, 4, 0, {"-"}},      {'D', 'D', 'N', kOpSubtract, 4, 0, {"-"}},
    {'N', 'D', 'D', kOpSubtract, 4, 0, {"-"}},      {'C', 'C', 'C', kOpConcat, 4, 0, {"+"}},
    {'C', 'C', 'C', kOpConcatTrim, 4, 0, {"-"}},    {'L', 'A', 'A', kOpGreater, 6, 0, {">"}},
    {'L', 'A', 'A', kOpGreaterEqual, 6, 0, {">="}}, {'L', 'A', 'A', kOpLess, 6, 0, {"<"}},
    {'L', 'A', 'A', kOpLessEqual, 6, 0, {"<="}},    {'L', 'A', 'A', kOpEqual, 6, 0, {"="}},
    {'L', 'A', 'A', kOpNotEqual, 6, 0, {"<>"}},     {'L', 'A', 'A', kOpNotEqual, 6, 0, {"#"}},
    {'L', 'C', 'C', kOpContains, 6, 0, {"$"}},      {'L', 'L', 'L', kOpAnd, 8, 0, {".AND."}},
    {'L', 'L', 'L', kOpOr, 9, 0, {".OR."}},
};

// The signature is read from left to right: "C1N2ON3" of SUBSTR is a string that sets the result
// width, a start position and an optional length. Its type letters must agree with maxArguments;
// EXISTS is the exception, with an empty signature and one argument, its subquery. TRIM and RTRIM
// share one opcode and so compile alike.
constexpr FunctionEntry kFunctions[] = {
    {"RTRIM", 'C', kOpRtrim, 1, 0, "C1"},   {"TRIM", 'C', kOpRtrim, 1, 0, "C1"},
    {"LTRIM", 'C', kOpLtrim, 1, 0, "C1"},   {"UPPER", 'C', kOpUpper, 1, 0, "C1"},
    {"LOWER", 'C', kOpLower, 1, 0, "C1"},   {"LEFT", 'C', kOpLeft, 2, 0, "C1N3"},
    {"RIGHT", 'C', kOpRight, 2, 0, "C1N3"}, {"SUBSTR", 'C', kOpSubstr, 3, 0, "C1N2ON3"},
    {"SPACE", 'C', kOpSpace, 1, 0, "N3"},   {"LEN", 'N', kOpLen, 1, 0, "C"},
    {"MOD", 'N', kOpMod, 2, 0, "NN"},       {"DATE", 'D', 0, 0, 0, ""},
    {"CTOD", 'D', kOpCtod, 3, 0, "CONOC"},  {"DTOC", 'C', kOpDtoc, 3, 10, "DONOC"},
    {"DTOS", 'C', kOpDtos, 1, 8, "D"},      {"STR", 'C', kOpStr, 3, 10, "NON1ON"},
    {"MONTH", 'N', kOpMonth, 1, 0, "D"},    {"DAY", 'N', kOpDay, 1, 0, "D"},
    {"YEAR", 'N', kOpYear, 1, 0, "D"},      {"VAL", 'N', kOpVal, 1, 0, "C1"},
    {"IIF", 'A', kOpIif, 3, 0, "LAA"},      {"EXISTS", 'L', 0, 1, 0, ""},
};

// Operands start in the dBASE token mode in both dialects; only the mode for operators and
// look-ahead differs. The contexts hold spans, not copies, so the tables must live as long as they
// do.
const CompileContext kSql{kWordMode, kDbaseMode, kSqlOperators, false};
const CompileContext kDbase{kDbaseMode, kDbaseMode, kDbaseOperators, true};

}  // namespace

// Goes by the opcode alone, so the negated rows, which differ only in flags and words, count as
// well.
bool OperatorEntry::IsList() const {
    return opcode == kOpIn || opcode == kOpAny || opcode == kOpAll;
}

const CompileContext& SqlContext() {
    return kSql;
}

const CompileContext& DbaseContext() {
    return kDbase;
}

std::span<const FunctionEntry> FunctionTable() {
    return kFunctions;
}

// A linear search with an exact, case-sensitive comparison: "left" finds nothing. The pointer
// leads into the constant table, so it stays valid and the caller must not free it.
const FunctionEntry* FindFunction(std::string_view name) {
    for (const FunctionEntry& entry : kFunctions) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace krdbf::sql
