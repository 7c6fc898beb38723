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
// Windows directory (the name as given when absent); a name with a folder ('/' or '\',
// which becomes '/') is a host path. The 1252 name becomes UTF-8. "" for an empty name.
KR_PLATFORM_API std::string ProfilePath(const char* file);

// GetPrivateProfileString: value or default cut to size - 1, terminated; the count copied.
// A missing file reads as empty. The value loses surrounding blanks and then one pair of
// enclosing double quotes; the default loses trailing blanks. Only the first section of a
// name is read. key NULL lists the keys of the section, section NULL the section names:
// each name terminated, the list ended by a second zero (cut at size - 2, still ending in
// two zeros, when it does not fit). Requires: size >= 1 (0 copies nothing, returns 0).
KR_PLATFORM_API int GetPrivateProfileString(const char* section,
                                            const char* key,
                                            const char* defaultValue,
                                            char* buffer,
                                            size_t size,
                                            const char* file);
// GetPrivateProfileInt: leading decimal digits of the value (optional sign), else default;
// a number beyond the range of int gives INT_MAX or INT_MIN.
KR_PLATFORM_API int GetPrivateProfileInt(const char* section,
                                         const char* key,
                                         int defaultValue,
                                         const char* file);
// WritePrivateProfileString: sets (value != NULL) or deletes (value NULL) the key; key NULL
// deletes the section. Creates the file and the Windows directory when needed. The rest of
// the file is kept; the file is replaced whole (a temporary file renamed over it) and
// written with CR LF line ends. False when nothing could be written, and for a section,
// key or value that would break the file's lines (a line break, a key with '=' or starting
// with '[' or ';', a section with ']'), so a value can never plant a key or section.
KR_PLATFORM_API bool WritePrivateProfileString(const char* section,
                                               const char* key,
                                               const char* value,
                                               const char* file);
// The same on WIN.INI.
KR_PLATFORM_API int GetProfileString(
    const char* section, const char* key, const char* defaultValue, char* buffer, size_t size);
KR_PLATFORM_API int GetProfileInt(const char* section, const char* key, int defaultValue);
KR_PLATFORM_API bool WriteProfileString(const char* section, const char* key, const char* value);

}  // namespace platform
