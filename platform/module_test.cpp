// Tests of module naming, the search order (with copies of a small test library placed in
// temporary folders), loading, symbols, handles and module file names.
#include "platform/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using AnswerFn = int32_t (*)();
using AddressFn = const void* (*)();

// The test library as built (its path is given by the build).
const char* BuiltTestModule() {
    return KR_TEST_MODULE;
}

TEST(ModuleTest, SharedObjectNames) {
    // Both fields are strings because one name is converted to 1252 at run time. Its first letter
    // goes in as one byte and is expected back as the two UTF-8 bytes C3 A4 of the lower-case
    // letter.
    struct Case {
        std::string dosName;  // 1252
        std::string expected;
    };

    const Case cases[] = {
        {"KRDBF.DLL", "libkrdbf.so"},
        {"krdbf", "libkrdbf.so"},
        {"KrSqlBld.Dll", "libkrsqlbld.so"},
        {"C:\\WINDOWS\\SYSTEM\\KRDBF.DLL", "libkrdbf.so"},
        {"../../etc/KRDBF.DLL", "libkrdbf.so"},  // a folder never reaches the host path
        {"C:KRDBF.DLL", "libkrdbf.so"},
        {"KR.DBF.DLL", "libkr.dbf.so"},
        {Utf8ToAnsi("ÄRGER.DLL"), "lib\xC3\xA4rger.so"},
        {".DLL", ""},  // no name left: nothing to find
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosName);
        EXPECT_EQ(SharedObjectName(c.dosName.c_str()), c.expected);
    }
    // Null stands outside the table because a std::string cannot hold it.
    EXPECT_EQ(SharedObjectName(nullptr), "");
}

// Gives each test its own folder tree and points the current folder, KR_WINDIR and PATH into it.
// These settings belong to the whole process, so TearDown has to put them back for the tests that
// follow.
class ModuleSearchTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
        // string and is taken over as root_ only afterwards.
        std::string pattern = (fs::temp_directory_path() / "kr-module-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        for (const char* folder : {"cwd", "loader", "windir", "path1", "path2"}) {
            fs::create_directory(root_ / folder);
        }
        // The old folder must be recorded before chdir, as TearDown returns to it.
        char buffer[PATH_MAX];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        previousCwd_ = buffer;
        ASSERT_EQ(::chdir((root_ / "cwd").c_str()), 0);
        // Both variables are saved before the first setenv; saving later would record the test's
        // own values.
        Save("KR_WINDIR");
        Save("PATH");
        ::setenv("KR_WINDIR", (root_ / "windir").c_str(), 1);
        // The double colon puts an empty entry between the two folders, so the cases that find
        // path2 also show that such an entry does not end the search.
        std::string path = (root_ / "path1").string() + "::" + (root_ / "path2").string();
        ::setenv("PATH", path.c_str(), 1);
    }

    void TearDown() override {
        // The process leaves the tree before the tree is deleted, so it does not remain in a
        // removed folder.
        EXPECT_EQ(::chdir(previousCwd_.c_str()), 0);
        for (const auto& [name, value] : saved_) {
            // A variable that was not set before is removed again instead of being left as an
            // empty string.
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // With an error code the removal reports failure without throwing, so a leftover folder
        // does not fail the test.
        std::error_code error;
        fs::remove_all(root_, error);
    }

    void Save(const char* name) {
        // The value is copied at once, because the pointer from getenv may become invalid when
        // setenv changes the variable.
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    // A copy of the test library as folder/libkrtestmod.so.
    std::string Place(const std::string& folder) {
        // The file name is what SharedObjectName makes of "KRTESTMOD.DLL", so FindModule looks for
        // exactly this file.
        fs::path target = root_ / folder / "libkrtestmod.so";
        fs::copy_file(BuiltTestModule(), target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    fs::path root_;
    std::string previousCwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ModuleSearchTest, SearchOrder) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // folders holding a copy
        std::string directoryIn;         // a folder holding a directory of that name
        std::string expected;            // folder found, "" for none
    };

    const Case cases[] = {
        {"PATH, later entry", {"path2"}, "", "path2"},
        {"PATH in order", {"path1", "path2"}, "", "path1"},
        {"Windows directory before PATH", {"windir", "path1"}, "", "windir"},
        {"loader folder before Windows directory", {"loader", "windir"}, "", "loader"},
        {"current folder first", {"cwd", "loader", "windir", "path1"}, "", "cwd"},
        {"a directory does not count", {"path2"}, "cwd", "path2"},
        {"nowhere", {}, "", ""},
    };
    // Load the loader copy once, so that an address inside it names the loader folder; it
    // is removed again for the cases that do not want a file there.
    std::unique_ptr<Module> loader = Module::Load(Place("loader"));
    ASSERT_NE(loader, nullptr) << LastModuleError();
    // The address stays usable only while loader is alive, because FindModule asks which loaded
    // object contains it. The variable therefore spans the whole loop.
    const void* inside = loader->Symbol<AddressFn>("KrTestModuleAddress")();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"cwd", "loader", "windir", "path1", "path2"}) {
            // Removing the file only drops its name; the loaded library stays mapped. Place then
            // creates a new file instead of writing into the mapped one. remove_all also clears
            // the directory left by an earlier case.
            fs::remove_all(root_ / folder / "libkrtestmod.so");
        }
        for (const std::string& folder : c.files) {
            Place(folder);
        }
        // The directory sits in cwd, the first folder searched, so the case passes only if the
        // search rejects it and goes on to path2.
        if (!c.directoryIn.empty()) {
            fs::create_directory(root_ / c.directoryIn / "libkrtestmod.so");
        }
        std::string expected =
            c.expected.empty() ? "" : (root_ / c.expected / "libkrtestmod.so").string();
        EXPECT_EQ(FindModule("KRTESTMOD.DLL", inside), expected);
    }
    // Without a loader address the loader folder is not searched.
    for (const char* folder : {"cwd", "loader", "windir", "path1", "path2"}) {
        fs::remove_all(root_ / folder / "libkrtestmod.so");
    }
    // The loader folder comes before PATH when an address is given, so finding path2 here shows
    // that it was skipped.
    Place("loader");
    Place("path2");
    EXPECT_EQ(FindModule("krtestmod.dll", nullptr), (root_ / "path2/libkrtestmod.so").string());
    EXPECT_EQ(FindModule("", nullptr), "");
}

