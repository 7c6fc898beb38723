// Harness for format masks (input form: fuzz/mask_input.h): the mask text is compiled for
// the chosen type and width under US or German settings, translated between US and local
// conventions, measured, and, when it compiled, the rest of the input is formatted through
// it as a value of that type. Compiling gives 0 or a mask message and leaves a refused
// record as it was, twice the same text gives the same record, a translation stays within
// the mask limit, and no formatted text is longer than the measured size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/mask_input.h"
#include "kr_types.h"
#include "krutil/convert/format.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/measure.h"
#include "krutil/convert/value_types.h"
#include "platform/task.h"

namespace {

using namespace krutil::convert;

bool IsMaskMessage(int code) {
    return (code >= 3501 && code <= 3507) || (code >= 3522 && code <= 3524);
}

// Messages of formatting and of the date conversion under it.
bool IsFormatMessage(int code) {
    return code >= 3500 && code <= 3530;
}

bool AllZero(const BcvMask& mask) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&mask);
    for (size_t index = 0; index < sizeof mask; ++index) {
        if (bytes[index] != 0) {
            return false;
        }
    }
    return true;
}

void Translate(const char* text, int16_t type, uint32_t width) {
    for (bool toLocal : {true, false}) {
        const std::unique_ptr<char[]> out(new char[kMaxMaskLength + 1]);
        const int16_t result = toLocal ? UsToLocal(out.get(), text, type, width)
                                       : LocalToUs(out.get(), text, type, width);
        KR_FUZZ_CHECK(result == 0 || result == 3501);
        KR_FUZZ_CHECK(std::memchr(out.get(), 0, kMaxMaskLength + 1) != nullptr);
        KR_FUZZ_CHECK(result == 0 || out[0] == '\0');
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::MaskInput input = fuzz::TakeMaskInput(data, size);
    platform::CallLock lock;
    fuzz::UseLocale(input.german);
    const auto* maskBytes = reinterpret_cast<const uint8_t*>(input.maskText.data());
    const std::unique_ptr<uint8_t[]> textCopy =
        fuzz::ExactBytes(maskBytes, input.maskText.size(), true);
    const char* text = input.hasMask ? reinterpret_cast<const char*>(textCopy.get()) : nullptr;

    BcvMask mask{};
    const CompileOutcome outcome = CompileMaskQuiet(mask, text, input.type, input.width);
    KR_FUZZ_CHECK(outcome.code == 0 || IsMaskMessage(outcome.code));
    BcvMask again{};
    KR_FUZZ_CHECK(CompileMask(again, text, input.type, input.width) == outcome.code);
    KR_FUZZ_CHECK(std::memcmp(&mask, &again, sizeof mask) == 0);
    if (input.hasMask) {
        Translate(text, input.type, input.width);
    }
    if (outcome.code != 0) {
        KR_FUZZ_CHECK(AllZero(mask));
        return 0;
    }

    const MaskView view(mask);
    for (int section = 0; section < kMaskSections; ++section) {
        const std::string_view compiled = view.Text(section);
        KR_FUZZ_CHECK(compiled.size() <= kMaskTextCapacity);
    }
    const MaskSize measured = MeasureMask(0, mask);
    KR_FUZZ_CHECK(measured.characters >= 0);
    const MaskSize drawn = MeasureMask(1, mask);
    KR_FUZZ_CHECK(drawn.characters == measured.characters && drawn.width >= 0 && drawn.height >= 0);

    // The value: a text or date of the rest's length (a text no longer than its width),
    // any other type exactly its stored size, missing bytes zero.
    const int16_t base = BaseType(input.type);
    std::vector<uint8_t> bytes = input.rest;
    int32_t valueLength = 0;
    if (base == kTypeChar || base == kTypeVarChar) {
        bytes.resize(std::min<size_t>(bytes.size(), input.width));
        valueLength = static_cast<int32_t>(bytes.size());
    } else if (base == kTypeDate) {
        valueLength = static_cast<int32_t>(bytes.size());
    } else {
        bytes.resize(static_cast<size_t>(MaxLength(input.type, input.width, false)));
    }
    if (input.lengthMode != 0) {
        valueLength = input.lengthMode;
    }
    const std::unique_ptr<uint8_t[]> value = fuzz::ExactBytes(bytes.data(), bytes.size(), false);
    std::string out;
    const int16_t result = FormatValue(mask, value.get(), valueLength, out);
    KR_FUZZ_CHECK(result == 0 || result == -2 || IsFormatMessage(result));
    if (input.lengthMode == -2) {
        KR_FUZZ_CHECK(result == -2 && out.empty());
    }
    if (result == 0) {
        KR_FUZZ_CHECK(out.size() <= static_cast<size_t>(measured.characters));
    }
    return 0;
}
