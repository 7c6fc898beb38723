// Conditions of comparisons, LIKE, AND, OR and NOT tested on the record bytes.
#include "krdbf/sql/condition_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "krdbf/sql/dates.h"
#include "krdbf/sql/field_values.h"
#include "krdbf/sql/string_compare.h"
#include "krdbf/sql/subquery_lookup.h"
#include "krdbf/storage/table_file.h"

namespace krdbf::sql {
namespace {

// Deeper trees (long chains of AND) stay with the evaluator, which needs no recursion.
constexpr size_t kMaxDepth = 48;

// The longest character constant a plan keeps; longer ones stay with the evaluator.
constexpr size_t kMaxConstant = 254;

// This relies on the comparison codes standing in one unbroken run from kOpGreater to kOpNotEqual.
// A code placed inside that run would be taken for a comparison by Build.
bool IsComparisonOp(uint8_t op) {
    return op >= kOpGreater && op <= kOpNotEqual;
}

// The dBASE comparison of the first n characters of a (of length aLength, read as ending in
// a zero byte) against b (n characters, none of them zero): ComparePrefix without collation.
int PrefixCompare(const char* a, size_t aLength, const char* b, size_t n) {
    // Only the n characters of b decide, so Smith against Sm gives 0 and an empty b matches
    // everything. When a is shorter, as S against Sm, the missing character reads as 0, which is
    // below any character of b, and the result is -1.
    for (size_t at = 0; at < n; ++at) {
        const auto left = at < aLength ? static_cast<unsigned char>(a[at]) : 0u;
        // Both sides are compared unsigned, so that characters above 127 order after the ASCII
        // ones even where char is signed.
        const auto right = static_cast<unsigned char>(b[at]);
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    return 0;
}

// The comparison that holds for (b, a) when op holds for (a, b).
uint8_t MirroredComparison(uint8_t op) {
    // Equal and not-equal read the same from both sides and come back unchanged.
    switch (op) {
        case kOpGreater:
            return kOpLess;
        case kOpGreaterEqual:
            return kOpLessEqual;
        case kOpLess:
            return kOpGreater;
        case kOpLessEqual:
            return kOpGreaterEqual;
        default:
            return op;
    }
}

// The characters of a C field up to its end or a zero byte.
inline size_t TextLength(const char* characters, size_t length) {
    // Both branches give the same length; the library search is used for the longer fields and a
    // plain loop for the short ones. Trailing blanks count as characters.
    if (length > 32) {
        const void* zero = std::memchr(characters, 0, length);
        return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - characters)
                               : length;
    }
    size_t at = 0;
    while (at < length && characters[at] != '\0') {
        ++at;
    }
    return at;
}

// CompareDoubles for the values a plan reads: fields and constants are never NaN, so the
// common case needs no call.
inline int CompareNumbers(double a, double b) {
    if (a < b) {
        return -1;
    }
    if (a > b) {
        return 1;
    }
    return a == b ? 0 : CompareDoubles(a, b);
}

}  // namespace

// Runs through the postfix code once with a stack of operands and finished nodes, then flattens
// the tree into steps. Null means that the condition does not fit a plan. Field types, offsets and
// lengths are copied from the context here and Test does not look them up again, so Test needs a
// context with the same tables in the same places.
std::unique_ptr<ConditionPlan> ConditionPlan::Build(const Code& code, const EvalContext& context) {
    if (code.empty() || context.tables == nullptr) {
        return nullptr;
    }
    auto plan = std::unique_ptr<ConditionPlan>(new ConditionPlan());

    // cost: a rough measure of the work of reading the entry, so that AND and OR test
    // their cheaper side first (both orders give the same answer).
    struct Entry {
        bool node;  // a node of the plan; else an operand
        // Position in nodes_ or in operands_, depending on the flag above. Positions are kept and
        // not pointers, because both vectors grow while the code is read.
        uint32_t index;
        // 0 for an operand and 1 for a leaf; NOT, AND and OR add one to their deepest side.
        size_t depth;
        unsigned cost;
    };

    std::vector<Entry> stack;
    const uint8_t* at = code.data();
    const uint8_t* const end = code.data() + code.size();
    auto pushOperand = [&](const Operand& operand) {
        // Characters compare about 16 to a step; a number's digits are read one by one.
        unsigned cost = 0;
        if (operand.column) {
            // A numeric field of 8 characters costs 12 and a C field of 20 costs 3. Constants stay
            // at 0, as nothing is read from the record for them.
            cost = operand.numeric ? 4u + operand.length : 2u + operand.length / 16u;
        }
        // The position is taken before the operand is appended, so it is the one the operand is
        // about to get.
        stack.push_back({false, static_cast<uint32_t>(plan->operands_.size()), 0, cost});
        plan->operands_.push_back(operand);
    };
    auto pushNode = [&](const Node& node, size_t depth, unsigned cost) {
        // This bounds the recursion of CompileSteps, Evaluate and FindEqualityLinkBelow. In a
        // plain chain of AND each further comparison adds a level: 48 comparisons reach depth 48
        // and are kept, 49 are refused.
        if (depth > kMaxDepth) {
            return false;
        }
        stack.push_back({true, static_cast<uint32_t>(plan->nodes_.size()), depth, cost});
        plan->nodes_.push_back(node);
        return true;
    };
    while (at < end && *at != kOpEnd) {
        const uint8_t op = *at;
        const size_t size = NodeSize(at, static_cast<size_t>(end - at));
        // With a size of zero the loop could not move on, so such code gets no plan.
        if (size == 0) {
            return nullptr;
        }
        switch (op) {
            case kOpColumn: {
                const uint32_t table = Read32(at + 1);
                const uint16_t field = Read16(at + 5);
                // The order matters: the table number is checked before the table is looked at,
                // and the table before its fields.
                if (table >= context.tableCount || context.tables[table].table == nullptr ||
                    field >= context.tables[table].table->fields.size()) {
                    return nullptr;
                }
                const FieldEntry& entry = context.tables[table].table->fields[field];
                if (entry.type != 'C' && entry.type != 'N' && entry.type != 'F' &&
                    entry.type != 'D') {
                    return nullptr;
                }
                Operand operand;
                operand.column = true;
                // Dates count as numbers here, so a D field pairs with date and number constants
                // but not with characters.
                operand.numeric = entry.type != 'C';
                operand.fieldType = entry.type;
                operand.decimals = entry.decimals;
                operand.length = entry.length;
                operand.offset = entry.offset;
                operand.table = table;
                pushOperand(operand);
                break;
            }
            case kOpNumber:
            case kOpDate: {
                Operand operand;
                operand.numeric = true;
                operand.number = ReadDouble(at + 1);
                pushOperand(operand);
                break;
            }
            case kOpString: {
                const char* text = reinterpret_cast<const char*>(at + 1);
                // The size of the node takes in the op byte before the characters and one byte
                // after them, so a five-character constant has size 7.
                const size_t length = size - 2;
                if (length > kMaxConstant) {
                    return nullptr;
                }
                Operand operand;
                // An offset into text_ and not a pointer, since later constants may move the
                // buffer as it grows.
                operand.textAt = static_cast<uint32_t>(plan->text_.size());
                operand.textSize = static_cast<uint16_t>(length);
                plan->text_.append(text, length);
                plan->text_.push_back('\0');
                pushOperand(operand);
                break;
            }
            case kOpNegate: {
                // A negative number constant.
                if (stack.empty() || stack.back().node) {
                    return nullptr;
                }
                // The sign is changed in place. That is possible because the constant is still on
                // the stack, so no node refers to it yet. A minus before a field is refused.
                Operand& operand = plan->operands_[stack.back().index];
                if (operand.column || !operand.numeric) {
                    return nullptr;
                }
                operand.number = -operand.number;
                break;
            }
            case kOpLogical: {
                Node node;
                node.kind = Kind::Truth;
                // Stored as exactly 0 or 1; CompileSteps and Evaluate test it only against zero.
                node.op = at[1] != 0 ? 1 : 0;
                pushNode(node, 1, 0);
                break;
            }
            case kOpNot: {
                // NOT needs a finished condition below it; a bare field or constant has no truth
                // value in a plan.
                if (stack.empty() || !stack.back().node) {
                    return nullptr;
                }
                const Entry operand = stack.back();
                stack.pop_back();
                Node node;
                node.kind = Kind::Not;
                node.left = operand.index;
                if (!pushNode(node, operand.depth + 1, operand.cost)) {
                    return nullptr;
                }
                break;
            }
            case kOpAnd:
            case kOpOr: {
                if (stack.size() < 2 || !stack.back().node || !stack[stack.size() - 2].node) {
                    return nullptr;
                }
                // Copied before the pop, which ends the life of the entry on the stack. The right
                // side was pushed last and so comes off first.
                const Entry right = stack.back();
                stack.pop_back();
                const Entry left = stack.back();
                stack.pop_back();
                Node node;
                node.kind = op == kOpAnd ? Kind::And : Kind::Or;
                // With a numeric comparison of cost 12 on the left and a text comparison of cost 3
                // on the right, the text one is tested first. On equal costs the written order
                // stays.
                const bool swap = right.cost < left.cost;
                node.left = swap ? right.index : left.index;
                node.right = swap ? left.index : right.index;
                if (!pushNode(node, std::max(left.depth, right.depth) + 1,
                              left.cost + right.cost)) {
                    return nullptr;
                }
                break;
            }
            default: {
                const bool like = op == kOpLike || op == kOpContains;
                if (!IsComparisonOp(op) && !like) {
                    return nullptr;
                }
                // Both sides must be fields or constants. The result of a comparison cannot be
                // compared again in a plan.
                if (stack.size() < 2 || stack.back().node || stack[stack.size() - 2].node) {
                    return nullptr;
                }
                const uint32_t right = stack.back().index;
                const unsigned cost = stack.back().cost + stack[stack.size() - 2].cost;
                stack.pop_back();
                const uint32_t left = stack.back().index;
                stack.pop_back();
                const bool numeric = plan->operands_[left].numeric;
                // Numbers are not converted to characters or back, so mixed sides are refused, and
                // so is LIKE on numbers. Compare depends on this: it looks only at the type of the
                // left side.
                if (numeric != plan->operands_[right].numeric || (like && numeric)) {
                    return nullptr;
                }
                Node node;
                node.kind = op == kOpLike ? Kind::Like
                                          : (op == kOpContains ? Kind::Contains : Kind::Compare);
                node.op = op;
                node.left = left;
                node.right = right;
                if (node.kind == Kind::Compare) {
                    const Operand& a = plan->operands_[left];
                    const Operand& b = plan->operands_[right];
                    if (numeric && !a.column && b.column) {
                        // The constant first: the mirrored comparison, column first.
                        std::swap(node.left, node.right);
                        // For example 5 < QTY becomes QTY > 5. Operands and op must change
                        // together, or the condition would turn into its opposite order.
                        node.op = MirroredComparison(op);
                        node.kind = Kind::NumberColumn;
                    } else if (numeric && a.column && !b.column) {
                        node.kind = Kind::NumberColumn;
                    } else if (numeric && a.column && b.column) {
                        node.kind = Kind::NumberColumns;
                    } else if (!numeric && a.column && !b.column) {
                        // A character constant in front is not mirrored and stays with Compare.
                        // Outside ANSI mode the right side sets how many characters count: 'Smith'
                        // = CODE holds for a two-character field with Sm, while CODE = 'Smith'
                        // does not.
                        node.kind = Kind::TextColumn;
                    }
                    if (node.kind == Kind::NumberColumn) {
                        Operand& column = plan->operands_[node.left];
                        Operand& constant = plan->operands_[node.right];
                        const double number = constant.number;
                        // The integer path needs a whole constant and a field without decimals.
                        // Below 1e15 a double holds each whole number exactly, so the cast loses
                        // nothing: 100.0 becomes 100, while 99.5 keeps the comparison as doubles.
                        // A NaN fails the range test.
                        if ((column.fieldType == 'N' || column.fieldType == 'F') &&
                            column.decimals == 0 && std::fabs(number) < 1e15 &&
                            std::trunc(number) == number) {
                            constant.integer = static_cast<int64_t>(number);
                            node.kind = Kind::IntegerColumn;
                        }
                    }
                }
                // A leaf has depth 1, well within the limit, so the result needs no check.
                pushNode(node, 1, cost + (like ? 4u : 0u));
                break;
            }
        }
        at += size;
    }
    // Exactly one finished condition must be left. Code that holds nothing but the end mark, a
    // lone field, or two conditions that nothing joins get no plan.
    if (stack.size() != 1 || !stack.back().node) {
        return nullptr;
    }
    plan->root_ = stack.back().index;
    // Compiled only now, because CompileSteps keeps references into nodes_ while it recurses. A
    // condition made only of logical constants yields no steps, and the entry is then itself the
    // answer.
    plan->entry_ = plan->CompileSteps(plan->root_, kStepTrue, kStepFalse);
    for (const Operand& operand : plan->operands_) {
        // Each table is listed once, so that Test checks its position a single time per record
        // however many fields are used.
        if (operand.column && std::find(plan->tables_.begin(), plan->tables_.end(),
                                        operand.table) == plan->tables_.end()) {
            plan->tables_.push_back(operand.table);
        }
    }
    return plan;
}

// The short-circuit program of the tree: each leaf once, with the step that follows when it
// holds and when it does not. Returns the entry step (or kStepTrue/kStepFalse).
int32_t ConditionPlan::CompileSteps(uint32_t index, int32_t onTrue, int32_t onFalse) {
    const Node& node = nodes_[index];
    switch (node.kind) {
        case Kind::Truth:
            // A constant takes no step; whatever would lead to it leads straight to its target.
            return node.op != 0 ? onTrue : onFalse;
        case Kind::Not:
            // NOT takes no step either, as swapping the two targets has the same effect.
            return CompileSteps(node.left, onFalse, onTrue);
        case Kind::And:
            // The right side is compiled first, because the left side needs its entry step as a
            // target. For A AND (B OR C), with sides unswapped, C becomes step 0, B step 1 (false:
            // 0) and A step 2 (true: 1, false: kStepFalse), and the entry is 2.
            return CompileSteps(node.left, CompileSteps(node.right, onTrue, onFalse), onFalse);
        case Kind::Or:
            return CompileSteps(node.left, onTrue, CompileSteps(node.right, onTrue, onFalse));
        default:
            steps_.push_back(Step{index, onTrue, onFalse});
            // The targets were compiled before this step, so they are lower step numbers or final
            // marks. That is why the loop in Test must come to an end.
            return static_cast<int32_t>(steps_.size() - 1);
    }
}

RowTest ConditionPlan::Test(const EvalContext& context) const {
    // With every table of the condition on a record no part is unknown: the short-circuit
    // program decides; otherwise the tree, with unknown.
    bool positioned = true;
    // A null row of an outer join also has a negative position, so it takes the path through the
    // tree. A condition without fields has no tables here and counts as positioned.
    for (const uint32_t table : tables_) {
        positioned = positioned && context.tables[table].current >= 0;
    }
    if (positioned) {
        int32_t at = entry_;
        while (at >= 0) {
            const Step& step = steps_[static_cast<size_t>(at)];
            // A NULL field makes its comparison False in Compare, so it follows onFalse like a
            // comparison that does not hold.
            at = Leaf(nodes_[step.node], context) == Truth::True ? step.onTrue : step.onFalse;
        }
        return at == kStepTrue ? RowTest::Qualifies : RowTest::Fails;
    }
    switch (Evaluate(root_, context)) {
        case Truth::True:
            return RowTest::Qualifies;
        case Truth::Unknown:
            return RowTest::Unknown;
        default:
            return RowTest::Fails;
    }
}

// Looks for an equality between a numeric field of the inner table and one of a table with a lower
// number. When false comes back, neither output has been written.
bool ConditionPlan::FindEqualityLink(uint32_t inner,
                                     NumberColumnRef* innerColumn,
                                     NumberColumnRef* outerColumn) const {
    return FindEqualityLinkBelow(root_, inner, innerColumn, outerColumn);
}

bool ConditionPlan::FindEqualityLinkBelow(uint32_t index,
                                          uint32_t inner,
                                          NumberColumnRef* innerColumn,
                                          NumberColumnRef* outerColumn) const {
    const Node& node = nodes_[index];
    // Only AND is followed: each of its sides must hold for the whole to hold. An equality below
    // OR or NOT may fail on a qualifying record and is no link. The first one found is taken, in
    // the order of the plan.
    if (node.kind == Kind::And) {
        return FindEqualityLinkBelow(node.left, inner, innerColumn, outerColumn) ||
               FindEqualityLinkBelow(node.right, inner, innerColumn, outerColumn);
    }
    if (node.kind != Kind::NumberColumns || node.op != kOpEqual) {
        return false;
    }
    const Operand* a = &operands_[node.left];
    const Operand* b = &operands_[node.right];
    // Swapping needs no change of op, as equality reads the same both ways. With inner 2, a field
    // of table 0 = a field of table 2 gives table 2 as inner and table 0 as outer.
    if (b->table == inner) {
        std::swap(a, b);
    }
    // This also turns away a comparison of two fields of the inner table itself, and one with a
    // table that comes later.
    if (a->table != inner || b->table >= inner) {
        return false;
    }
    auto reference = [](const Operand& operand) {
        NumberColumnRef column;
        column.table = operand.table;
        column.type = operand.fieldType;
        column.decimals = operand.decimals;
        column.length = operand.length;
        column.offset = operand.offset;
        return column;
    };
    *innerColumn = reference(*a);
    *outerColumn = reference(*b);
    return true;
}

ConditionPlan::Truth ConditionPlan::Evaluate(uint32_t index, const EvalContext& context) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
        case Kind::Truth:
            return node.op != 0 ? Truth::True : Truth::False;
        case Kind::Not: {
            const Truth value = Evaluate(node.left, context);
            // The opposite of unknown is still unknown; only a known answer is turned round.
            if (value == Truth::Unknown) {
                return value;
            }
            return value == Truth::True ? Truth::False : Truth::True;
        }
        case Kind::And:
        case Kind::Or: {
            // AND: a false side decides; OR: a true side. Otherwise unknown wins.
            const Truth decisive = node.kind == Kind::And ? Truth::False : Truth::True;
            const Truth left = Evaluate(node.left, context);
            if (left == decisive) {
                return decisive;
            }
            // An unknown left side does not end the test, since the right side can still decide:
            // unknown AND false is false, unknown OR true is true.
            const Truth right = Evaluate(node.right, context);
            if (right == decisive) {
                return decisive;
            }
            if (left == Truth::Unknown || right == Truth::Unknown) {
                return Truth::Unknown;
            }
            return decisive == Truth::False ? Truth::True : Truth::False;
        }
        default:
            return Leaf(node, context);
    }
}

