// LoadString over a library's compiled-in table: the UTF-8 source text of a number, handed
// out as 1252 bytes and cut to the caller's buffer.
#include "platform/string_table.h"

#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace platform {

int LoadString(std::span<const StringResource> table, uint16_t id, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = 0;
    for (const StringResource& entry : table) {
        if (entry.id != id || entry.utf8 == nullptr) {
            continue;
        }
        std::string ansi = Utf8ToAnsi(entry.utf8);
        size_t count = ansi.size() < size - 1 ? ansi.size() : size - 1;
        std::memcpy(buffer, ansi.data(), count);
        buffer[count] = 0;
        return static_cast<int>(count);
    }
    return 0;
}

}  // namespace platform
