// The compiled form of an expression: a postfix program of nodes, each an opcode byte
// followed by its operands, ended by kOpEnd. The expression compiler writes it, the
// evaluator runs it, and the walkers (outer-join test, HAVING check, statement release,
// restriction planning) step through it with NextNode without evaluating it.
//
// Layout rules, binding for every producer and consumer:
// - Multi-byte operands are little-endian and unaligned (read them with the Read* helpers).
// - Where a node refers to an object of the statement, the operand is a 32-bit index into
//   one of the statement's own tables (see each opcode), never an address, so that code can
//   be copied, compared byte for byte and moved freely.
// - A program always ends with kOpEnd; every copy carries its real length (Code::size()).
//
// Node table (opcode, operand bytes after the opcode, values taken -> given):
//
//   0  kOpEnd              -                                  end of the program
//   1  kOpDate             8: day number as IEEE double        0 -> 1 (2000-01-01 = 2451545,
//                                                              the blank date 1e100)
//   2  kOpNumber           8: IEEE double                      0 -> 1
//   3  kOpString           the characters, then 0              0 -> 1 (no 0 inside)
//   4  kOpLogical          1: 0 false, 1 true                  0 -> 1
//   5  kOpNull             -                                   0 -> 1
//   6  kOpColumn           4: table index (the statement's FROM position from 0; in index
//                             keys always 0: the evaluator's given table)
//                          2: field index in the table         0 -> 1
//   7  kOpNegate .. 49 kOpIif: operators and functions without operands, except the
//                             argument-count byte of 34, 42, 43 and 46 (see below)
//  23, 24 outer-join markers (no value): 23 before 21 for "*=" (the right operand's table is
//         the optional side), 24 before 21 for "=*" (the left operand's table)
//  44  kOpSortKey          2: offset of the key in the sort record (sort setup only)
//  50  kOpRowNumber        4: table index                      0 -> 1
//  51  kOpAggregate        2: index into SelectStatement::aggregates     0 -> 1
//  52  kOpIn               2: n, the number of list values; 0 when the values come
//                             from a subquery node just before    max(n,1)+1 -> 1
//  53  kOpExists           4: index into SelectStatement::subqueries     0 -> 1
//  54  kOpAny, 55 kOpAll   2: n as for kOpIn; 1: the comparison opcode (17-22, or 25 LIKE)
//                             that the node applies to the test value and each list value
//                             (ANY: true when one comparison holds, ALL: when all hold);
//                             the test value comes first, then the n values or the
//                             subquery node. A kOpNot right after the node negates its
//                             result (x NOT LIKE ANY (...)).   max(n,1)+1 -> 1
//  56  kOpSubquery         4: index into SelectStatement::subqueries (the subquery's one
//                             item, or the set of its rows under 52, 54, 55)  0 -> 1
//  57  kOpParameter        2: index into the shared parameter list (0: the first "?")
//                                                               0 -> 1
//  58  kOpOuterReference   4: levels outward (1: the statement's outer statement, 2: the
//                             outer one's outer, ...); the next node, a kOpColumn or a
//                             kOpRowNumber whose table index counts in that statement, is
//                             part of this node                0 -> 1
//  59  kOpStatementValueEnd  -  after the kOpSubquery of an INSERT/UPDATE value (marker)
//  60  kOpCurrentOf        2: length n; n: the cursor name (case kept, not terminated)
//                                                               0 -> 1
// Argument counts: 34 SUBSTR, 42 DTOC, 43 CTOD and 46 STR carry 1 byte, the number of
// arguments given; the node takes that many values. Fixed operand counts of the others:
// 7, 8, 27, 30-33, 35, 38-41, 47, 48 take 1; 45 BETWEEN (value, low, high) and 49 IIF
// (condition, then, else) take 3; 9-22, 25, 26, 28, 29, 36, 37 take 2 (left pushed first).
// Negated operators (NOT LIKE, NOT BETWEEN, NOT IN, IS NOT NULL) are the operator followed
// by kOpNot. Unary plus writes nothing; a doubled unary minus or NOT writes nothing.
// Types are not in the code: the compiler has checked them (CompiledExpression gives the
// result type and width); a subquery item keeps its own type in its SelectStatement.
// Node 11 (kOpFiller in a HAVING check copy) is a one-byte node that does nothing when it
// stands for overwritten code; as an operator it is the addition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace krdbf::sql {

