// Reading the connection string: the three items KRLIB acts on ("DRV=", "LOGN=", "DLG=1",
// case-sensitive, anywhere in the text), the name-mode token scan that reads their values,
// and the copy handed to a driver that may prompt.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace krlib {

constexpr size_t kMaxTokenLength = 79;
constexpr size_t kMaxConnectLength = 511;

// Offset just after the first occurrence of key, or none.
std::optional<size_t> FindItem(std::string_view text, std::string_view key);

// The token that starts at offset `from` (white space skipped first), as the driver's
// tokenizer reads it in connect mode, case kept: a name (ASCII letters, "_", "#" and the
// 1252 letters 192-255 but 215 and 247, going on over those, digits and "$"), a number, a
// quoted token (quotes kept, a doubled quote stored once) or one other character. "" at the
// end of the text. Raises 2700 with the first 79 characters when an 80th would be stored,
// and 2703 with the partial token when a quote or brace is not closed.
std::string ScanToken(std::string_view text, size_t from);

// The text a prompting driver gets: the first "LOGN=", then the first "DLG=", then the
// first "DRV=" item taken out, each from its key up to and including the next ";" (or to the
// end).
std::string StripClientItems(std::string text);

// The connection string as the call trace shows it: the value of every item whose key is
// PWD or PASSWORD (any case, blanks around the key allowed) reads "***", up to the next ";"
// or the end. Everything else stands as given.
std::string MaskSecrets(std::string text);

}  // namespace krlib