// Tries the quick reading that Build chose for the node and hands over to Compare whenever that
// reading does not apply. Compare must therefore accept each kind of leaf.
ConditionPlan::Truth ConditionPlan::Leaf(const Node& node, const EvalContext& context) const {
    switch (node.kind) {
        case Kind::IntegerColumn: {
            const Operand& column = operands_[node.left];
            const TableCursor& cursor = context.tables[column.table];
            int64_t value = 0;
            // The position is tested first, because the record may be read only when the table
            // stands on one.
            if (cursor.current < 0 ||
                !ReadPlainInteger(cursor.record + column.offset, column.length, &value)) {
                return Compare(node, context);  // blank, unpositioned or unusual text
            }
            const int64_t constant = operands_[node.right].integer;
            const int order = value < constant ? -1 : (value > constant ? 1 : 0);
            return ComparisonHolds(node.op, order) ? Truth::True : Truth::False;
        }
        case Kind::NumberColumn:
        case Kind::NumberColumns: {
            // Integer fields against a number or each other, read without the general reader.
            double a = 0.0;
            double b = 0.0;
            // Date fields, fields with decimals and unpositioned tables are turned down by
            // PlainNumber and go on to Compare.
            if (PlainNumber(operands_[node.left], context, &a) &&
                PlainNumber(operands_[node.right], context, &b)) {
                return ComparisonHolds(node.op, CompareNumbers(a, b)) ? Truth::True : Truth::False;
            }
            return Compare(node, context);
        }
        case Kind::TextColumn: {
            // A C field against characters without the collation.
            const Operand& column = operands_[node.left];
            const TableCursor& cursor = context.tables[column.table];
            const bool collated =
                context.settings != nullptr && context.settings->nationalCollation;
            if (cursor.current < 0 || collated) {
                return Compare(node, context);
            }
            const char* characters = cursor.record + column.offset;
            const size_t length = TextLength(characters, column.length);
            const char* constant = text_.data() + operands_[node.right].textAt;
            const size_t constantLength = operands_[node.right].textSize;
            // In ANSI mode both lengths take part, otherwise only that of the constant. A field
            // with Smith thus equals the constant Sm outside ANSI mode.
            const int order =
                context.ansiMode
                    ? ComparePaddedFast(characters, length, constant, constantLength, false)
                    : PrefixCompare(characters, length, constant, constantLength);
            return ComparisonHolds(node.op, order) ? Truth::True : Truth::False;
        }
        default:
            return Compare(node, context);
    }
}

