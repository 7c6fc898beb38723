// Harness for reading text through a mask (input form: fuzz/mask_input.h): the mask text is
// compiled for the chosen target type and width (the default mask when it is refused), and
// the rest of the input is read through it into a target of exactly the target's storage
// size, as a text of the given length without terminator, a cut text or NULL. A read
// answers 0, -2, 3 or a recorded conversion message, reports the storage size, writes no
// byte past the target, and a value it read formats back through the same mask within the
// measured size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/mask_input.h"
#include "kr_types.h"
#include "krutil/convert/format.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/measure.h"
#include "krutil/convert/read_text.h"
#include "krutil/convert/value_types.h"
#include "platform/task.h"

namespace {

using namespace krutil::convert;

bool IsConversionMessage(int code) {
    return code >= 3500 && code <= 3530;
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
    const std::unique_ptr<uint8_t[]> maskText =
        fuzz::ExactBytes(maskBytes, input.maskText.size(), true);
    BcvMask mask{};
    if (!input.hasMask || CompileMaskQuiet(mask, reinterpret_cast<const char*>(maskText.get()),
                                           input.type, input.width)
                                  .code != 0) {
        // The default mask too is refused (3501) where its compiled form cannot fit, as for
        // a decimal of a few hundred digits.
        const int16_t code = CompileMaskQuiet(mask, nullptr, input.type, input.width).code;
        KR_FUZZ_CHECK(code == 0 || code == 3501);
        if (code != 0) {
            return 0;
        }
    }

    // The text: exactly the rest's bytes when its length is given, terminated when cut.
    const bool terminated = input.lengthMode == -1;
    const std::unique_ptr<uint8_t[]> text =
        fuzz::ExactBytes(input.rest.data(), input.rest.size(), terminated);
    const int32_t textLength =
        input.lengthMode != 0 ? input.lengthMode : static_cast<int32_t>(input.rest.size());
    const int32_t storage = MaxLength(input.type, input.width, true);
    KR_FUZZ_CHECK(storage >= 0);
    const std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(storage)]);
    std::memset(out.get(), 0xA5, static_cast<size_t>(storage));
    int32_t outLength = -7;
    const int16_t result = ReadValue(out.get(), &outLength,
                                     reinterpret_cast<const char*>(text.get()), textLength, mask);
    KR_FUZZ_CHECK(result == 0 || result == -2 || result == 3 || IsConversionMessage(result));
    KR_FUZZ_CHECK(outLength == MaxLength(input.type, input.width, false));
    if (input.lengthMode == -2) {
        KR_FUZZ_CHECK(result == -2);
    }
    if (result != 0) {
        return 0;
    }

    // What was read formats back within the measured size.
    const int16_t base = BaseType(input.type);
    int32_t valueLength = 0;
    if (base == kTypeDate) {
        valueLength = static_cast<int32_t>(kDateTextLength);
    } else if (base == kTypeChar || base == kTypeVarChar) {
        // The canonical number text, zero-filled to the width.
        valueLength =
            static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(out.get()), input.width));
    }
    std::string back;
    const int16_t formatted = FormatValue(mask, out.get(), valueLength, back);
    KR_FUZZ_CHECK(formatted == 0 || IsConversionMessage(formatted));
    if (formatted == 0 && base != kTypeChar && base != kTypeVarChar) {
        KR_FUZZ_CHECK(back.size() <= static_cast<size_t>(MeasureMask(0, mask).characters));
    }
    return 0;
}
