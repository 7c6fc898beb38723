// Builds, for each section, the longest text the formatter can write through it (digits
// as "8"), following the same element rules as the formatter, and measures those texts.
#include "krutil/convert/measure.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/value_types.h"
#include "krutil/messages.h"

namespace krutil::convert {

namespace {

// The formatter falls back to scientific notation above this many integer digits.
constexpr int32_t kPlainIntegerLimit = 10;
// Longest text of the scientific fallback: sign, 1 digit, separator, 3 decimals, letter,
// exponent sign and up to 3 exponent digits.
constexpr size_t kFallbackLength = 11;
// Longest text of the general number format for floats: sign, "0", separator, 8 zeros and
// 16 significant digits.
constexpr size_t kGeneralFloatLength = 28;
// Exponent digits a float or a long decimal can need.
constexpr int32_t kExponentDigits = 5;

// Built on first use and kept until the program ends, so the reference can be handed out freely.
const FixedPitchMetrics& DefaultMetrics() {
    static const FixedPitchMetrics metrics(8, 16);
    return metrics;
}

// Null selects DefaultMetrics. The object is not owned here, so whoever sets it must keep it alive
// until it is replaced.
const TextMetrics* gMetrics = nullptr;

// Counts bytes, not drawn width, and gives 0 for an empty list.
size_t Longest(const auto& names) {
    size_t longest = 0;
    for (const std::string& name : names) {
        longest = std::max(longest, name.size());
    }
    return longest;
}

// Integer digits a value of type and width can bring, before scaling.
int32_t TypeDigits(int16_t type, uint32_t width) {
    // The integer cases follow from the ranges: 2147483647 has 10 digits and 32768 has 5. Types
    // without a bound of their own get the limit above which the formatter leaves plain notation.
    switch (BaseType(type)) {
        case kTypeDecimal:
            return DecodeDecimalWidth(width).IntegerDigits();
        case kTypeInt32:
            return 10;
        case kTypeInt16:
            return 5;
        case kTypeDate:
            return 7;  // day numbers up to 5373484
        default:
            return kPlainIntegerLimit;
    }
}

std::string LongestNumber(const NumberSection& section,
                          int16_t type,
                          uint32_t width,
                          const LocaleRecord& locale,
                          int depth);

// Measures the general formats that LongestNumber meets. Fixed and currency stand for masks from
// the locale settings, so these are compiled and given back to LongestNumber one level deeper; the
// other kinds have a length that follows from the type.
std::string LongestGeneral(char kind,
                           uint16_t flags,
                           int16_t type,
                           uint32_t width,
                           const LocaleRecord& locale,
                           int depth) {
    if (kind == kGeneralFixed || kind == kGeneralCurrency) {
        const bool us = (flags & kFlagUs) != 0;
        const LocaleSettings& settings = us ? UsSettings() : LocalSettings();
        std::string longest;
        // Currency has separate masks for positive and negative values and either can be the
        // longer. Fixed has one, listed twice so that the same loop serves both.
        const std::string* texts[] = {
            kind == kGeneralFixed ? &settings.fixedMask : &settings.currencyPositiveMask,
            kind == kGeneralFixed ? &settings.fixedMask : &settings.currencyNegativeMask};
        for (const std::string* text : texts) {
            const BcvMask mask = CompileLocaleNumberMask(*text);
            std::string candidate =
                LongestNumber(MaskView(mask).Number(0), type, width, locale, depth + 1);
            if (candidate.size() > longest.size()) {
                longest = candidate;
            }
        }
        return longest;
    }
    const int16_t base = BaseType(type);
    if (base == kTypeInt32 || base == kTypeInt16) {
        // One more than the digits, for the sign: 10 + 1 = 11 characters for a 32-bit integer.
        return std::string(static_cast<size_t>(TypeDigits(type, width)) + 1, '8');
    }
    return std::string(std::max(kGeneralFloatLength, kFallbackLength) + 1, '8');
}

std::string LongestNumber(const NumberSection& section,
                          int16_t type,
                          uint32_t width,
                          const LocaleRecord& locale,
                          int depth) {
    const std::string_view text = section.text;
    const uint16_t flags = section.flags;
    const int32_t positions = std::max<int32_t>(section.integerPositions, 0);
    const int32_t power = section.power;
    // Only the outermost call resolves a general code. Inside a locale mask it counts as a single
    // digit, which ends the recursion between the two functions.
    if (text.size() >= 2 && text[0] == 'G') {
        return depth == 0 ? LongestGeneral(text[1], flags, type, width, locale, depth) : "8";
    }
    const bool scientific = (flags & kFlagScientific) != 0;
    // A rounding carry can add one digit to what the type brings. A float has no bound of
    // its own: scaled down or not, it can fill every plain integer digit.
    const int16_t base = BaseType(type);
    // A 16-bit integer under a percent mask can bring 5 + 2 + 1 = 8 digits, and scaled by 1/1000
    // it brings 5 - 3 + 1 = 3. The result stays between 1 and 10.
    const int32_t valueDigits =
        base == kTypeFloat32 || base == kTypeFloat64
            ? kPlainIntegerLimit
            : std::min(kPlainIntegerLimit, std::max(TypeDigits(type, width) + power + 1, 1));
    // In scientific notation the mask alone sets the integer digits. Otherwise a value may need
    // more than the mask has: #,##0 has 4 positions, but a 16-bit integer counts as 6 digits.
    const int32_t integerDigits = scientific ? positions : std::max(positions, valueDigits);
    std::string out = "-";
    bool integersWritten = false;
    bool afterExponent = false;
    bool afterDecimal = false;
    int32_t exponentPositions = 0;
    auto writeIntegers = [&] {
        for (int32_t fromRight = integerDigits - 1; fromRight >= 0; --fromRight) {
            out += '8';
            // The count runs down from the left, so 7 digits get separators after positions 6 and
            // 3, as in 8.888.888. Position 0 is excluded, or one would trail the number.
            if ((flags & kFlagGrouping) != 0 && fromRight > 0 && fromRight % 3 == 0) {
                out += locale.thousandsSeparator;
            }
        }
        integersWritten = true;
    };
    // Integers are written whole at the first position (or point, or exponent) reached.
    auto reachIntegers = [&] {
        if (!integersWritten) {
            writeIntegers();
        }
    };
    ForEachNumberCode(text, [&](NumberElementKind kind, std::string_view element) {
        switch (kind) {
            case NumberElementKind::DigitPosition:
                if (afterExponent) {
                    // Only counted here, because the final number of exponent digits is not known
                    // until the walk is over.
                    ++exponentPositions;
                } else if (afterDecimal) {
                    out += '8';
                } else {
                    reachIntegers();
                }
                return;
            case NumberElementKind::DecimalPoint:
                reachIntegers();
                out += locale.decimalSeparator;
                afterDecimal = true;
                return;
            case NumberElementKind::Exponent:
                reachIntegers();
                out += "E-";
                afterExponent = true;
                return;
            case NumberElementKind::Literal:
                AppendLiteralElement(element, locale, out);
                return;
        }
    });
    if (afterExponent) {
        // The exponent may outgrow its positions: E+00 has two, but five digits are reserved.
        out.append(static_cast<size_t>(std::max(exponentPositions, kExponentDigits)), '8');
    }
    // The formatter may switch a plain mask to scientific notation, so the text is never shorter
    // than that fallback. Mask 0 for a 16-bit integer gives a sign and 6 digits, which is filled
    // up from 7 to 11.
    if (!scientific && out.size() < kFallbackLength) {
        out.resize(kFallbackLength, '8');
    }
    return out;
}

// The longest text the date section of view can give: digits as "8", names as "W", the
// morning and afternoon texts as "M".
std::string LongestDate(const MaskView& view) {
    const bool us = view.IsUs();
    const LocaleRecord& locale = LocaleFor(us);
    std::string out;
    ForEachDateCode(view.Text(0), view.Flags(0), us, [&](const DateCode& code) {
        switch (code.letter) {
            case 'Y':
                out.append(code.digit == '2' ? 2 : 4, '8');
                return;
            case 'M':
            case 'D': {
                // One-digit codes also need two places, since D1 writes 31 and M1 writes 12. The
                // same holds for hours and minutes below.
                if (code.digit == '1' || code.digit == '2') {
                    out.append(2, '8');
                    return;
                }
                // Digit 3 is the short name with three letters. Digit 4 is the full name, where
                // the alternative list may hold a longer one than the main list.
                size_t length = 3;
                if (code.digit == '4') {
                    length = code.letter == 'M' ? std::max(Longest(locale.monthNames),
                                                           Longest(locale.alternativeMonthNames))
                                                : std::max(Longest(locale.dayNames),
                                                           Longest(locale.alternativeDayNames));
                }
                out.append(length, 'W');
                return;
            }
            case 'H':
            case 'I':
                out.append(2, '8');
                return;
            case 'S': {
                out.append(2, '8');
                const int decimals = code.third - '0';
                // S23 gives two digits, the separator and three decimals; S20 gives no separator
                // at all.
                if (decimals > 0 && decimals <= 6) {
                    out += locale.decimalSeparator;
                    out.append(static_cast<size_t>(decimals), '8');
                }
                return;
            }
            case 'A': {
                const size_t length =
                    (code.digit == '1' || code.digit == '3')
                        ? 1
                        : std::max(locale.morning.size(), locale.afternoon.size());
                out.append(length, 'M');
                return;
            }
            default:
                out += code.literal;
                return;
        }
    });
    return out;
}

int16_t Clip(size_t value) {
    return static_cast<int16_t>(std::min<size_t>(value, 32767));
}

// Unlike Clip it takes signed values, so negative extents become 0 before the narrowing to 16
// bits.
int16_t Clip32(int32_t value) {
    return static_cast<int16_t>(std::clamp<int32_t>(value, 0, 32767));
}

}  // namespace

TextMetrics::Extent FixedPitchMetrics::Measure(KRHDC dc, std::string_view text) const {
    (void)dc;
    // An empty text has no height either, not one empty line.
    if (text.empty()) {
        return {};
    }
    return {static_cast<int32_t>(text.size()) * cellWidth_, cellHeight_};
}

const TextMetrics& CurrentTextMetrics() {
    return gMetrics != nullptr ? *gMetrics : DefaultMetrics();
}

// Takes effect for later measurements with a device context; passing null brings back the default
// metrics.
void SetTextMetrics(const TextMetrics* metrics) {
    gMetrics = metrics;
}

// Builds one longest text per section and takes the maxima. Characters, width and height are
// compared separately, so they may come from different sections. With dc 0 only the characters are
// filled in, and no text metrics are asked.
MaskSize MeasureMask(KRHDC dc, const BcvMask& mask) {
    const MaskView view(mask);
    const int16_t type = view.Type();
    MaskSize size;
    std::string texts[kMaskSections];
    if (view.IsDate()) {
        texts[0] = LongestDate(view);
    } else if (IsTextType(type)) {
        // The width of a text type is its length; capping it first avoids building a huge string
        // that would be clipped anyway.
        texts[0].assign(std::min<uint32_t>(view.Width(), 32767), 'W');
    } else {
        for (int section = 0; section < kMaskSections; ++section) {
            const std::string_view text = view.Text(section);
            // An empty later section must be skipped, because LongestNumber would still give it
            // the 11 characters of the fallback.
            if (text.empty() && section > 0) {
                continue;
            }
            const LocaleRecord& locale = LocaleFor((view.Flags(section) & kFlagUs) != 0);
            texts[section] = LongestNumber(view.Number(section), type, view.Width(), locale, 0);
        }
    }
    for (const std::string& text : texts) {
        size.characters = std::max(size.characters, Clip(text.size()));
        if (dc != 0 && !text.empty()) {
            const TextMetrics::Extent extent = CurrentTextMetrics().Measure(dc, text);
            size.width = std::max(size.width, Clip32(extent.width));
            size.height = std::max(size.height, Clip32(extent.height));
        }
    }
    return size;
}

// Keeps the facts of the last eight different records, as measuring compiles locale masks and
// walks each section. The oldest slot is overwritten next. Records that are not sound are
// remembered too, with their error code.
MaskFacts CheckMask(const BcvMask& mask) {
    struct Entry {
        BcvMask mask{};
        uint32_t generation = 0;
        bool used = false;
        MaskFacts facts;
    };

    constexpr size_t kEntries = 8;
    static Entry entries[kEntries];
    static size_t next = 0;
    const uint32_t generation = LocaleGeneration();
    for (const Entry& entry : entries) {
        // The locale generation is part of the key: after the settings are read again, separators
        // and names may differ, so the same bytes must be measured anew.
        if (entry.used && entry.generation == generation &&
            std::memcmp(&entry.mask, &mask, sizeof mask) == 0) {
            return entry.facts;
        }
    }
    MaskFacts facts;
    // An unsound record is neither measured nor prepared; it gets the code for an overlong mask
    // instead.
    if (!MaskRecordIsSound(mask)) {
        facts.code = static_cast<int16_t>(kMsgMaskTooLong);
    } else {
        facts.characters = MeasureMask(0, mask).characters;
        facts.prepared = PrepareFormat(mask);
    }
    Entry& entry = entries[next];
    next = (next + 1) % kEntries;
    entry.mask = mask;
    // Measuring may have read the settings for the first time.
    entry.generation = LocaleGeneration();
    entry.used = true;
    entry.facts = facts;
    return facts;
}

}  // namespace krutil::convert
