// krsql: the SQL shell and batch tool over KRLIB. It connects with a connection string (an
// option, else KRSQL_CONNECT, else "DRV=KRDBF"), makes a folder of the command line (else
// the working folder) drive C:, reads statements ended by ";" (with line editing and
// history through libedit when standard input is a terminal), runs each through krExecSQL
// and prints its rows as an aligned table, CSV, TSV or JSON lines. Text crosses KRLIB as
// Windows ANSI (1252) bytes; the terminal and files given to the shell are UTF-8.
//
// Ctrl-C while a statement runs presses Escape for the driver's cancel check (the statement
// ends with 1227 and the shell goes on); at the prompt it drops the line being typed. Only
// KRLIB's public API reaches the database; from the platform layer the shell uses the code
// page conversion, the Escape key and the drive map.
//
// Exit status: 0; 1 when a statement or command of a batch (input that is no terminal, -e,
// a .read file) failed, the message then on standard error; 2 for bad options or when the
// connection fails.

#include <histedit.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "krlib.h"
#include "platform/codepage.h"
#include "platform/dos.h"
#include "platform/ui.h"

namespace {

// ---- signals -----------------------------------------------------------------------------

volatile sig_atomic_t gStatementRunning = 0;
// The handlers only store into these flags and the main thread takes them, which is why they are
// volatile sig_atomic_t, the type a C++ signal handler may write. ReadCharacter consumes this one
// at the prompt; Statement clears it before and after each run, so a Ctrl-C meant for a statement
// does not also drop the next line typed.
volatile sig_atomic_t gInterrupted = 0;  // Ctrl-C since the flag was last taken
volatile sig_atomic_t gWindowResized = 0;

// The flag is set in both cases, but the Escape key is signalled only while gStatementRunning is
// set, which Statement does around Execute. At the prompt the effect comes from the interrupted
// read in ReadCharacter instead.
extern "C" void OnInterrupt(int) {
    gInterrupted = 1;
    if (gStatementRunning != 0) {
        platform::SignalEscapeKey();
    }
}

// The resize itself waits until ReadCharacter sees its read return with EINTR, because el_resize
// is no call to make from inside a signal handler.
extern "C" void OnWindowChange(int) {
    gWindowResized = 1;
}

// One sigaction structure serves both signals, so SIGWINCH gets the same empty mask and flags as
// SIGINT. Either signal can therefore cut a read short, and ReadCharacter has to handle EINTR for
// both.
void InstallSignalHandlers() {
    struct sigaction action {};

    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read at the prompt returns with EINTR
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = OnWindowChange;
    sigaction(SIGWINCH, &action, nullptr);
}

// An Escape pressed while nothing ran must not cancel the next statement.
void DropPendingKeys() {
    platform::KeyMessage message{};
    // TakeKeyMessage is called until it reports nothing more, so several queued presses are
    // dropped in one go. Statement calls this before a run, for stale keys, and after it, for an
    // Escape that arrived too late to be noticed.
    while (platform::CurrentUiHost().TakeKeyMessage(&message)) {
    }
}

// ---- text --------------------------------------------------------------------------------

std::string ToTerminal(std::string_view ansi) {
    return platform::AnsiToUtf8(ansi);
}

// Typed SQL, the connection string and the .schema name pass through here before they reach KRLIB.
// Statement text stays UTF-8 until Execute, so Feed and the history work on what was typed.
std::string FromTerminal(std::string_view utf8) {
    return platform::Utf8ToAnsi(utf8);
}

// Characters on the screen of UTF-8 text (every character of 1252 is one column wide).
size_t DisplayWidth(std::string_view utf8) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), hence one for each
    // character. An e with an acute accent is C3 A9: C3 counts, A9 does not, so the width is 1
    // although the string holds 2 bytes.
    size_t width = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

// The first `width` characters of UTF-8 text.
std::string CutToWidth(const std::string& utf8, size_t width) {
    size_t seen = 0;
    for (size_t index = 0; index < utf8.size(); ++index) {
        if ((static_cast<unsigned char>(utf8[index]) & 0xC0) != 0x80) {
            // The test sits at the first byte of a character, so the cut falls between characters
            // and does not split a sequence. With width 2 and "abc", the byte of "c" finds seen ==
            // 2 and "ab" is returned; a text of at most `width` characters falls through and comes
            // back whole.
            if (seen == width) {
                return utf8.substr(0, index);
            }
            ++seen;
        }
    }
    return utf8;
}

// Folds A to Z only, independent of the locale. Bytes of multi-byte UTF-8 characters lie outside
// that range and pass through unchanged, so the result is still valid UTF-8 when the input was.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

std::string Trim(std::string_view text) {
    size_t start = 0;
    size_t end = text.size();
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // bytes of UTF-8 text above 0x7F have where char is signed. Text of nothing but white space
    // leaves start == end and gives "".
    while (start < end && std::isspace(static_cast<unsigned char>(text[start])) != 0) {
        ++start;
    }
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) {
        --end;
    }
    return std::string(text.substr(start, end - start));
}

// ---- output ------------------------------------------------------------------------------

enum class OutputMode { Table, Csv, Tsv, Json };

// Compares without regard to case and leaves *mode untouched when the name is unknown, so a
// mistyped .mode keeps the current form. An empty name, as from ".mode" alone, counts as unknown.
bool ParseMode(std::string_view name, OutputMode* mode) {
    const std::string lower = Lower(name);
    if (lower == "table") {
        *mode = OutputMode::Table;
    } else if (lower == "csv") {
        *mode = OutputMode::Csv;
    } else if (lower == "tsv") {
        *mode = OutputMode::Tsv;
    } else if (lower == "json") {
        *mode = OutputMode::Json;
    } else {
        return false;
    }
    return true;
}

// The progress line on standard error: shown while a statement has run for a second and
// nothing has reached a terminal on standard output for a second; erased before output.
class Progress {
public:
    explicit Progress(bool enabled) : enabled_(enabled) {}

    // Joins a worker that still runs, because destroying a joinable std::thread ends the program.
    ~Progress() { Stop(); }

