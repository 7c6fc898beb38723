// Message numbers that the common file routines answer. Each library that builds them in
// carries the texts of these numbers in its own message table.
#pragma once

#include <cstdint>

namespace common {

constexpr uint16_t kMsgCannotCreateFile = 1501;     // "Kann Datei nicht erstellen: "
constexpr uint16_t kMsgCannotDeleteFile = 1502;     // "Kann Datei nicht löschen: "
constexpr uint16_t kMsgDosOutOfMemory = 1503;       // DOS error 8
constexpr uint16_t kMsgDiskFull = 1506;             // nothing could be written
constexpr uint16_t kMsgInvalidFileHandle = 1507;    // DOS error 6
constexpr uint16_t kMsgFileAccessDenied = 1508;     // DOS error 5 (and share conflicts)
constexpr uint16_t kMsgFileNotFound = 1509;         // DOS error 2
constexpr uint16_t kMsgPathNotFound = 1510;         // DOS error 3
constexpr uint16_t kMsgRunShare = 1511;             // DOS error 1 (no lock support)
constexpr uint16_t kMsgRegionLocked = 1512;         // DOS error 33
constexpr uint16_t kMsgShareBufferOverflow = 1514;  // DOS error 36
constexpr uint16_t kMsgCannotOpenFile = 30040;      // "Kann Datei nicht öffnen: "
constexpr uint16_t kMsgFileIoError = 30041;         // any other DOS error, a short write
constexpr uint16_t kMsgCannotRenameFile = 30042;
constexpr uint16_t kMsgOutOfMemory = 30043;       // handle-prefixed blocks
constexpr uint16_t kMsgTooManyOpenFiles = 30045;  // DOS error 4
constexpr uint16_t kMsgReservedFileName = 30047;  // "Reservierter Dateiname ...: "

// Every number above, for the tests that check a library carries their texts.
constexpr uint16_t kFileMessages[] = {
    kMsgCannotCreateFile,  kMsgCannotDeleteFile, kMsgDosOutOfMemory,      kMsgDiskFull,
    kMsgInvalidFileHandle, kMsgFileAccessDenied, kMsgFileNotFound,        kMsgPathNotFound,
    kMsgRunShare,          kMsgRegionLocked,     kMsgShareBufferOverflow, kMsgCannotOpenFile,
    kMsgFileIoError,       kMsgCannotRenameFile, kMsgOutOfMemory,         kMsgTooManyOpenFiles,
    kMsgReservedFileName,
};

}  // namespace common
