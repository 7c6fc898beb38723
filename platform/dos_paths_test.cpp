// Tests of the drive map and of DOS path handling: full paths, current directories, the
// configured drives, and the resolution of DOS names onto host names of any case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos.h"
#include "platform/dos_test_fixture.h"

namespace platform::dos {
namespace {

// Runs the drive and path functions against real files below the fixture's folder, which the tests
// reach both as C: in DOS form and through Host() in host form. Most tests first create folders or
// files, then set drives or directories, and finally walk a table of cases whose trace names the
// failing input. The order inside a test matters, since drive mappings and current directories
// carry over from one statement to the next.
class DosPathTest : public DosTest {};

// C: and D: each get their own current directory first, so the cases can show which one a relative
// path uses. The files named in the cases are not created, because FullPath only works on the
// text.
TEST_F(DosPathTest, FullPathFoldsAndUpperCasesAgainstCurrentDirectories) {
    std::filesystem::create_directories(Host("data"));
    std::filesystem::create_directories(Host("d/sub"));
    ASSERT_EQ(SetDrive('D', Host("d")), kOk);
    ASSERT_EQ(SetCurrentDirectory("C:\\DATA"), kOk);
    ASSERT_EQ(SetCurrentDirectory("D:\\SUB"), kOk);

    // The longest DOS path is 79 characters: "C:\" and 76 more.
    const std::string longest = "C:\\" + std::string(76, 'A');
    // Three characters of drive and root plus 77 make 80, one above the limit, while the string
    // before it reaches exactly 79.
    const std::string tooLong = "C:\\" + std::string(77, 'A');

    struct Case {
        std::string input;
        uint16_t error;
        std::string expected;
    };

    const Case cases[] = {
        {"x.dbf", kOk, "C:\\DATA\\X.DBF"},
        {"ORDERS", kOk, "C:\\DATA\\ORDERS"},  // no default extension at this level
        {"x.", kOk, "C:\\DATA\\X."},
        {"C:DATA\\X.DBF", kOk, "C:\\DATA\\DATA\\X.DBF"},  // relative to C:'s directory
        {"C:", kOk, "C:\\DATA"},
        {"\\ORDERS.DBF", kOk, "C:\\ORDERS.DBF"},
        {"C:\\DATA\\..\\X.DBF", kOk, "C:\\X.DBF"},
        {"..\\x.dbf", kOk, "C:\\X.DBF"},
        {".\\a\\.\\b", kOk, "C:\\DATA\\A\\B"},
        {"c:/data/x.dbf", kOk, "C:\\DATA\\X.DBF"},
        {"C:\\DATA\\\\X.DBF", kOk, "C:\\DATA\\X.DBF"},
        {"c:\\data/sub\\x.dbf", kOk, "C:\\DATA\\SUB\\X.DBF"},
        {"D:orders", kOk, "D:\\SUB\\ORDERS"},
        {"d:\\orders", kOk, "D:\\ORDERS"},
        {"/srv/Data/x.dbf", kOk, "Z:\\SRV\\DATA\\X.DBF"},
        {"/", kOk, "Z:\\"},
        {"C:\\\xe4pfel.dbf", kOk, "C:\\\xc4PFEL.DBF"},  // 1252 upper case
        {"C:\\..", kErrPathNotFound, ""},
        {"..\\..\\x.dbf", kErrPathNotFound, ""},
        {"\\a\\..\\..\\b", kErrPathNotFound, ""},
        {"C:\\a:b", kErrPathNotFound, ""},
        {"Q:\\X.DBF", kErrPathNotFound, ""},  // a letter without a mapping
        {"1:\\X.DBF", kErrInvalidDrive, ""},
        {"", kErrPathNotFound, ""},
        {longest, kOk, longest},
        {tooLong, kErrPathNotFound, ""},
        {tooLong + "\\..", kOk, "C:\\"},  // the limit holds for the folded path
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.input);
        // The marker shows that a failed call leaves the caller's string alone; an empty string
        // could not be told apart from one that had been cleared.
        std::string full = "unchanged";
        EXPECT_EQ(FullPath(test.input.c_str(), &full), test.error);
        if (test.error == kOk) {
            EXPECT_EQ(full, test.expected);
        } else {
            EXPECT_EQ(full, "unchanged");
        }
    }
}

// The folder is Data/Sub on the host and is entered as "data\sub", so the expected "DATA\SUB"
// shows that the DOS form is reported, not either spelling.
TEST_F(DosPathTest, CurrentDirectoryPerDrive) {
    std::filesystem::create_directories(Host("Data/Sub"));
    WriteHostFile("file.txt", "x");
    ASSERT_EQ(SetCurrentDirectory("data\\sub"), kOk);

    struct Case {
        char drive;
        uint16_t error;
        std::string expected;
    };

    const Case cases[] = {
        {0, kOk, "DATA\\SUB"},  // the current drive
        {3, kOk, "DATA\\SUB"},  // DOS numbering: 3 is C:
        {'c', kOk, "DATA\\SUB"},     {'Z', kOk, ""},
        {'Q', kErrInvalidDrive, ""}, {'#', kErrInvalidDrive, ""},
    };
    for (const Case& test : cases) {
        // Printed as a number because the drive values 0 and 3 are control characters, not
        // readable letters.
        SCOPED_TRACE(static_cast<int>(test.drive));
        std::string directory = "unchanged";
        EXPECT_EQ(CurrentDirectory(test.drive, &directory), test.error);
        if (test.error == kOk) {
            EXPECT_EQ(directory, test.expected);
        }
    }

    // The two failures take different ways: MISSING resolves as a name that could be created,
    // while FILE.TXT exists but is no folder. Both must be refused before the stored directory is
    // replaced.
    EXPECT_EQ(SetCurrentDirectory("C:\\MISSING"), kErrPathNotFound);
    EXPECT_EQ(SetCurrentDirectory("C:\\FILE.TXT"), kErrPathNotFound);
    std::string directory;
    ASSERT_EQ(CurrentDirectory(0, &directory), kOk);
    EXPECT_EQ(directory, "DATA\\SUB");  // a failed change keeps the old one
    ASSERT_EQ(SetCurrentDirectory("\\"), kOk);
    ASSERT_EQ(CurrentDirectory(0, &directory), kOk);
    EXPECT_EQ(directory, "");
}

// The steps build on each other: E: is mapped, made current, used for a relative path and then
// unmapped. F: stays unmapped because its only SetDrive call fails, which is why it cannot become
// current afterwards.
TEST_F(DosPathTest, DriveMapChangesAndErrors) {
    std::filesystem::create_directories(Host("e"));
    EXPECT_EQ(SetDrive('e', Host("e")), kOk);
    EXPECT_EQ(DriveRoot('E'), Host("e"));
    EXPECT_EQ(SetDrive('F', Host("missing")), kErrPathNotFound);
    EXPECT_EQ(DriveRoot('F'), std::nullopt);
    EXPECT_EQ(SetDrive('1', Host("e")), kErrInvalidDrive);
    EXPECT_EQ(SetCurrentDrive('F'), kErrInvalidDrive);
    EXPECT_EQ(SetCurrentDrive('e'), kOk);
    EXPECT_EQ(CurrentDrive(), 'E');
    std::string full;
    ASSERT_EQ(FullPath("x", &full), kOk);
    EXPECT_EQ(full, "E:\\X");
    // Removing the current drive is allowed. The path checked afterwards names E: explicitly and
    // fails for want of a mapping.
    EXPECT_EQ(SetDrive('E', ""), kOk);  // removes the mapping
    EXPECT_EQ(DriveRoot('E'), std::nullopt);
    EXPECT_EQ(FullPath("E:\\X", &full), kErrPathNotFound);
}

TEST_F(DosPathTest, DefaultsProfileAndEnvironmentMapDrives) {
    std::filesystem::create_directories(Host("ini_d"));
    std::filesystem::create_directories(Host("env_d"));
    std::filesystem::create_directories(Host("f"));
    // The section and the key f are written in lower case and with spaces around the equals sign,
    // so the profile lookup has to accept both. D gets a value here that the environment replaces
    // below.
    std::ofstream(Host("KRX.INI")) << "[KRDBF]\nLocking=RECORD\n[drives]\nD=" << Host("ini_d")
                                   << "\nf = " << Host("f") << "/\n";
    // The list mixes valid entries with ones to be skipped: "bad" has no equals sign and "1" is no
    // letter. The blanks around D's entry must be trimmed, and the folder for G is deliberately
    // not created.
    setenv("KR_DRIVES", (" D=" + Host("env_d") + " ; bad ;1=/x;G=" + Host("g")).c_str(), 1);
    // The environment and profile are read only when the table is loaded, so the new settings need
    // this reload to take effect.
    ResetDrives();

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const char* tempVariable = std::getenv("TMPDIR");
    std::string temp = tempVariable != nullptr && tempVariable[0] != '\0' ? tempVariable : "/tmp";
    // Repeats the trimming done for mapped roots, since TMPDIR may end in a slash and the
    // comparison below is exact.
    while (temp.size() > 1 && temp.back() == '/') {
        temp.pop_back();
    }

    struct Case {
        char drive;
        std::optional<std::string> root;
    };

    const Case cases[] = {
        {'C', std::string(cwd)}, {'Z', std::string("/")}, {'T', temp},
        {'D', Host("env_d")},  // the environment overrides the profile
        {'F', Host("f")},      // from the profile, trailing '/' dropped
        {'G', Host("g")},      // configured though missing: fails at use, not silently
        {'A', std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.drive);
        EXPECT_EQ(DriveRoot(test.drive), test.root);
    }
    EXPECT_EQ(CurrentDrive(), 'C');
    std::string host;
    // Both calls fail on the missing root folder, before any component is looked up. The second
    // shows that even the bare root of such a drive does not resolve.
    EXPECT_EQ(HostPath("G:\\X.DBF", &host), kErrPathNotFound);
    EXPECT_EQ(HostPath("G:\\", &host), kErrPathNotFound);
}

// The files cover the ways a name can be found: ORDERS.DBF by its lower-case form, OrDeRs.Ndx by
// the folder scan, and the name with an umlaut only after conversion between code page 1252 and
// UTF-8.
TEST_F(DosPathTest, NamesResolveToHostEntriesOfAnyCase) {
    WriteHostFile("orders.dbf", "lower");
    WriteHostFile("OrDeRs.Ndx", "mixed");  // found only by scanning the folder
    WriteHostFile("Data/Items.dbf", "items");
    WriteHostFile("\xc3\xa4pfel.dbf", "utf8");  // "äpfel.dbf" on the host

    std::string expected = std::filesystem::canonical(Host("orders.dbf")).string();

    struct Case {
        const char* dosPath;
        std::string real;
    };

    const Case cases[] = {
        {"ORDERS.DBF", expected},
        {"Orders.Dbf", expected},
        {"orders.dbf", expected},
        {"C:\\orders.DBF", expected},
        {"ORDERS.NDX", Host("OrDeRs.Ndx")},
        {"DATA\\ITEMS.DBF", Host("Data/Items.dbf")},
        {"data\\items.DBF", Host("Data/Items.dbf")},
        {"\xc4PFEL.DBF", Host("\xc3\xa4pfel.dbf")},  // 1252 "ÄPFEL.DBF"
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dosPath);
        std::string real;
        ASSERT_EQ(RealPath(test.dosPath, &real), kOk);
        // RealPath resolves links, so the cases that expect a plain Host() path also need the
        // fixture's folder to be free of links.
        EXPECT_EQ(real, test.real);
    }

