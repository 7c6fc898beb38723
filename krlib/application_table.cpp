// The application table and error recording.
#include "krlib/application_table.h"

#include <cstring>
#include <new>
#include <string>

#include "krlib/fault_injection.h"
#include "krlib/messages.h"
#include "krutil.h"

namespace krlib {

namespace {

std::array<ApplicationEntry, kApplicationCount> applications;
int applicationsInUse = kInitialApplicationsInUse;

// Message buffers of entries that were taken over. A task may still hold the pointer
// krErrMsg gave it, so a buffer is never freed; entries that need one take a spare first.
// Each buffer is held by an entry or lies here, so there are never more than 20.
std::array<std::unique_ptr<char[]>, kApplicationCount> spareTexts;
int spareCount = 0;

}  // namespace

void AgeEntries(int entry) {
    for (int number = 1; number < applicationsInUse; ++number) {
        int16_t& age = applications[number].useAge;
        if (age < INT16_MAX) {
            ++age;
        }
    }
    applications[entry].useAge = 0;
}

ApplicationEntry& Application(int entry) {
    return applications[entry];
}

int ApplicationsInUse() {
    return applicationsInUse;
}

int FindApplication(bool create) {
    const platform::TaskId task = platform::CurrentTask();
    for (int number = 1; number < applicationsInUse; ++number) {
        if (applications[number].task == task) {
            return number;
        }
    }
    if (!create) {
        return 0;
    }
    int chosen = 0;
    for (int number = 1; number < applicationsInUse; ++number) {
        const ApplicationEntry& candidate = applications[number];
        if (candidate.openConnections != 0) {
            continue;
        }
        if (chosen == 0 || candidate.useAge > applications[chosen].useAge) {
            chosen = number;
        }
    }
    if (chosen == 0) {
        if (applicationsInUse >= kApplicationCount) {
            RecordError(0, kMsgTooManyApplications);
            return 0;
        }
        chosen = applicationsInUse++;
    }
    // The entry starts over as if new (krErrMsg gives null until its first text). A trace
    // file left open by the previous owner could never be closed again, so it is closed.
    ApplicationEntry& entry = applications[chosen];
    if (entry.traceHandle != 0) {
        BEUTRACECLOSE(entry.traceHandle);
    }
    if (entry.messageText) {
        spareTexts[static_cast<size_t>(spareCount++)] = std::move(entry.messageText);
    }
    // The return area is not seen by the new owner before its first text result replaces
    // the contents; it stays, so that a result the old owner still holds is not freed
    // under it.
    std::unique_ptr<TextBuffer> returnText = std::move(entry.returnText);
    entry = ApplicationEntry{};
    entry.returnText = std::move(returnText);
    entry.task = task;
    return chosen;
}

int CallerEntry() {
    return FindApplication(false);
}

void HoldApplication(int entry) {
    ++applications[entry].openConnections;
}

void ReleaseApplication(int entry) {
    ApplicationEntry& application = applications[entry];
    if (application.openConnections <= 1) {
        application.openConnections = 0;
        application.useAge = kReleasedAge;
        return;
    }
    --application.openConnections;
}

char* EnsureMessageText(int entry) {
    ApplicationEntry& application = applications[entry];
    if (!application.messageText && !AllocationFails(AllocationSite::MessageText)) {
        if (spareCount > 0) {
            application.messageText = std::move(spareTexts[static_cast<size_t>(--spareCount)]);
        } else {
            application.messageText.reset(new (std::nothrow) char[kMessageSize]);
        }
        if (application.messageText) {
            application.messageText[0] = '\0';
        }
    }
    if (!application.messageText) {
        application.lastError = kOutOfMemory;
        return nullptr;
    }
    return application.messageText.get();
}

void RecordError(int entry, int16_t code, const char* text) {
    ApplicationEntry& application = applications[entry];
    application.lastError = code;
    if (code == 0) {
        return;
    }
    AgeEntries(entry);
    if (!application.messageText && code == kOutOfMemory) {
        return;
    }
    char* message = EnsureMessageText(entry);
    if (message == nullptr) {
        return;
    }
    message[0] = '\0';
    if (text != nullptr) {
        const size_t length = strnlen(text, kMessageSize - 1);
        std::memcpy(message, text, length);
        message[length] = '\0';
    } else if (code > 0) {
        LoadMessage(static_cast<uint16_t>(code), message, kMessageSize);
    }
}

void RecordUtilError(int entry) {
    char* message = EnsureMessageText(entry);
    if (message == nullptr) {
        return;
    }
    ApplicationEntry& application = applications[entry];
    BEUERGET(&application.lastError, message, static_cast<uint16_t>(kMessageSize));
    if (application.lastError == 0) {
        // KRUTIL failed but lost the error (its table was full or out of memory): a failure
        // must not read as success.
        application.lastError = kOutOfMemory;
        message[0] = '\0';
    }
    AgeEntries(entry);
}

char* SetReturnText(int entry, const char* bytes, size_t count) {
    ApplicationEntry& application = applications[entry];
    if (!application.returnText && !AllocationFails(AllocationSite::ReturnText)) {
        application.returnText = TextBuffer::Create(count, 256);
    }
    if (!application.returnText || !application.returnText->Set(bytes, count)) {
        RecordError(entry, kOutOfMemory);
        return nullptr;
    }
    return application.returnText->data();
}

char* ReserveReturnText(int entry, size_t size) {
    ApplicationEntry& application = applications[entry];
    // A new area gets room for the terminator too: callers write size characters and a zero.
    if (!application.returnText && !AllocationFails(AllocationSite::ReturnText)) {
        application.returnText = TextBuffer::Create(size + 1, TextBuffer::kDefaultGrowth);
    }
    if (!application.returnText || !application.returnText->Reserve(size)) {
        RecordError(entry, kOutOfMemory);
        return nullptr;
    }
    return application.returnText->data();
}

void TraceDbError(int entry, const char* function) {
    if (entry <= 0 || applications[entry].traceHandle == 0) {
        return;
    }
    const std::string format = std::string(function) + " DBErr is (%li)";
    _BEUTRACEWRITE(applications[entry].traceHandle, format.c_str(),
                   applications[entry].lastDbError);
}

void ResetApplicationTableForTesting() {
    for (ApplicationEntry& entry : applications) {
        entry = ApplicationEntry{};
    }
    applicationsInUse = kInitialApplicationsInUse;
    for (std::unique_ptr<char[]>& spare : spareTexts) {
        spare.reset();
    }
    spareCount = 0;
}

}  // namespace krlib
