// The mask compiler: one pass over the mask text, section by section, checking each
// element and writing the compiled record. The record is built in a local buffer and
// copied into the caller's mask only when the whole text compiled, so a failed call never
// leaves half a record and no write can pass the 200 bytes.
#include "krutil/convert/mask.h"

#include <array>
#include <cstring>

#include "krutil/convert/value_types.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/codepage.h"
#include "platform/string_table.h"

namespace krutil::convert {

char UpperChar(char c) {
    return static_cast<char>(platform::AnsiUpperChar(static_cast<uint8_t>(c)));
}

char LowerChar(char c) {
    return static_cast<char>(platform::AnsiLowerChar(static_cast<uint8_t>(c)));
}

std::string UnquoteLiteral(std::string_view element) {
    std::string literal;
    if (element.empty()) {
        return literal;
    }
    const char quote = element[0];
    for (size_t index = 1; index < element.size(); ++index) {
        if (element[index] == quote) {
            if (index + 1 < element.size() && element[index + 1] == quote) {
                literal += quote;
                ++index;
                continue;
            }
            break;
        }
        literal += element[index];
    }
    return literal;
}

void AppendLiteralElement(std::string_view element, const LocaleRecord& locale, std::string& out) {
    switch (element[0]) {
        case '$':
            out += locale.currency;
            return;
        case '\\':
            if (element.size() == 2) {
                out += element[1];
            }
            return;
        case '*':
            return;
        case '\'':
        case '"':
            out += UnquoteLiteral(element);
            return;
        default:
            out.append(element);
            return;
    }
}

int16_t RecordWithArgument(int16_t code, std::string_view argument) {
    char buffer[512];
    const int length =
        platform::LoadString(MessageTable(), static_cast<uint16_t>(code), buffer, sizeof buffer);
    std::string text(buffer, static_cast<size_t>(length));
    text.append(argument);
    if (text.size() > sizeof buffer - 1) {
        text.resize(sizeof buffer - 1);
    }
    RecordError(code, text.c_str());
    return code;
}

// ---------------------------------------------------------------------------------------
// MaskView

MaskView::MaskView(const BcvMask& mask) : bytes_(reinterpret_cast<const uint8_t*>(&mask)) {
    // Section texts one after the other; a text without its terminator runs to the end of
    // the record, and the sections after it are empty.
    // (A plain loop: the texts are short, and this runs for every value formatted.)
    const char* text = reinterpret_cast<const char*>(bytes_ + kMaskTextOffset);
    size_t start = 0;
    for (std::string_view& section : texts_) {
        size_t stop = start;
        while (stop < kMaskTextCapacity && text[stop] != '\0') {
            ++stop;
        }
        section = std::string_view(text + start, stop - start);
        start = stop < kMaskTextCapacity ? stop + 1 : kMaskTextCapacity;
    }
}

// ---------------------------------------------------------------------------------------
// The compiler

namespace {

// Thrown inside the compiler only; CompileMaskQuiet turns it into its outcome.
struct CompileError {
    int16_t code;
    char offending;
};

enum class SectionKind : uint8_t { None, Number, Date, General };

// One pass over one mask text.
class Compiler {
public:
    Compiler(std::string_view text, int16_t type, uint32_t width)
        : text_(text), type_(type), width_(width) {}

    void Run(std::array<uint8_t, kMaskRecordSize>& record);

private:
    void StartSection();
    void EndSection();
    void Emit(char c);
    void Emit(std::string_view text);
    void EmitDateLiteral(char c);

    char At(size_t position) const { return position < text_.size() ? text_[position] : '\0'; }

    char UpperAt(size_t position) const { return UpperChar(At(position)); }

    void Quoted();
    void Bracket();
    void General();
    void Julian();
    void DateElement();
    void NumberElement();
    void Other();
    void MarkNumber(char c);
    void MarkDate(char c);

    // The first section decides whether the mask shows dates. In a later section of a mask
    // whose first section is no date, a date element or date format could only ever come
    // out through the number formatter (as literal codes, or as a number without its sign).
    bool InNumberMask() const {
        return section_ > 0 && (sectionFlags_[0] & (kDateFlags | kFlagTwelveHour)) == 0;
    }

