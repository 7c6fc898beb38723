// Measuring the longest text a compiled mask can produce (BCVSIZE): the character count,
// and, for a device context, its height and width through a replaceable text-metrics
// interface. The default metrics are fixed-pitch: every character is one cell.
#pragma once

#include <cstdint>
#include <string_view>

#include "kr_types.h"
#include "krutil/convert/format.h"

namespace krutil::convert {

// Text extents of a device context. Implementations must not fail.
class TextMetrics {
public:
    virtual ~TextMetrics() = default;

    struct Extent {
        int32_t width = 0;
        int32_t height = 0;
    };

    // The extent of a text of `characters` characters in context dc (dc is never 0).
    virtual Extent Measure(KRHDC dc, std::string_view text) const = 0;
};

// Fixed pitch: width = characters x cellWidth, height = cellHeight (0 for an empty text).
class FixedPitchMetrics : public TextMetrics {
public:
    FixedPitchMetrics(int32_t cellWidth, int32_t cellHeight)
        : cellWidth_(cellWidth), cellHeight_(cellHeight) {}

    Extent Measure(KRHDC dc, std::string_view text) const override;

private:
    int32_t cellWidth_;
    int32_t cellHeight_;
};

// The metrics in use (initially fixed pitch with 8 x 16 cells). metrics null restores the
// default; a replacement must outlive its use. Requires: platform::CallLock held.
const TextMetrics& CurrentTextMetrics();
void SetTextMetrics(const TextMetrics* metrics);

struct MaskSize {
    int16_t characters = 0;  // longest text of any section, "-" of a negative value included
    int16_t height = 0;
    int16_t width = 0;
};

// The longest text each section of mask can produce for the mask's type and width, every
// digit shown as "8" and every name as the locale's longest: characters is the greatest
// length; with dc not 0, height and width are the greatest extents of those texts (else 0).
// The formatter never produces more than `characters` characters through this mask.
// Requires: platform::CallLock held.
MaskSize MeasureMask(KRHDC dc, const BcvMask& mask);

// What the exports need to know of a record before they use it: 0 and the longest text
// (MeasureMask without a device context), or 3501 when the record is not sound
// (MaskRecordIsSound), with the record prepared for FormatPrepared. Kept for the last few records
// seen, until the locale settings are read again, so that formatting value after value through one
// mask measures it once. Records nothing. Requires: platform::CallLock held.
struct MaskFacts {
    int16_t code = 0;
    int16_t characters = 0;
    PreparedFormat prepared;  // of a sound record
};

KR_KRUTIL_API MaskFacts CheckMask(const BcvMask& mask);

}  // namespace krutil::convert
