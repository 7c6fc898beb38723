// Tests of the profile engine in a temporary Windows directory: where files are found, the
// reading rules, the exact bytes that writes leave, and that a write replaces the file whole.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/codepage.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Runs the profile functions against real files in a fresh temporary folder and compares results
// and file bytes exactly. The fixture points KR_WINDIR at that folder, so a bare name such as
// KRX.INI resolves there; a test plants raw bytes, calls the function, then checks the buffer, the
// count or the bytes left on disk. Table-driven tests trace each row so that a failure names its
// case. Environment variables belong to the whole process, so scopes must nest and end in reverse
// order. This helper turns UTF-8 source text into the 1252 bytes the profile calls take.
std::string A(const char* utf8) {
    return Utf8ToAnsi(utf8);
}

// Sets an environment variable for one scope (nullptr unsets it).
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name_(name) {
        // The old value is copied before the variable changes, because setenv may invalidate the
        // pointer getenv returned. An empty optional records that the variable was unset, which is
        // not the same as set to "".
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        // An empty string still sets the variable; only nullptr removes it. The fallback test
        // needs both states.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    ~EnvScope() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    // A copy would restore the old value a second time, possibly after a later scope had changed
    // it.
    EnvScope(const EnvScope&) = delete;
    EnvScope& operator=(const EnvScope&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the scope; the tests pass literals.
    const char* name_;
    std::optional<std::string> previous_;
};

class ProfileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kr-profile-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs a writable string, and folder_ can take
        // the name only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // The scope cannot be built before the folder name is known and cannot be copied, hence an
        // optional filled in place.
        windir_.emplace("KR_WINDIR", folder_.c_str());
    }

    void TearDown() override {
        // The variable is restored first, so it no longer names the folder once that is deleted.
        // The error_code overload keeps a failed cleanup from throwing.
        windir_.reset();
        std::error_code error;
        fs::remove_all(folder_, error);
    }

    // Truncates an existing file, so a loop can start each case from the same bytes. The stream
    // closes on return, which flushes the data before the call under test opens the file.
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream out(fs::path(folder_) / name, std::ios::binary);
        out << bytes;
    }

    // A file that cannot be opened gives "", just like an empty one, so tests that care about
    // existence ask fs::exists instead.
    std::string Get(const std::string& name) {
        std::ifstream in(fs::path(folder_) / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string folder_;
    std::optional<EnvScope> windir_;
};

TEST_F(ProfileTest, WindowsDirectoryFallsBackInOrder) {
    struct Case {
        const char* windir;
        const char* xdg;
        const char* home;
        std::string expected;
    };

    const Case cases[] = {
        {"/w", "/x", "/h", "/w"},
        {"", "/x", "/h", "/x/kr"},  // empty counts as unset
        {nullptr, "/x", "/h", "/x/kr"},
        {nullptr, nullptr, "/h", "/h/.config/kr"},
        {nullptr, "", "/h", "/h/.config/kr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // These three override the fixture's setting for one iteration and are undone in reverse
        // order at its end, so no row sees the values of the row before.
        EnvScope windir("KR_WINDIR", c.windir);
        EnvScope xdg("XDG_CONFIG_HOME", c.xdg);
        EnvScope home("HOME", c.home);
        EXPECT_EQ(WindowsDirectory(), c.expected);
    }
}

TEST_F(ProfileTest, BareNamesAreFoundWithoutRegardToCase) {
    Put("krx.ini", "[A]\r\nk=lower\r\n");
    Put("\xC3\xA4nderung.ini", "[A]\r\nk=umlaut\r\n");  // host names are UTF-8

    struct Case {
        std::string name;  // 1252
        std::string path;
    };

    // The umlaut row passes the single byte C4 and must find a host name holding the bytes C3 A4,
    // so both the code page and the letter case have to be bridged.
    const Case cases[] = {
        {"KRX.INI", folder_ + "/krx.ini"},
        {"Krx.Ini", folder_ + "/krx.ini"},
        {A("ÄNDERUNG.INI"), folder_ + "/\xC3\xA4nderung.ini"},
        {"NEW.INI", folder_ + "/NEW.INI"},  // absent: the name as given
        {"/etc/some.ini", "/etc/some.ini"},
        {"sub/x.ini", "sub/x.ini"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfilePath(c.name.c_str()), c.path);
    }
    char buffer[16];
    // 5 is the length of "lower" without its terminator. Section and key also differ in case from
    // the file.
    EXPECT_EQ(GetPrivateProfileString("a", "K", "", buffer, sizeof buffer, "KRX.INI"), 5);
    EXPECT_STREQ(buffer, "lower");
}

// One file with every reading rule; CR LF and LF line ends mixed.
constexpr const char kRules[] =
    "; comment line\r\n"
    "stray=before any section\r\n"
    "[KRDBF]\r\n"
    "CharSet=ANSI\n"
    "  Compatibility  =   dBASE  \t\r\n"
    "Locking=\"  quoted  \"\r\n"
    "OneQuote=\"half\n"
    "Empty=\r\n"
    ";Hidden=1\r\n"
    "   ; Indented=1\r\n"
    "NoEquals\r\n"
    "inline=a ; not a comment\r\n"
    "FileOpenCache=12abc\r\n"
    "Negative=-5\r\n"
    "Plus=+7\r\n"
    "Junk=x9\r\n"
    "Big=99999999999\r\n"
    "Small=-99999999999\r\n"
    "Quoted=\"42\"\r\n"
    "Equals=a=b\r\n"
    "\r\n"
    "[krdbf]\r\n"
    "CharSet=second section of the name\r\n"
    "Extra=only here\r\n"
    "[ Spaced ]\r\n"
    "k=v\r\n"
    "[Stra\xDF"
    "e]\r\n"
    "Schl\xFC"
    "ssel=Wert\r\n"
    "[Last]\r\n"
    "end=no line end";

TEST_F(ProfileTest, ReadsStringsByTheRules) {
    Put("KRX.INI", kRules);

    struct Case {
        const char* section;
        const char* key;
        const char* defaultValue;
        size_t size;
        std::string expected;
    };

    // Size 3 leaves room for "AN" and the zero, and size 1 for the zero alone. "STRASSE" must miss
    // because sharp s is one byte and does not fold to two letters, while FC and DC do match as
    // the two cases of one letter.
    const Case cases[] = {
        {"KRDBF", "CharSet", "def", 80, "ANSI"},
        {"krdbf", "CHARSET", "def", 80, "ANSI"},
        {" KRDBF ", " CharSet ", "def", 80, "ANSI"},
        {"KRDBF", "Compatibility", "def", 80, "dBASE"},
        {"KRDBF", "Locking", "def", 80, "  quoted  "},
        {"KRDBF", "OneQuote", "def", 80, "\"half"},
        {"KRDBF", "Empty", "def", 80, ""},  // present but empty: no default
        {"KRDBF", "Hidden", "def", 80, "def"},
        {"KRDBF", "Indented", "def", 80, "def"},
        {"KRDBF", "NoEquals", "def", 80, "def"},
        {"KRDBF", "inline", "def", 80, "a ; not a comment"},
        {"KRDBF", "Equals", "def", 80, "a=b"},
        {"KRDBF", "stray", "def", 80, "def"},
        {"KRDBF", "Extra", "def", 80, "def"},  // only the first section counts
        {"Nowhere", "CharSet", "def", 80, "def"},
        {"KRDBF", "Missing", "eng  \t", 80, "eng"},  // default loses trailing blanks
        {"KRDBF", "Missing", "  eng", 80, "  eng"},
        {"KRDBF", "Missing", nullptr, 80, ""},
        {"KRDBF", "CharSet", "def", 3, "AN"},
        {"KRDBF", "CharSet", "def", 1, ""},
        {"KRDBF", "CharSet", "def", 5, "ANSI"},
        {"KRDBF", "Missing", "default", 4, "def"},
        {"Spaced", "k", "def", 80, "v"},
        {"STRASSE", "k", "def", 80, "def"},
        {"STRA\xDF"
         "E",
         "SCHL\xDC"
         "SSEL",
         "def", 80, "Wert"},
        {"Last", "end", "def", 80, "no line end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key << " size " << c.size);
        char buffer[100];
        // The filler makes a missing terminator or a write past the given size visible.
        std::memset(buffer, 'x', sizeof buffer);
        int count =
            GetPrivateProfileString(c.section, c.key, c.defaultValue, buffer, c.size, "krx.ini");
        EXPECT_EQ(std::string(buffer), c.expected);
        EXPECT_EQ(count, static_cast<int>(c.expected.size()));
        // This is the first byte beyond the size passed in: with size 3 the call may fill bytes 0
        // to 2, and byte 3 must still be 'x'. The array is larger than the largest size, so the
        // index stays in range.
        EXPECT_EQ(buffer[c.size], 'x');
    }
}

TEST_F(ProfileTest, ReadsIntegersByTheRules) {
    Put("KRX.INI", kRules);

    struct Case {
        const char* key;
        int expected;
    };

    // The default of -1 differs from each parsed result. "12abc" stops at the 'a' and gives 12;
    // the quotes around 42 are gone before the digits are read. An empty value gives the default
    // here, although the string call returns it as "".
    const Case cases[] = {
        {"FileOpenCache", 12}, {"Negative", -5},      {"Plus", 7},      {"Junk", -1},
        {"Empty", -1},         {"Missing", -1},       {"Big", INT_MAX}, {"Small", INT_MIN},
        {"Quoted", 42},        {"Compatibility", -1}, {"CharSet", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(GetPrivateProfileInt("KRDBF", c.key, -1, "KRX.INI"), c.expected);
    }
    EXPECT_EQ(GetPrivateProfileInt("KRDBF", "FileOpenCache", -1, "ABSENT.INI"), -1);
}

TEST_F(ProfileTest, MissingFileReadsAsEmpty) {
    char buffer[10];
    EXPECT_EQ(GetPrivateProfileString("KRDBF", "CharSet", "ANSI", buffer, sizeof buffer, "KRX.INI"),
              4);
    EXPECT_STREQ(buffer, "ANSI");
    // No WIN.INI exists either, so these calls fall back to their defaults too.
    EXPECT_EQ(GetProfileString("Intl", "sLanguage", "eng", buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "eng");
    EXPECT_EQ(GetProfileInt("Intl", "iDate", 1), 1);
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "KRX.INI"));
}

TEST_F(ProfileTest, NullSectionOrKeyListsNames) {
    Put("KRX.INI", "[One]\r\na=1\r\nbb=2\r\n; c=3\r\n[Two]\r\n");

    struct Case {
        const char* section;
        size_t size;
        std::string expected;  // with its zeros
        int count;
    };

    // The lengths are explicit because the lists contain zeros. The count leaves out the final
    // zero: "One", "Two" and their terminators make 8. The full list for "one" takes 6 bytes; with
    // size 5 only 3 are copied, 'a', zero and 'b', followed by the two closing zeros. An empty
    // list is a single zero with count 0.
    const Case cases[] = {
        {nullptr, 20, std::string("One\0Two\0\0", 9), 8},
        {"one", 20, std::string("a\0bb\0\0", 6), 5},
        {"one", 6, std::string("a\0bb\0\0", 6), 5},  // just fits
        {"one", 5, std::string("a\0b\0\0", 5), 3},   // cut, still two zeros
        {"two", 20, std::string("\0", 1), 0},
        {"none", 20, std::string("\0", 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.section ? c.section : "(null)") << " " << c.size);
        char buffer[32];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(GetPrivateProfileString(c.section, nullptr, "def", buffer, c.size, "KRX.INI"),
                  c.count);
        // Compared by length, since a plain C string would end at the first name.
        EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected);
    }
}

TEST_F(ProfileTest, WritesKeepTheRestOfTheFile) {
    // The bare LF line ends show whether the file was rewritten: a real write leaves CR LF, while
    // a refused or needless one must leave these exact bytes.
    const std::string initial = "; top\n[A]\nx=1\n; note\ny=2\n\n[B]\nz=3\n";

    struct Case {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
        bool result;
        std::string expected;
    };

    // A new key goes after y=2 and before the blank line, so the gap between sections survives. A
    // new section gets a blank line in front. Deleting a section also takes its comments and
    // trailing blank line. Deleting something absent counts as success.
    const Case cases[] = {
        {"replace", "A", "y", "20", true,
         "; top\r\n[A]\r\nx=1\r\n; note\r\ny=20\r\n\r\n[B]\r\nz=3\r\n"},
        {"replace keeps the file's spelling", "a", "Y", "5", true,
         "; top\r\n[A]\r\nx=1\r\n; note\r\ny=5\r\n\r\n[B]\r\nz=3\r\n"},
        {"add after the last entry", "A", "New", "v", true,
         "; top\r\n[A]\r\nx=1\r\n; note\r\ny=2\r\nNew=v\r\n\r\n[B]\r\nz=3\r\n"},
        {"add to the last section", "B", "w", "4", true,
         "; top\r\n[A]\r\nx=1\r\n; note\r\ny=2\r\n\r\n[B]\r\nz=3\r\nw=4\r\n"},
        {"new section at the end", "C", "k", "v", true,
         "; top\r\n[A]\r\nx=1\r\n; note\r\ny=2\r\n\r\n[B]\r\nz=3\r\n\r\n[C]\r\nk=v\r\n"},
        {"empty value", "A", "x", "", true,
         "; top\r\n[A]\r\nx=\r\n; note\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"delete key", "A", "x", nullptr, true,
         "; top\r\n[A]\r\n; note\r\ny=2\r\n\r\n[B]\r\nz=3\r\n"},
        {"delete section", "a", nullptr, nullptr, true, "; top\r\n[B]\r\nz=3\r\n"},
        {"delete absent key leaves the file", "A", "q", nullptr, true, initial},
        {"delete absent section leaves the file", "Q", nullptr, nullptr, true, initial},
        {"line break in value refused", "A", "x", "1\r\n[Evil]", false, initial},
        {"line break in key refused", "A", "x\ny", "1", false, initial},
        {"'=' in key refused", "A", "x=y", "1", false, initial},
        {"']' in section refused", "A]", "x", "1", false, initial},
        {"empty key refused", "A", " ", "1", false, initial},
        {"null section refused", nullptr, "x", "1", false, initial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows change the file, so it is reset before each one.
        Put("KRX.INI", initial);
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "KRX.INI"), c.result);
        EXPECT_EQ(Get("KRX.INI"), c.expected);
    }
}

TEST_F(ProfileTest, WriteCreatesFolderAndFileAndReadsBack) {
    // Neither of the two folder levels exists yet, so the first write has to create both.
    std::string sub = folder_ + "/deeper/windows";
    EnvScope windir("KR_WINDIR", sub.c_str());
    EXPECT_TRUE(WritePrivateProfileString("KRDBF", "CharSet", "OEM", "KRX.INI"));
    EXPECT_TRUE(WritePrivateProfileString("KRDBF", "Locking", "  spaced  ", "KRX.INI"));
    EXPECT_TRUE(WriteProfileString("Intl", "sLanguage", "deu"));
    // The blanks around the value are stored as given; they disappear only when it is read back
    // below.
    EXPECT_EQ(Get("deeper/windows/KRX.INI"), "[KRDBF]\r\nCharSet=OEM\r\nLocking=  spaced  \r\n");
    EXPECT_EQ(Get("deeper/windows/WIN.INI"), "[Intl]\r\nsLanguage=deu\r\n");
    char buffer[20];
    GetPrivateProfileString("krdbf", "locking", "", buffer, sizeof buffer, "krx.ini");
    EXPECT_STREQ(buffer, "spaced");
    GetProfileString("INTL", "SLANGUAGE", "eng", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "deu");
    // an existing lower-case file is the one written
    EnvScope back("KR_WINDIR", folder_.c_str());
    Put("krx.ini", "[KRDBF]\nCharSet=ANSI\n");
    EXPECT_TRUE(WritePrivateProfileString("KRDBF", "CharSet", "OEM", "KRX.INI"));
    EXPECT_EQ(Get("krx.ini"), "[KRDBF]\r\nCharSet=OEM\r\n");
    // A second file differing only in case would make later lookups ambiguous.
    EXPECT_FALSE(fs::exists(fs::path(folder_) / "KRX.INI"));
}

TEST_F(ProfileTest, WriteReplacesWholeFileAndKeepsModeAndLinks) {
    Put("real.ini", "[A]\nx=1\n");
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
    // forgot to carry the mode over would show.
    ASSERT_EQ(::chmod((folder_ + "/real.ini").c_str(), 0640), 0);
    fs::create_symlink(folder_ + "/real.ini", folder_ + "/LINK.INI");
    EXPECT_TRUE(WritePrivateProfileString("A", "x", "2", "LINK.INI"));
    // Renaming over the link's own name would turn it into a plain file and leave real.ini stale,
    // so the write has to reach the link's target.
    EXPECT_TRUE(fs::is_symlink(folder_ + "/LINK.INI"));
    EXPECT_EQ(Get("real.ini"), "[A]\r\nx=2\r\n");

    struct stat info {};

    ASSERT_EQ(::stat((folder_ + "/real.ini").c_str(), &info), 0);
    // The mask drops the file type bits, leaving only the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder_)) {
        (void)entry;
        ++files;
    }
    // The two entries are real.ini and the link.
    EXPECT_EQ(files, 2);  // no temporary file left behind

    // A folder that cannot be written: the write fails and the file stays.
    if (::geteuid() != 0) {
        // Root ignores permission bits, so this part is skipped for it. Without write permission
        // on the folder no temporary file can be created or renamed, even though real.ini itself
        // is still writable.
        ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
        EXPECT_FALSE(WritePrivateProfileString("A", "x", "3", "real.ini"));
        // Restored at once, because TearDown could not empty a read-only folder.
        ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
        EXPECT_EQ(Get("real.ini"), "[A]\r\nx=2\r\n");
    }
}