    // Each Start needs a Stop before the next one: assigning to worker_ while it is still joinable
    // would terminate the program. The lock is held until the thread object is stored, so Run
    // cannot get past its own lock before all fields are set.
    void Start() {
        if (!enabled_) {
            return;
        }
        std::lock_guard lock(mutex_);
        rows_ = 0;
        running_ = true;
        // Both times begin equal, so a statement that finishes within its first second shows no
        // progress line.
        start_ = lastOutput_ = Clock::now();
        worker_ = std::thread([this] { Run(); });
    }

    void Stop() {
        {
            // The inner scope releases the mutex before the join. Run needs that mutex to come
            // back from its wait and see running_ false, so joining with the lock held would
            // deadlock.
            std::lock_guard lock(mutex_);
            // Makes a second Stop harmless, and also the one from the destructor after a Statement
            // has already stopped the worker or when progress was not enabled and no thread
            // exists.
            if (!running_) {
                return;
            }
            running_ = false;
            EraseLocked();
        }
        wake_.notify_all();
        worker_.join();
    }

    // Called for every fetched row, so it takes no lock. Relaxed order is enough because the count
    // is only displayed and no other data is published through it.
    void Row() { rows_.fetch_add(1, std::memory_order_relaxed); }

    // Before a message on standard error.
    void Erase() {
        std::lock_guard lock(mutex_);
        EraseLocked();
    }

    // Before writing to standard output; terminalOutput: the output reaches a terminal, so
    // the rows themselves show the progress.
    // Output to a file leaves the line standing.
    void BeforeOutput(bool terminalOutput) {
        if (!enabled_ || !terminalOutput) {
            return;
        }
        std::lock_guard lock(mutex_);
        EraseLocked();
        lastOutput_ = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Run() {
        std::unique_lock lock(mutex_);
        while (running_) {
            // The wait gives up the mutex, which lets BeforeOutput and Erase in between two looks.
            // A wake-up without a notification does no harm, since every condition is tested again
            // below.
            wake_.wait_for(lock, std::chrono::milliseconds(200));
            if (!running_) {
                break;
            }
            const auto now = Clock::now();
            // Both intervals must have passed. If rows last reached the terminal 0.5 s after the
            // start, the line may appear from 1.5 s on; if output goes to a file, lastOutput_
            // stays at the start and it may appear from 1 s on.
            if (now - start_ < std::chrono::seconds(1) ||
                now - lastOutput_ < std::chrono::seconds(1)) {
                continue;
            }
            const double seconds = std::chrono::duration<double>(now - start_).count();
            // The carriage return and the erase sequence clear the previous text first, so a
            // shorter line leaves no tail of a longer one. No newline is written, which keeps the
            // line in place for the next update and for EraseLocked.
            std::fprintf(stderr, "\r\033[K... %lu rows, %.1f s (Ctrl-C cancels)",
                         static_cast<unsigned long>(rows_.load()), seconds);
            std::fflush(stderr);
            shown_ = true;
        }
    }

    // The caller must hold mutex_, since shown_ is shared with the worker. The flag keeps the
    // escape sequence off standard error when no progress line stands there, for example when that
    // stream is a file and progress is disabled.
    void EraseLocked() {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            shown_ = false;
        }
    }

    bool enabled_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread worker_;
    bool running_ = false;
    bool shown_ = false;
    std::atomic<unsigned long> rows_{0};
    Clock::time_point start_;
    Clock::time_point lastOutput_;
};

// The range of column types that is right-aligned in a table and may appear without quotes in
// JSON. Schema gives its WIDTH and DEC columns type 5 to have them aligned as numbers.
bool IsNumericType(int16_t valueType) {
    return valueType >= 3 && valueType <= 7;
}

// A JSON number as RFC 8259 writes it.
bool IsJsonNumber(std::string_view text) {
    size_t at = 0;
    // Advances over a run of digits and reports whether there was at least one, which the grammar
    // demands in the integer part, after a point and in an exponent. It moves the shared position
    // `at`.
    auto digits = [&] {
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        return at > start;
    };
    if (at < text.size() && text[at] == '-') {
        ++at;
    }
    // A leading zero must stand alone. For "007" the first 0 is taken, no point or exponent
    // follows, and the final test finds at == 1 with size 3, so it is rejected; "0.5" and "-0"
    // pass, while ".5" fails for want of an integer digit.
    if (at < text.size() && text[at] == '0') {
        ++at;
    } else if (!digits()) {
        return false;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) {
            return false;
        }
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            ++at;
        }
        if (!digits()) {
            return false;
        }
    }
    // The whole text must be used up, so trailing blanks or other characters make it no number.
    // WriteRow then falls back to a quoted string, which keeps the line valid JSON.
    return at == text.size();
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // The unsigned value matters for the control character test below: as a signed char, every
        // byte above 0x7F would be less than 0x20 and would be escaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string CsvField(const std::string& utf8) {
    // Only a field with a comma, a quote or a line break is quoted. Inside the quotes each quote
    // is doubled: a"b becomes "a""b", and a line break stays in the field as it is.
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) {
        return utf8;
    }
    std::string out = "\"";
    for (char c : utf8) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

