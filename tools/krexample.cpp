// krexample: connects through KRLIB to the driver named on the command line, prints what
// krErr and krErrMsg report (the 1252 text converted to UTF-8 for the terminal) and
// disconnects. Without an argument it connects to the dBASE driver KRDBF. An argument
// with "=" in it is taken as the whole connection string. Exit status: 0 connected and
// disconnected, 1 otherwise.

#include <cstdio>
#include <string>

#include "krlib.h"
#include "platform/codepage.h"

namespace {

// The connection string as printed: values of PWD= and PASSWORD= items read "***", so that
// a password never reaches the terminal or a captured log.
std::string Masked(const std::string& text) {
    std::string shown;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(start, end - start);
        const size_t equals = item.find('=');
        if (equals != std::string::npos) {
            std::string key;
            for (char c : item.substr(0, equals)) {
                if (c != ' ') {
                    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
                }
            }
            if (key == "PWD" || key == "PASSWORD") {
                item = item.substr(0, equals + 1) + "***";
            }
        }
        shown += item;
        if (end == text.size()) {
            break;
        }
        shown += ';';
        start = end + 1;
    }
    return shown;
}

void PrintError() {
    const char* message = krErrMsg();
    std::printf("krErr: %d\n", static_cast<int>(krErr()));
    std::printf("krDBErr: %ld\n", static_cast<long>(krDBErr()));
    std::printf("krErrMsg: %s\n",
                message != nullptr ? platform::AnsiToUtf8(message).c_str() : "(none)");
}

}  // namespace

int main(int argc, char** argv) {
    std::string connectString = "DRV=KRDBF";
    if (argc > 1) {
        const std::string argument = platform::Utf8ToAnsi(argv[1]);
        connectString = argument.find('=') != std::string::npos ? argument : "DRV=" + argument;
    }
    std::printf("krConnect(\"%s\")\n", platform::AnsiToUtf8(Masked(connectString)).c_str());
    const KRHANDLE connection = krConnect(connectString.c_str());
    std::printf("connection handle: %d\n", static_cast<int>(connection));
    PrintError();
    if (connection == 0) {
        return 1;
    }
    const int16_t result = krDisconnect(connection);
    std::printf("krDisconnect: %d\n", static_cast<int>(result));
    if (result != 0) {
        PrintError();
        return 1;
    }
    return 0;
}
