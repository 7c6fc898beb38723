// The assertion box goes through the platform's message box (headless: standard error and
// the host's record). The dump and warning files are reached through the DOS layer by their
// host path and written at their end, committed after each line.
#include "krdbf/frame/diagnostics.h"

#include <array>
#include <cstdio>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/module.h"
#include "platform/ui.h"

namespace krdbf {
namespace {

namespace dos = platform::dos;

// Turns values into text lines and appends them to two files, with a message box for assertions
// and a set of timers beside them. The Dump functions build a line and pass it to DumpLine, which
// puts the time in front; WarnLine writes its text plain. Both open their file at the first line
// through OpenForAppend and keep the handle in the state that Files returns, so later lines go
// straight to AppendLine. The accumulators live in the same state and reach the dump file through
// DumpAccumulators.
constexpr size_t kMaxHexBytes = 2048;

// startedAt has a meaning only while running is true; milliseconds and count keep growing over
// many start and stop pairs.
struct Accumulator {
    uint32_t milliseconds = 0;
    uint32_t count = 0;
    uint32_t startedAt = 0;
    bool running = false;
};

// A handle of 0 means "not open yet", which is what makes DumpLine and WarnLine open the file.
// There is a failure flag for the warning file alone, because the dump file is tried again.
struct DiagnosticFiles {
    std::string base;  // "" = beside the library
    dos::Handle dump = 0;
    dos::Handle warn = 0;
    bool warnFailed = false;
    std::array<Accumulator, kAccumulatorCount> accumulators{};
};

DiagnosticFiles& Files() {
    // Goes with the library when it is unloaded. Open files are not closed then: the DOS
    // layer may already be gone at the end of the process.
    static DiagnosticFiles files;
    return files;
}

const int kAnchor = 0;  // an address inside the driver library

// The host path with the extension replaced (or added).
std::string DiagnosticPath(const char* extension) {
    // A base that was set is used as it stands, without removing an extension.
    std::string path = Files().base;
    if (path.empty()) {
        path = platform::ModuleFileName(&kAnchor);
        if (path.empty()) {
            return {};
        }
        const size_t slash = path.find_last_of('/');
        const size_t dot = path.find_last_of('.');
        // A dot counts as the start of an extension only after the last slash: "/a/krdbf.so" loses
        // ".so", but "/a.b/krdbf" keeps its folder name whole.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
            path.erase(dot);
        }
    }
    return path + "." + extension;
}

// Opens (creating when missing) the file for appending; 0 on failure.
dos::Handle OpenForAppend(const char* extension) {
    const std::string path = DiagnosticPath(extension);
    if (path.empty()) {
        return 0;
    }
    dos::Handle handle = 0;
    uint16_t error = dos::Open(path.c_str(), dos::kAccessReadWrite | dos::kShareDenyNone, &handle);
    // Create is reached only when the file does not exist. Any other open error gives 0, so a file
    // that exists but cannot be opened is not replaced.
    if (error == dos::kErrFileNotFound) {
        error = dos::Create(path.c_str(), 0, &handle);
    }
    return error == dos::kOk ? handle : 0;
}

void AppendLine(dos::Handle handle, const std::string& line) {
    int64_t position = 0;
    // The end is sought before each line, as the file is shared and may have grown since the last
    // one. If the seek fails the line is dropped, since writing at an unknown position could
    // overwrite earlier lines.
    if (dos::Seek(handle, 0, dos::kSeekEnd, &position) != dos::kOk) {
        return;
    }
    const std::string bytes = line + "\r\n";
    uint32_t done = 0;
    dos::Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &done);
    dos::Commit(handle);
}

std::string Decimal(int64_t value) {
    // The longest value, the lowest 64-bit number, takes 20 characters and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

std::string Word(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

std::string Label(const char* label) {
    return label == nullptr ? std::string() : std::string(label);
}

std::string TextOrNull(const char* text) {
    return text == nullptr ? std::string("NULL") : std::string(text);
}

}  // namespace

void Assert(const char* message, const char* source, int line) {
    std::string text = message == nullptr ? std::string() : std::string(message);
    text += "\n   File: ";
    text += source == nullptr ? "" : source;
    text += "\n   Line: ";
    text += Decimal(line);
    platform::CurrentUiHost().MessageBox(0, text.c_str(), "ASSERTION FAILURE",
                                         platform::kMbOk | platform::kMbIconExclamation);
}

void DumpLine(const std::string& text) {
    DiagnosticFiles& files = Files();
    // The handle stays 0 after a failed open, so the next line tries again.
    if (files.dump == 0) {
        files.dump = OpenForAppend("DMP");
        if (files.dump == 0) {
            return;
        }
    }
    const platform::LocalDateTime now = platform::Now();
    char stamp[16];
    // The stamp is 12 characters with its trailing blank, as in "09:05:07.42 ", and fits with its
    // terminator. The remainder by 100 holds the last field to two digits.
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u.%02u ", static_cast<unsigned>(now.hour),
                  static_cast<unsigned>(now.minute), static_cast<unsigned>(now.second),
                  static_cast<unsigned>(now.hundredths % 100));
    AppendLine(files.dump, stamp + text);
}