// TSV has no quoting here, so the separator and line breaks are written as backslash sequences,
// and the backslash itself is doubled to keep a literal \t in the data distinct from a tab. Each
// row thus stays on one line.
std::string TsvField(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A value in a table cell: line breaks and tabs shown as one mark, long values cut.
constexpr size_t kMaxCellWidth = 60;

std::string TableCell(const std::string& utf8) {
    std::string out;
    for (size_t index = 0; index < utf8.size(); ++index) {
        const char c = utf8[index];
        // Drops the CR of a CRLF pair so that the pair gives one mark, from its LF. "a\r\nb"
        // becomes three columns: a, the mark, b. A lone CR gets a mark of its own.
        if (c == '\r' && index + 1 < utf8.size() && utf8[index + 1] == '\n') {
            continue;
        }
        if (c == '\r' || c == '\n') {
            out += "\xE2\x86\xB5";  // U+21B5, the return mark
        } else if (c == '\t' || (static_cast<unsigned char>(c) < 0x20)) {
            out += ' ';
        } else {
            out += c;
        }
    }
    if (DisplayWidth(out) > kMaxCellWidth) {
        // One column is left for the ellipsis: a value of 61 characters becomes its first 59 and
        // the ellipsis, 60 columns in all. The cut works on characters, since the return mark
        // alone takes three bytes.
        out = CutToWidth(out, kMaxCellWidth - 1) + "\xE2\x80\xA6";  // U+2026
    }
    return out;
}

// What Rows or Schema learned about a result column. The width is filled in by
// ResultWriter::Measure and counts screen columns, not bytes.
struct Column {
    std::string name;  // UTF-8
    int16_t valueType = 1;
    size_t width = 0;  // table mode
};

// Null is kept apart from the text because only JSON shows the difference: there it is null
// against "", while CSV, TSV and table output leave both empty.
struct Cell {
    bool null = false;
    std::string text;  // UTF-8
};

// Rows of one result written in the chosen form. Table mode keeps the first rows to measure
// the columns, then writes as it goes.
class ResultWriter {
public:
    ResultWriter(OutputMode mode,
                 std::vector<Column> columns,
                 bool terminalOutput,
                 Progress& progress)
        : mode_(mode),
          columns_(std::move(columns)),
          terminal_(terminalOutput),
          progress_(progress) {}

    // Each row must hold as many cells as there are columns, because Measure and WriteRow index it
    // by column. In table mode rows are held back until Measure has fixed the widths; the other
    // modes write at once, with the header before the first row.
    void Add(std::vector<Cell> row) {
        ++count_;
        if (mode_ == OutputMode::Table && !measured_) {
            held_.push_back(std::move(row));
            if (held_.size() >= kHeldRows) {
                Measure();
            }
            return;
        }
        // Called before every write so that the progress line is erased first and its one-second
        // quiet period starts again.
        progress_.BeforeOutput(terminal_);
        if (!headerDone_) {
            Header();
        }
        WriteRow(row);
    }

    // After the last row (also after a failure: what came so far is shown).
    void Finish(bool complete) {
        // Reached when fewer than kHeldRows rows came, including none at all. Measure then writes
        // the header and the held rows, so an empty table result still shows its column names.
        if (mode_ == OutputMode::Table && !measured_) {
            Measure();
        }
        progress_.BeforeOutput(terminal_);
        // Serves CSV and TSV results without rows, which still get their header line. For JSON,
        // Header writes nothing, so an empty result gives no output.
        if (!headerDone_) {
            Header();
        }
        // The row count is left out after a failure or a cancel, when it would pass for the full
        // result, and for .schema, which finishes with false on purpose. The machine-readable
        // forms get no such line either.
        if (mode_ == OutputMode::Table && complete) {
            std::printf("(%lu row%s)\n", count_, count_ == 1 ? "" : "s");
        }
        std::fflush(stdout);
    }

private:
    // Bounds the memory and the delay before the first table output. Rows after these are not
    // measured: a wider value later on pushes the rest of its own line to the right, while the
    // columns keep their widths.
    static constexpr size_t kHeldRows = 1000;

    void Measure() {
        measured_ = true;
        for (size_t index = 0; index < columns_.size(); ++index) {
            size_t width = DisplayWidth(columns_[index].name);
            for (const auto& row : held_) {
                // Measures the cell as it will be shown, after marks and cutting, so no column
                // grows past kMaxCellWidth unless its name is longer; names are not cut.
                width = std::max(width, DisplayWidth(TableCell(row[index].text)));
            }
            columns_[index].width = width;
        }
        progress_.BeforeOutput(terminal_);
        Header();
        for (const auto& row : held_) {
            WriteRow(row);
        }
        // The rows are on their way to standard output by now. With measured_ set, Add passes
        // later rows straight to WriteRow.
        held_.clear();
    }

    void Header() {
        headerDone_ = true;
        std::string line;
        switch (mode_) {
            case OutputMode::Table: {
                std::string rule;
                for (size_t index = 0; index < columns_.size(); ++index) {
                    const Column& column = columns_[index];
                    line += index == 0 ? " " : " | ";
                    line += Padded(column.name, column.width, false);
                    rule += index == 0 ? "-" : "-+-";
                    rule += std::string(column.width, '-');
                }
                // The separators of both lines have equal length, so the marks fall under each
                // other. For columns ID and NAME of widths 2 and 5 the lines are " ID | NAME" and
                // "----+-------", the last dash coming from the format string.
                std::printf("%s\n%s-\n", Rtrim(line).c_str(), rule.c_str());
                return;
            }
            case OutputMode::Csv:
            case OutputMode::Tsv:
                for (size_t index = 0; index < columns_.size(); ++index) {
                    if (index > 0) {
                        line += mode_ == OutputMode::Csv ? "," : "\t";
                    }
                    line += mode_ == OutputMode::Csv ? CsvField(columns_[index].name)
                                                     : TsvField(columns_[index].name);
                }
                std::printf("%s\n", line.c_str());
                return;
            case OutputMode::Json:
                return;
        }
    }

    static std::string Rtrim(std::string text) {
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text;
    }

    static std::string Padded(const std::string& text, size_t width, bool right) {
        const size_t shown = DisplayWidth(text);
        // The comparison guards the unsigned subtraction: a text wider than its column would
        // otherwise give a huge fill length. Such a text is written in full without padding.
        const std::string fill(width > shown ? width - shown : 0, ' ');
        return right ? fill + text : text + fill;
    }

    void WriteRow(const std::vector<Cell>& row) {
        std::string line;
        for (size_t index = 0; index < columns_.size(); ++index) {
            const Cell& cell = row[index];
            const Column& column = columns_[index];
            switch (mode_) {
                case OutputMode::Table:
                    line += index == 0 ? " " : " | ";
                    line +=
                        Padded(TableCell(cell.text), column.width, IsNumericType(column.valueType));
                    break;
                case OutputMode::Csv:
                    line += index == 0 ? "" : ",";
                    line += cell.null ? "" : CsvField(cell.text);
                    break;
                case OutputMode::Tsv:
                    line += index == 0 ? "" : "\t";
                    line += cell.null ? "" : TsvField(cell.text);
                    break;
                case OutputMode::Json:
                    line += index == 0 ? "{" : ",";
                    line += JsonString(column.name) + ":";
                    if (cell.null) {
                        line += "null";
                    } else if (IsNumericType(column.valueType) && IsJsonNumber(cell.text)) {
                        line += cell.text;
                    } else {
                        line += JsonString(cell.text);
                    }
                    break;
            }
        }
        if (mode_ == OutputMode::Json) {
            // With columns the opening brace came with the first cell; without any the loop wrote
            // nothing, so both braces are needed here.
            line += columns_.empty() ? "{}" : "}";
        }
        if (mode_ == OutputMode::Table) {
            line = Rtrim(line);
        }
        std::printf("%s\n", line.c_str());
    }

    OutputMode mode_;
    std::vector<Column> columns_;
    bool terminal_;
    Progress& progress_;
    std::vector<std::vector<Cell>> held_;
    bool measured_ = false;
    bool headerDone_ = false;
    unsigned long count_ = 0;
};

// ---- the shell ---------------------------------------------------------------------------

struct Options {
    std::string connectString;
    std::string folder;
    std::vector<std::string> commands;  // -e
    OutputMode mode = OutputMode::Table;
    bool modeGiven = false;
};

// Holds the state that lasts between statements: the connection, the output mode, the timer and
// the wish to quit. Text comes in through Feed, which cuts it into items, and Run carries out one
// item at a time. The connection is borrowed: main opens it and closes it after the shell is done.
class Shell {
public:
    Shell(KRHANDLE connection, std::string folder, OutputMode mode)
        : connection_(connection),
          folder_(std::move(folder)),
          mode_(mode),
          progress_(isatty(STDERR_FILENO) != 0) {}

    // Runs one complete statement or dot command; false when it failed (message written).
    bool Run(const std::string& text) {
        const std::string trimmed = Trim(text);
        if (!trimmed.empty() && trimmed[0] == '.') {
            return Command(trimmed);
        }
        return Statement(trimmed);
    }

    bool quit() const { return quit_; }

    // Feeds lines of a batch (a file, a pipe); stops at the first failure. depth counts
    // nested .read files.
    bool Batch(std::istream& input, int depth) {
        std::string pending;
        std::string line;
        // quit_ is tested before each line as well, so a .quit inside a .read file also ends the
        // batches that read that file. Quitting counts as success.
        while (!quit_ && std::getline(input, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            std::vector<std::string> complete;
            if (!Feed(pending, line, &complete)) {
                continue;
            }
            for (const std::string& item : complete) {
                // Set again for every item, because a .read in an earlier item has run a nested
                // Batch on the same shell. Read takes the nesting level from here.
                depth_ = depth;
                if (!Run(item)) {
                    return false;
                }
                if (quit_) {
                    return true;
                }
            }
        }
        // Lets an -e argument or a file leave out the final ";". Text that is blank after Feed has
        // removed the comments is not run.
        if (!Trim(pending).empty() && !quit_) {
            // A last statement without ";" still runs.
            return Run(pending);
        }
        return true;
    }

    // Adds a line to pending; complete statements (and a dot command on a line of its own
    // while nothing is pending) go to *complete. True when something is complete.
    static bool Feed(std::string& pending,
                     const std::string& line,
                     std::vector<std::string>* complete) {
        // A dot command takes its whole line and needs no ";". While a statement is pending, a
        // line that starts with a dot is part of that statement instead.
        if (Trim(pending).empty() && !Trim(line).empty() && Trim(line)[0] == '.') {
            pending.clear();
            complete->push_back(Trim(line));
            return true;
        }
        char quote = 0;
        size_t start = 0;
        // Restart the scan over pending: quotes may span lines.
        std::string all = pending.empty() ? line : pending + "\n" + line;
        std::string current;
        for (size_t index = 0; index < all.size(); ++index) {
            const char c = all[index];
            // Inside quotes only the same quote character has a meaning, so ";" and "--" there are
            // plain text. A doubled quote, as in 'it''s', closes the string and opens it again at
            // once, which leaves the state right without a special case.
            if (quote != 0) {
                if (c == quote) {
                    quote = 0;
                }
                continue;
            }
            if (c == '\'' || c == '"' || c == '`') {
                quote = c;
            } else if (c == '-' && index + 1 < all.size() && all[index + 1] == '-') {
                // A comment to the end of the line: cut out of the statement.
                const size_t end = all.find('\n', index);
                // The line break stays, so the words before and after the comment remain apart.
                // The text that followed moves to the current index, hence the step back; at index
                // 0 the unsigned value wraps round and the loop's increment brings it back to 0.
                all.erase(index, end == std::string::npos ? std::string::npos : end - index);
                --index;
            } else if (c == ';') {
                // The ";" itself is left out, and empty statements, as in ";;", are skipped. With
                // "SELECT 1" pending and the line "+ 1; SELECT", the item is "SELECT 1\n+ 1" and
                // "SELECT" becomes the new pending text.
                std::string statement = Trim(all.substr(start, index - start));
                if (!statement.empty()) {
                    complete->push_back(statement);
                }
                start = index + 1;
            }
        }
        pending = Trim(all.substr(std::min(start, all.size())));
        // Rests on the caller passing an empty vector, as both callers do; items left from an
        // earlier call would make this true.
        return !complete->empty();
    }

    int depth_ = 0;

private:
    // Takes KRLIB's current error, so it must run before another KRLIB call can replace it. The
    // progress line goes first, or the message would be written onto its end.
    void Error(const std::string& context) {
        progress_.Erase();
        char message[512] = {};
        krErrMsgBuf(message);
        std::string text = ToTerminal(message);
        // KRLIB's text may end in a line break; removing it keeps the error codes on the same line
        // as the message.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        std::fprintf(stderr, "%s%s%s (krErr %d, krDBErr %ld)\n", context.c_str(),
                     context.empty() ? "" : ": ", text.empty() ? "error" : text.c_str(),
                     static_cast<int>(krErr()), static_cast<long>(krDBErr()));
    }

    // Wraps Execute in the state that Ctrl-C and the progress line depend on. Keys and flag are
    // cleared before gStatementRunning is set, so an earlier Ctrl-C cannot cancel this statement,
    // and again once it is 0, so a late one does not reach the next prompt.
    bool Statement(const std::string& utf8) {
        const auto start = std::chrono::steady_clock::now();
        DropPendingKeys();
        gInterrupted = 0;
        gStatementRunning = 1;
        progress_.Start();
        bool ok = Execute(utf8);
        // Must come before anything else is printed: it erases the line and joins the worker,
        // which would otherwise go on writing to standard error.
        progress_.Stop();
        gStatementRunning = 0;
        DropPendingKeys();
        gInterrupted = 0;
        // The time covers fetching, conversion and writing of the rows, not the call to krExecSQL
        // alone. It is also shown for a statement that failed.
        if (timer_) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("Time: %.3f s\n", seconds);
            std::fflush(stdout);
        }
        return ok;
    }

    // Owns the statement handle: once krExecSQL has given one, every path below reaches krEndSQL,
    // also when Rows failed or was cancelled.
    bool Execute(const std::string& utf8) {
        const std::string ansi = FromTerminal(utf8);
        const KRHANDLE statement = krExecSQL(connection_, ansi.c_str());
        if (statement == 0) {
            Error("");
            return false;
        }
        bool ok = true;
        const int16_t columnCount = krNumCols(statement);
        // No columns means the statement has no result set, so the number of changed records is
        // reported instead of rows.
        if (columnCount <= 0) {
            const int32_t modified = krNumModRecs(statement);
            std::printf("%ld row%s changed\n", static_cast<long>(modified),
                        modified == 1 ? "" : "s");
        } else {
            ok = Rows(statement, columnCount);
        }
        // The handle is closed in any case, but a failure here is reported only when the rows went
        // well; otherwise the message of the first failure already stands.
        if (krEndSQL(statement) != 0 && ok) {
            Error("krEndSQL");
            ok = false;
        }
        return ok;
    }

    // Returns false once a message has been written and leaves the handle to Execute. Each failure
    // path calls writer.Finish(false) first, so rows held back for measuring are shown before the
    // message.
    bool Rows(KRHANDLE statement, int16_t columnCount) {
        std::vector<Column> columns;
        for (int16_t column = 1; column <= columnCount; ++column) {
            Column described;
            const char* name = krColName(statement, column);
            described.name = name != nullptr ? ToTerminal(name) : "";
            // A column without a name gets one from its position, starting at 1. An empty name
            // would leave a blank table heading and an empty key in JSON.
            if (described.name.empty()) {
                described.name = "column " + std::to_string(column);
            }
            described.valueType = krColType(statement, column);
            columns.push_back(described);
        }
        ResultWriter writer(mode_, columns, isatty(STDOUT_FILENO) != 0, progress_);
        for (;;) {
            const int16_t result = krFetchNext(statement);
            // The result -5 is the normal end of the rows, 0 means a row is ready, and the other
            // values end the fetch as a cancel or a failure.
            if (result == -5) {
                break;
            }
            if (result == 2) {
                // The driver's cancel: no message is queued for it.
                writer.Finish(false);
                progress_.Erase();
                std::fprintf(stderr, "cancelled (krErr 2): the rows above are those fetched\n");
                return false;
            }
            if (result != 0) {
                writer.Finish(false);
                Error("");
                return false;
            }
            // The row is built completely before it goes to the writer, so a column that fails
            // discards the whole row and no partial one is shown.
            std::vector<Cell> row(static_cast<size_t>(columnCount));
            for (int16_t column = 1; column <= columnCount; ++column) {
                Cell& cell = row[static_cast<size_t>(column - 1)];
                const char* value = krValChar(statement, column, nullptr, 0);
                // Read directly after krValChar, because it tells how that call went. A code of -2
                // marks a null value and is tested before the null pointer; -1 still keeps the
                // returned text; any other code but 0 is a failure.
                const int16_t error = krErr();
                if (error == -2) {
                    cell.null = true;
                } else if (value == nullptr || (error != 0 && error != -1)) {
                    writer.Finish(false);
                    Error("column " + std::to_string(column));
                    return false;
                } else {
                    cell.text = ToTerminal(value);
                }
            }
            progress_.Row();
            writer.Add(std::move(row));
        }
        writer.Finish(true);
        return true;
    }

    // ---- dot commands ----

    bool Command(const std::string& line) {
        std::string name = line;
        std::string argument;
        const size_t space = line.find_first_of(" \t");
        if (space != std::string::npos) {
            name = line.substr(0, space);
            argument = Trim(line.substr(space + 1));
        }
        // Accepts the habit of ending everything with ";", so ".mode csv;" works like ".mode csv".
        // Feed hands over dot lines whole, with the semicolon still in place.
        if (!argument.empty() && argument.back() == ';') {
            argument = Trim(argument.substr(0, argument.size() - 1));
        }
        name = Lower(name);
        if (name == ".quit" || name == ".exit" || name == ".q") {
            quit_ = true;
            return true;
        }
        if (name == ".help") {
            Help(stdout);
            return true;
        }
        if (name == ".tables") {
            return Tables();
        }
        if (name == ".schema") {
            return Schema(argument);
        }
        if (name == ".read") {
            return Read(argument);
        }
        if (name == ".timer") {
            const std::string value = Lower(argument);
            if (value != "on" && value != "off") {
                std::fprintf(stderr, "usage: .timer on|off\n");
                return false;
            }
            timer_ = value == "on";
            return true;
        }
        if (name == ".mode") {
            if (!ParseMode(argument, &mode_)) {
                std::fprintf(stderr, "usage: .mode table|csv|tsv|json\n");
                return false;
            }
            return true;
        }
        std::fprintf(stderr, "unknown command %s (.help lists the commands)\n", name.c_str());
        return false;
    }

public:
    static void Help(FILE* out) {
        std::fputs(
            "Statements end with \";\" and may span lines. Commands:\n"
            "  .tables            the tables (.DBF files) of drive C:\n"
            "  .schema NAME       fields, types, widths and the index and memo files of NAME\n"
            "  .read FILE         runs the statements and commands of FILE\n"
            "  .mode MODE         output as table, csv, tsv or json (one object a line)\n"
            "  .timer on|off      the time each statement took\n"
            "  .help              this text\n"
            "  .quit              leaves the shell (also Ctrl-D)\n"
            "Ctrl-C cancels a running statement; at the prompt it drops the line.\n",
            out);
    }

private:
    // Host files of the folder with one of the extensions (upper case, with the dot).
    std::vector<std::filesystem::path> FilesOf(const std::vector<std::string>& extensions) const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        // With the error code form, a folder that cannot be opened gives an end iterator and thus
        // an empty list. That is why Tables tests the folder first, to tell an error from a folder
        // without tables.
        for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
            std::string extension = entry.path().extension().string();
            for (char& c : extension) {
                // The extension is raised to upper case before the comparison, so orders.dbf and
                // ORDERS.DBF are both found on a host whose file names are case-sensitive.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            if (entry.is_regular_file(error) &&
                std::find(extensions.begin(), extensions.end(), extension) != extensions.end()) {
                found.push_back(entry.path());
            }
        }
        // Directory order is unspecified, so the list is sorted to give the same output each time.
        std::sort(found.begin(), found.end());
        return found;
    }

    bool Tables() {
        std::error_code error;
        if (!std::filesystem::is_directory(folder_, error)) {
            std::fprintf(stderr, ".tables: the folder %s cannot be read\n", folder_.c_str());
            return false;
        }
        for (const auto& path : FilesOf({".DBF"})) {
            std::printf("%s\n", path.stem().string().c_str());
        }
        std::fflush(stdout);
        return true;
    }

    // Maps KRLIB's database type codes to one-letter field types. Schema uses the same codes to
    // decide how a width is worked out, so a new type needs a change in both places.
    static const char* TypeLetter(int16_t dbType) {
        switch (dbType) {
            case 1:
                return "C";
            case 3:
                return "N";
            case 1000:
                return "F";
            case 111:
                return "D";
            case 110:
                return "L";
            case 100:
                return "M";
            default:
                return "?";
        }
    }

    // Describes a table through the columns of a SELECT on it, without fetching a row, and then
    // lists related files from the host folder. It runs outside Statement, so neither the timer
    // nor the progress line takes part.
    bool Schema(const std::string& name) {
        // The name is put into the SELECT below as it stands, so it has to be a single word.
        if (name.empty() || name.find_first_of(" \t;") != std::string::npos) {
            std::fprintf(stderr, "usage: .schema NAME\n");
            return false;
        }
        const std::string sql = "SELECT * FROM " + FromTerminal(name);
        const KRHANDLE statement = krExecSQL(connection_, sql.c_str());
        if (statement == 0) {
            Error(".schema " + name);
            return false;
        }
        const int16_t columnCount = krNumCols(statement);
        std::vector<Column> columns = {
            {"FIELD", 1, 0}, {"TYPE", 1, 0}, {"WIDTH", 5, 0}, {"DEC", 5, 0}};
        ResultWriter writer(OutputMode::Table, columns, isatty(STDOUT_FILENO) != 0, progress_);
        for (int16_t column = 1; column <= columnCount; ++column) {
            const char* fieldName = krColName(statement, column);
            const int16_t dbType = krColDBType(statement, column);
            std::string width;
            std::string decimals;
            if (dbType == 3 || dbType == 1000) {
                const int16_t precision = krColPrecision(statement, column);
                const int16_t scale = krColScale(statement, column);
                // The packed precision counts digits; the field also holds the point.
                width = std::to_string(precision + (scale > 0 ? 1 : 0));
                decimals = std::to_string(scale);
            } else if (dbType == 1) {
                width = std::to_string(krColWidth(statement, column) - 1);
            } else if (dbType == 111) {
                width = "8";
            } else if (dbType == 110) {
                width = "1";
            } else if (dbType == 100) {
                width = "10";
            }
            writer.Add({{false, fieldName != nullptr ? ToTerminal(fieldName) : ""},
                        {false, TypeLetter(dbType)},
                        {false, width},
                        {false, decimals}});
        }
        // Passing false leaves out the "(n rows)" line, which would count fields here.
        writer.Finish(false);
        krEndSQL(statement);

        // Index and memo files beside the table: those that share its base name.
        std::string base = Lower(std::filesystem::path(name).stem().string());
        std::vector<std::string> beside;
        for (const auto& path : FilesOf({".MDX", ".NDX", ".NTX", ".DBT", ".FPT"})) {
            if (Lower(path.stem().string()) == base) {
                beside.push_back(path.filename().string());
            }
        }
        std::string indexes;
        std::string memos;
        for (const std::string& file : beside) {
            std::string extension = Lower(std::filesystem::path(file).extension().string());
            // A reference, so that the line below appends to whichever of the two lists the
            // extension selects.
            std::string& list = extension == ".dbt" || extension == ".fpt" ? memos : indexes;
            list += (list.empty() ? "" : ", ") + file;
        }
        std::printf("indexes: %s\n", indexes.empty() ? "(none)" : indexes.c_str());
        if (!memos.empty()) {
            std::printf("memos: %s\n", memos.c_str());
        }
        std::fflush(stdout);
        return true;
    }

    bool Read(const std::string& file) {
        if (file.empty()) {
            std::fprintf(stderr, "usage: .read FILE\n");
            return false;
        }
        // Commands of the outermost input run at depth 0 and those of a file one deeper than the
        // .read that named it. Files can therefore nest 16 deep, and a file that reads itself ends
        // with this message instead of exhausting the stack.
        if (depth_ >= 16) {
            std::fprintf(stderr, ".read: files nested too deep\n");
            return false;
        }
        std::ifstream input(file);
        if (!input) {
            std::fprintf(stderr, ".read: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
            return false;
        }
        // The nested batch overwrites depth_, so the level of the calling batch is put back
        // afterwards.
        const int depth = depth_;
        const bool ok = Batch(input, depth + 1);
        depth_ = depth;
        return ok;
    }

    KRHANDLE connection_;
    std::string folder_;
    OutputMode mode_;
    Progress progress_;
    bool timer_ = false;
    bool quit_ = false;
};

