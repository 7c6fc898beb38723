// The evaluation loop: leaves, operators, comparisons, logic, lists, subqueries, functions
// and sort-key parts over one ValueStack.
#include "krdbf/sql/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/code.h"
#include "krdbf/sql/dates.h"
#include "krdbf/sql/field_values.h"
#include "krdbf/sql/math_error.h"
#include "krdbf/sql/numbers.h"
#include "krdbf/sql/scalar_functions.h"
#include "krdbf/sql/string_compare.h"
#include "krdbf/sql/subquery_lookup.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::sql {
namespace {

// The settings_ member is a reference, so the fallback for a context without settings must be an
// object that outlives each Evaluation; a temporary would leave it dangling.
const EvalSettings kDefaultSettings{};

// Passed to NodeSize as the remaining length where the evaluator has no code size at hand. Half
// the maximum is still far beyond any real code, yet leaves room to add a node size to it without
// wrapping.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max() / 2;

// Relies on the six comparison opcodes being numbered without a gap from kOpGreater to
// kOpNotEqual. A new opcode placed inside that range would be taken for a comparison by Subquery.
bool IsComparison(uint8_t op) {
    return op >= kOpGreater && op <= kOpNotEqual;
}

// One evaluation of one piece of postfix code. Run walks the nodes: leaves push a value on stack_,
// operators replace their operands at the top with one result, and Deliver then copies out the
// single value that is left. NULL, unknown and null-row operands are marks on the stack without
// data, so each operator tests for marks before it reads any bytes. An object serves one Run
// followed by one Deliver, because the stack and the outer-join flags are never cleared between
// runs.
class Evaluation {
public:
    // The initializers follow the declaration order of the members, which matters because ansi_
    // reads index_. ANSI rules are switched off for index expressions whatever the context says.
    Evaluation(const EvalContext& context, uint16_t flags)
        : context_(context),
          settings_(context.settings != nullptr ? *context.settings : kDefaultSettings),
          index_((flags & kEvalIndexExpression) != 0),
          ansi_(!index_ && context.ansiMode) {}

    void Run(const uint8_t* code);
    TypedResult Deliver(void* output);

    ValueStack& stack() { return stack_; }

private:
    // An index expression belongs to one table, so the table number in its nodes is ignored and
    // the index table, or else the first table, is used. Otherwise the number selects a cursor of
    // the given context, which may be an outer one.
    const TableCursor& CursorOf(const EvalContext& context, uint32_t table) const {
        if (index_) {
            return context.indexTable != nullptr ? *context.indexTable : context.tables[0];
        }
        KR_ASSERT(table < context.tableCount);
        return context.tables[table];
    }

    // A column or row-number node of context; returns the node's size.
    size_t ReadNode(const EvalContext& context, const uint8_t* node);
    const uint8_t* StringConstant(const uint8_t* node);
    void Arithmetic(uint8_t op);
    void Concatenate(bool trim);
    bool MarkedComparison();
    void Comparison(uint8_t op);
    int CompareOperands(const StackEntry& left, const StackEntry& right);
    void Like(bool contains);
    void IsNull();
    void Logic(bool isAnd);
    void Between();
    void ValueList(uint8_t form, uint16_t count, uint8_t op);
    const uint8_t* Subquery(const uint8_t* node);
    void StatementValue(SubqueryRows& rows);
    void Exists(uint32_t index);
    void PushFirstItem(SubqueryRows& rows);
    void Aggregate(uint16_t index);
    void Parameter(uint16_t index);
    void SortKeyPart(uint16_t offset);
    const uint8_t* Function(const uint8_t* node);
    bool CombineMarks(size_t count);

    // Picks where a string function writes its result: straight over its first argument if a full
    // string buffer fits from there to the end of the data area, otherwise scratch_. The whole
    // buffer size is tested because the length is not known before the function has run. Writing
    // in place can run over the later arguments, so callers read those first.
    char* StringResult(const StackEntry& first) {
        return first.position + kStringBufferSize <= kDataAreaSize
                   ? reinterpret_cast<char*>(stack_.At(first))
                   : scratch_;
    }

    void FinishString(size_t count, const char* buffer, size_t length);

    int16_t ArgumentInt16(size_t below) {
        return TruncateToInt16(stack_.Double(stack_.Top(below)));
    }

    SubqueryRows& SubqueryAt(uint32_t index) const {
        KR_ASSERT(index < context_.subqueryCount && context_.subqueries[index] != nullptr);
        return *context_.subqueries[index];
    }

    // Turns a plain value into the form the subquery lookup takes; logicals become 1.0 or 0.0. The
    // entry must not be a mark. For a string the probe points into the stack, so the entry has to
    // stay in place until the lookup has finished.
    ProbeValue Probe(const StackEntry& entry) {
        ProbeValue x;
        x.type = entry.type;
        if (entry.type == kValueString) {
            x.text = stack_.Text(entry);
            x.length = entry.length;
        } else if (entry.type == kValueLogical) {
            x.number = *stack_.At(entry) != 0 ? 1.0 : 0.0;
        } else {
            x.number = stack_.Double(entry);
        }
        return x;
    }

