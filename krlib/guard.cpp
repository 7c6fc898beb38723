// KRLIB's raise and message composition.
#include "krlib/guard.h"

#include "krlib/messages.h"

namespace krlib {

void RaiseError(int16_t code, std::string text) {
    throw KrError{code, std::move(text)};
}

// Codes of zero or below, such as -5, load no text, so only the argument remains.
std::string ComposeMessage(int16_t code, const std::string& argument) {
    char message[kMessageSize];
    message[0] = '\0';
    if (code > 0) {
        LoadMessage(static_cast<uint16_t>(code), message, sizeof message);
    }
    std::string composed = message + argument;
    if (composed.size() > kMessageSize - 1) {
        composed.resize(kMessageSize - 1);
    }
    return composed;
}

// Clears the last error itself, whereas ForHandle leaves that to CheckHandle. Entry 0 skips the
// clearing, so an error recorded there remains.
TaskCall TaskCall::ForTask(bool create) {
    const int entry = FindApplication(create);
    if (entry != 0) {
        Application(entry).lastError = 0;
    }
    return TaskCall(entry);
}

TaskCall TaskCall::ForHandle(KRHANDLE handle, uint8_t kind) {
    return TaskCall(CheckHandle(handle, kind));
}

}  // namespace krlib