// ---- line editing ------------------------------------------------------------------------

bool gLineCancelled = false;
bool gContinuation = false;

const char* Prompt(EditLine*) {
    return gContinuation ? "   ...> " : "krsql> ";
}

// Reads one character for libedit; a Ctrl-C that cut the read short comes back as ^C, which
// is bound to dropping the line.
int ReadCharacter(EditLine* editor, wchar_t* character) {
    mbstate_t state{};
    for (;;) {
        char byte = 0;
        const ssize_t count = read(STDIN_FILENO, &byte, 1);
        if (count == 1) {
            wchar_t decoded = 0;
            // Bytes are fed in one at a time and `state` keeps the unfinished character between
            // calls. For C3 A9 the first call returns -2, so the loop reads on, and the second
            // delivers the character.
            const size_t used = std::mbrtowc(&decoded, &byte, 1, &state);
            if (used == static_cast<size_t>(-2)) {
                continue;
            }
            if (used == static_cast<size_t>(-1)) {
                // An invalid sequence is dropped and the state reset, because after an error the
                // conversion state is unspecified and could spoil the characters that follow.
                state = mbstate_t{};
                continue;
            }
            *character = decoded;
            return 1;
        }
        if (count == 0) {
            return 0;
        }
        // A real read error ends the input. After an interruption both flags are looked at, as a
        // resize and a Ctrl-C may have come together; if only the size changed, the loop goes back
        // to reading.
        if (errno != EINTR) {
            return -1;
        }
        if (gWindowResized != 0) {
            gWindowResized = 0;
            el_resize(editor);
        }
        if (gInterrupted != 0) {
            gInterrupted = 0;
            *character = 0x03;
            return 1;
        }
    }
}

