// Module loading: a Windows library name ("KRDBF.DLL") maps to a shared object
// ("libkrdbf.so", lower case), found in the current folder, the folder of the library that
// loads it, the Windows directory and the folders of PATH, and loaded by the full path found.
// Symbols are looked up by export name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kr_types.h"
#include "platform/export.h"

namespace platform {

// "KRDBF.DLL" (or "krdbf") -> "libkrdbf.so": any folder and the extension dropped, 1252
// lower case, as UTF-8. "" when no name is left (".DLL").
KR_PLATFORM_API std::string SharedObjectName(const char* dosName);

// The host path of the first existing regular file for dosName in the search order above;
// loaderAddress is any address inside the loading library (for "its folder"); "" if none.
KR_PLATFORM_API std::string FindModule(const char* dosName, const void* loaderAddress);

// The host path of the shared object that contains address ("" if unknown):
// GetModuleFileName.
KR_PLATFORM_API std::string ModuleFileName(const void* address);

// The host path of the running program ("" if unknown): GetModuleFileName of the task's
// executable.
KR_PLATFORM_API std::string ExecutableName();

// A loaded library; unloads on destruction.
class KR_PLATFORM_API Module {
public:
    // Loads the file at hostPath (RTLD_NOW | RTLD_LOCAL); null when it cannot be loaded
    // (LastModuleError says why). A path without a folder names a file in the current
    // folder, never one the host loader would search for.
    static std::unique_ptr<Module> Load(const std::string& hostPath);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // dlsym of the export name; null when absent.
    void* Symbol(const char* name) const;

    template <class Fn>
    Fn Symbol(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

    const std::string& path() const { return path_; }

    // A small non-zero number that stands for the module at the C interfaces.
    KRHMODULE handle() const { return handle_; }

private:
    Module(void* library, std::string path, KRHMODULE handle);
    void* library_;
    std::string path_;
    KRHMODULE handle_;
};

// The loader's text for the calling thread's last failed Module::Load ("" after a success).
KR_PLATFORM_API std::string LastModuleError();

// The loaded module that handle() stands for; null for 0, unknown or unloaded handles.
// The module stays owned by whoever loaded it.
KR_PLATFORM_API Module* ModuleFromHandle(KRHMODULE handle);

}  // namespace platform
