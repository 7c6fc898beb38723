// The translation of host errno values into DOS error numbers (the only place that knows
// both), and the fault injection that lets tests fail the nth call of a file service.
#include <array>
#include <cerrno>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace platform::dos {

namespace detail {

uint16_t DosErrorFromErrno(int error, HostCall call) {
    switch (error) {
        case 0:
            return kOk;
        case EAGAIN:  // also EWOULDBLOCK
            if (call == HostCall::Share) {
                return kErrSharingViolation;
            }
            return call == HostCall::Lock ? kErrLockViolation : kErrGeneralFailure;
        case EACCES:
            // fcntl answers EACCES as well as EAGAIN for a range another owner holds.
            return call == HostCall::Lock ? kErrLockViolation : kErrAccessDenied;
        case EINVAL:
        case ENOSYS:
        case EOPNOTSUPP:
            // For locks: the file system has no open-file-description locks, which is what
            // DOS said when SHARE was not loaded.
            return kErrInvalidFunction;
        case ENOLCK:
            return kErrSharingBufferExceeded;
        case ENOENT:
            return kErrFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kErrPathNotFound;
        case EMFILE:
        case ENFILE:
            return kErrTooManyOpenFiles;
        case EPERM:
        case EISDIR:
        case ETXTBSY:
        case ENOTEMPTY:
        case EBUSY:
        case EROFS:
            return kErrAccessDenied;
        case EEXIST:
            return call == HostCall::Create ? kErrFileExists : kErrAccessDenied;
        case EBADF:
            return kErrInvalidHandle;
        case ENOMEM:
            return kErrInsufficientMemory;
        case EXDEV:
            return kErrNotSameDevice;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kErrDiskFull;
        default:
            return kErrGeneralFailure;
    }
}

namespace {

struct Fault {
    uint32_t remaining = 0;  // calls until the failing one; 0: none armed
    uint16_t error = kOk;
};

constexpr size_t kFaultOpCount = static_cast<size_t>(FaultOp::Lock) + 1;

std::array<Fault, kFaultOpCount>& Faults() {
    static std::array<Fault, kFaultOpCount> faults;
    return faults;
}

}  // namespace

uint16_t TakeFault(FaultOp op) {
    Fault& fault = Faults()[static_cast<size_t>(op)];
    if (fault.remaining == 0) {
        return kOk;
    }
    if (--fault.remaining > 0) {
        return kOk;
    }
    return fault.error;
}

}  // namespace detail

void InjectFault(FaultOp op, uint32_t nth, uint16_t dosError) {
    std::lock_guard lock(detail::LayerMutex());
    detail::Faults()[static_cast<size_t>(op)] = {nth, dosError};
}

void ClearFaults() {
    std::lock_guard lock(detail::LayerMutex());
    detail::Faults().fill({});
}

}  // namespace platform::dos
