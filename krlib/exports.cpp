// The exports of libkrlib.so for errors and connections. The C header declares them without
// noexcept, so each body is one call of the noexcept ApiCall: the call lock is held and no
// exception reaches the caller.
#include <cstring>

#include "krlib.h"
#include "krlib/application_table.h"
#include "krlib/connection.h"
#include "krlib/guard.h"

using krlib::ApiCall;
using krlib::ApiCallVoid;

extern "C" {

int16_t KRERR(void) {
    return ApiCall<int16_t>(0, [] { return krlib::Application(krlib::CallerEntry()).lastError; });
}

int32_t KRDBERR(void) {
    return ApiCall<int32_t>(0, [] { return krlib::Application(krlib::CallerEntry()).lastDbError; });
}

const char* KRERRMSG(void) {
    return ApiCall<const char*>(nullptr, []() -> const char* {
        return krlib::Application(krlib::CallerEntry()).messageText.get();
    });
}

void KRERRMSGBUF(char* buffer) {
    ApiCallVoid([buffer] {
        if (buffer == nullptr) {
            return;
        }
        const char* text = krlib::Application(krlib::CallerEntry()).messageText.get();
        if (text == nullptr) {
            buffer[0] = '\0';
            return;
        }
        std::memcpy(buffer, text, std::strlen(text) + 1);
    });
}

KRHANDLE KRCONNECT(const char* connectString) {
    return ApiCall<KRHANDLE>(0, [connectString] { return krlib::Connect(connectString); });
}

int16_t KRDISCONNECT(KRHANDLE connection) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [connection] { return krlib::Disconnect(connection); });
}

int16_t KRSETDB(KRHANDLE connection, const char* database) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [connection, database] {
        return krlib::SetDatabase(connection, database);
    });
}

}  // extern "C"
