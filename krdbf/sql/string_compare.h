// The string comparisons of SQL expressions, shared by the evaluator, grouping and index key
// comparison: the blank-padded comparison of ANSI mode, the prefix comparison of dBASE mode,
// the national collation (Windows 1252 order of the platform) that decides where bytes
// differ when the NationalCollation setting is on, and the LIKE pattern match.
//
// Every string argument is given with its length and must be followed by a zero byte (the
// collation reads zero-terminated text); no function here allocates.
#pragma once

#include <cstddef>

namespace krdbf::sql {

// ComparePadded: negative, 0 or positive. The first min(aLength, bLength) bytes are
// compared unsigned; when they differ and collated is set, the platform collation of the
// strings without their trailing blanks decides instead (of their first 512 characters). When they
// are equal the rest of the longer string decides: blanks only, equal ('AB' = 'AB  '); anything
// else, the longer string is greater.
int ComparePadded(const char* a, size_t aLength, const char* b, size_t bLength, bool collated);

// ComparePadded for the common case of equal lengths without collation, inline.
inline int ComparePaddedFast(
    const char* a, size_t aLength, const char* b, size_t bLength, bool collated) {
    if (aLength == bLength && !collated) {
        for (size_t at = 0; at < aLength; ++at) {
            if (a[at] != b[at]) {
                return static_cast<unsigned char>(a[at]) < static_cast<unsigned char>(b[at]) ? -1
                                                                                             : 1;
            }
        }
        return 0;
    }
    return ComparePadded(a, aLength, b, bLength, collated);
}

// ComparePrefix: the dBASE comparison of the first n characters of a against b (n is b's
// length): unsigned bytes up to the first difference, or to a zero byte; when collated is set
// and they differ, the platform collation of the whole strings decides. So 'ABC' against 'AB'
// is 0, 'AB' against 'ABC' is negative, and every string equals ''.
int ComparePrefix(const char* a, const char* b, size_t n, bool collated);

// CompareCollated: the first n bytes unsigned; when they differ the platform collation of
// the whole strings, else 0.
int CompareCollated(const char* a, const char* b, size_t n);

// MatchLike: value matches the LIKE pattern. Trailing blanks of both are ignored; "%" matches
// any run of characters (none included), "_" exactly one, every other character itself
// (bytewise, case-sensitive). There is no escape character.
bool MatchLike(const char* value, size_t valueLength, const char* pattern, size_t patternLength);

// ContainsText: needle occurs in haystack as a contiguous run (the "$" of index
// expressions); the empty needle occurs in every string.
bool ContainsText(const char* needle,
                  size_t needleLength,
                  const char* haystack,
                  size_t haystackLength);

}  // namespace krdbf::sql