    std::string host;
    // The place of the missing part decides the error: a missing last component is "file not
    // found", a missing folder before it is "path not found".
    EXPECT_EQ(RealPath("MISSING.DBF", &host), kErrFileNotFound);
    EXPECT_EQ(RealPath("NOFOLDER\\X.DBF", &host), kErrPathNotFound);
    EXPECT_EQ(HostPath("ORDERS.DBF\\X", &host), kErrPathNotFound);  // a file is no folder
    // Data is matched to the existing folder and keeps its host spelling; only the new last
    // component is put into upper case.
    ASSERT_EQ(HostPath("data\\new.dbf", &host), kOk);
    EXPECT_EQ(host, Host("Data/NEW.DBF"));  // missing names take the upper-case DOS name

    Handle handle = 0;
    ASSERT_EQ(Create("new.dbf", 0, &handle), kOk);
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_TRUE(HostExists("NEW.DBF"));
    // This can hold only on a case-sensitive file system; elsewhere the lower-case name would find
    // NEW.DBF too.
    EXPECT_FALSE(HostExists("new.dbf"));
    // Byte FC becomes DC in upper case, and DC is written as the two bytes C3 9C in UTF-8, the
    // name looked for below.
    ASSERT_EQ(Create("\xfc.dbf", 0, &handle), kOk);  // 1252 "ü"
    EXPECT_EQ(Close(handle), kOk);
    EXPECT_TRUE(HostExists("\xc3\x9c.DBF"));  // UTF-8 "Ü.DBF"
}

// The path begins with a slash, so it is read from the host's root instead of the current drive.
// Only the file name differs in case from the host, and RealPath must return the existing
// lower-case spelling.
TEST_F(DosPathTest, HostPathsAreReadOnDriveZ) {
    WriteHostFile("orders.dbf", "x");
    std::string dosPath = Host("ORDERS.DBF");  // a host path is a DOS path on Z:
    if (dosPath.size() + 1 > 79) {
        GTEST_SKIP() << "temporary folder too long for a DOS path";
    }
    std::string real;
    ASSERT_EQ(RealPath(dosPath.c_str(), &real), kOk);
    EXPECT_EQ(real, Host("orders.dbf"));
}

}  // namespace
}  // namespace platform::dos