enum Opcode : uint8_t {
    kOpEnd = 0,
    kOpDate = 1,
    kOpNumber = 2,
    kOpString = 3,
    kOpLogical = 4,
    kOpNull = 5,
    kOpColumn = 6,
    kOpNegate = 7,
    kOpNot = 8,
    kOpMod = 9,
    kOpPower = 10,
    kOpAdd = 11,
    kOpSubtract = 12,
    kOpMultiply = 13,
    kOpDivide = 14,
    kOpConcat = 15,
    kOpConcatTrim = 16,
    kOpGreater = 17,
    kOpGreaterEqual = 18,
    kOpLess = 19,
    kOpLessEqual = 20,
    kOpEqual = 21,
    kOpNotEqual = 22,
    kOpOuterRight = 23,
    kOpOuterLeft = 24,
    kOpLike = 25,
    kOpContains = 26,
    kOpIsNull = 27,
    kOpAnd = 28,
    kOpOr = 29,
    kOpRtrim = 30,
    kOpLtrim = 31,
    kOpUpper = 32,
    kOpLower = 33,
    kOpSubstr = 34,
    kOpSpace = 35,
    kOpLeft = 36,
    kOpRight = 37,
    kOpLen = 38,
    kOpMonth = 39,
    kOpDay = 40,
    kOpYear = 41,
    kOpDtoc = 42,
    kOpCtod = 43,
    kOpSortKey = 44,
    kOpBetween = 45,
    kOpStr = 46,
    kOpDtos = 47,
    kOpVal = 48,
    kOpIif = 49,
    kOpRowNumber = 50,
    kOpAggregate = 51,
    kOpIn = 52,
    kOpExists = 53,
    kOpAny = 54,
    kOpAll = 55,
    kOpSubquery = 56,
    kOpParameter = 57,
    kOpOuterReference = 58,
    kOpStatementValueEnd = 59,
    kOpCurrentOf = 60,
    kOpLast = kOpCurrentOf,
};

// The filler of the HAVING check (same byte as the addition, never run).
constexpr uint8_t kOpFiller = kOpAdd;

// Node sizes (opcode included).
constexpr size_t kSizeDate = 9;           // 1, 2
constexpr size_t kSizeLogical = 2;        // 4
constexpr size_t kSizeColumn = 7;         // 6
constexpr size_t kSizeCounted = 2;        // 34, 42, 43, 46
constexpr size_t kSizeSortKey = 3;        // 44
constexpr size_t kSizeRowNumber = 5;      // 50
constexpr size_t kSizeAggregate = 3;      // 51
constexpr size_t kSizeIn = 3;             // 52
constexpr size_t kSizeStatementRef = 5;   // 53, 56
constexpr size_t kSizeQuantified = 4;     // 54, 55 (comparison byte included)
constexpr size_t kSizeParameter = 3;      // 57
constexpr size_t kSizeOuterPrefix = 5;    // 58 before its column or row-number node
constexpr size_t kSizeCurrentOfHead = 3;  // 60 before the name

// One compiled program in a growable buffer. The bytes always end with kOpEnd once
// Finish() ran; size() is the real length, terminator included.
class Code {
public:
    Code() = default;

    const std::vector<uint8_t>& bytes() const { return bytes_; }

    const uint8_t* data() const { return bytes_.data(); }

    size_t size() const { return bytes_.size(); }

    bool empty() const { return bytes_.empty(); }

    // The length without the terminator (0 for an empty program).
    size_t Body() const { return finished_ ? bytes_.size() - 1 : bytes_.size(); }

    bool finished() const { return finished_; }

    void Put8(uint8_t value) { bytes_.push_back(value); }

    void Put16(uint16_t value) {
        Put8(static_cast<uint8_t>(value & 0xFF));
        Put8(static_cast<uint8_t>(value >> 8));
    }

    void Put32(uint32_t value) {
        Put16(static_cast<uint16_t>(value & 0xFFFF));
        Put16(static_cast<uint16_t>(value >> 16));
    }

    void PutDouble(double value) {
        uint8_t raw[8];
        std::memcpy(raw, &value, 8);
        bytes_.insert(bytes_.end(), raw, raw + 8);
    }

    void PutBytes(const uint8_t* data, size_t length) {
        bytes_.insert(bytes_.end(), data, data + length);
    }

    // Appends another program's nodes (without its terminator).
    void AppendBody(const Code& other) { PutBytes(other.data(), other.Body()); }

    // Ends the program (idempotent).
    void Finish() {
        if (!finished_) {
            bytes_.push_back(kOpEnd);
            finished_ = true;
        }
    }

    // Removes the terminator so that nodes can be appended again.
    void Reopen() {
        if (finished_) {
            bytes_.pop_back();
            finished_ = false;
        }
    }

    std::vector<uint8_t>& MutableBytes() { return bytes_; }

    bool operator==(const Code& other) const { return bytes_ == other.bytes_; }

private:
    std::vector<uint8_t> bytes_;
    bool finished_ = false;
};

inline uint16_t Read16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

inline uint32_t Read32(const uint8_t* at) {
    return static_cast<uint32_t>(Read16(at)) | (static_cast<uint32_t>(Read16(at + 2)) << 16);
}

inline double ReadDouble(const uint8_t* at) {
    double value;
    std::memcpy(&value, at, 8);
    return value;
}

// NodeSize: the bytes of the node at node (opcode included), from the opcode alone (58 and
// 3 and 60 look at their operands). remaining bounds the look (the bytes from node to the end
// of the program); a node that does not fit, or an unknown opcode, gives 0.
size_t NodeSize(const uint8_t* node, size_t remaining);

// NextNode: the node after node (see NodeSize); nullptr when node is malformed.
const uint8_t* NextNode(const uint8_t* node, size_t remaining);

// How a node changes the count of values of a walker that does not evaluate: taken values
// and given values (markers, the end and sort keys take and give 0). For counted nodes the
// operand byte decides.
struct NodeArity {
    int takes = 0;
    int gives = 0;
};

NodeArity ArityOf(const uint8_t* node);

}  // namespace krdbf::sql
