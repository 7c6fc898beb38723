// A WHERE condition of the common shape tested straight on the records: comparisons and LIKE
// of columns and constants, joined by AND, OR and NOT. The general evaluator pushes every
// operand on its value stack and combines them all; a plan reads only the fields a row's
// answer needs, from the record bytes, and stops an AND at its first false side and an OR at
// its first true one.
//
// A plan answers what TestCondition answers for the same code in the same context: a NULL
// operand makes a comparison false, a table not positioned yet makes it unknown, unknown
// survives AND and OR unless the other side decides. Code with any other node (arithmetic,
// functions, parameters, subqueries, outer-join markers, logical columns) has no plan and
// stays with the evaluator. The one difference is in damaged records: a field whose text is
// not a number raises its message only when the row's answer needs that field.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "krdbf/sql/code.h"
#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/evaluator.h"

namespace krdbf::sql {

class ConditionPlan {
public:
    // The plan of code read in context, or nullptr when the code has a node outside the
    // plan's forms. The field entries of context's tables are read now, so the tables must be
    // open; the plan keeps table indexes, not cursors, and reads the records at each Test.
    static std::unique_ptr<ConditionPlan> Build(const Code& code, const EvalContext& context);

    // The condition on the records context's cursors stand on.
    RowTest Test(const EvalContext& context) const;

    // A numeric column of a table of the statement.
    struct NumberColumnRef {
        uint32_t table = 0;
        char type = 0;  // N, F or D
        uint8_t decimals = 0;
        uint8_t length = 0;
        uint16_t offset = 0;
    };

    // An equality that the whole condition requires (a part of its outermost AND, or the
    // condition itself) between a numeric column of table inner and one of a table before it:
    // a record of inner whose value differs from the outer one's fails the condition.
    bool FindEqualityLink(uint32_t inner,
                          NumberColumnRef* innerColumn,
                          NumberColumnRef* outerColumn) const;

private:
    // One side of a comparison: a column of a table of the statement, or a constant.
    struct Operand {
        bool column = false;
        bool numeric = false;  // a number or a date; else characters
        char fieldType = 0;    // column: C, N, F or D
        uint8_t decimals = 0;
        uint8_t length = 0;  // column: the field's width
        uint16_t offset = 0;
        uint32_t table = 0;
        double number = 0.0;    // numeric constant
        int64_t integer = 0;    // an integral constant, for IntegerColumn
        uint32_t textAt = 0;    // character constant: in text_
        uint16_t textSize = 0;  // its characters, without the zero byte
    };

    // NumberColumn and TextColumn are comparisons of a column (left) with a constant
    // (right), NumberColumns of two numeric columns, tested inline in the usual case;
    // IntegerColumn an N or F column without decimals against an integral constant, compared
    // as integers.
    enum class Kind : uint8_t {
        Compare,
        NumberColumn,
        IntegerColumn,
        NumberColumns,
        TextColumn,
        Like,
        Contains,
        And,
        Or,
        Not,
        Truth
    };

    struct Node {
        Kind kind = Kind::Truth;
        uint8_t op = 0;  // Compare: the comparison opcode; Truth: 0 or 1
        uint32_t left = 0;
        uint32_t right = 0;  // operands for Compare/Like/Contains, nodes for And/Or; Not: left
    };

    enum class Truth : uint8_t { False, True, Unknown };

    // The marks an operand can carry, as the evaluator's value types do.
    enum class Mark : uint8_t { Value, Unknown, Null };

    // One leaf of the short-circuit program, and where it goes on (a step, or the answer).
    struct Step {
        uint32_t node;
        int32_t onTrue;
        int32_t onFalse;
    };

    static constexpr int32_t kStepTrue = -1;
    static constexpr int32_t kStepFalse = -2;

    int32_t CompileSteps(uint32_t node, int32_t onTrue, int32_t onFalse);
    Truth Evaluate(uint32_t node, const EvalContext& context) const;
    // A comparison or LIKE node.
    Truth Leaf(const Node& node, const EvalContext& context) const;
    bool FindEqualityLinkBelow(uint32_t node,
                               uint32_t inner,
                               NumberColumnRef* innerColumn,
                               NumberColumnRef* outerColumn) const;
    Truth Compare(const Node& node, const EvalContext& context) const;
    static Mark MarkOf(const TableCursor& cursor);
    static bool PlainNumber(const Operand& operand, const EvalContext& context, double* value);
    Mark ReadNumber(const Operand& operand, const EvalContext& context, double* value) const;
    Mark ReadText(const Operand& operand,
                  const EvalContext& context,
                  const char** text,
                  size_t* length) const;

    std::vector<Operand> operands_;
    std::vector<Node> nodes_;
    std::string text_;  // the character constants, each followed by a zero byte
    uint32_t root_ = 0;
    std::vector<Step> steps_;
    int32_t entry_ = kStepFalse;
    std::vector<uint32_t> tables_;  // the tables the condition reads
};

}  // namespace krdbf::sql