// CC_NEWLINE makes el_gets return as if Enter had been pressed, so gLineCancelled is what tells
// the caller to throw the line away.
unsigned char DropLine(EditLine*, int) {
    gLineCancelled = true;
    return CC_NEWLINE;
}

std::string HistoryFile() {
    if (const char* file = std::getenv("KRSQL_HISTORY")) {
        return file;
    }
    if (const char* home = std::getenv("HOME")) {
        return std::string(home) + "/.krsql_history";
    }
    // An empty name switches the history file off: Interactive then neither loads nor saves, but
    // still keeps the history in memory.
    return "";
}

int Interactive(Shell& shell) {
    // Prompts and the line being edited go to the terminal, also while the rows go to a file.
    FILE* out = isatty(STDOUT_FILENO) != 0 ? stdout : stderr;
    EditLine* editor = el_init("krsql", stdin, out, stderr);
    History* entries = history_init();
    HistEvent event{};
    history(entries, &event, H_SETSIZE, 1000);
    history(entries, &event, H_SETUNIQUE, 1);
    const std::string historyFile = HistoryFile();
    if (!historyFile.empty()) {
        history(entries, &event, H_LOAD, historyFile.c_str());
    }
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_PROMPT, Prompt);
    el_set(editor, EL_HIST, history, entries);
    el_set(editor, EL_GETCFN, ReadCharacter);
    // The function has to be added under its name before the next call can bind ^C to that name.
    // This is the character ReadCharacter returns after an interrupt.
    el_set(editor, EL_ADDFN, "krsql-drop-line", "drop the line", DropLine);
    el_set(editor, EL_BIND, "^C", "krsql-drop-line", nullptr);
    el_source(editor, nullptr);  // ~/.editrc

    std::fputs("krsql: statements end with \";\", .help lists the commands.\n", out);
    std::string pending;
    std::string typed;  // the lines of the statement being typed, for the history
    for (;;) {
        // Must be set before el_gets, which calls Prompt to draw the line.
        gContinuation = !pending.empty();
        gLineCancelled = false;
        int length = 0;
        const char* line = el_gets(editor, &length);
        if (gLineCancelled) {
            std::fputs("\n", out);
            std::fflush(out);
            // Ctrl-C drops the earlier lines of an unfinished statement as well, in both forms, so
            // the next prompt is the primary one again.
            pending.clear();
            typed.clear();
            continue;
        }
        // el_gets gives null or no characters at the end of input, such as Ctrl-D on an empty
        // line. An empty line typed with Enter still has length 1.
        if (line == nullptr || length <= 0) {
            std::fputs("\n", out);
            break;
        }
        std::string text(line, static_cast<size_t>(length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        std::vector<std::string> complete;
        Shell::Feed(pending, text, &complete);
        // The history keeps whole statements: the lines of one are entered as one.
        if (!Trim(text).empty()) {
            // Joins the lines with blanks: "SELECT 1" and then "+ 1;" enter the history as "SELECT
            // 1 + 1;". The typed text is kept apart from pending, from which Feed has removed
            // finished statements and comments.
            typed += (typed.empty() ? "" : " ") + Trim(text);
        }
        // Waits until nothing is pending, so a line that ends one statement and begins another
        // stays with the second. The entry is made before the items run, so a failing statement
        // can be recalled and corrected.
        if (pending.empty() && !typed.empty()) {
            history(entries, &event, H_ENTER, typed.c_str());
            typed.clear();
        }
        for (const std::string& item : complete) {
            // Items typed at the prompt are the outermost level. A failure has already been
            // reported and does not end the session, so the result is ignored and the function
            // returns 0.
            shell.depth_ = 0;
            (void)shell.Run(item);
            if (shell.quit()) {
                break;
            }
        }
        if (shell.quit()) {
            break;
        }
    }
    if (!historyFile.empty()) {
        history(entries, &event, H_SAVE, historyFile.c_str());
    }
    history_end(entries);
    el_end(editor);
    return 0;
}

// ---- start-up ----------------------------------------------------------------------------

void Usage(FILE* out) {
    std::fputs(
        "usage: krsql [OPTIONS] [FOLDER]\n"
        "The SQL shell over KRLIB. FOLDER (default: the working folder) becomes drive C:, so\n"
        "that \"SELECT * FROM orders\" reads FOLDER/ORDERS.DBF.\n"
        "  -c, --connect STRING  the connection string (default: $KRSQL_CONNECT, else\n"
        "                        \"DRV=KRDBF\"), e.g. \"DRV=KRDBF;CHARSET=OEM\"\n"
        "  -e, --execute SQL     runs SQL (statements and commands) and exits; may repeat\n"
        "  -m, --mode MODE       output as table (default), csv, tsv or json\n"
        "  -h, --help            this text\n"
        "Without -e, statements come from standard input: with line editing and history\n"
        "(~/.krsql_history) on a terminal, else as a batch that stops at the first failure.\n"
        "Exit status: 0; 1 a batch statement failed (message on standard error); 2 bad\n"
        "options or no connection.\n",
        out);
    Shell::Help(out);
}

// 0 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options* options) {
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        // Takes the next argument as the option's value and moves the loop's index past it,
        // through the capture by reference. The value may begin with "-", since it is not looked
        // at as an option.
        auto value = [&](std::string* out) {
            if (index + 1 >= argc) {
                std::fprintf(stderr, "krsql: %s needs a value\n", argument.c_str());
                return false;
            }
            *out = argv[++index];
            return true;
        };
        std::string text;
        if (argument == "-h" || argument == "--help") {
            Usage(stdout);
            // A negative result tells main to stop with exit status 0, as distinct from 0, which
            // means go on.
            return -1;
        } else if (argument == "-c" || argument == "--connect") {
            if (!value(&options->connectString)) {
                return 2;
            }
        } else if (argument == "-e" || argument == "--execute") {
            if (!value(&text)) {
                return 2;
            }
            options->commands.push_back(text);
        } else if (argument == "-m" || argument == "--mode") {
            if (!value(&text)) {
                return 2;
            }
            if (!ParseMode(text, &options->mode)) {
                std::fprintf(stderr, "krsql: unknown mode %s (table, csv, tsv, json)\n",
                             text.c_str());
                return 2;
            }
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            std::fprintf(stderr, "krsql: unknown option %s (--help lists them)\n",
                         argument.c_str());
            return 2;
        } else if (options->folder.empty()) {
            options->folder = argument;
        } else {
            std::fprintf(stderr, "krsql: one folder only (%s)\n", argument.c_str());
            return 2;
        }
    }
    return 0;
}

