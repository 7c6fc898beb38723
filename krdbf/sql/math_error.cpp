// The raise behind the math-error checks.
#include "krdbf/sql/math_error.h"

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"

namespace krdbf::sql {

void RaiseMathError() {
    RaiseErrorId(kMsgFloatingPoint);
}

}  // namespace krdbf::sql
