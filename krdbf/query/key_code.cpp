// Key parts from code.
#include "krdbf/query/key_code.h"

#include <algorithm>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"

namespace krdbf::query {

// Turns expressions into sort-key programs and describes the same key to the sorter. Each part
// added extends the program by the expression's nodes and a sort-key node, and the shared running
// offset keeps program and description agreeing on where a part lies. Finish comes after the last
// part.
size_t KeyPartLength(char type, uint16_t width) {
    switch (type) {
        case 'N':
        case 'F':
        case 'D':
            return 8;
        case 'L':
            return 1;
        default:
            return width == 0 ? 1 : width;
    }
}

sql::Code ItemKeyCode(const sql::SelectItem& item) {
    sql::Code code;
    if (item.IsExpression()) {
        code.AppendBody(item.code);
        return code;
    }
    code.Put8(sql::kOpColumn);
    code.Put32(static_cast<uint32_t>(item.table));
    code.Put16(item.field);
    return code;
}

bool SameCode(const sql::Code& a, const sql::Code& b) {
    return a.Body() == b.Body() && std::equal(a.data(), a.data() + a.Body(), b.data());
}

void KeyBuilder::Add(const sql::Code& code, char type, uint16_t width, bool descending) {
    const size_t length = KeyPartLength(type, width);
    // The offset goes into the program as 16 bits, so a key may end at 65535 at the latest; this
    // is tested before the key or the code is changed.
    if (offset_ + length > 0xFFFF) {
        RaiseErrorId(kMsgSortStackOverflow);
    }
    if (key_ != nullptr) {
        key_->AddPart(offset_, length,
                      static_cast<uint8_t>(flags_ | (descending ? kKeyDescending : 0)),
                      type == 'C' || type == 'M' ? KeyKind::Text : KeyKind::Bytes);
    }
    // Advanced before the node is written, because the node carries the part's end: a number
    // followed by a string of width 10 gives 8 and 18.
    offset_ += length;
    code_.AppendBody(code);
    code_.Put8(sql::kOpSortKey);
    code_.Put16(static_cast<uint16_t>(offset_));
}

sql::Code KeyBuilder::Finish() {
    code_.Finish();
    return code_;
}

}  // namespace krdbf::query
