// Private profiles (KRX.INI) and the Windows profile (WIN.INI) with the Windows 3.x rules:
// sections and keys without regard to case, ';' comment lines, values trimmed, the default
// when a key is absent, results cut to the caller's buffer, writes that keep the rest of
// the file. A file name without a folder lives in the Windows directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/export.h"

namespace platform {

// The Windows directory as a host path: $KR_WINDIR, else $XDG_CONFIG_HOME/kr, else
// ~/.config/kr (not created here).
KR_PLATFORM_API std::string WindowsDirectory();

// Host path of a profile: a bare name ("KRX.INI") is looked up case-insensitively in the
// Windows directory; a name with a folder is a host path.
KR_PLATFORM_API std::string ProfilePath(const char* file);

// GetPrivateProfileString: value or default cut to size - 1, terminated; the count copied.
// A missing file reads as empty.
KR_PLATFORM_API int GetPrivateProfileString(const char* section,
                                            const char* key,
                                            const char* defaultValue,
                                            char* buffer,
                                            size_t size,
                                            const char* file);
// GetPrivateProfileInt: leading decimal digits of the value (optional sign), else default.
KR_PLATFORM_API int GetPrivateProfileInt(const char* section,
                                         const char* key,
                                         int defaultValue,
                                         const char* file);
// WritePrivateProfileString: sets (value != NULL) or deletes (value NULL) the key; key NULL
// deletes the section. Creates the file and the Windows directory when needed. True on
// success.
KR_PLATFORM_API bool WritePrivateProfileString(const char* section,
                                               const char* key,
                                               const char* value,
                                               const char* file);
// The same on WIN.INI.
KR_PLATFORM_API int GetProfileString(const char* section,
                                     const char* key,
                                     const char* defaultValue,
                                     char* buffer,
                                     size_t size);
KR_PLATFORM_API int GetProfileInt(const char* section, const char* key, int defaultValue);
KR_PLATFORM_API bool WriteProfileString(const char* section, const char* key, const char* value);

}  // namespace platform
