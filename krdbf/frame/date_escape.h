// Date escapes in SQL text: a client may write a date as [d'yyyy-mm-dd hh:mm:ss.ffffff'] (the
// "d" and blanks around it optional), which the statement's text carries into the dialect's
// date literal {mm/dd/yy} before it is parsed: the month, the day and the year, whose century
// is dropped for the 1900s ({05/17/93}) and kept otherwise ({05/17/2001}); the time is
// dropped. Brackets inside quoted text (', " or `) are left alone, and so is any bracket
// that does not open an escape of exactly that form, so that the parser reports it.
#pragma once

#include <string>
#include <string_view>

namespace krdbf {

// The text with every date escape rewritten; the text unchanged when it holds none.
std::string RewriteDateEscapes(std::string_view text);

}  // namespace krdbf
