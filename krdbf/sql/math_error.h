// The driver's math-error hook: floating-point failures of the math functions the SQL
// engine calls (domain, range, overflow) end the current entry point with 3944
// "Fließkomma-Fehler.  Abfrage abgebrochen!". There is no run-time hook to install here, so
// every math call of the evaluator goes through MathCall, which checks the result and the
// floating-point exception flags the call raised.
#pragma once

#include <cfenv>
#include <cmath>

namespace krdbf::sql {

// Raises 3944.
[[noreturn]] void RaiseMathError();

// CheckMathResult: result when it is a finite number; raises 3944 for NaN and infinities.
inline double CheckMathResult(double result) {
    if (!std::isfinite(result)) {
        RaiseMathError();
    }
    return result;
}

// MathCall: runs call (a math function returning double) and raises 3944 when it signalled
// a domain error, an overflow or a division by zero, or gave no finite number; else its
// result. Underflow and inexact results are not failures.
template <class Call>
double MathCall(Call&& call) {
    std::feclearexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO);
    const double result = call();
    if (std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO) != 0) {
        RaiseMathError();
    }
    return CheckMathResult(result);
}

}  // namespace krdbf::sql
