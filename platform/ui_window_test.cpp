// Tests of the window model: windows and their destruction, properties and subclassing,
// input routing (capture, focus, disabled windows), modal dialogs (keys, clicks, the
// headless answer, creation failures), the queue's waiting, blits, the font's wrapping,
// and the PNG files (read back by zlib, the independent judge) saved for shown dialogs.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace platform {
namespace {

// Every test here runs on this fixture, because the window model and its display are process-wide
// state that would otherwise leak from one test to the next.
class WindowModelTest : public testing::Test {
protected:
    // The model is emptied before the headless display is installed, so each test starts with that
    // display and without windows left by the last one.
    void SetUp() override {
        ResetWindowModel();
        SetWindowDisplay(&HeadlessWindowDisplay());
    }

    // Some tests install a ScriptClock that lives on their own stack and is gone by now. The
    // pointer to it is dropped first, so that resetting the model cannot reach the dead clock.
    void TearDown() override {
        SetTickSource(nullptr);
        ResetWindowModel();
    }
};

// Recorder is a plain function without a context argument, so its record lives at namespace scope.
// It outlasts a test; whoever uses it must clear it first.
std::vector<std::pair<KRHWND, uint16_t>> journal;

// The entry is written before the message is passed on, so messages sent from within the default
// handling would come after it in the journal.
int32_t Recorder(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam) {
    journal.emplace_back(window, message);
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(WindowModelTest, DestroySendsDestroyToWindowThenChildrenAndOwnedPopups) {
    journal.clear();
    KRHWND top = CreateWindow(WindowClass::Window, "top", kWsPopup, 0, 0, 100, 100, 0, 0);
    KRHWND child = CreateWindow(WindowClass::Static, "c", kWsChild, 1, 1, 10, 10, top, 5);
    KRHWND popup = CreateWindow(WindowClass::Window, "p", kWsPopup, 0, 0, 10, 10, top, 0);
    // The recorder is attached only after creation, which keeps creation messages out of the
    // journal and lets it be compared as a whole.
    for (KRHWND w : {top, child, popup}) {
        SetWindowProc(w, &Recorder);
    }
    EXPECT_EQ(GetDlgItem(top, 5), child);
    EXPECT_EQ(GetParent(child), top);
    EXPECT_EQ(GetParent(popup), top);
    PostMessage(child, 0x0400, 0, 0);
    EXPECT_TRUE(DestroyWindow(top));
    for (KRHWND w : {top, child, popup}) {
        EXPECT_FALSE(IsWindow(w));
    }
    // The owned popup goes before its owner, while the child hears of it only after its parent. A
    // parent's handler can therefore still count on its children, but not on its popups.
    std::vector<std::pair<KRHWND, uint16_t>> expected = {
        {popup, kWmDestroy}, {top, kWmDestroy}, {child, kWmDestroy}};
    EXPECT_EQ(journal, expected);
    Msg message;
    EXPECT_FALSE(PeekMessage(&message, true));  // the message for the child went with it
    // Dead handles are refused: a second destruction reports false, and a child cannot be created
    // under a parent that is gone.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(CreateWindow(WindowClass::Static, "", kWsChild, 0, 0, 1, 1, top, 1), 0);
}

TEST_F(WindowModelTest, PropertiesWithoutCaseAndPresenceApartFromValue) {
    KRHWND w = CreateWindow(WindowClass::Window, "", 0, 0, 0, 10, 10, 0, 0);
    EXPECT_FALSE(HasProp(w, "Zero"));
    // A stored 0 and a missing property both may read as 0, so only HasProp can tell them apart.
    EXPECT_TRUE(SetProp(w, "Zero", 0));
    EXPECT_TRUE(HasProp(w, "ZERO"));
    EXPECT_EQ(GetProp(w, "zero"), 0);
    // The value needs more than 32 bits; it would come back changed if properties were kept in a
    // 32-bit integer. RemoveProp hands back the value it takes out.
    EXPECT_TRUE(SetProp(w, "Big", static_cast<intptr_t>(0x7FFF12345678)));
    EXPECT_EQ(GetProp(w, "BIG"), static_cast<intptr_t>(0x7FFF12345678));
    EXPECT_EQ(RemoveProp(w, "big"), static_cast<intptr_t>(0x7FFF12345678));
    EXPECT_FALSE(HasProp(w, "Big"));
    EXPECT_FALSE(SetProp(w, "", 1));
    EXPECT_FALSE(SetProp(0, "x", 1));
}

TEST_F(WindowModelTest, InputGoesToCaptureElseWindowUnderPointAndNotToDisabled) {
    KRHWND back =
        CreateWindow(WindowClass::Window, "", kWsPopup | kWsVisible, 0, 0, 500, 500, 0, 0);
    KRHWND front = CreateWindow(WindowClass::Window, "", kWsPopup | kWsBorder | kWsVisible, 100,
                                100, 102, 102, 0, 0);
    Msg m;
    // Visible windows also yield paint messages, which would hide the input under test. They are
    // dispatched rather than dropped, so that the window gets painted and stops asking. The result
    // is false once the queue holds no input; otherwise m holds the message.
    auto take = [&m] {
        bool got = false;
        while (PeekMessage(&m, true)) {
            if (m.message != kWmPaint) {
                got = true;
                break;
            }
            DispatchMessage(m);
        }
        return got;
    };
    // The point lies in both windows and the later one, front, gets it. Its client area starts at
    // 101,101 (position 100 plus a border of 1), so 150,160 becomes 49,59, with y in the high
    // word.
    InjectMouseButton(150, 160, true);
    ASSERT_TRUE(take());
    EXPECT_EQ(m.window, front);
    EXPECT_EQ(m.message, kWmLButtonDown);
    EXPECT_EQ(m.lParam, (59 << 16) | 49);  // client coordinates inside the border
    InjectMouseButton(10, 10, true);
    ASSERT_TRUE(take());
    EXPECT_EQ(m.window, back);
    SetCapture(front);
    InjectMouseButton(10, 10, true);
    ASSERT_TRUE(take());
    EXPECT_EQ(m.window, front);
    // With the capture, front gets a click far outside itself: 10 - 101 = -91. The low word must
    // be read as signed, or this would come out as 65445.
    EXPECT_EQ(static_cast<int16_t>(m.lParam & 0xFFFF), -91);
    ReleaseCapture();
    // EnableWindow returns whether the window was disabled before the call: false here, true at
    // the later call that enables it again.
    EXPECT_TRUE(EnableWindow(front, false) == false);
    // The click on the disabled front is swallowed; it does not fall through to back, which lies
    // under the same point.
    InjectMouseButton(150, 160, true);
    EXPECT_FALSE(take());
    SetFocus(front);
    InjectKey('A', true);
    EXPECT_FALSE(take());
    EXPECT_TRUE(EnableWindow(front, true));
    // The focus is not set again, so this key also shows that front could hold the focus while
    // disabled.
    InjectKey('A', true);
    ASSERT_TRUE(take());
    EXPECT_EQ(m.message, kWmKeyDown);
    // Translation queues a separate character message behind the key. Without Shift the key 'A'
    // gives the character 'a'.
    EXPECT_TRUE(TranslateMessage(m));
    ASSERT_TRUE(take());
    EXPECT_EQ(m.message, kWmChar);
    EXPECT_EQ(m.wParam, 'a');
    InjectMouseButton(900, 900, true);  // outside every window
    EXPECT_FALSE(take());
}

// Positions and sizes are in dialog units, which come out as two pixels each. The static text
// stands first but is no tab stop, so the initial focus passes over it to button 1. Escape is
// answered with id 2.
const ControlTemplate kControls[] = {
    {WindowClass::Static, 10, "Text", kSsLeft, 4, 4, 80, 10},
    {WindowClass::Button, 1, "OK", kBsDefPushButton | kWsTabStop, 10, 40, 40, 14},
    {WindowClass::Button, 2, "Abbruch", kBsPushButton | kWsTabStop, 60, 40, 40, 14},
};
// The 120 x 60 units become a client area of 240 x 120 pixels, with a frame of 4 pixels on each
// side. The title also names the saved picture.
const DialogTemplate kDialog = {"TestDialog", kWsPopup | kWsDlgFrame, 0, 0, 120, 60,
                                kControls,    std::size(kControls)};

// Ends the dialog with the command's id plus 100, so OK gives 101 and Abbruch 102. The offset
// proves that a result came through this procedure and is not the bare id. Returning 1 at
// initialisation leaves the choice of focus to the dialog code.
int16_t EndingProcedure(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t) {
    if (message == kWmInitDialog) {
        return 1;
    }
    if (message == kWmCommand) {
        EndDialog(dialog, static_cast<int16_t>(wParam + 100));
        return 1;
    }
    return 0;
}

// A clock whose waits play one scripted step each.
class ScriptClock : public TickSource {
public:
    // Time stands still except in Wait, which makes tick values exact.
    uint32_t Ticks() override { return now; }

    // The step is copied and removed before it runs, so a step that leads to another wait does not
    // play itself again. Steps take no time. With no steps left, a finite wait moves the clock by
    // its timeout, while an infinite one returns at once; each script for a dialog here therefore
    // ends with input that closes it.
    void Wait(uint32_t timeout) override {
        timeouts.push_back(timeout);
        if (!steps.empty()) {
            auto step = steps.front();
            steps.erase(steps.begin());
            step();
        } else if (timeout != kInfinite) {
            now += timeout;
        }
    }

    uint32_t now = 5;
    std::vector<std::function<void()>> steps;
    // Every timeout asked for, in order, including those answered by a step. Its length tells how
    // often the model really waited.
    std::vector<uint32_t> timeouts;
};

// DialogBoxIndirect does not return until the dialog ends, so the test cannot act after calling
// it. The input comes from the clock instead: when the dialog's loop runs out of messages and
// waits, the scripted step injects the answer.
TEST_F(WindowModelTest, ModalDialogEndsByKeysAndClicksOwnerDisabledMeanwhile) {
    KRHWND owner =
        CreateWindow(WindowClass::Window, "", kWsPopup | kWsVisible, 0, 0, 640, 480, 0, 0);
    ScriptClock clock;
    SetTickSource(&clock);

    struct Case {
        std::function<void()> answer;
        int16_t result;
    };

    // Starts as true, so the first check fails if the step never ran.
    bool ownerEnabled = true;
    // Gives the middle of a window in screen coordinates, which is what the injected mouse input
    // takes.
    auto centreOf = [](KRHWND w) {
        Rect r = GetWindowRect(w);
        return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    const Case cases[] = {
        {[] { InjectKey(kVkEscape, true); }, 102},
        {[] { InjectKey(kVkReturn, true); }, 101},  // the default push button
        {[&] {
             // The dialog's handle is not known outside the running call, so it is found as the
             // parent of the focused button.
             Point p = centreOf(GetDlgItem(GetParent(GetFocus()), 2));
             InjectClick(p.x, p.y);
         },
         102},
        {[&] {  // press on the button, release outside: no command; then Escape
             // The button is 80 pixels wide, so 200 to the right of its centre is well outside.
             // Had the press counted as a click, the result would be 101, not the 102 of Escape.
             Point p = centreOf(GetDlgItem(GetParent(GetFocus()), 1));
             InjectMouseButton(p.x, p.y, true);
             InjectMouseButton(p.x + 200, p.y, false);
             InjectKey(kVkEscape, true);
         },
         102},
    };
    for (const Case& c : cases) {
        // The owner's state is sampled from within the wait, the only moment when the dialog is
        // known to be open.
        clock.steps = {[&] {
            ownerEnabled = IsWindowEnabled(owner);
            c.answer();
        }};
        EXPECT_EQ(DialogBoxIndirect(kDialog, owner, &EndingProcedure), c.result);
        EXPECT_FALSE(ownerEnabled);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    // The focus went to the default button at initialisation.
    clock.steps = {[] {
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1);
        InjectKey(kVkEscape, true);
    }};
    DialogBoxIndirect(kDialog, owner, &EndingProcedure);
    // A dialog that cannot be made: -1, the owner untouched.
    FailWindowCreations(2, 1);
    // EndingProcedure answers only 101 or 102 for this template, so -1 cannot be mistaken for an
    // answer.
    EXPECT_EQ(DialogBoxIndirect(kDialog, owner, &EndingProcedure), -1);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(CreateDialogIndirect(kDialog, 999, &EndingProcedure), 0);  // no such owner
}

// No tick source is installed and nothing injects input, yet the call must return. The headless
// display presses the default button, id 1, and the procedure turns that into 101.
TEST_F(WindowModelTest, HeadlessModalDialogAnswersDefaultButton) {
    EXPECT_EQ(DialogBoxIndirect(kDialog, 0, &EndingProcedure), 101);
}

TEST_F(WindowModelTest, WaitMessageWaitsOnlyWhenNothingIsThere) {
    ScriptClock clock;
    SetTickSource(&clock);
    EXPECT_EQ(TickCount(), 5u);
    // The queue is empty and the clock has no steps, so this wait moves the time from 5 to 305.
    WaitMessage(300);
    EXPECT_EQ(clock.timeouts, std::vector<uint32_t>({300}));
    EXPECT_EQ(TickCount(), 305u);
    KRHWND w = CreateWindow(WindowClass::Window, "", kWsPopup, 0, 0, 10, 10, 0, 0);
    PostMessage(w, 0x0400, 0, 0);
    WaitMessage(300);  // a message is there: no wait
    EXPECT_EQ(clock.timeouts.size(), 1u);
    Msg m;
    // The posted message is taken out first, so that only the pending paint can hold back the next
    // wait.
    ASSERT_TRUE(PeekMessage(&m, true));
    ShowWindow(w, true);  // a window to paint counts as well
    WaitMessage(300);
    EXPECT_EQ(clock.timeouts.size(), 1u);
    ASSERT_TRUE(PeekMessage(&m, true));
    EXPECT_EQ(m.message, kWmPaint);
    // Dispatching lets the window paint, after which the queue is empty again.
    DispatchMessage(m);
    EXPECT_FALSE(PeekMessage(&m, true));
    SetTickSource(nullptr);
    // The headless display's wait ends with its timeout on the host clock.
    uint32_t before = TickCount();
    WaitMessage(20);
    // The bound leaves 5 ms of slack for coarse timers. The unsigned difference stays right even
    // if the counter wraps in between.
    EXPECT_GE(TickCount() - before, 15u);
}

TEST_F(WindowModelTest, BlitsCopyAndStretchNearestPixel) {
    const uint32_t palette[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    const uint8_t indexes[] = {0, 1, 2, 3};  // 2 x 2
    KRHBITMAP source = CreateIndexedBitmap(2, 2, palette, 4, indexes);
    const uint8_t blank[16] = {};
    // Source and target share a palette, so the same index means the same colour in both.
    KRHBITMAP target = CreateIndexedBitmap(4, 4, palette, 4, blank);
    KRHDC from = CreateCompatibleDC(0);
    KRHDC to = CreateCompatibleDC(0);
    SelectBitmap(from, source);
    SelectBitmap(to, target);
    EXPECT_FALSE(BitBlt(to, 0, 0, 2, 2, from, 0, 0, 0x00EE0086));  // only SRCCOPY
    // Doubling turns each source pixel into a 2 x 2 block, the upper left quarter of the expected
    // table being index 0, the upper right index 1.
    EXPECT_TRUE(StretchBlt(to, 0, 0, 4, 4, from, 0, 0, 2, 2, kSrcCopy));
    KRHWND w = CreateWindow(WindowClass::Window, "", kWsPopup | kWsVisible, 0, 0, 4, 4, 0, 0);
    PaintStruct paint;
    KRHDC dc = BeginPaint(w, &paint);
    EXPECT_TRUE(BitBlt(dc, 0, 0, 4, 4, to, 0, 0, kSrcCopy));
    // Shrinking 2 x 2 to one pixel takes source pixel 0,0, which is black. This is why the last
    // entry of the expected table is black amid blue.
    EXPECT_TRUE(StretchBlt(dc, 3, 3, 1, 1, from, 0, 0, 2, 2, kSrcCopy));  // shrunk: top left
    EndPaint(w, &paint);
    Image image = ClientImage(w);
    const uint32_t expected[4][4] = {{0x000000, 0x000000, 0xFF0000, 0xFF0000},
                                     {0x000000, 0x000000, 0xFF0000, 0xFF0000},
                                     {0x00FF00, 0x00FF00, 0x0000FF, 0x0000FF},
                                     {0x00FF00, 0x00FF00, 0x0000FF, 0x000000}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(image.At(x, y), expected[y][x]) << x << "," << y;
        }
    }
    // Selecting 0 takes the bitmap out of the context before it is deleted; the context then has
    // nothing to copy from and the blit fails.
    SelectBitmap(from, 0);
    EXPECT_TRUE(DeleteObject(source));
    EXPECT_FALSE(BitBlt(to, 0, 0, 1, 1, from, 0, 0, kSrcCopy));  // nothing selected
}

TEST_F(WindowModelTest, TextWrapsAtBlanksAndCutsLongWords) {
    struct Case {
        std::string text;
        int32_t width;
        std::vector<std::string> lines;
    };

    // A character is 12 pixels wide, so 120 holds ten and 24 holds two. "eins zwei" takes nine and
    // "drei" no longer fits; the blank at the break is dropped. A word too long for a line is cut
    // at the width, and its rest shares a line with the next word: "klmnop xy". Empty text gives
    // no line at all, not one empty line.
    const Case cases[] = {
        {"", 120, {}},
        {"eins zwei drei", 120, {"eins zwei", "drei"}},  // 10 characters a line
        {"eins zwei drei", 24, {"ei", "ns", "zw", "ei", "dr", "ei"}},
        {"abcdefghijklmnop xy", 120, {"abcdefghij", "klmnop xy"}},
        {"a\nb", 120, {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WrapText(c.text, c.width), c.lines);
    }
    // Every printable ASCII character and the German letters have a glyph of their own.
    const auto box = Glyph(0x01);
    // The glyph of an unprintable code serves as the measure: a character that had none of its own
    // would give the same box.
    for (int ch = 0x21; ch < 0x7F; ++ch) {
        EXPECT_NE(Glyph(static_cast<unsigned char>(ch)), box) << ch;
    }
    // The letters are single Latin-1 bytes, not UTF-8. They are read as unsigned because all lie
    // above 0x7F and could be negative as plain char.
    for (unsigned char ch : std::string("\xE4\xF6\xFC\xC4\xD6\xDC\xDF")) {
        EXPECT_NE(Glyph(ch), box) << static_cast<int>(ch);
    }
}

// Decodes a PNG of ours with zlib: the pixel rows, with their filter bytes.
std::string InflatePng(const std::string& png, uint32_t* width, uint32_t* height) {
    // PNG numbers are big-endian. Each byte goes through unsigned char first, as a negative char
    // would be sign-extended and spoil the higher bytes.
    auto big32 = [&png](size_t at) {
        return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    std::string data;
    size_t at = 8;
    // The walk starts behind the 8-byte signature. Each chunk has 12 bytes around its body:
    // length, type and checksum, 4 each.
    while (at + 12 <= png.size()) {
        uint32_t length = big32(at);
        std::string type = png.substr(at + 4, 4);
        std::string body = png.substr(at + 8, length);
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
        // The checksum covers type and body but not the length, hence the start at offset 4 and
        // the 4 extra bytes.
        EXPECT_EQ(crc, big32(at + 8 + length)) << type;
        if (type == "IHDR") {
            *width = big32(at + 8);
            *height = big32(at + 12);
            // Behind width and height come 8 bits per channel, colour type RGB, and zeros for
            // compression, filter method and no interlacing. The length is given because the
            // literal contains zero bytes.
            EXPECT_EQ(body.substr(8), std::string("\x08\x02\0\0\0", 5));
        } else if (type == "IDAT") {
            // The compressed stream may be split over several chunks, so it is joined before it is
            // inflated.
            data += body;
        }
        at += 12 + length;
    }
    // A row is one filter byte plus three bytes a pixel: 3 x 2 pixels make 2 * 10 = 20 bytes. zlib
    // takes this as the room available and writes back the real length, so a short stream gives a
    // shorter result that the caller can notice.
    uLongf size = static_cast<uLongf>(*height) * (1 + 3 * static_cast<uLongf>(*width));
    std::string raw(size, '\0');
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    raw.resize(size);
    return raw;
}

TEST_F(WindowModelTest, PngReadsBackByZlib) {
    // The larger picture has 120 * 601 = 72120 raw bytes, more than the 65535 a stored deflate
    // block can hold.
    for (auto [w, h] : {std::pair{3, 2}, std::pair{200, 120}}) {  // one block, several
        SCOPED_TRACE(w);
        Image image(w, h);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                // Each channel follows its own formula, so swapped channels or axes show up. Pixel
                // 3,1 is 0x150502: 3 * 7, 1 * 5 and 3 ^ 1.
                image.Set(x, y,
                          static_cast<uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 |
                                                ((x ^ y) & 0xFF)));
            }
        }
        std::string png = EncodePng(image);
        ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
        uint32_t width = 0;
        uint32_t height = 0;
        std::string raw = InflatePng(png, &width, &height);
        ASSERT_EQ(width, static_cast<uint32_t>(w));
        ASSERT_EQ(height, static_cast<uint32_t>(h));
        // These checks stop the test at a wrong size, since the loops below index the raw bytes
        // without further bounds.
        ASSERT_EQ(raw.size(), static_cast<size_t>(h) * (1 + 3 * w));
        // Differences are counted and reported once, not pixel by pixel for up to 24000 pixels.
        int wrong = 0;
        for (int32_t y = 0; y < h; ++y) {
            const char* row = raw.data() + static_cast<size_t>(y) * (1 + 3 * w);
            // Filter type 0 means the row's bytes are the plain colours; any other would need
            // undoing before the comparison.
            wrong += row[0] != 0 ? 1 : 0;
            for (int32_t x = 0; x < w; ++x) {
                uint32_t pixel =
                    static_cast<uint32_t>(static_cast<unsigned char>(row[1 + 3 * x])) << 16 |
                    static_cast<uint32_t>(static_cast<unsigned char>(row[2 + 3 * x])) << 8 |
                    static_cast<unsigned char>(row[3 + 3 * x]);
                wrong += pixel != image.At(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(WindowModelTest, ShownDialogSavedAsPngOncePerShowing) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run side by side out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("kr-shots-" + std::to_string(getpid()));
    fs::create_directories(folder);
    setenv("KR_SCREENSHOT_DIR", folder.c_str(), 1);
    KRHWND dialog = CreateDialogIndirect(kDialog, 0, &EndingProcedure);
    ASSERT_NE(dialog, 0);
    fs::path file = folder / "TestDialog.png";
    EXPECT_FALSE(fs::exists(file));  // not shown yet
    ShowWindow(dialog, true);
    // The update paints at once, without a message loop, and the picture must exist when it
    // returns.
    UpdateWindow(dialog);
    ASSERT_TRUE(fs::exists(file));
    std::ifstream in(file, std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t width = 0;
    uint32_t height = 0;
    InflatePng(png, &width, &height);
    Rect r = GetWindowRect(dialog);
    // The picture shows the whole window with its frame, not just the client area.
    EXPECT_EQ(width, static_cast<uint32_t>(r.width()));    // 240 + 2 * 4
    EXPECT_EQ(height, static_cast<uint32_t>(r.height()));  // 120 + 2 * 4
    EXPECT_EQ(r.width(), 248);
    // The file is removed so that its presence later can only mean a new save.
    fs::remove(file);
    // The new text gives the dialog a reason to paint again; that repaint alone must not save
    // another picture.
    SetDlgItemText(dialog, 10, "neu");
    UpdateWindow(dialog);
    EXPECT_FALSE(fs::exists(file));  // once per showing
    // Hiding and showing again starts a new showing, which is saved once more.
    ShowWindow(dialog, false);
    ShowWindow(dialog, true);
    UpdateWindow(dialog);
    EXPECT_TRUE(fs::exists(file));
    // The variable belongs to the process, so it is unset lest later tests save their dialogs too.
    unsetenv("KR_SCREENSHOT_DIR");
    fs::remove_all(folder);
}

TEST_F(WindowModelTest, CentringGeometryHelpers) {
    KRHWND owner =
        CreateWindow(WindowClass::Window, "", kWsPopup | kWsBorder, 10, 20, 102, 52, 0, 0);
    // The border takes one pixel on each side: 102 x 52 outside leaves 100 x 50 inside.
    EXPECT_EQ(GetClientRect(owner).width(), 100);
    EXPECT_EQ(GetClientRect(owner).height(), 50);
    // Window position, border and client offset add up: 10 + 1 + 5 = 16 and 20 + 1 + 6 = 27.
    Point p = ClientToScreen(owner, {5, 6});
    EXPECT_EQ(p.x, 16);
    EXPECT_EQ(p.y, 27);
    EXPECT_TRUE(GetClientRect(0).empty());
    // With this flag the two zero sizes are ignored and the window only moves.
    SetWindowPos(owner, 30, 40, 0, 0, kSwpNoSize);
    EXPECT_EQ(GetWindowRect(owner).left, 30);
    EXPECT_EQ(GetWindowRect(owner).width(), 102);
    SetHeadlessScreenSize(800, 600);
    EXPECT_EQ(GetSystemMetrics(kSmCxScreen), 800);
    EXPECT_EQ(GetSystemMetrics(kSmCyScreen), 600);
}

}  // namespace
}  // namespace platform
