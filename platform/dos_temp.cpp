// Temporary file names in the manner of GetTempFileName: "<PREFIX><4 hex digits>.TMP" in a
// folder (by default the root of the temporary drive T:), created empty and exclusively
// (O_EXCL, mode 0600), so that two callers, or a planted link, can never share a name.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>

#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform::dos {

namespace {

using detail::LayerMutex;

// Where the next search for a free number starts. Seeded at random, so that two processes
// sharing a temporary folder rarely walk the same numbers.
uint32_t& NextNumber() {
    static uint32_t next = std::random_device{}();
    return next;
}

// The first three characters of prefix that may stand in a DOS name, upper case. Separators,
// dots and wildcards are dropped, so that a prefix can never lead the file elsewhere.
std::string NamePrefix(const char* prefix) {
    constexpr std::string_view kRefused = "./\\:*?\"<>|+,;=[] ";
    std::string result;
    for (const char* c = prefix; c != nullptr && *c != '\0' && result.size() < 3; ++c) {
        auto byte = static_cast<uint8_t>(*c);
        if (byte >= 0x20 && kRefused.find(*c) == std::string_view::npos) {
            result += static_cast<char>(AnsiUpperChar(byte));
        }
    }
    return result;
}

}  // namespace

uint16_t TempFileName(const char* folder, const char* prefix, std::string* dosPath) {
    std::lock_guard lock(LayerMutex());
    if (uint16_t fault = detail::TakeFault(FaultOp::Create)) {
        return fault;
    }
    detail::ParsedPath parsed;
    const char* where = folder != nullptr && folder[0] != '\0' ? folder : "T:\\";
    if (uint16_t error = detail::ParsePath(where, &parsed)) {
        return error;
    }
    std::string folderHost;
    bool exists = false;
    if (uint16_t error = detail::ResolveHost(parsed, &folderHost, &exists)) {
        return error;
    }
    if (!exists) {
        return kErrPathNotFound;
    }
    std::string namePrefix = NamePrefix(prefix);
    for (uint32_t attempt = 0; attempt < 0x10000; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%04X.TMP", namePrefix.c_str(),
                      static_cast<unsigned>(NextNumber()++ & 0xFFFF));
        detail::ParsedPath candidate = parsed;
        candidate.written.emplace_back(name);
        std::string dosForm = detail::DosForm(candidate);
        if (dosForm.size() > detail::kMaxPath) {
            return kErrPathNotFound;
        }
        std::string host;
        bool taken = false;
        if (uint16_t error = detail::ResolveHost(candidate, &host, &taken)) {
            return error;
        }
        if (taken) {
            continue;  // the name exists in some spelling
        }
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return detail::DosErrorFromErrno(errno, detail::HostCall::Create);
        }
        close(fd);
        *dosPath = std::move(dosForm);
        return kOk;
    }
    return kErrFileExists;  // every number of the folder is in use
}

}  // namespace platform::dos