    std::string_view text_;
    int16_t type_;
    uint32_t width_;
    size_t position_ = 0;
    int section_ = 0;
    std::string compiled_;  // all section texts so far, terminators included

    // Per section.
    size_t sectionStart_ = 0;  // where its text begins in compiled_
    SectionKind kind_ = SectionKind::None;
    uint16_t flags_ = 0;
    int16_t integerPositions_ = 0;
    int16_t decimalPositions_ = 0;
    int16_t power_ = 0;
    bool afterDecimal_ = false;
    bool inExponent_ = false;
    bool digitSeen_ = false;
    char lastDateElement_ = 0;
    std::array<uint16_t, kMaskSections> sectionFlags_{};
    std::array<int16_t, kMaskSections> sectionIntegers_{};
    std::array<int16_t, kMaskSections> sectionDecimals_{};
    std::array<int16_t, kMaskSections> sectionPowers_{};
};

void Compiler::Emit(char c) {
    // The four texts and their terminators must fit; the last byte is kept for the
    // terminator of the section being written.
    if (compiled_.size() + 1 >= kMaskTextCapacity) {
        throw CompileError{kMsgMaskTooLong, 0};
    }
    compiled_ += c;
}

void Compiler::Emit(std::string_view text) {
    for (char c : text) {
        Emit(c);
    }
}

void Compiler::EmitDateLiteral(char c) {
    const char upper = UpperChar(c);
    const bool letter = upper != LowerChar(c) || (upper >= 'A' && upper <= 'Z');
    if (letter || (c >= '0' && c <= '9') || c == '\\' || c == '\'' || c == '"') {
        Emit('\\');
    }
    Emit(c);
}

void Compiler::StartSection() {
    sectionStart_ = compiled_.size();
    kind_ = SectionKind::None;
    flags_ = 0;
    integerPositions_ = 0;
    decimalPositions_ = 0;
    power_ = 0;
    afterDecimal_ = false;
    inExponent_ = false;
    digitSeen_ = false;
    lastDateElement_ = 0;
}

void Compiler::EndSection() {
    if (kind_ == SectionKind::Number) {
        flags_ |= kFlagNumber;
    }
    sectionFlags_[static_cast<size_t>(section_)] = flags_;
    sectionIntegers_[static_cast<size_t>(section_)] = integerPositions_;
    sectionDecimals_[static_cast<size_t>(section_)] = decimalPositions_;
    sectionPowers_[static_cast<size_t>(section_)] = power_;
    if (compiled_.size() >= kMaskTextCapacity) {
        throw CompileError{kMsgMaskTooLong, 0};
    }
    compiled_ += '\0';
}

void Compiler::MarkNumber(char c) {
    if (kind_ == SectionKind::Date) {
        throw CompileError{kMsgInvalidDateMaskChar, c};
    }
    if (kind_ == SectionKind::General) {
        throw CompileError{kMsgInvalidGeneralMaskChar, c};
    }
    kind_ = SectionKind::Number;
}

void Compiler::MarkDate(char c) {
    if (kind_ == SectionKind::Number || InNumberMask()) {
        throw CompileError{kMsgInvalidNumberMaskChar, c};
    }
    if (kind_ == SectionKind::General) {
        throw CompileError{kMsgInvalidGeneralMaskChar, c};
    }
    if (kind_ == SectionKind::None) {
        // Literals written before the first date element were written in number form;
        // a date section carries its literals escaped instead of quoted.
        const std::string written = compiled_.substr(sectionStart_);
        compiled_.resize(sectionStart_);
        kind_ = SectionKind::Date;
        ForEachNumberElement(written, [&](std::string_view element) {
            if (element[0] == '\'' || element[0] == '"') {
                for (char literal : UnquoteLiteral(element)) {
                    EmitDateLiteral(literal);
                }
            } else if (element[0] == '\\' && element.size() == 2) {
                EmitDateLiteral(element[1]);
            } else {
                Emit(element);
            }
        });
    }
    kind_ = SectionKind::Date;
}

void Compiler::Quoted() {
    const char quote = text_[position_];
    std::string literal;
    size_t position = position_ + 1;
    for (;;) {
        if (position >= text_.size()) {
            throw CompileError{kMsgQuoteNotClosed, 0};
        }
        if (text_[position] == quote) {
            if (At(position + 1) == quote) {
                literal += quote;
                position += 2;
                continue;
            }
            break;
        }
        literal += text_[position++];
    }
    if (kind_ == SectionKind::General) {
        throw CompileError{kMsgInvalidGeneralMaskChar, quote};
    }
    if (kind_ == SectionKind::Date) {
        for (char c : literal) {
            EmitDateLiteral(c);
        }
    } else {
        // Kept quoted for the formatter; a quote inside stays doubled.
        Emit(text_.substr(position_, position + 1 - position_));
    }
    position_ = position + 1;
}

void Compiler::Bracket() {
    size_t position = position_ + 1;
    const char command = UpperAt(position);
    if (command == 'S') {
        const char op = At(position + 1);
        if (op != '*' && op != '/') {
            throw CompileError{kMsgScaleNeedsOperator, 0};
        }
        if (At(position + 2) != '1') {
            throw CompileError{kMsgScaleNeedsPower, 0};
        }
        position += 3;
        int16_t zeros = 0;
        while (At(position) == '0') {
            ++zeros;
            ++position;
        }
        if (position >= text_.size()) {
            throw CompileError{kMsgCommandNotClosed, 0};
        }
        if (At(position) != ']') {
            throw CompileError{kMsgScaleNeedsPower, 0};
        }
        power_ = static_cast<int16_t>(power_ + (op == '*' ? zeros : -zeros));
        position_ = position + 1;
        return;
    }
    const size_t end = text_.find(']', position);
    if (end == std::string_view::npos) {
        throw CompileError{kMsgCommandNotClosed, 0};
    }
    if (command == 'U') {
        flags_ |= kFlagUs;
    }
    position_ = end + 1;
}

void Compiler::General() {
    // Longest general name at this point: GDT GLT before GD GL, then GN GF GC GT, then G.
    const char second = UpperAt(position_ + 1);
    const char third = UpperAt(position_ + 2);
    std::string name = "G";
    if ((second == 'D' || second == 'L') && third == 'T') {
        name += second;
        name += 'T';
    } else if (second == 'D' || second == 'L' || second == 'N' || second == 'F' || second == 'C' ||
               second == 'T') {
        name += second;
    }
    position_ += name.size();
    kind_ = SectionKind::General;
    // Only blanks and bracket commands stood before: the section is the general format.
    compiled_.resize(sectionStart_);

    const int16_t base = BaseType(type_);
    const bool dateType = base == kTypeDate;
    if (name == "GN" && dateType) {
        Julian();
        kind_ = SectionKind::General;
        return;
    }
    if (name == "G" || name == "GN") {
        if (dateType) {
            const uint32_t low = width_ & 0xFFFFu;
            const uint32_t high = width_ >> 16;
            name = high != 0 ? "GT" : (low < 10 ? "GD" : "GDT");
        } else if (base == kTypeDecimal) {
            const DecimalWidth decimal = DecodeDecimalWidth(width_);
            const int32_t integers = decimal.IntegerDigits() < 1 ? 1 : decimal.IntegerDigits();
            if (static_cast<size_t>(integers) + static_cast<size_t>(decimal.fraction) >
                kMaskTextCapacity) {
                throw CompileError{kMsgMaskTooLong, 0};
            }
            for (int32_t index = 0; index + 1 < integers; ++index) {
                Emit('#');
            }
            Emit('0');
            if (decimal.fraction > 0) {
                Emit('.');
                for (int32_t index = 0; index < decimal.fraction; ++index) {
                    Emit('0');
                }
            }
            integerPositions_ = static_cast<int16_t>(integers);
            decimalPositions_ = static_cast<int16_t>(decimal.fraction);
            flags_ |= kFlagNumber;
            return;
        } else {
            Emit("G1");
            flags_ |= kFlagGeneral | kFlagNumber;
            return;
        }
    }

    struct Entry {
        const char* name;
        char digit;
        uint16_t flags;
    };

    static constexpr Entry kEntries[] = {
        {"GD", kGeneralShortDate, kDatePartFlags},
        {"GDT", kGeneralShortDateTime, kDatePartFlags | kFlagHour | kFlagMinute | kFlagSecond},
        {"GL", kGeneralLongDate, kDatePartFlags},
        {"GLT", kGeneralLongDateTime, kDatePartFlags | kFlagHour | kFlagMinute | kFlagSecond},
        {"GT", kGeneralTime, kFlagHour | kFlagMinute | kFlagSecond},
        {"GF", kGeneralFixed, kFlagNumber},
        {"GC", kGeneralCurrency, kFlagNumber | kFlagGrouping},
    };
    for (const Entry& entry : kEntries) {
        if (name == entry.name) {
            if ((entry.flags & kDateFlags) != 0 && InNumberMask()) {
                throw CompileError{kMsgInvalidNumberMaskChar, 'G'};
            }
            Emit('G');
            Emit(entry.digit);
            flags_ |= kFlagGeneral | entry.flags;
            return;
        }
    }
}

void Compiler::Julian() {
    Emit("#######0.########");
    integerPositions_ = 8;
    decimalPositions_ = 8;
    flags_ |= kFlagJulian | kFlagNumber;
    kind_ = SectionKind::Number;
    digitSeen_ = true;
    afterDecimal_ = true;
}

void Compiler::DateElement() {
    const char first = At(position_);
    const char letter = UpperChar(first);
    MarkDate(first);
    if (letter == 'A') {
        const bool full = UpperAt(position_ + 1) == 'M' && At(position_ + 2) == '/' &&
                          UpperAt(position_ + 3) == 'P' && UpperAt(position_ + 4) == 'M';
        const bool upper = first == 'A';
        Emit('A');
        Emit(full ? (upper ? '2' : '4') : (upper ? '1' : '3'));
        position_ += full ? 5 : 3;
        flags_ |= kFlagTwelveHour;
        return;
    }
    size_t count = 0;
    while (UpperAt(position_ + count) == letter) {
        ++count;
    }
    const bool secondUpper = count > 1 && UpperChar(At(position_ + 1)) == At(position_ + 1) &&
                             LowerChar(At(position_ + 1)) != At(position_ + 1);
    const bool firstUpper = LowerChar(first) != first;
    const char caseCode = firstUpper ? (secondUpper ? '2' : '1') : '0';
    position_ += count;
    char element = letter;
    if (letter == 'M' && lastDateElement_ == 'H') {
        element = 'I';
    }
    if ((element == 'M' || element == 'D') && lastDateElement_ != 0) {
        flags_ |= kFlagDayAfter;
    }
    switch (element) {
        case 'Y':
            Emit(count <= 2 ? "Y2" : "Y4");
            flags_ |= kFlagYear;
            break;
        case 'M':
        case 'D': {
            const size_t digits = count > 4 ? 4 : count;
            Emit(element);
            Emit(static_cast<char>('0' + digits));
            if (digits >= 3) {
                Emit(caseCode);
            }
            flags_ |= element == 'M' ? kFlagMonth : kFlagDay;
            break;
        }
        case 'H':
        case 'I':
            Emit(element);
            Emit(count >= 2 ? '2' : '1');
            flags_ |= element == 'H' ? kFlagHour : kFlagMinute;
            break;
        case 'S': {
            size_t decimals = 0;
            if (At(position_) == '.' && UpperAt(position_ + 1) == 'S') {
                size_t position = position_ + 1;
                while (UpperAt(position) == 'S') {
                    ++decimals;
                    ++position;
                }
                position_ = position;
                if (decimals > 6) {
                    decimals = 6;
                }
            }
            Emit('S');
            Emit(count >= 2 ? '2' : '1');
            Emit(static_cast<char>('0' + decimals));
            flags_ |= kFlagSecond;
            break;
        }
        default:
            break;
    }
    lastDateElement_ = element;
}

void Compiler::NumberElement() {
    const char c = At(position_);
    const char upper = UpperChar(c);
    MarkNumber(c);
    if (IsDigitPosition(upper)) {
        if (inExponent_) {
            // Exponent positions are counted by the formatter from the text.
        } else if (afterDecimal_) {
            ++decimalPositions_;
        } else {
            ++integerPositions_;
        }
        digitSeen_ = true;
        Emit(upper);
        ++position_;
        return;
    }
    switch (upper) {
        case '.':
            if (afterDecimal_ || inExponent_) {
                throw CompileError{kMsgInvalidNumberMaskChar, c};
            }
            afterDecimal_ = true;
            Emit('.');
            ++position_;
            return;
        case ',':
            flags_ |= kFlagGrouping;
            ++position_;
            return;
        case '%':
            power_ = static_cast<int16_t>(power_ + 2);
            Emit('%');
            ++position_;
            return;
        case '*':
            if (position_ + 1 < text_.size()) {
                Emit('*');
                Emit(text_[position_ + 1]);
            }
            position_ += 2;
            return;
        case 'E': {
            if (inExponent_) {
                throw CompileError{kMsgInvalidNumberMaskChar, c};
            }
            const char sign = At(position_ + 1);
            if (sign != '+' && sign != '-') {
                throw CompileError{kMsgExponentNeedsSign, 0};
            }
            if (!IsDigitPosition(UpperAt(position_ + 2))) {
                throw CompileError{kMsgExponentNeedsDigit, 0};
            }
            Emit('E');
            Emit(c == 'E' ? '0' : '1');
            Emit(sign);
            inExponent_ = true;
            flags_ |= kFlagScientific;
            position_ += 2;
            return;
        }
        default:  // '$', '(', ')', '+', '-'
            Emit(c);
            ++position_;
            return;
    }
}

void Compiler::Other() {
    const char c = At(position_);
    if (kind_ == SectionKind::General) {
        throw CompileError{kMsgInvalidGeneralMaskChar, c};
    }
    if (kind_ == SectionKind::Date) {
        if (c == '/' || c == ':') {
            Emit(c);
            ++position_;
            return;
        }
        throw CompileError{kMsgInvalidDateMaskChar, c};
    }
    if ((c == '/' || c == ':') && !digitSeen_) {
        Emit(c);
        ++position_;
        return;
    }
    throw CompileError{kMsgInvalidNumberMaskChar, c};
}

void Compiler::Run(std::array<uint8_t, kMaskRecordSize>& record) {
    StartSection();
    bool sectionStart = true;
    while (position_ < text_.size() && section_ < kMaskSections) {
        const char c = text_[position_];
        const char upper = UpperChar(c);
        if (c == ';') {
            if (kind_ == SectionKind::Date) {
                throw CompileError{kMsgInvalidDateMaskChar, c};
            }
            EndSection();
            ++section_;
            ++position_;
            StartSection();
            sectionStart = true;
            continue;
        }
        const bool atStart = sectionStart;
        sectionStart = false;
        if (kind_ == SectionKind::General) {
            if (c == ' ') {
                ++position_;
                continue;
            }
            throw CompileError{kMsgInvalidGeneralMaskChar, c};
        }
        if (c == '\'' || c == '"') {
            Quoted();
            continue;
        }
        if (c == '\\') {
            if (position_ + 1 < text_.size()) {
                const char literal = text_[position_ + 1];
                if (kind_ == SectionKind::Date) {
                    EmitDateLiteral(literal);
                } else {
                    Emit('\\');
                    Emit(literal);
                }
            }
            position_ += 2;
            continue;
        }
        if (c == '[') {
            Bracket();
            sectionStart = atStart;
            continue;
        }
        if (c == ' ') {
            Emit(' ');
            ++position_;
            sectionStart = atStart;
            continue;
        }
        if (upper == 'G' && kind_ == SectionKind::None && atStart) {
            General();
            continue;
        }
        if (upper == 'J' && kind_ == SectionKind::None && atStart) {
            ++position_;
            Julian();
            continue;
        }
        const bool ampm =
            upper == 'A' && ((UpperAt(position_ + 1) == 'M' && At(position_ + 2) == '/' &&
                              UpperAt(position_ + 3) == 'P' && UpperAt(position_ + 4) == 'M') ||
                             (At(position_ + 1) == '/' && UpperAt(position_ + 2) == 'P'));
        if (upper == 'Y' || upper == 'M' || upper == 'D' || upper == 'H' || upper == 'I' ||
            upper == 'S' || ampm) {
            DateElement();
            continue;
        }
        if (kind_ == SectionKind::Date) {
            if (IsDigitPosition(upper) || upper == '$' || upper == '(' || upper == ')' ||
                upper == '+' || upper == '%' || upper == '*' || upper == 'E') {
                throw CompileError{kMsgInvalidDateMaskChar, c};
            }
            if (c == '.' || c == ',' || c == '-') {
                Emit(c);
                ++position_;
                continue;
            }
            Other();
            continue;
        }
        if (IsDigitPosition(upper) || upper == '.' || upper == ',' || upper == '%' ||
            upper == '*' || upper == '$' || upper == '(' || upper == ')' || upper == '+' ||
            upper == '-' || (upper == 'E' && kind_ == SectionKind::Number)) {
            NumberElement();
            continue;
        }
        Other();
    }
    if (section_ < kMaskSections) {
        EndSection();
        ++section_;
    }
    for (int index = section_; index < kMaskSections; ++index) {
        compiled_ += '\0';
    }
    if (compiled_.size() > kMaskTextCapacity) {
        throw CompileError{kMsgMaskTooLong, 0};
    }

    record.fill(0);
    auto put16 = [&](size_t offset, uint16_t value) {
        record[offset] = static_cast<uint8_t>(value & 0xFF);
        record[offset + 1] = static_cast<uint8_t>(value >> 8);
    };
    for (size_t index = 0; index < kMaskSections; ++index) {
        put16(index * 2, sectionFlags_[index]);
        put16(14 + index * 2, static_cast<uint16_t>(sectionIntegers_[index]));
        put16(22 + index * 2, static_cast<uint16_t>(1 - sectionDecimals_[index]));
        put16(30 + index * 2, static_cast<uint16_t>(sectionPowers_[index]));
    }
    put16(8, static_cast<uint16_t>(type_));
    for (size_t index = 0; index < 4; ++index) {
        record[10 + index] = static_cast<uint8_t>(width_ >> (8 * index));
    }
    std::memcpy(record.data() + kMaskTextOffset, compiled_.data(), compiled_.size());
}

}  // namespace

CompileOutcome CompileMaskQuiet(BcvMask& mask, const char* maskText, int16_t type, uint32_t width) {
    std::string_view text = maskText == nullptr ? std::string_view() : std::string_view(maskText);
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    if (text.size() > kMaskTextLimit) {
        return {kMsgMaskTooLong, 0};
    }
    if (text.find_first_not_of(' ') == std::string_view::npos) {
        text = "G";
    }
    std::array<uint8_t, kMaskRecordSize> record{};
    try {
        Compiler compiler(text, type, width);
        compiler.Run(record);
    } catch (const CompileError& error) {
        return {error.code, error.offending};
    }
    static_assert(sizeof(BcvMask) == kMaskRecordSize);
    std::memcpy(&mask, record.data(), kMaskRecordSize);
    return {};
}

bool MaskRecordIsSound(const BcvMask& mask) {
    const char* texts = reinterpret_cast<const char*>(&mask) + kMaskTextOffset;
    size_t start = 0;
    for (int section = 0; section < kMaskSections; ++section) {
        const void* end = start < kMaskTextCapacity
                              ? std::memchr(texts + start, 0, kMaskTextCapacity - start)
                              : nullptr;
        if (end == nullptr) {
            return false;
        }
        start = static_cast<size_t>(static_cast<const char*>(end) - texts) + 1;
    }
    const MaskView view(mask);
    if (view.IsDate()) {
        return true;  // date codes carry no counts; their walk is bounded by the text
    }
    for (int section = 0; section < kMaskSections; ++section) {
        int32_t integers = 0;
        int32_t decimals = 0;
        bool afterPoint = false;
        bool afterExponent = false;
        ForEachNumberCode(view.Text(section), [&](NumberElementKind kind, std::string_view) {
            switch (kind) {
                case NumberElementKind::DigitPosition:
                    if (!afterExponent) {
                        ++(afterPoint ? decimals : integers);
                    }
                    return;
                case NumberElementKind::DecimalPoint:
                    afterPoint = true;
                    return;
                case NumberElementKind::Exponent:
                    afterExponent = true;
                    return;
                case NumberElementKind::Literal:
                    return;
            }
        });
        if (integers != view.IntegerPositions(section) ||
            decimals != view.DecimalPositions(section)) {
            return false;
        }
    }
    return true;
}

int16_t CompileMask(BcvMask& mask, const char* maskText, int16_t type, uint32_t width) {
    const CompileOutcome outcome = CompileMaskQuiet(mask, maskText, type, width);
    if (outcome.code == 0) {
        return 0;
    }
    if (outcome.code >= kMsgInvalidDateMaskChar && outcome.code <= kMsgInvalidGeneralMaskChar) {
        return RecordWithArgument(outcome.code, std::string_view(&outcome.offending, 1));
    }
    RecordError(outcome.code);
    return outcome.code;
}

BcvMask CompileLocaleNumberMask(const std::string& text) {
    BcvMask mask{};
    if (CompileMaskQuiet(mask, text.c_str(), kTypeFloat64, 0).code != 0) {
        (void)CompileMaskQuiet(mask, "0", kTypeFloat64, 0);
    }
    return mask;
}

DateFormat DateFormatOfGeneral(char digit) {
    switch (digit) {
        case kGeneralShortDateTime:
            return DateFormat::ShortDateTime;
        case kGeneralLongDate:
            return DateFormat::LongDate;
        case kGeneralLongDateTime:
            return DateFormat::LongDateTime;
        case kGeneralTime:
            return DateFormat::Time;
        default:
            return DateFormat::ShortDate;
    }
}

const BcvMask& DefaultDateFormat(DateFormat format, bool us) {
    // The built-in US forms; also the fallback of a local format that does not compile.
    static constexpr const char* kUsTexts[kDateFormatCount] = {
        "HH:II:SS",                     // Time
        "Dddd, Mmmm d, yyyy",           // LongDate
        "Dddd, Mmmm d, yyyy HH:II:SS",  // LongDateTime
        "MM/DD/YY",                     // ShortDate
        "MM/DD/YY HH:II:SS",            // ShortDateTime
    };
    const size_t index = static_cast<size_t>(format);
    CompiledFormat& usSlot = UsCompiledFormat(format);
    if (usSlot.state != CompileState::Compiled) {
        usSlot.state = CompileMaskQuiet(usSlot.mask, kUsTexts[index], kTypeDate, 0).code == 0
                           ? CompileState::Compiled
                           : CompileState::Failed;
    }
    if (us) {
        return usSlot.mask;
    }
    CompiledFormat& slot = LocalCompiledFormat(format);
    if (slot.state == CompileState::NotCompiled) {
        const std::string& text = LocalSettings().dateFormatTexts[index];
        BcvMask compiled{};
        const bool ok = CompileMaskQuiet(compiled, text.c_str(), kTypeDate, 0).code == 0 &&
                        (MaskView(compiled).Flags(0) & kDateFlags) != 0 &&
                        MaskView(compiled).Text(0).find('G') == std::string_view::npos;
        if (ok) {
            slot.mask = compiled;
            slot.state = CompileState::Compiled;
        } else {
            slot.state = CompileState::Failed;
        }
    }
    return slot.state == CompileState::Compiled ? slot.mask : usSlot.mask;
}

}  // namespace krutil::convert