    const EvalContext& context_;
    const EvalSettings& settings_;
    const bool index_;
    const bool ansi_;
    // Stays true until a comparison under an outer-join marker fails or meets a mark. It is
    // reported apart from the value of the expression, as outerMatch.
    bool match_ = true;
    // Set by an outer-join marker and consumed by the comparison or LIKE that follows it, which
    // must clear it on each path; left set, it would make a later, ordinary comparison change
    // match_.
    bool pending_ = false;
    ValueStack stack_;
    char scratch_[kStringBufferSize];
};

// Pushes the string constant at node; returns the next node. Short constants (the usual
// case) are copied in one pass while their end is searched.
const uint8_t* Evaluation::StringConstant(const uint8_t* node) {
    const uint8_t* text = node + 1;
    // The min keeps the unsigned subtraction from wrapping when the stack already ends beyond the
    // limit; room is then 0 and the constant is refused below.
    const size_t room = kConstantEndLimit - std::min(stack_.end(), kConstantEndLimit);
    // The entry is pushed empty and the bytes are written behind it while their end is searched.
    // Only ReplaceString below gives the entry its length, so nothing else may be pushed in
    // between.
    uint8_t* at = stack_.Push(kValueString, 0, 0);
    size_t length = 0;
    while (length < room && length <= kMaxStringLength && text[length] != 0) {
        at[length] = text[length];
        ++length;
    }
    // The copy stopped before the terminator, so the constant is either too long or does not fit.
    // The rest is measured to tell the two apart: a length above kMaxStringLength gets the string
    // error, anything shorter the stack error.
    if (text[length] != 0 || length > kMaxStringLength) {
        length += std::strlen(reinterpret_cast<const char*>(text + length));
        if (length > kMaxStringLength) {
            RaiseErrorId(kMsgStringTooLong);
        }
        RaiseStackOverflow();
    }
    // The text fitted but its terminator needs one more byte. With a room of 5, a constant of 5
    // characters passes the loop and is refused here, while one of 4 is accepted.
    if (length + 1 > room) {
        RaiseStackOverflow();
    }
    stack_.ReplaceString(1, length);
    return text + length + 1;
}

// Runs the nodes in order until kOpEnd. Operands come before their operator, so for a - b the left
// value lies at Top(1) and the right at Top(0). Each case must move pc past its whole node,
// operand bytes included, or the next opcode would be read from the middle of it.
void Evaluation::Run(const uint8_t* pc) {
    for (;;) {
        const uint8_t op = *pc;
        switch (op) {
            case kOpEnd:
                return;
            case kOpDate:
                stack_.PushDouble(kValueDate, ReadDouble(pc + 1));
                pc += kSizeDate;
                break;
            case kOpNumber:
                stack_.PushDouble(kValueNumber, ReadDouble(pc + 1));
                pc += kSizeDate;
                break;
            case kOpString:
                pc = StringConstant(pc);
                break;
            case kOpLogical:
                stack_.PushLogical(pc[1] != 0);
                pc += kSizeLogical;
                break;
            case kOpNull:
                stack_.PushMark(kValueNull);
                ++pc;
                break;
            case kOpColumn:
            case kOpRowNumber:
                pc += ReadNode(context_, pc);
                break;
            case kOpOuterReference: {
                const EvalContext* outer = &context_;
                // Each level climbs one enclosing statement. The node after the prefix is an
                // ordinary column or row-number node, read against the context that was reached,
                // with table numbers that count in that context.
                for (uint32_t levels = Read32(pc + 1); levels > 0; --levels) {
                    KR_ASSERT(outer->outer != nullptr);
                    outer = outer->outer;
                }
                pc += kSizeOuterPrefix;
                pc += ReadNode(*outer, pc);
                break;
            }
            case kOpNegate: {
                StackEntry& value = stack_.Top();
                // A mark stays as it is under negation. Other values keep their type, so a negated
                // date is still typed as a date.
                if (!IsMarked(value.type)) {
                    stack_.ReplaceDouble(1, value.type, -stack_.Double(value));
                }
                ++pc;
                break;
            }
            case kOpNot: {
                StackEntry& value = stack_.Top();
                // NOT of NULL stays NULL and NOT of unknown stays unknown; only a plain logical is
                // inverted.
                if (!IsMarked(value.type)) {
                    stack_.ReplaceLogical(1, *stack_.At(value) == 0);
                }
                ++pc;
                break;
            }
            case kOpMod:
            case kOpPower:
            case kOpAdd:
            case kOpSubtract:
            case kOpMultiply:
            case kOpDivide:
                Arithmetic(op);
                ++pc;
                break;
            case kOpConcat:
            case kOpConcatTrim:
                Concatenate(op == kOpConcatTrim);
                ++pc;
                break;
            case kOpGreater:
            case kOpGreaterEqual:
            case kOpLess:
            case kOpLessEqual:
            case kOpEqual:
            case kOpNotEqual:
                Comparison(op);
                ++pc;
                break;
            case kOpOuterRight:
            case kOpOuterLeft: {
                // The marker comes after both operands and before their comparison, so the
                // optional side is already on the stack. If that side is the null row, the join
                // condition counts as true and the comparison node is stepped over. Otherwise the
                // comparison runs with pending_ set, and a failure there also clears match_.
                const StackEntry& optional = stack_.Top(op == kOpOuterRight ? 0 : 1);
                ++pc;
                if (optional.type == kValueNullRow) {
                    pc += NodeSize(pc, kNoLimit);  // the comparison is skipped
                    stack_.ReplaceLogical(2, true);
                } else {
                    pending_ = true;
                }
                break;
            }
            case kOpLike:
            case kOpContains:
                Like(op == kOpContains);
                ++pc;
                break;
            case kOpIsNull:
                IsNull();
                ++pc;
                break;
            case kOpAnd:
            case kOpOr:
                Logic(op == kOpAnd);
                ++pc;
                break;
            case kOpSortKey:
                SortKeyPart(Read16(pc + 1));
                pc += kSizeSortKey;
                break;
            case kOpBetween:
                Between();
                ++pc;
                break;
            case kOpAggregate:
                Aggregate(Read16(pc + 1));
                pc += kSizeAggregate;
                break;
            case kOpIn:
                KR_ASSERT(Read16(pc + 1) > 0);  // a count of 0 is consumed by its subquery node
                ValueList(kOpIn, Read16(pc + 1), kOpEqual);
                pc += kSizeIn;
                break;
            case kOpAny:
            case kOpAll:
                KR_ASSERT(Read16(pc + 1) > 0);
                ValueList(op, Read16(pc + 1), pc[3]);
                pc += kSizeQuantified;
                break;
            case kOpExists:
                Exists(Read32(pc + 1));
                pc += kSizeStatementRef;
                break;
            case kOpSubquery:
                pc = Subquery(pc);
                break;
            case kOpParameter:
                Parameter(Read16(pc + 1));
                pc += kSizeParameter;
                break;
            case kOpStatementValueEnd:
                ++pc;
                break;
            case kOpCurrentOf:
                pc += kSizeCurrentOfHead + Read16(pc + 1);
                break;
            default:
                if (op >= kOpRtrim && op <= kOpIif) {
                    pc = Function(pc);
                    break;
                }
                {
                    // Not a node of the table: nothing to do.
                    const size_t size = NodeSize(pc, kNoLimit);
                    KR_ASSERT(size != 0);
                    // A size of 0 would leave pc where it is and loop forever, so evaluation ends
                    // here instead.
                    if (size == 0) {
                        return;
                    }
                    pc += size;
                }
                break;
        }
    }
}

// Copies the final value to output and sets the result: the length for a string, the data size for
// other values, 0 for NULL and -1 for unknown. For NULL, unknown or an empty stack the output is
// not written at all, so callers must look at the result before they read it.
TypedResult Evaluation::Deliver(void* output) {
    TypedResult result;
    result.outerMatch = match_;
    if (stack_.depth() == 0) {
        return result;
    }
    const StackEntry& bottom = stack_.Bottom();
    result.type = bottom.type;
    if (IsNullValue(bottom.type)) {
        result.result = 0;
        return result;
    }
    if (IsUnknownValue(bottom.type)) {
        result.result = -1;
        return result;
    }
    // The bottom value's data (the whole key record for sort-key code); well-formed code
    // leaves nothing above it.
    KR_ASSERT(stack_.depth() == 1);
    const size_t end = ValueStack::DataSize(bottom);
    auto* out = static_cast<uint8_t*>(output);
    if (bottom.type == kValueLogical) {
        out[0] = *stack_.At(bottom);
    } else {
        std::memcpy(out, stack_.At(bottom), end);
    }
    if (bottom.type == kValueString) {
        // The terminator is copied but not counted: "abc" writes 4 bytes and returns 3. An empty
        // string therefore returns 0 just as NULL does, and only the type tells them apart.
        result.result = static_cast<int16_t>(end - 1);
    } else {
        result.result = static_cast<int16_t>(end);
        if (bottom.type == kValueLogical) {
            // A logical takes two bytes of output, its value and then the outer-join flag, so the
            // buffer needs room for both although the result counts only the value's own data.
            out[1] = match_ ? 1 : 0;
        }
    }
    return result;
}

// Outside index expressions a cursor without a current row pushes a mark instead of a value:
// unknown while its table is not positioned yet, the null-row mark when an outer join supplied no
// row. This test comes before the record is touched, because such a cursor has no row to read.
size_t Evaluation::ReadNode(const EvalContext& context, const uint8_t* node) {
    const uint32_t table = Read32(node + 1);
    const TableCursor& cursor = CursorOf(context, table);
    if (!index_ && (cursor.current == kRowUnpositioned || cursor.current == kRowNullRow)) {
        stack_.PushMark(cursor.current == kRowUnpositioned ? kValueUnknown : kValueNullRow);
        return node[0] == kOpColumn ? kSizeColumn : kSizeRowNumber;
    }
    if (node[0] == kOpRowNumber) {
        // The cast through uint32_t keeps a row number with its top bit set from becoming a
        // negative double.
        stack_.PushDouble(kValueNumber, static_cast<double>(static_cast<uint32_t>(cursor.current)));
        return kSizeRowNumber;
    }
    KR_ASSERT(node[0] == kOpColumn);
    const uint16_t field = Read16(node + 5);
    KR_ASSERT(cursor.table != nullptr && field < cursor.table->fields.size() &&
              cursor.record != nullptr);
    PushFieldValue(stack_, *cursor.table, cursor.table->fields[field], cursor.record, ansi_,
                   settings_);
    return kSizeColumn;
}

// Replaces two numbers or dates with the result of op. NULL wins over unknown here. A date
// combined with a number gives a date, while two dates give a number: a date plus 30 is a date,
// and the difference of two dates is a count of days.
void Evaluation::Arithmetic(uint8_t op) {
    const StackEntry& right = stack_.Top(0);
    const StackEntry& left = stack_.Top(1);
    if (IsNullValue(left.type) || IsNullValue(right.type)) {
        stack_.ReplaceMark(2, kValueNull);
        return;
    }
    if (IsMarked(left.type) || IsMarked(right.type)) {
        stack_.ReplaceMark(2, kValueUnknown);
        return;
    }
    const bool leftDate = left.type == kValueDate;
    const bool rightDate = right.type == kValueDate;
    const uint8_t type = leftDate != rightDate ? kValueDate : kValueNumber;
    const double l = stack_.Double(left);
    const double r = stack_.Double(right);
    double result = 0.0;
    // A blank date is settled before the operator is looked at, since computing with its stored
    // value would produce an arbitrary date. With a number the result stays blank; with another
    // date it is 0.
    if (rightDate && r == kBlankDate) {
        result = leftDate ? 0.0 : kBlankDate;
    } else if (leftDate && l == kBlankDate) {
        result = rightDate ? 0.0 : kBlankDate;
    } else {
        switch (op) {
            case kOpMod:
                // A zero divisor gives NULL instead of an error, for the remainder as well as for
                // division. The remainder takes the sign of the dividend: -7 mod 3 is -1.
                if (r == 0.0) {
                    stack_.ReplaceMark(2, kValueNull);
                    return;
                }
                result = MathCall([&] { return std::fmod(l, r); });
                break;
            case kOpPower:
                result = MathCall([&] { return std::pow(l, r); });
                break;
            case kOpAdd:
                result = l + r;
                break;
            case kOpSubtract:
                result = l - r;
                break;
            case kOpMultiply:
                result = l * r;
                break;
            default:
                if (r == 0.0) {
                    stack_.ReplaceMark(2, kValueNull);
                    return;
                }
                result = l / r;
                break;
        }
    }
    stack_.ReplaceDouble(2, type, result);
}

// Unlike arithmetic, unknown wins over NULL here and the two sides are not treated alike: a NULL
// left side makes the result NULL, but a NULL right side just leaves the left string.
void Evaluation::Concatenate(bool trim) {
    const StackEntry right = stack_.Top(0);
    const StackEntry left = stack_.Top(1);
    if (IsUnknownValue(left.type) || IsUnknownValue(right.type)) {
        stack_.ReplaceMark(2, kValueUnknown);
        return;
    }
    if (IsNullValue(left.type)) {
        stack_.ReplaceMark(2, left.type);
        return;
    }
    if (IsNullValue(right.type)) {
        stack_.Drop(1);
        return;
    }
    const size_t total = static_cast<size_t>(left.length) + right.length;
    if (total > kMaxStringLength) {
        RaiseErrorId(kMsgStringTooLong);
    }
    uint8_t* at = stack_.At(left);
    const uint8_t* from = stack_.At(right);
    size_t kept = left.length;
    // Trimming moves the trailing blanks of the left string behind the right one, so the total
    // length is the same either way. "ab  " with "c" keeps 2 characters, puts "c" after them and
    // adds 2 blanks: "abc  ", length 5.
    if (trim) {
        while (kept > 0 && at[kept - 1] == ' ') {
            --kept;
        }
    }
    // The right string already lies behind the left one in the same data area and moves down, so
    // the ranges can overlap and memmove is required. The blanks are written afterwards because
    // they may cover the place the right string came from.
    std::memmove(at + kept, from, right.length);
    std::memset(at + kept + right.length, ' ', left.length - kept);
    stack_.ReplaceString(2, total);
}

// What every comparison does first: when either operand is NULL, unknown or the null row, the
// comparison's result replaces both operands (false for NULL, unknown otherwise, and unknown
// for an outer-join marker whose right side is not positioned yet) and the answer is true;
// with two plain values nothing is done and the answer is false.
bool Evaluation::MarkedComparison() {
    const StackEntry& right = stack_.Top(0);
    const StackEntry& left = stack_.Top(1);
    if (!IsMarked(left.type) && !IsMarked(right.type)) {
        return false;
    }
    // The marker is used up here since the callers return at once when this method answers true. A
    // mark on either side means the outer-join condition did not hold for this row.
    if (pending_) {
        pending_ = false;
        match_ = false;
        if (IsUnknownValue(right.type)) {
            stack_.ReplaceMark(2, kValueUnknown);
            return true;
        }
    }
    if (IsNullValue(left.type) || IsNullValue(right.type)) {
        stack_.ReplaceLogical(2, false);
    } else {
        stack_.ReplaceMark(2, kValueUnknown);
    }
    return true;
}

// Returns a negative, zero or positive order for two plain values; marks must have been handled
// before. Numbers and dates compare as doubles. If either side is logical, both are reduced to 0
// or 1, and a string counts as 0 there.
int Evaluation::CompareOperands(const StackEntry& left, const StackEntry& right) {
    if (IsDoubleValue(left.type) && IsDoubleValue(right.type)) {
        return CompareDoubles(stack_.Double(left), stack_.Double(right));
    }
    if (left.type == kValueLogical || right.type == kValueLogical) {
        auto truth = [&](const StackEntry& entry) {
            if (entry.type == kValueLogical) {
                return static_cast<int>(*stack_.At(entry));
            }
            return IsDoubleValue(entry.type) ? (stack_.Double(entry) != 0.0 ? 1 : 0) : 0;
        };
        return truth(left) - truth(right);
    }
    if (left.type == kValueString && right.type == kValueString) {
        // ANSI mode passes both lengths, so both strings count in full. Otherwise only the right
        // operand's length is passed and that operand decides how much is compared, which is why
        // the two sides must not be swapped.
        if (ansi_) {
            return ComparePaddedFast(stack_.Text(left), left.length, stack_.Text(right),
                                     right.length, settings_.nationalCollation);
        }
        return ComparePrefix(stack_.Text(left), stack_.Text(right), right.length,
                             settings_.nationalCollation);
    }
    // Types the compiler keeps apart: ordered by type byte.
    return left.type < right.type ? -1 : 1;
}

// The operands are compared while still on the stack, and the result replaces them last. The
// outer-join flag only takes note of a failure: the logical value pushed is the same with or
// without a marker.
void Evaluation::Comparison(uint8_t op) {
    if (MarkedComparison()) {
        return;
    }
    const bool result = ComparisonHolds(op, CompareOperands(stack_.Top(1), stack_.Top(0)));
    if (pending_) {
        pending_ = false;
        if (!result) {
            match_ = false;
        }
    }
    stack_.ReplaceLogical(2, result);
}

void Evaluation::Like(bool contains) {
    if (MarkedComparison()) {
        return;
    }
    const StackEntry& right = stack_.Top(0);
    const StackEntry& left = stack_.Top(1);
    KR_ASSERT(left.type == kValueString && right.type == kValueString);
    const bool result =
        contains ? ContainsText(stack_.Text(left), left.length, stack_.Text(right), right.length)
                 : MatchLike(stack_.Text(left), left.length, stack_.Text(right), right.length);
    if (pending_) {
        pending_ = false;
        if (!result) {
            match_ = false;
        }
    }
    stack_.ReplaceLogical(2, result);
}

// Unknown stays unknown, since the row that would decide it is not there yet. A string counts as
// null when it is empty or holds only blanks and the control characters 9 to 13, so " " gives true
// and " x" gives false. Numbers, dates and logicals give false.
void Evaluation::IsNull() {
    const StackEntry& value = stack_.Top();
    if (IsNullValue(value.type)) {
        stack_.ReplaceLogical(1, true);
        return;
    }
    if (IsUnknownValue(value.type)) {
        return;
    }
    if (value.type != kValueString) {
        stack_.ReplaceLogical(1, false);
        return;
    }
    const char* text = stack_.Text(value);
    bool blank = true;
    for (size_t at = 0; at < value.length && blank; ++at) {
        blank = text[at] == ' ' || (text[at] >= 9 && text[at] <= 13);
    }
    stack_.ReplaceLogical(1, blank);
}

// Three-valued logic in which one known operand can decide alone: false AND unknown is false, true
// OR NULL is true. Without a deciding operand unknown wins over NULL, so NULL AND unknown is
// unknown. Both operands are already evaluated; there is no short cut.
void Evaluation::Logic(bool isAnd) {
    const StackEntry& right = stack_.Top(0);
    const StackEntry& left = stack_.Top(1);
    auto known = [&](const StackEntry& entry, bool truth) {
        return !IsMarked(entry.type) && (*stack_.At(entry) != 0) == truth;
    };
    // AND: a known false decides; OR: a known true.
    const bool decisive = !isAnd;
    if (known(left, decisive) || known(right, decisive)) {
        stack_.ReplaceLogical(2, decisive);
    } else if (IsUnknownValue(left.type) || IsUnknownValue(right.type)) {
        stack_.ReplaceMark(2, kValueUnknown);
    } else if (IsNullValue(left.type) || IsNullValue(right.type)) {
        stack_.ReplaceMark(2, kValueNull);
    } else {
        stack_.ReplaceLogical(2, !decisive);
    }
}

// Takes the value, the lower and the upper bound, pushed in that order, and includes both bounds.
// A NULL among the three makes the result false even if another is unknown.
void Evaluation::Between() {
    const StackEntry& upper = stack_.Top(0);
    const StackEntry& lower = stack_.Top(1);
    const StackEntry& value = stack_.Top(2);
    if (IsNullValue(upper.type) || IsNullValue(lower.type) || IsNullValue(value.type)) {
        stack_.ReplaceLogical(3, false);
        return;
    }
    if (IsMarked(upper.type) || IsMarked(lower.type) || IsMarked(value.type)) {
        stack_.ReplaceMark(3, kValueUnknown);
        return;
    }
    bool result = false;
    // One operand that is not a string sends all three through CompareOperands. The branches after
    // this one can therefore take each of them as text.
    if (IsDoubleValue(upper.type) || IsDoubleValue(lower.type) || IsDoubleValue(value.type) ||
        upper.type == kValueLogical || lower.type == kValueLogical || value.type == kValueLogical) {
        result = CompareOperands(value, lower) >= 0 && CompareOperands(value, upper) <= 0;
    } else if (ansi_) {
        const bool collated = settings_.nationalCollation;
        result = ComparePadded(stack_.Text(value), value.length, stack_.Text(lower), lower.length,
                               collated) >= 0 &&
                 ComparePadded(stack_.Text(value), value.length, stack_.Text(upper), upper.length,
                               collated) <= 0;
    } else {
        const bool collated = settings_.nationalCollation;
        result =
            ComparePrefix(stack_.Text(value), stack_.Text(lower), lower.length, collated) >= 0 &&
            ComparePrefix(stack_.Text(value), stack_.Text(upper), upper.length, collated) <= 0;
    }
    stack_.ReplaceLogical(3, result);
}

// IN, ANY and ALL over a written list: x lies below the count values.
void Evaluation::ValueList(uint8_t form, uint16_t count, uint8_t op) {
    const StackEntry& x = stack_.Top(count);
    const size_t taken = static_cast<size_t>(count) + 1;
    if (IsNullValue(x.type)) {
        stack_.ReplaceLogical(taken, false);
        return;
    }
    if (IsUnknownValue(x.type)) {
        stack_.ReplaceMark(taken, kValueUnknown);
        return;
    }
    bool unknown = false;
    for (size_t index = 0; index < count; ++index) {
        // Visits the values in the order they were written: with a count of 3 the first is at
        // Top(2), the last at Top(0) and x itself at Top(3).
        const StackEntry& v = stack_.Top(count - 1 - index);
        if (IsUnknownValue(v.type)) {
            unknown = true;
            continue;
        }
        bool holds = false;
        // A NULL in the list never holds. 5 IN (3, NULL) is therefore false, not unknown, and ALL
        // fails as soon as it meets a NULL.
        if (!IsNullValue(v.type)) {
            if (op == kOpLike) {
                holds = x.type == kValueString && v.type == kValueString &&
                        MatchLike(stack_.Text(x), x.length, stack_.Text(v), v.length);
            } else {
                int r = 0;
                if (v.type == kValueString && x.type == kValueString) {
                    r = ComparePadded(stack_.Text(v), v.length, stack_.Text(x), x.length,
                                      settings_.nationalCollation);
                } else {
                    r = CompareOperands(v, x);
                }
                // The comparison above was made with v on the left, so its sign is turned round to
                // read as x against v. For 5 > ALL (1, 7): 1 against 5 gives -1, turned to 1,
                // which holds; 7 gives 1, turned to -1, which fails and makes the result false.
                holds = ComparisonHolds(form == kOpIn ? static_cast<uint8_t>(kOpEqual) : op,
                                        r < 0   ? 1
                                        : r > 0 ? -1
                                                : 0);
            }
        }
        // ALL ends at the first value that fails, IN and ANY at the first that holds. An unknown
        // seen earlier does not matter then; it only counts when the loop runs to its end
        // undecided.
        if (form == kOpAll ? !holds : holds) {
            stack_.ReplaceLogical(taken, form != kOpAll);
            return;
        }
    }
    if (unknown) {
        stack_.ReplaceMark(taken, kValueUnknown);
    } else {
        stack_.ReplaceLogical(taken, form == kOpAll);
    }
}

// Handles the subquery node together with the node that consumes its rows, and returns the address
// behind both, so Run never sees that consumer. A consumer with a written count of 0 marks the
// subquery form of IN, ANY or ALL; a bare comparison goes through the lookup as ANY.
const uint8_t* Evaluation::Subquery(const uint8_t* node) {
    SubqueryRows& rows = SubqueryAt(Read32(node + 1));
    const uint8_t* consumer = node + kSizeStatementRef;
    const uint8_t op = *consumer;
    if (op == kOpStatementValueEnd) {
        StatementValue(rows);
        return consumer + 1;
    }
    size_t consumerSize = 1;
    LookupForm form = LookupForm::Any;
    uint8_t comparison = op;
    if (op == kOpIn) {
        KR_ASSERT(Read16(consumer + 1) == 0);
        consumerSize = kSizeIn;
        form = LookupForm::In;
    } else if (op == kOpAny || op == kOpAll) {
        KR_ASSERT(Read16(consumer + 1) == 0);
        consumerSize = kSizeQuantified;
        form = op == kOpAny ? LookupForm::Any : LookupForm::All;
        comparison = consumer[3];
    } else {
        KR_ASSERT(IsComparison(op));
    }
    const StackEntry& x = stack_.Top();
    // With a mark on the left the answer is fixed, so the subquery is neither reset nor searched.
    if (IsMarked(x.type)) {
        if (IsNullValue(x.type)) {
            stack_.ReplaceLogical(1, false);
        } else {
            stack_.ReplaceMark(1, kValueUnknown);
        }
        return consumer + consumerSize;
    }
    if (rows.Statement().correlated) {
        rows.Reset();  // its result depends on the current outer row
    }
    // A plain comparison allows at most one row, while IN, ANY and ALL accept more. The reset must
    // come before this test, or a correlated subquery would be counted with the rows of an earlier
    // outer row.
    if (IsComparison(op) && rows.RowCount() > 1) {
        RaiseErrorId(kMsgSubqueryRows);
    }
    const bool result = SubqueryLookup(rows, Probe(x), form, comparison, settings_);
    stack_.ReplaceLogical(1, result);
    return consumer + consumerSize;
}

// Pushes the first select item's value on the subquery's current row, with its type.
void Evaluation::PushFirstItem(SubqueryRows& rows) {
    const SelectStatement& statement = rows.Statement();
    KR_ASSERT(!statement.items.empty());
    const SelectItem& item = statement.items[0];
    const EvalContext& rowContext = rows.RowContext();
    if (!item.IsExpression()) {
        KR_ASSERT(item.table >= 0 && static_cast<size_t>(item.table) < rowContext.tableCount);
        // A plain column is read directly from the subquery's own cursor and under that
        // statement's ANSI mode, not the mode of the evaluation that asks for it.
        const TableCursor& cursor = rowContext.tables[item.table];
        PushFieldValue(stack_, *cursor.table, cursor.table->fields[item.field], cursor.record,
                       rowContext.ansiMode, settings_);
        return;
    }
    char value[kEvalOutputSize];
    // An expression runs in an Evaluation of its own with its own stack, and only its delivered
    // bytes come back. Results of 0 and below become marks and value is not read for them; that
    // includes an empty string, whose result is 0 as well.
    const TypedResult result = EvaluateTyped(rowContext, item.code.data(), value, 0);
    if (result.result <= 0) {
        stack_.PushMark(result.result < 0 ? kValueUnknown : kValueNull);
        return;
    }
    if (stack_.end() > kOperandPushLimit) {
        RaiseStackOverflow();
    }
    const size_t length = static_cast<size_t>(result.result);
    if (result.type == kValueString) {
        stack_.PushString(value, length);
    } else {
        std::memcpy(stack_.Push(result.type, length, static_cast<uint16_t>(length)), value, length);
    }
}

// No row gives NULL and a second row is an error. Looking for row 2 moves the subquery off row 1,
// so it has to seek back before the item is read from the current row.
void Evaluation::StatementValue(SubqueryRows& rows) {
    rows.Reset();
    if (!rows.SeekRow(1)) {
        stack_.PushMark(kValueNull);
        return;
    }
    if (rows.SeekRow(2)) {
        RaiseErrorId(kMsgSubqueryRows);
    }
    rows.SeekRow(1);
    PushFirstItem(rows);
}

// Looks for a first row only and reads none of its values, so the result is a plain true or false,
// never a mark.
void Evaluation::Exists(uint32_t index) {
    SubqueryRows& rows = SubqueryAt(index);
    rows.Reset();
    stack_.PushLogical(rows.SeekRow(1));
}

void Evaluation::Aggregate(uint16_t index) {
    if (stack_.end() > kOperandPushLimit) {
        RaiseStackOverflow();
    }
    KR_ASSERT(context_.statement != nullptr && index < context_.statement->aggregates.size() &&
              index < context_.aggregateCount);
    const AggregateEntry& entry = context_.statement->aggregates[index];
    const AggregateValue& value = context_.aggregates[index];
    // A count is a number even over no rows, where it is 0. The other aggregates have no value
    // then and push NULL, so this test must come first.
    if ((entry.kind & kAggregateCount) != 0) {
        stack_.PushDouble(kValueNumber, static_cast<double>(value.count));
        return;
    }
    if (value.count == 0 || value.value == nullptr) {
        stack_.PushMark(kValueNull);
        return;
    }
    switch (entry.type) {
        case 'C': {
            // The stored text ends at a zero byte or, when it fills its width, at the width
            // itself; the search must not go beyond that.
            const size_t width = entry.width < kMaxStringLength ? entry.width : kMaxStringLength;
            const void* zero = std::memchr(value.value, 0, width);
            stack_.PushString(
                reinterpret_cast<const char*>(value.value),
                zero == nullptr
                    ? width
                    : static_cast<size_t>(static_cast<const uint8_t*>(zero) - value.value));
            return;
        }
        case 'D':
            stack_.PushDouble(kValueDate, ReadDouble(value.value));
            return;
        case 'L':
            stack_.PushLogical(LogicalFieldIsTrue(static_cast<char>(value.value[0]), settings_));
            return;
        default:
            stack_.PushDouble(kValueNumber, ReadDouble(value.value));
            return;
    }
}

// Pushes a bound parameter by its declared type. An index beyond the supplied parameters falls
// back to a default ParameterValue, so the array is not read past its end. Data shorter than its
// type needs counts as no value: that is NULL in ANSI mode, and otherwise a blank date or 0.
// Character parameters give an empty string in both modes.
void Evaluation::Parameter(uint16_t index) {
    const ParameterValue none;
    const ParameterValue& parameter =
        index < context_.parameterCount ? context_.parameters[index] : none;
    const auto* bytes = static_cast<const uint8_t*>(parameter.data);
    const bool bound = bytes != nullptr && parameter.length > 0;
    switch (parameter.type) {
        case 'C':
        case 'M': {
            size_t length = bound ? parameter.length : 0;
            if (bound) {
                // The length is cut at the first zero byte before the limit is tested, so a large
                // buffer is accepted if its text is short: 1000 bytes holding "abc" and a zero
                // give a length of 3.
                const void* zero = std::memchr(bytes, 0, length);
                if (zero != nullptr) {
                    length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes);
                }
            }
            if (length > kMaxStringLength) {
                RaiseErrorId(kMsgStringTooLong);
            }
            stack_.PushString(reinterpret_cast<const char*>(bytes), length);
            return;
        }
        case 'D':
            if (bound && parameter.length >= 8) {
                stack_.PushDouble(kValueDate, ReadDouble(bytes));
            } else if (ansi_) {
                stack_.PushMark(kValueNull);
            } else {
                stack_.PushDouble(kValueDate, kBlankDate);
            }
            return;
        case 'N':
        case 'F':
        case 'L':
        case kParameterInteger: {
            double number = 0.0;
            bool has = false;
            // A logical parameter is pushed as a number, not as a logical. Compared with a logical
            // value it still works, since CompareOperands reduces both sides to 0 or 1.
            if (parameter.type == 'L' && bound) {
                number = static_cast<int8_t>(bytes[0]);
                has = true;
            } else if (parameter.type == kParameterInteger && bound && parameter.length >= 4) {
                int32_t integer;
                std::memcpy(&integer, bytes, 4);
                number = integer;
                has = true;
            } else if ((parameter.type == 'N' || parameter.type == 'F') && bound &&
                       parameter.length >= 8) {
                number = ReadDouble(bytes);
                has = true;
            }
            if (!has && ansi_) {
                stack_.PushMark(kValueNull);
            } else {
                stack_.PushDouble(kValueNumber, number);
            }
            return;
        }
        default:
            // A parameter whose type was never fixed has no value.
            stack_.PushMark(kValueNull);
            return;
    }
}

