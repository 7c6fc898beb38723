// KRLIB's 44 connectionless conversions: each finds the calling task's entry, clears its
// error, makes the return area ready and runs one KRUTIL conversion (reading text through a
// mask, a binary conversion, or formatting through a mask). A KRUTIL failure is taken over
// into the entry, and the function answers its error value (-1, -1.0, null, or the message
// number for the Buf forms). Every call compiles its mask anew.
#include <algorithm>
#include <cstring>
#include <string>

#include "krlib.h"
#include "krlib/application_table.h"
#include "krlib/guard.h"
#include "krlib/messages.h"
#include "krutil.h"
#include "krutil/messages.h"
#include "platform/string_table.h"

namespace krlib {
namespace {

// The return area always holds at least this many characters and a terminator; it grows
// when a mask or a decimal needs more, so that no result is ever cut or written past it.
constexpr size_t kReturnAreaSize = 40;

constexpr uint32_t kDateOnlyWidth = 9;
constexpr uint32_t kDateTimeWidth = 25;
constexpr int32_t kDateLength = 26;

// A date argument as a full 26-character text: the caller's characters up to its
// terminator (at most 26) over the empty-date template, so that a short text such as
// "1970-01-01" is never read past its end.
struct DateArgument {
    explicit DateArgument(const char* date) {
        std::memcpy(text, "0000-00-00 00:00:00.000000", sizeof text);
        if (date != nullptr) {
            std::memcpy(text, date, strnlen(date, kDateLength));
        }
    }