void DumpNumber(const char* label, int32_t value) {
    DumpLine(Label(label) + Decimal(value));
}

void DumpNumbers(const char* label, int32_t first, int32_t second) {
    DumpLine(Label(label) + Decimal(first) + ", " + Decimal(second));
}

void DumpHex(const char* label, const void* bytes, size_t count) {
    std::string line = Label(label);
    const auto* at = static_cast<const uint8_t*>(bytes);
    // A null pointer shows no bytes whatever the count, so the line then holds just the label.
    const size_t shown = bytes == nullptr ? 0 : (count < kMaxHexBytes ? count : kMaxHexBytes);
    for (size_t index = 0; index < shown; ++index) {
        char pair[4];
        std::snprintf(pair, sizeof pair, " %02X", static_cast<unsigned>(at[index]));
        line += pair;
    }
    DumpLine(line);
}

void DumpText(const char* label, const char* text) {
    DumpLine(Label(label) + TextOrNull(text));
}

void DumpTexts(const char* label, const char* first, const char* second) {
    DumpLine(Label(label) + TextOrNull(first) + ", " + TextOrNull(second));
}

void DumpWords(const char* label, uint16_t segment, uint16_t offset) {
    DumpLine(Label(label) + Word(segment) + ":" + Word(offset));
}

void DumpWords(
    const char* label, uint16_t segment1, uint16_t offset1, uint16_t segment2, uint16_t offset2) {
    DumpLine(Label(label) + Word(segment1) + ":" + Word(offset1) + ", " + Word(segment2) + ":" +
             Word(offset2));
}

void AccumulatorStart(int number) {
    if (number < 1 || number > kAccumulatorCount) {
        return;
    }
    Accumulator& entry = Files().accumulators[static_cast<size_t>(number - 1)];
    // A second start without a stop moves the starting point; the time since the first start is
    // not added.
    entry.startedAt = platform::TickCount();
    entry.running = true;
}

void AccumulatorStop(int number) {
    if (number < 1 || number > kAccumulatorCount) {
        return;
    }
    Accumulator& entry = Files().accumulators[static_cast<size_t>(number - 1)];
    if (!entry.running) {
        return;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010
    // gives 32 milliseconds. The sum itself also wraps at 32 bits.
    entry.milliseconds += platform::TickCount() - entry.startedAt;
    ++entry.count;
    entry.running = false;
}

void DumpAccumulators() {
    const auto& accumulators = Files().accumulators;
    for (int number = 1; number <= kAccumulatorCount; ++number) {
        const Accumulator& entry = accumulators[static_cast<size_t>(number - 1)];
        if (entry.count == 0 && entry.milliseconds == 0) {
            continue;
        }
        // Worked in hundredths, with the rest of the milliseconds cut off: 3723456 ms gives
        // 372345, which is 1 hour, 62 % 60 = 2 minutes, 3723 % 60 = 3 seconds and 45 hundredths,
        // printed as "1:02:03.45".
        const uint32_t hundredths = entry.milliseconds / 10;
        char time[32];
        std::snprintf(time, sizeof time, "%u:%02u:%02u.%02u", hundredths / 360000,
                      hundredths / 6000 % 60, hundredths / 100 % 60, hundredths % 100);
        DumpLine(Decimal(number) + ", " + time);
        if (entry.count != 0) {
            DumpLine("Accumulator: " + Decimal(number) + ", " + Decimal(entry.count));
        }
    }
}

void WarnLine(const std::string& text) {
    DiagnosticFiles& files = Files();
    if (files.warn == 0) {
        // Once an open has failed, lines are dropped here without touching the disk until the
        // state is reset.
        if (files.warnFailed) {
            return;
        }
        files.warn = OpenForAppend("WRN");
        if (files.warn == 0) {
            files.warnFailed = true;
            return;
        }
    }
    AppendLine(files.warn, text);
}

void ResetDiagnosticsForTesting(const std::string& base) {
    DiagnosticFiles& files = Files();
    // The handles are closed before they are set to 0, and the 0 makes the next line open a file
    // under the new base instead of writing to a closed handle.
    if (files.dump != 0) {
        dos::Close(files.dump);
    }
    if (files.warn != 0) {
        dos::Close(files.warn);
    }
    files.dump = 0;
    files.warn = 0;
    files.warnFailed = false;
    files.accumulators = {};
    files.base = base;
}

}  // namespace krdbf