// Fits the value on top into the key record, which must end at offset once this part is done, and
// makes its bytes sortable. The entry is copied first because ResetToRecord rebuilds the stack
// around the finished record.
void Evaluation::SortKeyPart(uint16_t offset) {
    if (offset > kDataAreaSize) {
        RaiseStackOverflow();
    }
    const StackEntry part = stack_.Top();
    const size_t dataEnd = stack_.end();
    uint8_t* data = stack_.data();
    if (dataEnd < offset) {
        // Index keys pad text with blanks from its last character on, which also covers the
        // terminator; other parts are filled with zeros behind their data. For "ab" at position 0
        // and an offset of 10, an index key gets blanks in bytes 2 to 9, a sort key zeros in bytes
        // 3 to 9.
        if (index_ && part.type == kValueString) {
            std::memset(data + part.position + part.length, ' ',
                        offset - part.position - part.length);
        } else {
            std::memset(data + dataEnd, 0, offset - dataEnd);
        }
    }
    uint8_t* at = data + part.position;
    if (part.type == kValueLogical) {
        // Stored as 1 for false and 2 for true, which keeps a false apart from a part filled with
        // zeros.
        at[0] = static_cast<uint8_t>(at[0] + 1);
    } else if (IsDoubleValue(part.type) && part.position + 8 <= offset) {
        SortableNumber(at);
    } else if (!index_ && part.type == kValueString) {
        // In a sort key a string that is empty or all blanks is turned into zeros, so such strings
        // of different lengths give the same bytes and come before other text.
        bool blank = true;
        for (size_t index = 0; index < part.length && blank; ++index) {
            blank = at[index] == ' ';
        }
        if (blank && part.position < offset) {
            std::memset(at, 0, offset - part.position);
        }
    }
    stack_.ResetToRecord(offset);
}