    char text[kDateLength + 1];
};

// The decimal descriptor from a precision and a scale as the API takes them: the precision
// sign-extended to 32 bits plus the scale shifted left by 16, so a negative scale also
// sets bit 31.
uint32_t DecimalWidth(int16_t precision, int16_t scale) {
    return static_cast<uint32_t>(static_cast<int32_t>(precision)) +
           (static_cast<uint32_t>(static_cast<int32_t>(scale)) << 16);
}

// The opening of every conversion: the calling task's entry (created when needed), its error
// cleared, and the return area ready for kReturnAreaSize characters. 0 when no entry can be had
// (4105 recorded in entry 0) or the return area cannot be had (-3 recorded).
int BeginCall() {
    const int entry = FindApplication(true);
    if (entry == 0) {
        return 0;
    }
    Application(entry).lastError = 0;
    if (ReserveReturnText(entry, kReturnAreaSize) == nullptr) {
        return 0;
    }
    return entry;
}

// The return area, grown to size characters and a terminator when needed; null with -3
// recorded when memory runs out.
char* ReturnArea(int entry, size_t size) {
    return ReserveReturnText(entry, std::max(size, kReturnAreaSize));
}

// KRUTIL's message for a text that holds no number.
constexpr int16_t kNoNumber = static_cast<int16_t>(krutil::kMsgTextNotNumber);

// Takes KRUTIL's failure over into the entry. A text without any number is a failure
// although KRUTIL records nothing for it (the reader answers -2: it reads as NULL); the entry
// then gets KRUTIL's message for unreadable numbers followed by the text.
int16_t TakeOver(int entry, int16_t result, const char* text) {
    if (result == -2) {
        char message[kMessageSize];
        platform::LoadString(krutil::MessageTable(), krutil::kMsgTextNotNumber, message,
                             sizeof message);
        std::string composed = message;
        composed += text != nullptr ? text : "";
        RecordError(entry, kNoNumber, composed.c_str());
        return kNoNumber;
    }
    RecordUtilError(entry);
    return result;
}

// A packed decimal's precision counts digits: a negative one describes no value, and the
// call is refused with KRLIB's conversion message before KRUTIL sees the descriptor (which
// would read the sign-extended precision as a scale and a sign flag).
constexpr int16_t kBadPrecision = static_cast<int16_t>(kMsgConversionFault);

bool PrecisionRefused(int entry, int16_t precision) {
    if (precision >= 0) {
        return false;
    }
    RecordError(entry, kBadPrecision);
    return true;
}

int32_t TextLength(const char* text) {
    return text == nullptr ? -2 : static_cast<int32_t>(std::strlen(text));
}

// Reads text through mask compiled for type and width into out. 0, or the failure number
// (already taken over into the entry).
int16_t ReadText(
    int entry, void* out, const char* text, const char* mask, int16_t type, uint32_t width) {
    BcvMask compiled{};
    int16_t result = BCVMSKCP(&compiled, mask, type, width, 0, 0, 0);
    if (result != 0) {
        return TakeOver(entry, result, text);
    }
    int32_t outLength = 0;
    result = BCVCHRTO(out, &outLength, text, TextLength(text), &compiled);
    if (result != 0) {
        return TakeOver(entry, result, text);
    }
    return 0;
}

template <class T>
T TextToNumber(const char* text, const char* mask, int16_t type, T failure) {
    return ApiCall(failure, [&] {
        const int entry = BeginCall();
        if (entry == 0) {
            return failure;
        }
        T value{};
        return ReadText(entry, &value, text, mask, type, 0) == 0 ? value : failure;
    });
}

// One KRUTIL binary conversion of source into a value of type T.
using BinaryConversion = int16_t (*)(void*, const void*, int32_t, int16_t, uint32_t);

template <class T>
T BinaryToNumber(BinaryConversion convert,
                 const void* source,
                 int32_t length,
                 int16_t type,
                 uint32_t width,
                 T failure,
                 int16_t precision = 0) {
    return ApiCall(failure, [&] {
        const int entry = BeginCall();
        if (entry == 0 || PrecisionRefused(entry, precision)) {
            return failure;
        }
        T value{};
        const int16_t result = convert(&value, source, length, type, width);
        if (result != 0) {
            TakeOver(entry, result, nullptr);
            return failure;
        }
        return value;
    });
}

// A packed decimal of precision and scale from text (source nullptr) or a binary value,
// into buffer, or into the return area when buffer is null. Returns the result code and
// sets *address to where the value went.
int16_t MakeDecimal(uint8_t* buffer,
                    int16_t precision,
                    int16_t scale,
                    const char* text,
                    const char* mask,
                    const void* source,
                    int16_t sourceType,
                    const uint8_t** address) {
    *address = nullptr;
    const int entry = BeginCall();
    if (entry == 0) {
        return kOutOfMemory;
    }
    if (PrecisionRefused(entry, precision)) {
        return kBadPrecision;
    }
    const uint32_t width = DecimalWidth(precision, scale);
    uint8_t* out = buffer;
    if (out == nullptr) {
        char* area = ReturnArea(entry, static_cast<size_t>(BCVMAXLEN(BCV_DECIMAL, width, 0)));
        if (area == nullptr) {
            return kOutOfMemory;
        }
        out = reinterpret_cast<uint8_t*>(area);
    }
    int16_t result = 0;
    if (source == nullptr) {
        result = ReadText(entry, out, text, mask, BCV_DECIMAL, width);
    } else {
        result = BCVTODEC(out, width, source, 0, sourceType, 0);
        if (result != 0) {
            result = TakeOver(entry, result, nullptr);
        }
    }
    if (result == 0) {
        *address = out;
    }
    return result;
}

const uint8_t* DecimalResult(int16_t precision,
                             int16_t scale,
                             const char* text,
                             const char* mask,
                             const void* source,
                             int16_t sourceType) {
    return ApiCall<const uint8_t*>(nullptr, [&] {
        const uint8_t* address = nullptr;
        MakeDecimal(nullptr, precision, scale, text, mask, source, sourceType, &address);
        return address;
    });
}

int16_t DecimalIntoBuffer(uint8_t* buffer,
                          int16_t precision,
                          int16_t scale,
                          const char* text,
                          const char* mask,
                          const void* source,
                          int16_t sourceType) {
    return ApiCall<int16_t>(kOutOfMemory, [&] {
        const uint8_t* address = nullptr;
        return MakeDecimal(buffer, precision, scale, text, mask, source, sourceType, &address);
    });
}

// Formats value (of type and width; length 26 for a date, else 0) through mask into
// buffer, or into the return area when buffer is null.
int16_t MakeText(char* buffer,
                 const void* value,
                 int32_t length,
                 int16_t type,
                 uint32_t width,
                 const char* mask,
                 const char** address,
                 int16_t precision) {
    *address = nullptr;
    const int entry = BeginCall();
    if (entry == 0) {
        return kOutOfMemory;
    }
    if (PrecisionRefused(entry, precision)) {
        return kBadPrecision;
    }
    BcvMask compiled{};
    int16_t result = BCVMSKCP(&compiled, mask, type, width, 0, 0, 0);
    if (result != 0) {
        return TakeOver(entry, result, nullptr);
    }
    char* out = buffer;
    if (out == nullptr) {
        int16_t characters = 0;
        int16_t height = 0;
        int16_t extent = 0;
        BCVSIZE(0, &compiled, &characters, &height, &extent);
        out = ReturnArea(entry, characters > 0 ? static_cast<size_t>(characters) : 0);
        if (out == nullptr) {
            return kOutOfMemory;
        }
    }
    int32_t outLength = 0;
    result = BCVTOCHR(out, &outLength, value, length, &compiled);
    if (result != 0) {
        return TakeOver(entry, result, nullptr);
    }
    if (buffer == nullptr && outLength >= 0) {
        Application(entry).returnText->SetLength(static_cast<size_t>(outLength));
    }
    *address = out;
    return 0;
}

const char* TextResult(const void* value,
                       int32_t length,
                       int16_t type,
                       uint32_t width,
                       const char* mask,
                       int16_t precision = 0) {
    return ApiCall<const char*>(nullptr, [&] {
        const char* address = nullptr;
        MakeText(nullptr, value, length, type, width, mask, &address, precision);
        return address;
    });
}

int16_t TextIntoBuffer(char* buffer,
                       const void* value,
                       int32_t length,
                       int16_t type,
                       uint32_t width,
                       const char* mask,
                       int16_t precision = 0) {
    return ApiCall<int16_t>(kOutOfMemory, [&] {
        const char* address = nullptr;
        return MakeText(buffer, value, length, type, width, mask, &address, precision);
    });
}

}  // namespace
}  // namespace krlib

