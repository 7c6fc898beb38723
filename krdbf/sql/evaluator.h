// The expression evaluator: runs the compiled code of code.h against the records the
// statement's tables stand on and delivers one value. It is the single place where
// expressions get their meaning: WHERE and HAVING during the scan, select-list expressions,
// sort and grouping keys, aggregate arguments, INSERT and UPDATE values, index keys.
//
// Besides NULL there is a fourth state, unknown: a column of a table the scan has not
// positioned yet. Unknown propagates through the operators, so that a join scan can test its
// WHERE after each table it positions and give up a combination as soon as the condition is
// certainly false. Comparisons are two-valued: a NULL operand makes them false.
//
// Each call works on its own value stack and data area in its own frame (value_stack.h) and
// allocates nothing, except that the first probe of a set subquery after its reset builds
// the subquery's sorted set once. Errors are raised (RaiseError) and end the evaluation.
#pragma once

#include <cstdint>

#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/value_stack.h"

namespace krdbf::sql {

// Flags of Evaluate.
// Index key expressions: column nodes read context.indexTable (or the first table), the ANSI
// rules are off, and sort-key parts of strings are padded with blanks.
constexpr uint16_t kEvalIndexExpression = 0x02;

// The output buffer a string result needs (512 characters and the zero byte).
constexpr size_t kEvalOutputSize = 513;

// Evaluate: runs code (ends with kOpEnd) in context and returns:
// - 0 when the value is NULL (or the null row of an outer join); nothing is written;
// - -1 when it is unknown; nothing is written;
// - otherwise the number of data bytes, which are copied to output: a string's characters
//   (its zero byte copied but not counted, so '' also gives 0), 8 for numbers and dates, 1
//   for logical values, whose next byte receives the outer-join match flag (1: every
//   comparison an outer-join marker watched held), and the whole key record for sort-key
//   code. output must hold kEvalOutputSize bytes, or the key record's length.
int16_t Evaluate(const EvalContext& context, const uint8_t* code, void* output, uint16_t flags);

// The result with its type byte (kValue*), for callers that need to tell '' from NULL.
struct TypedResult {
    int16_t result = 0;  // as Evaluate
    uint8_t type = kValueNull;
    bool outerMatch = true;
};

TypedResult EvaluateTyped(const EvalContext& context,
                          const uint8_t* code,
                          void* output,
                          uint16_t flags);

// The outcome of a condition for the scan.
enum class RowTest : uint8_t {
    Fails,      // false or NULL: the (partial) combination is given up
    Qualifies,  // true
    Unknown,    // depends on tables not positioned yet: the partial combination is kept
};

struct ConditionResult {
    RowTest test = RowTest::Fails;
    bool outerMatch = true;  // false: a comparison watched by an outer-join marker failed
};

// TestCondition: a WHERE or HAVING condition (logical code) on the current rows.
ConditionResult TestCondition(const EvalContext& context, const uint8_t* code);

}  // namespace krdbf::sql