// The general path for a leaf: it reads both operands with their marks and alone handles LIKE, the
// collation, NULL and unpositioned tables.
ConditionPlan::Truth ConditionPlan::Compare(const Node& node, const EvalContext& context) const {
    const Operand& left = operands_[node.left];
    const Operand& right = operands_[node.right];
    const bool ansi = context.ansiMode;
    const bool collated = context.settings != nullptr && context.settings->nationalCollation;
    // Both operands are read before the marks decide, as the evaluator reads them.
    auto marked = [](Mark a, Mark b) {
        // NULL outranks unknown: with one side on a null row and the other not yet positioned, the
        // answer is already False. Only called when at least one side has no value.
        return a == Mark::Null || b == Mark::Null ? Truth::False : Truth::Unknown;
    };
    if (left.numeric) {
        double a = 0.0;
        double b = 0.0;
        const Mark markA = ReadNumber(left, context, &a);
        const Mark markB = ReadNumber(right, context, &b);
        if (markA != Mark::Value || markB != Mark::Value) {
            return marked(markA, markB);
        }
        return ComparisonHolds(node.op, CompareNumbers(a, b)) ? Truth::True : Truth::False;
    }
    const char* a = nullptr;
    const char* b = nullptr;
    size_t aLength = 0;
    size_t bLength = 0;
    const Mark markA = ReadText(left, context, &a, &aLength);
    const Mark markB = ReadText(right, context, &b, &bLength);
    // Without a value the text pointers are still null, so this return must come before any
    // comparison.
    if (markA != Mark::Value || markB != Mark::Value) {
        return marked(markA, markB);
    }
    bool holds = false;
    // The two matches are picked by kind before the modes are looked at, so neither ANSI mode nor
    // the collation changes them here.
    if (node.kind == Kind::Like) {
        holds = MatchLike(a, aLength, b, bLength);
    } else if (node.kind == Kind::Contains) {
        holds = ContainsText(a, aLength, b, bLength);
    } else if (ansi) {
        holds = ComparisonHolds(node.op, ComparePaddedFast(a, aLength, b, bLength, collated));
    } else if (!collated) {
        holds = ComparisonHolds(node.op, PrefixCompare(a, aLength, b, bLength));
    } else {
        // The collation reads whole zero-terminated strings.
        char left0[256];
        char right0[256];
        // Text in a record runs on into the next field without a closing zero, hence the copies. A
        // buffer takes at most 255 characters plus the zero, and both lengths must keep to that.
        std::memcpy(left0, a, aLength);
        left0[aLength] = '\0';
        std::memcpy(right0, b, bLength);
        right0[bLength] = '\0';
        holds = ComparisonHolds(node.op, ComparePrefix(left0, right0, bLength, true));
    }
    return holds ? Truth::True : Truth::False;
}

