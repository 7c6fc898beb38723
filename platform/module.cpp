// Module loading: Windows library names mapped to shared-object file names, the search
// for the file, and loading by the full path found (never a bare name, which the host
// loader would look up in folders of its own choice). Loaded modules get small handle
// numbers from a registry; a number is free again once its module is unloaded.
#include "platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/profile.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
namespace dos = platform::dos;

// Slot n - 1 holds the module of handle n; null marks a free number.
struct Registry {
    // Guards slots. Load, the destructor and ModuleFromHandle each take it around their access to
    // the vector.
    std::mutex mutex;
    // The pointers do not own their modules. The vector never shrinks; a freed slot is set to null
    // and refilled later, so the other handles keep their meaning.
    std::vector<Module*> slots;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Each thread has its own text, so a failed load on one thread cannot overwrite the reason another
// thread is about to read.
thread_local std::string lastError;

// stat follows symbolic links, so a link to a regular file counts, while a directory or a dangling
// link does not.
bool IsRegularFile(const std::string& path) {
    struct stat info {};

    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The clean-up of "." and ".." is purely textual: symbolic links stay unresolved. If the current
// folder cannot be determined, the path comes back as it was given.
std::string Absolute(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string CurrentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

std::string SharedObjectName(const char* dosName) {
    if (dosName == nullptr) {
        return "";
    }
    std::string_view name = dosName;
    // The colon counts as a separator too, so "C:KRDBF.DLL" leaves "KRDBF.DLL".
    size_t folder = name.find_last_of("/\\:");  // the folder never takes part
    if (folder != std::string_view::npos) {
        name.remove_prefix(folder + 1);
    }
    // Only the last extension goes: "KR.DBF.DLL" keeps "KR.DBF", and ".DLL" keeps nothing, which
    // the check below turns into "".
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    if (name.empty()) {
        return "";
    }
    // Lower case is applied while the name is still 1252, one byte per character; the conversion
    // to UTF-8 has to come after it.
    std::string lower(name);
    AnsiLowerBuff(lower.data(), lower.size());
    return "lib" + AnsiToUtf8(lower) + ".so";
}

std::string FindModule(const char* dosName, const void* loaderAddress) {
    try {
        std::string file = SharedObjectName(dosName);
        if (file.empty()) {
            return "";
        }
        std::vector<std::string> folders;
        // The order of these insertions is the search order, since the loop below returns the
        // first hit.
        folders.push_back(CurrentFolder());
        if (loaderAddress != nullptr) {
            std::string loader = ModuleFileName(loaderAddress);
            if (!loader.empty()) {
                folders.push_back(fs::path(loader).parent_path().string());
            }
        }
        folders.push_back(WindowsDirectory());
        for (std::string& folder : dos::PathFolders()) {
            folders.push_back(std::move(folder));
        }
        for (const std::string& folder : folders) {
            // An empty entry, such as a current folder that could not be read, would otherwise
            // turn into "/lib....so" in the root folder.
            if (folder.empty()) {
                continue;
            }
            std::string candidate = folder + "/" + file;
            if (IsRegularFile(candidate)) {
                return Absolute(candidate);
            }
        }
        return "";
    } catch (...) {
        return "";
    }
}

std::string ModuleFileName(const void* address) {
    try {
        Dl_info info{};
        // dladdr gives 0 for an address outside every loaded object, for example one on the stack.
        if (address == nullptr || ::dladdr(address, &info) == 0) {
            return "";
        }
        std::string name = info.dli_fname != nullptr ? info.dli_fname : "";
        if (name.find('/') == std::string::npos) {
            // The main program may be reported by the name it was started with.
            std::string executable = ExecutableName();
            return executable.empty() ? name : executable;
        }
        return Absolute(name);
    } catch (...) {
        return "";
    }
}

std::string ExecutableName() {
    try {
        char buffer[PATH_MAX];
        // readlink writes no terminator, so the string is built from the returned length.
        ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
    } catch (...) {
        return "";
    }
}

std::unique_ptr<Module> Module::Load(const std::string& hostPath) {
    lastError.clear();
    if (hostPath.empty()) {
        lastError = "no file name";
        return nullptr;
    }
    // A name without a folder would make the loader search its own folders.
    std::string path = hostPath.find('/') == std::string::npos ? Absolute(hostPath) : hostPath;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the library's symbols out of the lookups of libraries loaded later.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = ::dlerror();
        lastError = text != nullptr ? text : "cannot load";
        return nullptr;
    }
    Registry& registry = TheRegistry();
    std::unique_ptr<Module> module;
    {
        // One lock covers both the search for a free slot and its filling, so two threads cannot
        // get the same number. dlopen ran before it, so library initializers may load modules
        // themselves.
        std::lock_guard lock(registry.mutex);
        size_t slot = 0;
        while (slot < registry.slots.size() && registry.slots[slot] != nullptr) {
            ++slot;
        }
        // Slots count from 0, so the last usable one is 65534, which gives handle 65535.
        if (slot >= 0xFFFF) {
            ::dlclose(library);
            lastError = "too many modules";
            return nullptr;
        }
        module.reset(new Module(library, path, static_cast<KRHMODULE>(slot + 1)));
        if (slot == registry.slots.size()) {
            registry.slots.push_back(module.get());
        } else {
            registry.slots[slot] = module.get();
        }
    }
    return module;
}

Module::Module(void* library, std::string path, KRHMODULE handle)
    : library_(library), path_(std::move(path)), handle_(handle) {}

Module::~Module() {
    Registry& registry = TheRegistry();
    {
        // The slot is cleared before dlclose, so the handle stops resolving while the library is
        // still mapped. The lock ends first because library finalizers run inside dlclose and may
        // need the registry.
        std::lock_guard lock(registry.mutex);
        registry.slots[handle_ - 1] = nullptr;
    }
    ::dlclose(library_);
}

void* Module::Symbol(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    // A lookup through a library handle also covers the libraries it depends on, so a name found
    // here may come from one of those.
    return ::dlsym(library_, name);
}

std::string LastModuleError() {
    return lastError;
}

Module* ModuleFromHandle(KRHMODULE handle) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // Handles start at 1, so 0 must be refused before the subtraction. A freed number within range
    // passes this check and yields the null stored in its slot.
    if (handle == 0 || handle > registry.slots.size()) {
        return nullptr;
    }
    return registry.slots[handle - 1];
}

}  // namespace platform