// Maps the folder as C: through KR_DRIVES (later entries win) and answers the host folder
// of C:, or "" with a message.
std::string MapFolder(const std::string& folder) {
    if (!folder.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
        // Tested before the environment is changed, so a wrong name leaves KR_DRIVES as it was.
        if (error || !std::filesystem::is_directory(absolute, error)) {
            std::fprintf(stderr, "krsql: %s is no folder\n", folder.c_str());
            return "";
        }
        // The semicolon separates the entries of KR_DRIVES, so a path containing one would be
        // split in two.
        if (absolute.string().find(';') != std::string::npos) {
            std::fprintf(stderr, "krsql: a folder name with \";\" cannot be a drive\n");
            return "";
        }
        std::string drives;
        if (const char* existing = std::getenv("KR_DRIVES")) {
            drives = std::string(existing) + ";";
        }
        // Appended at the end so that it overrides an earlier C= entry while other drives stay
        // mapped. In the working folder /data, the argument "old/../db" gives "C=/data/db".
        drives += "C=" + absolute.lexically_normal().string();
        setenv("KR_DRIVES", drives.c_str(), 1);
    }
    std::string host;
    // Asked also when no folder was given, so the shell's file commands look in the same host
    // folder that the drive map gives for C:.
    if (platform::dos::HostPath("C:\\", &host) != platform::dos::kOk) {
        std::fprintf(stderr, "krsql: drive C: has no folder\n");
        return "";
    }
    return host;
}

}  // namespace

