// A scratch file of the query processor: a DOS temporary file (prefix "kr", on the temporary
// drive) that the sorter's runs, and the result files of sorted and grouped statements, are
// written to and read back from by offset. It is created on first use and deleted when it
// goes, so that a raise anywhere leaves no file behind.
//
//   (none) --Create()/first Write()--> open --CloseAndDelete()--> (none)
//                                           \--destructor-------/  (errors ignored)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace krdbf::query {

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Creates the file. Raises the open's message (1501 "Kann Datei nicht erstellen: " with
    // the name, or the mapped DOS error). Requires: not open.
    void Create();

    bool IsOpen() const { return handle_ != 0; }

    // Writes length bytes at offset, creating the file first when it is not open. Raises
    // 1506 when the disk is full, else the mapped DOS error.
    void Write(int64_t offset, const void* data, size_t length);

    // Reads exactly length bytes at offset. Raises the mapped DOS error, or 30041 "Fehler
    // bei Dateieingabe/-ausgabe" when the file ends before (it was damaged behind our back).
    // Requires: open.
    void Read(int64_t offset, void* data, size_t length);

    // Closes and deletes the file now (nothing when it is not open). Raises the close's
    // mapped DOS error, or 1502 "Kann Datei nicht löschen: " with the name; the destructor
    // still tries again.
    void CloseAndDelete();

    // The DOS name ("" before Create).
    const std::string& Name() const { return name_; }

private:
    platform::dos::Handle handle_ = 0;
    std::string name_;
    bool exists_ = false;  // name_ names a file on disk that is ours to delete
};

}  // namespace krdbf::query
