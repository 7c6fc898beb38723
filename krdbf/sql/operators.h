// The operator and function tables of the expression compiler and the two compile contexts
// that select them: SQL (statements) and dBASE (index key expressions). The tables are
// constant data; the order of their entries matters (overloads are tried in table order,
// the first three operators of each table are the unary ones).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace krdbf::sql {

// Operator flags.
constexpr uint8_t kOperatorNegated = 0x80;     // a NOT node follows the opcode
constexpr uint8_t kOperatorPostfix = 0x10;     // no right operand (IS NULL)
constexpr uint8_t kOperatorOuterRight = 0x40;  // "*=": marker 23 before the opcode
constexpr uint8_t kOperatorOuterLeft = 0x20;   // "=*": marker 24 before the opcode
// An opcode of 0 means the operator writes nothing (unary plus).
constexpr uint8_t kNoOpcode = 0;

struct OperatorEntry {
    char result;
    char left;
    char right;  // 0 for unary and postfix operators
    uint8_t opcode;
    uint8_t precedence;  // lower binds tighter
    uint8_t flags;
    // The words of the operator ("NOT", "LIKE" for NOT LIKE).
    std::string_view words[3];

    bool IsList() const;  // IN, ANY, ALL and their negations
};

struct FunctionEntry {
    std::string_view name;
    char result;
    uint8_t opcode;  // 0 for DATE (folded) and EXISTS (a subquery node)
    uint8_t maxArguments;
    uint8_t fixedWidth;  // 0 when none
    // Per argument: optional "O", the type letter, an optional role digit ("1" the result
    // width is this argument's width or numeric constant, "2" a start position, "3" a length).
    std::string_view signature;

    bool HasOptional() const { return signature.find('O') != std::string_view::npos; }
};

struct CompileContext {
    uint16_t operatorTokenMode;  // operators and look-ahead
    uint16_t operandTokenMode;   // the first token of an operand
    std::span<const OperatorEntry> operators;
    bool dbase;  // the index-expression dialect
};

const CompileContext& SqlContext();
const CompileContext& DbaseContext();
std::span<const FunctionEntry> FunctionTable();

// The function named name (upper case), or nullptr.
const FunctionEntry* FindFunction(std::string_view name);

constexpr size_t kUnaryOperatorCount = 3;

}  // namespace krdbf::sql