int main(int argc, char** argv) {
    // The shell speaks UTF-8 to the terminal; line editing decodes what is typed by the
    // locale, so a locale of another character set gives way to C.UTF-8.
    const char* locale = std::setlocale(LC_CTYPE, "");
    if (locale == nullptr || std::strstr(nl_langinfo(CODESET), "UTF-8") == nullptr) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed != 0) {
        return parsed < 0 ? 0 : parsed;
    }
    // The option comes first, then the environment variable, then the default. A variable that is
    // set but empty counts as not set.
    if (options.connectString.empty()) {
        const char* environment = std::getenv("KRSQL_CONNECT");
        options.connectString =
            environment != nullptr && environment[0] != '\0' ? environment : "DRV=KRDBF";
    }
    const std::string folder = MapFolder(options.folder);
    if (folder.empty()) {
        return 2;
    }
    InstallSignalHandlers();

    // Comes after MapFolder, so the drive map is in place when the driver connects. The temporary
    // string lives until the call returns, which is as long as its pointer is used here.
    const KRHANDLE connection = krConnect(FromTerminal(options.connectString).c_str());
    if (connection == 0) {
        char message[512] = {};
        krErrMsgBuf(message);
        std::fprintf(stderr, "krsql: cannot connect: %s (krErr %d, krDBErr %ld)\n",
                     ToTerminal(message).c_str(), static_cast<int>(krErr()),
                     static_cast<long>(krDBErr()));
        return 2;
    }
    Shell shell(connection, folder, options.mode);
    int status = 0;
    if (!options.commands.empty()) {
        for (const std::string& command : options.commands) {
            // Each -e is a batch of its own: a statement cannot run on from one option to the
            // next, and the last one in each needs no ";". The mode and timer carry over, since
            // the shell is the same.
            std::istringstream input(command);
            if (!shell.Batch(input, 0)) {
                status = 1;
                break;
            }
            if (shell.quit()) {
                break;
            }
        }
    } else if (isatty(STDIN_FILENO) != 0) {
        status = Interactive(shell);
    } else {
        status = shell.Batch(std::cin, 0) ? 0 : 1;
    }
    if (krDisconnect(connection) != 0) {
        char message[512] = {};
        krErrMsgBuf(message);
        std::fprintf(stderr, "krsql: krDisconnect: %s\n", ToTerminal(message).c_str());
        // A failed disconnect turns success into 1 but does not replace a status that already
        // reports a failure.
        status = status == 0 ? 1 : status;
    }
    return status;
}