TEST_F(ProfileTest, WriteNeverReplacesWhatItCannotRead) {
    fs::create_directory(fs::path(folder_) / "DIR.INI");
    // A directory cannot be read as a profile; treating that as an empty file would let the write
    // go ahead.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", "DIR.INI"));
    EXPECT_TRUE(fs::is_directory(fs::path(folder_) / "DIR.INI"));
    if (::geteuid() != 0) {
        Put("LOCKED.INI", "[A]\nx=1\n");
        // Write-only for the owner, in a folder that allows renames: a replacement would succeed
        // and lose x=1, so the failed read must stop it.
        ASSERT_EQ(::chmod((folder_ + "/LOCKED.INI").c_str(), 0200), 0);
        EXPECT_FALSE(WritePrivateProfileString("B", "k", "v", "LOCKED.INI"));
        // Read permission has to return first, or Get would yield "" and the comparison would
        // fail.
        ASSERT_EQ(::chmod((folder_ + "/LOCKED.INI").c_str(), 0600), 0);
        EXPECT_EQ(Get("LOCKED.INI"), "[A]\nx=1\n");
    }
}

TEST_F(ProfileTest, HostPathNamesAreUsedAsGiven) {
    std::string path = folder_ + "/elsewhere.ini";
    EXPECT_TRUE(WritePrivateProfileString("S", "k", "v", path.c_str()));
    EXPECT_EQ(Get("elsewhere.ini"), "[S]\r\nk=v\r\n");
    // The value "v" has no digits, so the default 9 comes back. A missing file would give 9 as
    // well; the byte comparison above is what proves the write.
    EXPECT_EQ(GetPrivateProfileInt("S", "k", 9, path.c_str()), 9);
    std::string missingFolder = folder_ + "/no/such/x.ini";
    // Folders in a host path are not created, unlike the Windows directory, so the write fails.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", missingFolder.c_str()));
}

}  // namespace
}  // namespace platform
