// The independent dBASE reader the tests cross-check written files with: python3-dbfread,
// Debian's package, which lives beside Debian's own interpreter (a python3 earlier on PATH
// may be another installation without it).
#pragma once

#include <cstdlib>
#include <string>

namespace kr_test {

// The interpreter command that can import dbfread, or "" when none can (tests then skip
// with a message).
inline const std::string& PeerPython() {
    static const std::string command = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            std::string probe = std::string(candidate) + " -c 'import dbfread' >/dev/null 2>&1";
            if (std::system(probe.c_str()) == 0) {
                return std::string(candidate);
            }
        }
        return std::string();
    }();
    return command;
}

}  // namespace kr_test