// Functions call this before they read any argument. One mark among the count values replaces them
// all, with NULL ahead of unknown, and the caller must then stop since its arguments are gone.
bool Evaluation::CombineMarks(size_t count) {
    bool null = false;
    bool unknown = false;
    for (size_t below = 0; below < count; ++below) {
        const uint8_t type = stack_.Top(below).type;
        null = null || IsNullValue(type);
        unknown = unknown || IsUnknownValue(type);
    }
    if (null || unknown) {
        stack_.ReplaceMark(count, null ? kValueNull : kValueUnknown);
        return true;
    }
    return false;
}

// Makes the text in buffer the result in place of count arguments. Text already written over the
// first argument needs no copy; text from scratch_ is copied only after checking that it fits with
// one byte for its terminator.
void Evaluation::FinishString(size_t count, const char* buffer, size_t length) {
    const StackEntry& first = stack_.Top(count - 1);
    if (buffer != reinterpret_cast<const char*>(stack_.At(first))) {
        if (first.position + length + 1 > kDataAreaSize) {
            RaiseStackOverflow();
        }
        std::memcpy(stack_.At(first), buffer, length);
    }
    stack_.ReplaceString(count, length);
}

// Evaluates one scalar function and returns the next node. SUBSTR, DTOC, CTOD and STR carry their
// argument count in the node because some arguments are optional; for the others it is fixed by
// the opcode.
const uint8_t* Evaluation::Function(const uint8_t* node) {
    const uint8_t op = node[0];
    size_t count = 1;
    size_t size = 1;
    switch (op) {
        case kOpSubstr:
        case kOpDtoc:
        case kOpCtod:
        case kOpStr:
            count = node[1];
            size = kSizeCounted;
            break;
        case kOpLeft:
        case kOpRight:
            count = 2;
            break;
        case kOpIif:
            count = 3;
            break;
        default:
            break;
    }
    KR_ASSERT(count >= 1 && count <= 3 && count <= stack_.depth());
    // IIF comes before the common mark test because only its condition may decide the result: a
    // NULL in the branch that is not chosen must not affect it. Both branches have already been
    // evaluated.
    if (op == kOpIif) {
        const StackEntry& condition = stack_.Top(2);
        if (IsMarked(condition.type)) {
            stack_.ReplaceMark(3, IsNullValue(condition.type) ? kValueNull : kValueUnknown);
            return node + size;
        }
        const StackEntry chosen = stack_.Top(*stack_.At(condition) != 0 ? 1 : 0);
        const size_t bytes = ValueStack::DataSize(chosen);
        // The chosen value moves down to where the condition lies. Source and target share one
        // data area and can overlap, hence memmove; the entry was copied because Replace takes the
        // old ones away.
        std::memmove(stack_.At(condition), stack_.At(chosen), bytes);
        uint8_t* at = stack_.Replace(3, chosen.type, bytes, chosen.length);
        (void)at;
        return node + size;
    }
    if (CombineMarks(count)) {
        return node + size;
    }
    const StackEntry& first = stack_.Top(count - 1);
    // The view points at the first argument on the stack, which is often the very memory the
    // function writes its result to. The string functions must therefore work when input and
    // output start at the same address.
    const std::string_view text = first.type == kValueString
                                      ? std::string_view(stack_.Text(first), first.length)
                                      : std::string_view();
    switch (op) {
        case kOpRtrim:
        case kOpLtrim:
        case kOpUpper:
        case kOpLower: {
            char* out = StringResult(first);
            const CaseMapping mapping = ansi_    ? CaseMapping::Ansi
                                        : index_ ? settings_.indexCaseMapping
                                                 : CaseMapping::Ascii;
            size_t length = 0;
            if (op == kOpRtrim) {
                length = RTrim(text, out);
            } else if (op == kOpLtrim) {
                length = LTrim(text, out);
            } else if (op == kOpUpper) {
                length = Upper(text, mapping, out);
            } else {
                length = Lower(text, mapping, out);
            }
            FinishString(1, out, length);
            break;
        }
        case kOpSubstr: {
            // The second argument lies at Top(count - 2): at Top(1) when a third one is above it,
            // at Top(0) otherwise. It is read before the output is written, as are the arguments
            // of the functions below.
            const int16_t start = ArgumentInt16(count - 2);
            const std::optional<int16_t> length =
                count == 3 ? std::optional<int16_t>(ArgumentInt16(0)) : std::nullopt;
            char* out = StringResult(first);
            FinishString(count, out, Substr(text, start, length, out));
            break;
        }
        case kOpSpace: {
            const int16_t n = ArgumentInt16(0);
            char* out = StringResult(first);
            FinishString(1, out, Space(n, out));
            break;
        }
        case kOpLeft:
        case kOpRight: {
            const int16_t n = ArgumentInt16(0);
            char* out = StringResult(first);
            FinishString(2, out, op == kOpLeft ? Left(text, n, out) : Right(text, n, out));
            break;
        }
        case kOpLen:
            stack_.ReplaceDouble(1, kValueNumber, Len(text));
            break;
        case kOpMonth:
        case kOpDay:
        case kOpYear: {
            const double date = stack_.Double(first);
            stack_.ReplaceDouble(1, kValueNumber,
                                 op == kOpMonth ? Month(date)
                                 : op == kOpDay ? Day(date)
                                                : Year(date));
            break;
        }
        case kOpDtoc: {
            const double date = stack_.Double(first);
            const int16_t format = count >= 2 ? ArgumentInt16(count - 2) : kDefaultDateFormat;
            char separator = kDefaultDateSeparator;
            if (count == 3) {
                separator = stack_.Text(stack_.Top())[0];
            }
            char* out = StringResult(first);
            FinishString(count, out, Dtoc(date, format, separator, out));
            break;
        }
        case kOpCtod: {
            const int16_t order = count >= 2 ? ArgumentInt16(count - 2) : kDefaultDateOrder;
            char separator = kDefaultDateSeparator;
            if (count == 3) {
                separator = stack_.Text(stack_.Top())[0];
            }
            const double date = Ctod(text, order, separator);
            // Text that gives no date yields the blank date, which ANSI mode turns into NULL.
            if (ansi_ && date == kBlankDate) {
                stack_.ReplaceMark(count, kValueNull);
            } else {
                stack_.ReplaceDouble(count, kValueDate, date);
            }
            break;
        }
        case kOpStr: {
            const double value = stack_.Double(first);
            const int16_t width = count >= 2 ? ArgumentInt16(count - 2) : kDefaultStrWidth;
            const int16_t decimals = count == 3 ? ArgumentInt16(0) : kDefaultStrDecimals;
            char* out = StringResult(first);
            FinishString(count, out, Str(value, width, decimals, out));
            break;
        }
        case kOpDtos: {
            const double date = stack_.Double(first);
            char* out = StringResult(first);
            FinishString(1, out, Dtos(date, out));
            break;
        }
        case kOpVal:
            stack_.ReplaceDouble(1, kValueNumber, Val(text));
            break;
        default:
            KR_ASSERT(false);
            break;
    }
    return node + size;
}

}  // namespace

