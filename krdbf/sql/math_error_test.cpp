// Math failures become 3944; ordinary results pass unchanged.
#include "krdbf/sql/math_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "krdbf/driver_error.h"

namespace krdbf::sql {
namespace {

TEST(MathErrorTest, FailuresRaise3944) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        double (*call)(double);
        double argument;
        bool fails;
    };

    // 10 to the power 400 lies beyond the largest double, about 1.8e308, and fails. exp(-1000)
    // underflows, which sets none of the tested flags, and 1e100 is large but finite, so both
    // pass.
    const Case cases[] = {
        {"sqrt of a negative", [](double x) { return std::sqrt(x); }, -1.0, true},
        {"log of zero", [](double x) { return std::log(x); }, 0.0, true},
        {"pow overflow", [](double x) { return std::pow(10.0, x); }, 400.0, true},
        {"fmod by zero", [](double x) { return std::fmod(x, 0.0); }, 5.0, true},
        {"exp underflow", [](double x) { return std::exp(x); }, -1000.0, false},
        {"pow", [](double x) { return std::pow(x, 2.0); }, 3.0, false},
        {"the blank date", [](double x) { return x; }, 1e100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // MathCall takes a callable without arguments, so the row's argument is bound here.
            const double result = MathCall([&] { return c.call(c.argument); });
            EXPECT_FALSE(c.fails) << result;
            // Exact equality is meant: MathCall must hand back the result unchanged.
            EXPECT_EQ(result, c.call(c.argument));
        } catch (const DriverError& error) {
            EXPECT_TRUE(c.fails);
            EXPECT_EQ(error.messageId, 3944);
        }
    }
}

TEST(MathErrorTest, CheckMathResultRefusesNonFiniteValues) {
    EXPECT_EQ(CheckMathResult(2.5), 2.5);
    // These constants come without a failing math call, so the finite check alone has to refuse
    // them.
    EXPECT_THROW(CheckMathResult(std::numeric_limits<double>::infinity()), DriverError);
    EXPECT_THROW(CheckMathResult(std::nan("")), DriverError);
}

}  // namespace
}  // namespace krdbf::sql
