// Formatting and reading 1,000,000 numbers and dates through the common masks ("0.00",
// "#,##0.00", the empty mask, a date mask), through the exports a fetch uses (BCVTOCHR,
// BCVCHRTO: precompiled mask, call lock, output cut to the measured size) and through the
// core functions beneath them, beside std::to_chars, snprintf, strtod and std::from_chars on
// the same values. Prints nanoseconds per value, the ratios to the standard routines and the
// heap allocations per value; asserts nothing.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "kr_types.h"
#include "krutil.h"
#include "krutil/convert/format.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/read_text.h"
#include "platform/task.h"

namespace {

// Heap allocations made through operator new while a measured loop runs.
size_t gAllocations = 0;

}  // namespace

// Replaces the allocation function for the whole program, so library code linked in is counted too
// when it uses operator new. Direct calls to malloc are not counted. The counter is a plain
// variable, exact only while a single thread allocates.
void* operator new(size_t size) {
    ++gAllocations;
    // operator new must not return null for a request of 0 bytes, but malloc(0) may, and that
    // would be taken for exhausted memory below. Asking for 1 byte avoids this.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// The replaced operator new takes its blocks from malloc, so free is their match (GCC cannot
// see that through the replacement).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void operator delete(void* block) noexcept {
    std::free(block);
}

// The compiler may call this sized form instead of the plain one, so both have to be replaced to
// keep every block paired with malloc. The size is not needed by free.
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}

#pragma GCC diagnostic pop

namespace {

constexpr size_t kCount = 1000000;

// Prices as a fetch meets them: cents up to 100,000,000.00, a few negative.
std::vector<double> MakeNumbers() {
    std::mt19937_64 random(12);
    std::vector<double> values(kCount);
    for (double& value : values) {
        const uint64_t bits = random();
        // The remainder is a count of cents: 1234567890 becomes 12345678.90. The largest is
        // 99,999,999.99.
        value = static_cast<double>(bits % 10000000000ull) / 100.0;
        // This digit is also the last digit of the cents, so about one value in ten is negative,
        // namely those whose second decimal is 0: the 12345678.90 above becomes -12345678.90.
        if (bits % 10 == 0) {
            value = -value;
        }
    }
    return values;
}

// Date texts of the days 1990 to 2015 with a time.
std::vector<std::string> MakeDates() {
    // The fixed seed gives the same dates on each run of the program, so that its figures can be
    // compared from one run to the next.
    std::mt19937_64 random(13);
    std::vector<std::string> dates(kCount);
    char text[32];
    for (std::string& date : dates) {
        const uint64_t bits = random();
        // Every text is exactly 26 characters long, the length handed to BCVTOCHR later: 10 for
        // the date, a blank, 8 for the time, a point and 6 zeros. Days stop at 28 so that each one
        // exists in every month, February included.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.000000",
                      static_cast<int>(1990 + bits % 26), static_cast<int>(1 + (bits >> 8) % 12),
                      static_cast<int>(1 + (bits >> 12) % 28), static_cast<int>((bits >> 20) % 24),
                      static_cast<int>((bits >> 28) % 60), static_cast<int>((bits >> 36) % 60));
        date = text;
    }
    return dates;
}

// Both figures are per value, already divided by kCount.
struct Timing {
    double nanoseconds = 0;
    double allocations = 0;
};

// CPU time of this thread in seconds: on a shared machine, time spent waiting for a core
// does not count.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs body(index) for every value, five times, and reports the fastest run's CPU time and
// the allocations per value (the fastest run is the least disturbed one).
template <class Body>
Timing Measure(Body&& body) {
    body(0);  // warm up (first compilation of default formats, scratch storage)
    Timing timing;
    for (int run = 0; run < 5; ++run) {
        // The counter is never reset; each run takes the difference from its own starting value,
        // so allocations made between measurements do not show.
        const size_t before = gAllocations;
        const double start = ThreadSeconds();
        for (size_t index = 0; index < kCount; ++index) {
            body(index);
        }
        const double nanoseconds = (ThreadSeconds() - start) * 1e9 / static_cast<double>(kCount);
        // The first run has to be taken unconditionally, because nanoseconds starts at 0 and no
        // run could be faster than that.
        if (run == 0 || nanoseconds < timing.nanoseconds) {
            timing.nanoseconds = nanoseconds;
        }
        // Each run overwrites this figure, so the count reported is that of the fifth run,
        // whichever run was fastest.
        timing.allocations =
            static_cast<double>(gAllocations - before) / static_cast<double>(kCount);
    }
    return timing;
}

