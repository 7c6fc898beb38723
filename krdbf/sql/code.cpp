// Node sizes and value counts of the compiled program, shared by every walker.
#include "krdbf/sql/code.h"

namespace krdbf::sql {

// Operands are read only after a check that they lie within remaining; fixed-size nodes are
// measured from the opcode alone and checked once at the end.
size_t NodeSize(const uint8_t* node, size_t remaining) {
    if (remaining == 0) {
        return 0;
    }
    size_t size = 1;
    switch (node[0]) {
        case kOpDate:
        case kOpNumber:
            size = kSizeDate;
            break;
        case kOpString: {
            // The search starts after the opcode and stops at the program's end, so an
            // unterminated string gives 0. For "AB" the terminator is at offset 3 and the size is
            // 4.
            const void* end = std::memchr(node + 1, 0, remaining - 1);
            if (end == nullptr) {
                return 0;
            }
            size = static_cast<size_t>(static_cast<const uint8_t*>(end) - node) + 1;
            break;
        }
        case kOpLogical:
        case kOpSubstr:
        case kOpDtoc:
        case kOpCtod:
        case kOpStr:
            size = kSizeCounted;
            break;
        case kOpColumn:
            size = kSizeColumn;
            break;
        case kOpSortKey:
        case kOpAggregate:
        case kOpIn:
        case kOpParameter:
            // These four nodes share one size because each carries a single 16-bit operand; one
            // that changes its layout needs its own case.
            size = kSizeIn;
            break;
        case kOpAny:
        case kOpAll:
            size = kSizeQuantified;
            break;
        case kOpRowNumber:
        case kOpExists:
        case kOpSubquery:
            size = kSizeStatementRef;
            break;
        case kOpOuterReference:
            // The opcode of the enclosed node is read next, so at least one byte must follow the
            // prefix.
            if (remaining <= kSizeOuterPrefix) {
                return 0;
            }
            // The reference and its enclosed node are stepped over as one: 5 + 5 = 10 bytes for a
            // row number, 5 + 7 = 12 for a column.
            size = kSizeOuterPrefix +
                   (node[kSizeOuterPrefix] == kOpRowNumber ? kSizeRowNumber : kSizeColumn);
            break;
        case kOpCurrentOf:
            if (remaining < kSizeCurrentOfHead) {
                return 0;
            }
            // A three-character cursor name gives 3 + 3 = 6 bytes.
            size = kSizeCurrentOfHead + Read16(node + 1);
            break;
        default:
            // Known opcodes without a case are one byte long. That includes kOpEnd, so a walker
            // has to stop on it by itself.
            if (node[0] > kOpLast) {
                return 0;
            }
            break;
    }
    return size <= remaining ? size : 0;
}

const uint8_t* NextNode(const uint8_t* node, size_t remaining) {
    const size_t size = NodeSize(node, remaining);
    return size == 0 ? nullptr : node + size;
}

// No length is passed in, so counted nodes must have been measured with NodeSize before their
// operand is read here.
NodeArity ArityOf(const uint8_t* node) {
    switch (node[0]) {
        case kOpEnd:
        case kOpOuterRight:
        case kOpOuterLeft:
        case kOpSortKey:
        case kOpStatementValueEnd:
            return {0, 0};
        case kOpDate:
        case kOpNumber:
        case kOpString:
        case kOpLogical:
        case kOpNull:
        case kOpColumn:
        case kOpRowNumber:
        case kOpAggregate:
        case kOpExists:
        case kOpSubquery:
        case kOpParameter:
        case kOpOuterReference:
        case kOpCurrentOf:
            // An outer reference gives one value for the whole node; its enclosed column is not
            // counted again.
            return {0, 1};
        case kOpNegate:
        case kOpNot:
        case kOpIsNull:
        case kOpRtrim:
        case kOpLtrim:
        case kOpUpper:
        case kOpLower:
        case kOpSpace:
        case kOpLen:
        case kOpMonth:
        case kOpDay:
        case kOpYear:
        case kOpDtos:
        case kOpVal:
            return {1, 1};
        case kOpBetween:
        case kOpIif:
            return {3, 1};
        case kOpSubstr:
        case kOpDtoc:
        case kOpCtod:
        case kOpStr:
            return {node[1], 1};
        case kOpIn:
        case kOpAny:
        case kOpAll: {
            const int count = Read16(node + 1);
            // The extra one is the test value. IN with 4 list values takes 5; with a count of 0
            // the subquery node has given one value, so it takes 2.
            return {(count == 0 ? 1 : count) + 1, 1};
        }
        default:
            return {2, 1};  // the binary operators 9-22, 25, 26, 28, 29, 36, 37
    }
}

}  // namespace krdbf::sql
