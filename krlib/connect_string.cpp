// Connection-string items and the connect-mode token scan.
#include "krlib/connect_string.h"

#include <cctype>

#include "krlib/guard.h"
#include "krlib/messages.h"

namespace krlib {

namespace {

// Takes an unsigned char because a plain char may be signed: bytes above 127 would then arrive
// negative and fail the test for 192.
bool IsAnsiLetter(unsigned char c) {
    return c >= 192 && c != 215 && c != 247;
}

bool StartsName(unsigned char c) {
    return std::isalpha(c) != 0 || c == '_' || c == '#' || IsAnsiLetter(c);
}

// Digits and "$" continue a name but do not start one, so "9abc" takes the number branch of
// ScanToken and gives "9".
bool ContinuesName(unsigned char c) {
    return StartsName(c) || std::isdigit(c) != 0 || c == '$';
}

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Appends c to token, raising 2700 when it would be the 80th character.
void Store(std::string& token, char c) {
    // Tested before the append, so the raised text holds exactly the first 79 characters. Quotes
    // and braces count too: a quoted token has room for 77 characters between its quotes.
    if (token.size() >= kMaxTokenLength) {
        RaiseError(kMsgTokenTooLong, token);
    }
    token.push_back(c);
}

}  // namespace

std::optional<size_t> FindItem(std::string_view text, std::string_view key) {
    const size_t found = text.find(key);
    if (found == std::string_view::npos) {
        return std::nullopt;
    }
    // May equal text.size() when the key ends the text; ScanToken then gives "".
    return found + key.size();
}

std::string ScanToken(std::string_view text, size_t from) {
    size_t at = std::min(from, text.size());
    while (at < text.size() && IsBlank(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    std::string token;
    if (at >= text.size()) {
        return token;
    }
    // Reads text at the present offset on every call, so each use needs at < text.size() checked
    // first.
    const auto current = [&] { return static_cast<unsigned char>(text[at]); };
    const char first = text[at];
    if (StartsName(current())) {
        while (at < text.size() && ContinuesName(current())) {
            Store(token, text[at++]);
        }
    } else if (std::isdigit(current()) != 0 ||
               (first == '.' && at + 1 < text.size() &&
                std::isdigit(static_cast<unsigned char>(text[at + 1])) != 0)) {
        bool period = false;
        while (at < text.size() &&
               (std::isdigit(current()) != 0 || (current() == '.' && !period))) {
            period = period || current() == '.';
            Store(token, text[at++]);
        }
    } else if (first == '\'' || first == '"' || first == '`') {
        Store(token, text[at++]);
        for (;;) {
            if (at >= text.size()) {
                // A text ending in a doubled quote counts as closed: "'a''" stores the pair once
                // and leaves "'a'". The size test keeps a lone opening quote from passing as its
                // own end.
                if (token.size() < 2 || token.back() != first) {
                    RaiseError(kMsgBadQuote, token);
                }
                break;
            }
            if (text[at] == first) {
                if (at + 1 < text.size() && text[at + 1] == first) {
                    Store(token, first);
                    at += 2;
                    continue;
                }
                Store(token, first);
                break;
            }
            Store(token, text[at++]);
        }
    } else if (first == '{') {
        while (at < text.size() && text[at] != '}') {
            Store(token, text[at++]);
        }
        if (at >= text.size()) {
            RaiseError(kMsgBadQuote, token);
        }
        Store(token, '}');
    } else {
        // Needs no length check, the token being empty here.
        token.push_back(first);
    }
    return token;
}

std::string MaskSecrets(std::string text) {
    static constexpr std::string_view kMask = "***";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const size_t equals = text.find('=', start);
        // The search can run past this item: in "PWD;UID=x" the first "=" is at 7, beyond the end
        // at 3, and belongs to the next item.
        if (equals != std::string::npos && equals < end) {
            size_t keyStart = start;
            size_t keyEnd = equals;
            while (keyStart < keyEnd && IsBlank(static_cast<unsigned char>(text[keyStart]))) {
                ++keyStart;
            }
            while (keyEnd > keyStart && IsBlank(static_cast<unsigned char>(text[keyEnd - 1]))) {
                --keyEnd;
            }
            // Upper-cased in a copy, so the traced text keeps the key's own spelling.
            std::string key = text.substr(keyStart, keyEnd - keyStart);
            for (char& c : key) {
                c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            if (key == "PWD" || key == "PASSWORD") {
                text.replace(equals + 1, end - equals - 1, kMask);
                // The mask changes the length, so the end moves with it: in "PWD=tiger;X=1" it
                // goes from 9 to 7, where the ";" now stands.
                end = equals + 1 + kMask.size();
            }
        }
        start = end + 1;
    }
    return text;
}

std::string StripClientItems(std::string text) {
    for (const char* key : {"LOGN=", "DLG=", "DRV="}) {
        const size_t start = text.find(key);
        if (start == std::string::npos) {
            continue;
        }
        const size_t separator = text.find(';', start);
        // The item's own ";" goes with it, but one before a last item stays: "CHARSET=ANSI;DLG=1"
        // becomes "CHARSET=ANSI;".
        text.erase(start,
                   separator == std::string::npos ? std::string::npos : separator + 1 - start);
    }
    return text;
}

}  // namespace krlib