// Each measured body adds something from its result here, and main prints the sum at the end.
// Without that visible use the compiler could drop calls whose results nobody reads.
size_t gSink = 0;

// The ratio is this row's time over the reference: 120 ns against 40 ns prints as 3.00x, so
// figures above 1 are slower than the reference named in against.
void Print(const char* label, const Timing& timing, double reference, const char* against) {
    std::printf("%-44s %7.1f ns  %5.2fx %-18s %5.2f alloc/value\n", label, timing.nanoseconds,
                timing.nanoseconds / reference, against, timing.allocations);
}

BcvMask Compile(const char* text, int16_t type) {
    BcvMask mask{};
    // A mask that fails to compile ends the program, since timing calls with it would print
    // figures that mean nothing.
    if (BCVMSKCP(&mask, text, type, type == BCV_DATE ? 25u : 0u, 0, 0, 0) != 0) {
        std::fprintf(stderr, "mask %s does not compile\n", text);
        std::exit(1);
    }
    return mask;
}

}  // namespace

int main() {
    // The US defaults: an empty Windows folder.
    const kr_bench::BenchFolder folder;
    // The variable is set before BCVINIT so that the initialisation already runs with it. The
    // folder object lives until main ends and, being declared first, is destroyed after the task.
    setenv("KR_WINDIR", folder.path().c_str(), 1);
    BCVINIT();
    const platform::ScopedTask task(900);

    const std::vector<double> numbers = MakeNumbers();
    const std::vector<std::string> dates = MakeDates();
    // One buffer serves all the formatting rows. Each call overwrites it, so only the lengths are
    // kept.
    char buffer[128];

    std::printf("%zu values per row\n\n", kCount);
    const Timing shortest = Measure([&](size_t index) {
        gSink += static_cast<size_t>(
            std::to_chars(buffer, buffer + sizeof buffer, numbers[index]).ptr - buffer);
    });
    // This is the yardstick for all the formatting rows, since it produces the same 16 significant
    // digits that the masks start from.
    const Timing sixteen = Measure([&](size_t index) {
        gSink += static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, numbers[index],
                                                   std::chars_format::general, 16)
                                         .ptr -
                                     buffer);
    });
    const Timing printfG = Measure([&](size_t index) {
        gSink += static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.16g", numbers[index]));
    });
    const Timing printfF = Measure([&](size_t index) {
        gSink += static_cast<size_t>(std::snprintf(buffer, sizeof buffer, "%.2f", numbers[index]));
    });
    // Printing waits until all four are measured, because the first row already needs the time of
    // the second for its ratio.
    Print("std::to_chars shortest", shortest, sixteen.nanoseconds, "of to_chars(16)");
    Print("std::to_chars general, 16 digits", sixteen, sixteen.nanoseconds, "of to_chars(16)");
    Print("snprintf %.16g", printfG, sixteen.nanoseconds, "of to_chars(16)");
    Print("snprintf %.2f", printfF, sixteen.nanoseconds, "of to_chars(16)");

    std::printf("\nformatting doubles (16 significant digits, then the mask's layout)\n");
    for (const char* text : {"0.00", "#,##0.00", ""}) {
        const BcvMask mask = Compile(text, BCV_FLOAT64);
        const Timing exported = Measure([&](size_t index) {
            int32_t length = 0;
            // The 8 is the size of the double in bytes. The text's length comes back through
            // length, so nothing here relies on a terminator in buffer.
            BCVTOCHR(buffer, &length, &numbers[index], 8, &mask);
            gSink += static_cast<size_t>(length);
        });
        // The string lives outside the body so that its storage can be reused from call to call.
        // Created inside, it could add an allocation of its own to each value.
        std::string out;
        const Timing core = Measure([&](size_t index) {
            // The lock is taken for each value and not once around the loop, so its cost is part
            // of this row just as it is in the row of the export.
            platform::CallLock lock;
            krutil::convert::FormatValue(mask, &numbers[index], 8, out);
            gSink += out.size();
        });
        const std::string label = std::string("BCVTOCHR \"") + text + "\"";
        Print(label.c_str(), exported, sixteen.nanoseconds, "of to_chars(16)");
        // A second line for the same measurement, set against the shortest form of to_chars; the
        // label and time columns stay blank.
        std::printf("%-44s %7s     %5.2fx %-18s\n", "", "",
                    exported.nanoseconds / shortest.nanoseconds, "of to_chars short");
        const std::string coreLabel = std::string("FormatValue \"") + text + "\"";
        Print(coreLabel.c_str(), core, sixteen.nanoseconds, "of to_chars(16)");
    }

    std::printf("\nformatting dates\n");
    for (const char* text : {"DD.MM.YYYY", "YYYY-MM-DD HH:II:SS", "GDT"}) {
        const BcvMask mask = Compile(text, BCV_DATE);
        const Timing exported = Measure([&](size_t index) {
            int32_t length = 0;
            BCVTOCHR(buffer, &length, dates[index].data(), 26, &mask);
            gSink += static_cast<size_t>(length);
        });
        const std::string label = std::string("BCVTOCHR \"") + text + "\"";
        // The dates are also set against to_chars of a double. That is only a common scale, not a
        // routine doing the same work.
        Print(label.c_str(), exported, sixteen.nanoseconds, "of to_chars(16)");
    }

    std::printf("\nreading doubles (strtod always reads the plain text of the same value)\n");
    std::vector<std::string> plain(kCount);
    for (size_t index = 0; index < kCount; ++index) {
        // The two leading blanks are part of the test: strtod skips them by itself, while
        // std::from_chars accepts no leading white space and is therefore started 2 characters
        // further on.
        std::snprintf(buffer, sizeof buffer, "  %.2f", numbers[index]);
        plain[index] = buffer;
    }
    const Timing strtodTiming = Measure([&](size_t index) {
        char* end = nullptr;
        const double value = std::strtod(plain[index].c_str(), &end);
        // Adding the comparison rather than the value keeps the sink an integer and still forces
        // the number to be read.
        gSink += static_cast<size_t>(value != 0.0);
    });
    const Timing fromChars = Measure([&](size_t index) {
        double value = 0;
        const std::string& input = plain[index];
        std::from_chars(input.data() + 2, input.data() + input.size(), value);
        gSink += static_cast<size_t>(value != 0.0);
    });
    std::printf("texts such as \"%s\"\n", plain[1].c_str());
    Print("  strtod", strtodTiming, strtodTiming.nanoseconds, "of strtod");
    Print("  std::from_chars", fromChars, strtodTiming.nanoseconds, "of strtod");
    // The texts every mask shows, read back through the same mask.
    for (const char* text : {"0.00", "#,##0.00", ""}) {
        const BcvMask mask = Compile(text, BCV_FLOAT64);
        std::vector<std::string> texts(kCount);
        // The texts are made before the clock starts, so that the rows below time the reading
        // alone.
        for (size_t index = 0; index < kCount; ++index) {
            int32_t length = 0;
            BCVTOCHR(buffer, &length, &numbers[index], 8, &mask);
            // The same two blanks as in the plain texts, so that both readers have the same
            // leading white space to pass over.
            texts[index].assign("  ");
            texts[index].append(buffer, static_cast<size_t>(length));
        }
        const Timing exported = Measure([&](size_t index) {
            double value = 0;
            int32_t length = 0;
            BCVCHRTO(&value, &length, texts[index].data(),
                     static_cast<int32_t>(texts[index].size()), &mask);
            gSink += static_cast<size_t>(value != 0.0);
        });
        const Timing core = Measure([&](size_t index) {
            double value = 0;
            int32_t length = 0;
            platform::CallLock lock;
            krutil::convert::ReadValue(&value, &length, texts[index].data(),
                                       static_cast<int32_t>(texts[index].size()), mask);
            gSink += static_cast<size_t>(value != 0.0);
        });
        std::printf("texts of \"%s\", such as \"%s\"\n", text, texts[1].c_str());
        Print("  BCVCHRTO", exported, strtodTiming.nanoseconds, "of strtod");
        Print("  ReadValue", core, strtodTiming.nanoseconds, "of strtod");
    }

    std::printf("\nreading dates\n");
    {
        const BcvMask format = Compile("DD.MM.YYYY HH:II:SS", BCV_DATE);
        std::vector<std::string> texts(kCount);
        for (size_t index = 0; index < kCount; ++index) {
            int32_t length = 0;
            BCVTOCHR(buffer, &length, dates[index].data(), 26, &format);
            texts[index].assign(buffer, static_cast<size_t>(length));
        }
        const Timing exported = Measure([&](size_t index) {
            // Room for the 26 characters of a date text and one more byte.
            char value[27];
            int32_t length = 0;
            BCVCHRTO(value, &length, texts[index].data(), static_cast<int32_t>(texts[index].size()),
                     &format);
            // One character of the result is enough to keep the call from being dropped.
            gSink += static_cast<size_t>(value[3]);
        });
        std::printf("texts such as \"%s\"\n", texts[1].c_str());
        Print("  BCVCHRTO \"DD.MM.YYYY HH:II:SS\"", exported, strtodTiming.nanoseconds,
              "of strtod");
    }
    std::printf("\n(checksum %zu)\n", gSink);
    return 0;
}
