// Text form of compiled programs.
#include "krdbf/sql/disassembler.h"

#include <cstdio>

namespace krdbf::sql {
namespace {

// Fifteen significant digits without trailing zeros, so 3.0 prints as "3" and 0.1 as "0.1".
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// Appends the parts one at a time (the optimizer of GCC 12 misreads a chained operator+ of
// temporaries as an overlapping copy).
template <typename... Parts>
void Add(std::string& text, const Parts&... parts) {
    ((text += parts), ...);
}

// Takes uint64_t so that both the 16-bit and the 32-bit operands read below pass through without
// loss.
void Append(std::string& text, const char* before, uint64_t number, const char* after) {
    Add(text, before, std::to_string(number), after);
}

}  // namespace

std::string Mnemonic(uint8_t opcode) {
    // Indexed by opcode value, so the order here must match the numbering of the kOp constants,
    // and kOpLast must be the index of the last name. An opcode inserted in the middle needs its
    // name at the same position, or every later mnemonic shifts.
    static const char* const kNames[] = {
        "end",      "date",  "number",   "string",    "logical",    "null",    "column", "neg",
        "not",      "mod",   "pow",      "add",       "sub",        "mul",     "div",    "concat",
        "concat-",  "gt",    "ge",       "lt",        "le",         "eq",      "ne",     "outer-r",
        "outer-l",  "like",  "contains", "isnull",    "and",        "or",      "rtrim",  "ltrim",
        "upper",    "lower", "substr",   "space",     "left",       "right",   "len",    "month",
        "day",      "year",  "dtoc",     "ctod",      "sortkey",    "between", "str",    "dtos",
        "val",      "iif",   "rowid",    "aggregate", "in",         "exists",  "any",    "all",
        "subquery", "param", "outer",    "value-end", "current-of",
    };
    if (opcode <= kOpLast) {
        return kNames[opcode];
    }
    return "op" + std::to_string(opcode);
}

std::string Disassemble(const Code& code) {
    std::string text;
    const uint8_t* begin = code.data();
    const size_t size = code.size();
    const uint8_t* node = begin;
    // An empty program gives an empty text: the null check and the bound cover code without bytes,
    // and the end opcode stops the walk before the buffer does.
    while (node != nullptr && node < begin + size && *node != kOpEnd) {
        const size_t remaining = size - static_cast<size_t>(node - begin);
        // The size is settled before any operand is read. Zero means the walk cannot go on, and
        // what was decoded so far is kept, as in "number(1) <bad>".
        const size_t nodeSize = NodeSize(node, remaining);
        if (nodeSize == 0) {
            text += text.empty() ? "<bad>" : " <bad>";
            return text;
        }
        if (!text.empty()) {
            text += ' ';
        }
        const uint8_t opcode = *node;
        text += Mnemonic(opcode);
        switch (opcode) {
            case kOpDate:
            case kOpNumber:
                Add(text, "(", Number(ReadDouble(node + 1)), ")");
                break;
            case kOpString:
                // Read up to the zero byte, so the node must carry its terminator; current-of
                // below goes by a stored length instead.
                Add(text, "('", reinterpret_cast<const char*>(node + 1), "')");
                break;
            case kOpLogical:
                text += node[1] != 0 ? "(T)" : "(F)";
                break;
            case kOpColumn:
                // The table number takes four bytes after the opcode and the field number the two
                // after that, hence offsets 1 and 5.
                Append(text, "(t", Read32(node + 1), ".f");
                Append(text, "", Read16(node + 5), ")");
                break;
            case kOpRowNumber:
                Append(text, "(t", Read32(node + 1), ")");
                break;
            case kOpSubstr:
            case kOpDtoc:
            case kOpCtod:
            case kOpStr:
                Add(text, "/", std::to_string(node[1]));
                break;
            case kOpSortKey:
                Append(text, "(", Read16(node + 1), ")");
                break;
            case kOpAggregate:
            case kOpParameter:
                Append(text, "(#", Read16(node + 1), ")");
                break;
            case kOpIn:
                Append(text, "(", Read16(node + 1), ")");
                break;
            case kOpAny:
            case kOpAll:
                // Byte 3, after the 16-bit operand, is itself an opcode, the comparison, and is
                // printed by name: "any(0,gt)".
                Append(text, "(", Read16(node + 1), ",");
                Add(text, Mnemonic(node[3]), ")");
                break;
            case kOpExists:
            case kOpSubquery:
                Append(text, "(#", Read32(node + 1), ")");
                break;
            // A prefix followed by an inner node, both printed here: "outer(1) column(t0.f0)".
            // nodeSize has to span the two, or the loop would print the inner node a second time.
            // Only a column has a field number to add.
            case kOpOuterReference: {
                Append(text, "(", Read32(node + 1), ") ");
                const uint8_t* inner = node + kSizeOuterPrefix;
                Add(text, Mnemonic(*inner), "(t", std::to_string(Read32(inner + 1)));
                if (*inner == kOpColumn) {
                    Add(text, ".f", std::to_string(Read16(inner + 5)));
                }
                text += ")";
                break;
            }
            case kOpCurrentOf:
                text += "('" +
                        std::string(reinterpret_cast<const char*>(node + kSizeCurrentOfHead),
                                    Read16(node + 1)) +
                        "')";
                break;
            default:
                break;
        }
        node += nodeSize;
    }
    return text;
}

}  // namespace krdbf::sql
