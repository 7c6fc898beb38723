// Reading the value of a column out of the record a table stands on, by field type, with the
// blank rules of the two compatibility modes: in ANSI mode blank N, F, D and L fields are
// NULL; in dBASE mode they are 0, the blank date and false. C fields keep their trailing
// blanks, memo fields give their first 512 characters through the memo reader, and damaged
// fields never read outside the field: a D field that is no valid date reads as the blank
// date, and an N or F field with characters that are no number raises 1244.
#pragma once

#include <cstddef>
#include <cstdint>

#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/value_stack.h"

namespace krdbf::sql {

// ReadNumericField: the number in the characters of an N or F field of length characters
// and decimals places. Leading blanks are skipped; blanks only give false (a blank field).
// A "." in a field without decimal places, and any character other than a digit, a blank,
// "-" or ".", raise 1244 "Kein unterstützes Dezimalformat.". A "." with exactly decimals
// characters after it (or no "." without decimals) is read by TextToNumber; any other
// layout (a "." elsewhere, decimals but no ".") must be a sign, digits with at most one "."
// and trailing blanks, else 3950 "Konvertierungsfehler: " with the field's characters.
bool ReadNumericField(const char* characters, size_t length, uint8_t decimals, double* value);

// ReadPlainInteger: the usual integer field, read fast: blanks, an optional "-" and up to 15
// digits to the field's end, exact in a double (the bits TextToNumber gives). False for any
// other text (blanks only included), which ReadNumericField reads and judges.
inline bool ReadPlainInteger(const char* characters, size_t length, int64_t* value) {
    size_t at = 0;
    while (at < length && characters[at] == ' ') {
        ++at;
    }
    const bool negative = at < length && characters[at] == '-';
    at += negative ? 1 : 0;
    if (at == length || length - at > 15) {
        return false;
    }
    int64_t integer = 0;
    for (; at < length; ++at) {
        const unsigned digit = static_cast<unsigned char>(characters[at]) - '0';
        if (digit > 9) {
            return false;
        }
        integer = integer * 10 + digit;
    }
    *value = negative ? -integer : integer;
    return true;
}

inline bool ReadPlainInteger(const char* characters, size_t length, double* value) {
    int64_t integer = 0;
    if (!ReadPlainInteger(characters, length, &integer)) {
        return false;
    }
    *value = static_cast<double>(integer);
    return true;
}

// ReadNumberValue: the value of an N, F or D field (type) from its characters, as the
// evaluator reads it: false for NULL (a blank field in ANSI mode); in dBASE mode a blank N or
// F field is 0 and a blank D field the blank date. Raises as ReadNumericField.
bool ReadNumberValue(
    char type, const char* characters, size_t length, uint8_t decimals, bool ansi, double* value);

// LogicalFieldIsTrue: the character is the second or the fourth logical letter.
bool LogicalFieldIsTrue(char c, const EvalSettings& settings);

// PushFieldValue: pushes the value of field in record (the record's first byte is the
// deletion flag) by the rules of ansi mode. Raises 3946 when more than 1500 bytes of the
// data area are in use, and 1244 and 3950 as ReadNumericField.
void PushFieldValue(ValueStack& stack,
                    const TableDescriptor& table,
                    const FieldEntry& field,
                    const char* record,
                    bool ansi,
                    const EvalSettings& settings);

}  // namespace krdbf::sql