using krlib::BinaryToNumber;
using krlib::TextToNumber;

extern "C" {

// From text, read through a mask.

int16_t KRCHARTOINT(const char* text, const char* mask) {
    return TextToNumber<int16_t>(text, mask, BCV_INT16, -1);
}

int32_t KRCHARTOLONG(const char* text, const char* mask) {
    return TextToNumber<int32_t>(text, mask, BCV_INT32, -1);
}

float KRCHARTOFLOAT(const char* text, const char* mask) {
    return TextToNumber<float>(text, mask, BCV_FLOAT32, -1.0f);
}

double KRCHARTODOUBLE(const char* text, const char* mask) {
    return TextToNumber<double>(text, mask, BCV_FLOAT64, -1.0);
}

const uint8_t* KRCHARTODECIMAL(int16_t precision,
                               int16_t scale,
                               const char* text,
                               const char* mask) {
    return krlib::DecimalResult(precision, scale, text, mask, nullptr, 0);
}

int16_t KRCHARTODECIMALBUF(
    uint8_t* buffer, int16_t precision, int16_t scale, const char* text, const char* mask) {
    return krlib::DecimalIntoBuffer(buffer, precision, scale, text, mask, nullptr, 0);
}

// To a 16-bit integer.

int16_t KRLONGTOINT(int32_t value) {
    return BinaryToNumber<int16_t>(BCVTOS16, &value, 0, BCV_INT32, 0, -1);
}

int16_t KRFLOATTOINT(float value) {
    return BinaryToNumber<int16_t>(BCVTOS16, &value, 0, BCV_FLOAT32, 0, -1);
}

int16_t KRDOUBLETOINT(double value) {
    return BinaryToNumber<int16_t>(BCVTOS16, &value, 0, BCV_FLOAT64, 0, -1);
}

int16_t KRDECIMALTOINT(const uint8_t* decimal, int16_t precision, int16_t scale) {
    return BinaryToNumber<int16_t>(BCVTOS16, decimal, 0, BCV_DECIMAL,
                                   krlib::DecimalWidth(precision, scale), -1, precision);
}

// To a 32-bit integer.

int32_t KRDATETOLONG(const char* date) {
    const krlib::DateArgument argument(date);
    return BinaryToNumber<int32_t>(BCVTOS32, argument.text, krlib::kDateLength, BCV_DATE,
                                   krlib::kDateOnlyWidth, -1);
}

int32_t KRINTTOLONG(int16_t value) {
    return BinaryToNumber<int32_t>(BCVTOS32, &value, 0, BCV_INT16, 0, -1);
}

int32_t KRFLOATTOLONG(float value) {
    return BinaryToNumber<int32_t>(BCVTOS32, &value, 0, BCV_FLOAT32, 0, -1);
}

int32_t KRDOUBLETOLONG(double value) {
    return BinaryToNumber<int32_t>(BCVTOS32, &value, 0, BCV_FLOAT64, 0, -1);
}

int32_t KRDECIMALTOLONG(const uint8_t* decimal, int16_t precision, int16_t scale) {
    return BinaryToNumber<int32_t>(BCVTOS32, decimal, 0, BCV_DECIMAL,
                                   krlib::DecimalWidth(precision, scale), -1, precision);
}

// To a 32-bit float.

float KRINTTOFLOAT(int16_t value) {
    return BinaryToNumber<float>(BCVTOF32, &value, 0, BCV_INT16, 0, -1.0f);
}

float KRLONGTOFLOAT(int32_t value) {
    return BinaryToNumber<float>(BCVTOF32, &value, 0, BCV_INT32, 0, -1.0f);
}

float KRDOUBLETOFLOAT(double value) {
    return BinaryToNumber<float>(BCVTOF32, &value, 0, BCV_FLOAT64, 0, -1.0f);
}

float KRDECIMALTOFLOAT(const uint8_t* decimal, int16_t precision, int16_t scale) {
    return BinaryToNumber<float>(BCVTOF32, decimal, 0, BCV_DECIMAL,
                                 krlib::DecimalWidth(precision, scale), -1.0f, precision);
}

// To a 64-bit float.

double KRDATETODOUBLE(const char* date) {
    const krlib::DateArgument argument(date);
    return BinaryToNumber<double>(BCVTOF64, argument.text, krlib::kDateLength, BCV_DATE,
                                  krlib::kDateTimeWidth, -1.0);
}

double KRINTTODOUBLE(int16_t value) {
    return BinaryToNumber<double>(BCVTOF64, &value, 0, BCV_INT16, 0, -1.0);
}

double KRLONGTODOUBLE(int32_t value) {
    return BinaryToNumber<double>(BCVTOF64, &value, 0, BCV_INT32, 0, -1.0);
}

double KRFLOATTODOUBLE(float value) {
    return BinaryToNumber<double>(BCVTOF64, &value, 0, BCV_FLOAT32, 0, -1.0);
}

double KRDECIMALTODOUBLE(const uint8_t* decimal, int16_t precision, int16_t scale) {
    return BinaryToNumber<double>(BCVTOF64, decimal, 0, BCV_DECIMAL,
                                  krlib::DecimalWidth(precision, scale), -1.0, precision);
}

// To a packed decimal.

const uint8_t* KRINTTODECIMAL(int16_t precision, int16_t scale, int16_t value) {
    return krlib::DecimalResult(precision, scale, nullptr, nullptr, &value, BCV_INT16);
}

int16_t KRINTTODECIMALBUF(uint8_t* buffer, int16_t precision, int16_t scale, int16_t value) {
    return krlib::DecimalIntoBuffer(buffer, precision, scale, nullptr, nullptr, &value, BCV_INT16);
}

const uint8_t* KRLONGTODECIMAL(int16_t precision, int16_t scale, int32_t value) {
    return krlib::DecimalResult(precision, scale, nullptr, nullptr, &value, BCV_INT32);
}

int16_t KRLONGTODECIMALBUF(uint8_t* buffer, int16_t precision, int16_t scale, int32_t value) {
    return krlib::DecimalIntoBuffer(buffer, precision, scale, nullptr, nullptr, &value, BCV_INT32);
}

const uint8_t* KRFLOATTODECIMAL(int16_t precision, int16_t scale, float value) {
    return krlib::DecimalResult(precision, scale, nullptr, nullptr, &value, BCV_FLOAT32);
}

int16_t KRFLOATTODECIMALBUF(uint8_t* buffer, int16_t precision, int16_t scale, float value) {
    return krlib::DecimalIntoBuffer(buffer, precision, scale, nullptr, nullptr, &value,
                                    BCV_FLOAT32);
}

const uint8_t* KRDOUBLETODECIMAL(int16_t precision, int16_t scale, double value) {
    return krlib::DecimalResult(precision, scale, nullptr, nullptr, &value, BCV_FLOAT64);
}

int16_t KRDOUBLETODECIMALBUF(uint8_t* buffer, int16_t precision, int16_t scale, double value) {
    return krlib::DecimalIntoBuffer(buffer, precision, scale, nullptr, nullptr, &value,
                                    BCV_FLOAT64);
}

// To text through a mask.

const char* KRDATETOCHAR(const char* date, const char* mask) {
    const krlib::DateArgument argument(date);
    return krlib::TextResult(argument.text, krlib::kDateLength, BCV_DATE, krlib::kDateTimeWidth,
                             mask);
}

int16_t KRDATETOCHARBUF(char* buffer, const char* date, const char* mask) {
    const krlib::DateArgument argument(date);
    return krlib::TextIntoBuffer(buffer, argument.text, krlib::kDateLength, BCV_DATE,
                                 krlib::kDateTimeWidth, mask);
}

const char* KRINTTOCHAR(int16_t value, const char* mask) {
    return krlib::TextResult(&value, 0, BCV_INT16, 0, mask);
}

int16_t KRINTTOCHARBUF(char* buffer, int16_t value, const char* mask) {
    return krlib::TextIntoBuffer(buffer, &value, 0, BCV_INT16, 0, mask);
}

const char* KRLONGTOCHAR(int32_t value, const char* mask) {
    return krlib::TextResult(&value, 0, BCV_INT32, 0, mask);
}

int16_t KRLONGTOCHARBUF(char* buffer, int32_t value, const char* mask) {
    return krlib::TextIntoBuffer(buffer, &value, 0, BCV_INT32, 0, mask);
}

const char* KRFLOATTOCHAR(float value, const char* mask) {
    return krlib::TextResult(&value, 0, BCV_FLOAT32, 0, mask);
}

int16_t KRFLOATTOCHARBUF(char* buffer, float value, const char* mask) {
    return krlib::TextIntoBuffer(buffer, &value, 0, BCV_FLOAT32, 0, mask);
}

const char* KRDOUBLETOCHAR(double value, const char* mask) {
    return krlib::TextResult(&value, 0, BCV_FLOAT64, 0, mask);
}

int16_t KRDOUBLETOCHARBUF(char* buffer, double value, const char* mask) {
    return krlib::TextIntoBuffer(buffer, &value, 0, BCV_FLOAT64, 0, mask);
}

const char* KRDECIMALTOCHAR(const uint8_t* decimal,
                            int16_t precision,
                            int16_t scale,
                            const char* mask) {
    return krlib::TextResult(decimal, 0, BCV_DECIMAL, krlib::DecimalWidth(precision, scale), mask,
                             precision);
}

int16_t KRDECIMALTOCHARBUF(
    char* buffer, const uint8_t* decimal, int16_t precision, int16_t scale, const char* mask) {
    return krlib::TextIntoBuffer(buffer, decimal, 0, BCV_DECIMAL,
                                 krlib::DecimalWidth(precision, scale), mask, precision);
}

}  // extern "C"