// NaN gets a fixed place above all numbers and equals itself, so the order stays complete: NaN
// against 5 gives 1, 5 against NaN gives -1 and two NaNs give 0.
int CompareDoubles(double a, double b) {
    if (a < b) {
        return -1;
    }
    if (a > b) {
        return 1;
    }
    if (a == b) {
        return 0;
    }
    return static_cast<int>(std::isnan(a)) - static_cast<int>(std::isnan(b));
}

// Each call builds its own Evaluation, which is what lets PushFirstItem call it again from within
// a running one. The output must be large enough for the value's full data, string terminator
// included.
TypedResult EvaluateTyped(const EvalContext& context,
                          const uint8_t* code,
                          void* output,
                          uint16_t flags) {
    Evaluation evaluation(context, flags);
    evaluation.Run(code);
    return evaluation.Deliver(output);
}

int16_t Evaluate(const EvalContext& context, const uint8_t* code, void* output, uint16_t flags) {
    return EvaluateTyped(context, code, output, flags).result;
}

// Sorts a condition's result for row selection. Unknown is kept apart from failure because the row
// may still qualify once more tables are positioned. NULL, false and values that are not logical
// leave the test at its default.
ConditionResult TestCondition(const EvalContext& context, const uint8_t* code) {
    uint8_t output[kEvalOutputSize];
    const TypedResult result = EvaluateTyped(context, code, output, 0);
    ConditionResult condition;
    condition.outerMatch = result.outerMatch;
    if (result.result < 0) {
        condition.test = RowTest::Unknown;
    } else if (result.result > 0 && result.type == kValueLogical && output[0] != 0) {
        condition.test = RowTest::Qualifies;
    }
    return condition;
}

}  // namespace krdbf::sql