TEST_F(ModuleSearchTest, RelativePathEntriesGiveAbsolutePaths) {
    fs::create_directory(root_ / "cwd" / "bin");
    // PATH holds just "bin", so the candidate is "bin/libkrtestmod.so", found relative to cwd and
    // then completed to a full path.
    Place("cwd/bin");
    ::setenv("PATH", "bin", 1);
    EXPECT_EQ(FindModule("KRTESTMOD.DLL", nullptr), (root_ / "cwd/bin/libkrtestmod.so").string());
}

TEST_F(ModuleSearchTest, LoadSymbolsHandlesAndFileNames) {
    // Two files are needed because dlopen recognizes a file that is already loaded and would
    // return the same library for it.
    std::string first = Place("path1");
    std::string second = Place("path2");
    std::unique_ptr<Module> a = Module::Load(first);
    ASSERT_NE(a, nullptr) << LastModuleError();
    EXPECT_EQ(LastModuleError(), "");
    std::unique_ptr<Module> b = Module::Load(second);
    ASSERT_NE(b, nullptr) << LastModuleError();
    EXPECT_EQ(a->path(), first);
    EXPECT_NE(a->handle(), 0);
    EXPECT_NE(b->handle(), 0);
    EXPECT_NE(a->handle(), b->handle());
    EXPECT_EQ(ModuleFromHandle(a->handle()), a.get());
    EXPECT_EQ(ModuleFromHandle(0), nullptr);

    auto answer = a->Symbol<AnswerFn>("KrTestModuleAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(a->Symbol("KrTestModuleMissing"), nullptr);
    EXPECT_EQ(a->Symbol(nullptr), nullptr);
    // Two copies are two libraries, each reporting its own file.
    EXPECT_EQ(ModuleFileName(a->Symbol<AddressFn>("KrTestModuleAddress")()), first);
    EXPECT_EQ(ModuleFileName(b->Symbol<AddressFn>("KrTestModuleAddress")()), second);

    // The number is read before reset, which destroys the module.
    KRHMODULE freed = a->handle();
    a.reset();
    EXPECT_EQ(ModuleFromHandle(freed), nullptr);
    // Load takes the lowest free slot. If a had 1 and b still holds 2, the new module gets 1
    // again.
    std::unique_ptr<Module> c = Module::Load(first);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->handle(), freed);  // the number is reused
}

TEST_F(ModuleSearchTest, NameWithoutFolderIsTheFileInTheCurrentFolder) {
    std::string placed = Place("cwd");
    // Load completes a name without a slash from the current folder, so path() reports the full
    // path and not the name passed in.
    std::unique_ptr<Module> module = Module::Load("libkrtestmod.so");
    ASSERT_NE(module, nullptr) << LastModuleError();
    EXPECT_EQ(module->path(), placed);
    // never a library the host loader would find in its own folders
    EXPECT_EQ(Module::Load("libc.so.6"), nullptr);
}

TEST_F(ModuleSearchTest, LoadFailuresGiveNull) {
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // tries the file.
    std::ofstream(root_ / "cwd" / "libtext.so") << "not a library";

    struct Case {
        std::string path;
    };

    // In order: a file that is no library, a missing file, a directory, and an empty path, which
    // Load refuses with its own text before calling dlopen.
    const Case cases[] = {
        {(root_ / "cwd" / "libtext.so").string()},
        {(root_ / "cwd" / "libabsent.so").string()},
        {(root_ / "cwd").string()},
        {""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Module::Load(c.path), nullptr);
        EXPECT_NE(LastModuleError(), "");
    }
}

TEST(ModuleTest, ModuleFileNameOfProgramAndOfNoModule) {
    // A function of the test program itself serves as an address inside the executable. If the
    // program was started by a bare name, ModuleFileName falls back to ExecutableName.
    std::string program = ModuleFileName(reinterpret_cast<const void*>(&BuiltTestModule));
    EXPECT_EQ(fs::path(program), fs::canonical("/proc/self/exe"));
    // A stack address belongs to no loaded object, so this covers the failing lookup, while the
    // null below is refused before any lookup.
    int onStack = 0;
    EXPECT_EQ(ModuleFileName(&onStack), "");
    EXPECT_EQ(ModuleFileName(nullptr), "");
}

}  // namespace
}  // namespace platform