// The value of a number constant, or of an integer field of a table on a record in its usual
// form; false for anything that needs ReadNumber.
bool ConditionPlan::PlainNumber(const Operand& operand, const EvalContext& context, double* value) {
    if (!operand.column) {
        *value = operand.number;
        return true;
    }
    const TableCursor& cursor = context.tables[operand.table];
    // The position is checked before the record is touched. Dates are left out although they have
    // digits, as their digits are not their value as a number.
    return cursor.current >= 0 && operand.fieldType != 'D' && operand.decimals == 0 &&
           ReadPlainInteger(cursor.record + operand.offset, operand.length, value);
}

// A table that stands on no record: not positioned yet (unknown), or on the null row of an
// outer join (NULL).
ConditionPlan::Mark ConditionPlan::MarkOf(const TableCursor& cursor) {
    // Only meaningful for a negative position; the callers check that first.
    return cursor.current == kRowNullRow ? Mark::Null : Mark::Unknown;
}

ConditionPlan::Mark ConditionPlan::ReadNumber(const Operand& operand,
                                              const EvalContext& context,
                                              double* value) const {
    if (PlainNumber(operand, context, value)) {
        return Mark::Value;
    }
    // Only fields get here, since PlainNumber has already answered for constants, whose table
    // number means nothing.
    const TableCursor& cursor = context.tables[operand.table];
    if (cursor.current < 0) {
        return MarkOf(cursor);
    }
    // This covers dates, decimals and integers in an unusual form. A field from which no value can
    // be read counts as NULL, so its comparison is False.
    return ReadNumberValue(operand.fieldType, cursor.record + operand.offset, operand.length,
                           operand.decimals, context.ansiMode, value)
               ? Mark::Value
               : Mark::Null;
}

ConditionPlan::Mark ConditionPlan::ReadText(const Operand& operand,
                                            const EvalContext& context,
                                            const char** text,
                                            size_t* length) const {
    // The text is not copied: it points into text_ or into the record, and holds only while the
    // cursor stays where it is.
    if (!operand.column) {
        *text = text_.data() + operand.textAt;
        *length = operand.textSize;
        return Mark::Value;
    }
    const TableCursor& cursor = context.tables[operand.table];
    if (cursor.current < 0) {
        return MarkOf(cursor);
    }
    // The characters up to the field's end or a zero byte.
    const char* characters = cursor.record + operand.offset;
    *text = characters;
    *length = TextLength(characters, operand.length);
    // A character field on a record has a value even when it is blank or empty, so NULL comes only
    // from a null row.
    return Mark::Value;
}

}  // namespace krdbf::sql
