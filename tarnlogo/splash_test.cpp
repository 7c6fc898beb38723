// Tests of the startup screen and the about box against the window model: a fake clock
// drives the timing rules (it moves the time on when the waiting loop waits and plays
// scripted input at its moments), input is injected as a user gives it, and what the
// dialogs show is read from the model.
#include "tarnlogo/splash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "tarnlogo/logo.h"
#include "tarnlogo/resources.h"
#include "tarnlogo/splash_texts.h"

namespace tarnlogo {
namespace {

using platform::Rect;

// The clock the model and the library read in these tests. Wait moves the time to the
// next scripted moment inside the timeout and plays it, or to the end of the timeout.
class FakeClock : public platform::TickSource {
public:
    explicit FakeClock(uint32_t start) : now_(start) {}

    uint32_t Ticks() override { return now_; }

    void Wait(uint32_t timeout) override {
        ++waits;
        if (!script_.empty() &&
            (timeout == platform::kInfinite || script_.front().at - now_ <= timeout)) {
            Step step = script_.front();
            script_.erase(script_.begin());
            if (step.at - now_ < 0x80000000u) {
                now_ = step.at;
            }
            step.action();
            return;
        }
        if (timeout == platform::kInfinite) {
            ADD_FAILURE() << "the loop waits for ever and nothing is scripted";
            platform::InjectKey(platform::kVkEscape, true);
            return;
        }
        now_ += timeout;
    }

    // Plays action when the time reaches start + offset (steps of one moment in the order
    // given).
    void At(uint32_t offset, std::function<void()> action) {
        auto later = std::find_if(script_.begin(), script_.end(),
                                  [this, offset](const Step& s) { return s.at - start_ > offset; });
        script_.insert(later, {start_ + offset, std::move(action)});
    }

    void Advance(uint32_t milliseconds) { now_ += milliseconds; }

    uint32_t Elapsed() const { return now_ - start_; }

    void MarkStart() { start_ = now_; }

    int waits = 0;

private:
    struct Step {
        uint32_t at;
        std::function<void()> action;
    };

    uint32_t now_;
    uint32_t start_ = now_;
    std::vector<Step> script_;
};

SplashTexts TestTexts() {
    return {"Testanwendung", "Version 9.8.7", "Hinweis unten"};
}

class SplashTest : public testing::Test {
protected:
    void SetUp() override {
        platform::ResetWindowModel();
        platform::SetWindowDisplay(&platform::HeadlessWindowDisplay());
        ResetStartupState();
        SetSplashTexts(TestTexts());
        platform::SetTickSource(&clock_);
        owner_ = platform::CreateWindow(platform::WindowClass::Window, "Host",
                                        platform::kWsPopup | platform::kWsVisible, 100, 50, 800,
                                        600, 0, 0);
        ASSERT_NE(owner_, 0);
    }

    void TearDown() override {
        platform::SetTickSource(nullptr);
        ResetStartupState();
        platform::ResetWindowModel();
    }

    // The centre of a window in screen coordinates.
    static platform::Point Centre(KRHWND window) {
        Rect r = platform::GetWindowRect(window);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    void ClickOn(KRHWND window) {
        platform::Point p = Centre(window);
        platform::InjectClick(p.x, p.y);
    }

    static void Key(uint16_t key) {
        platform::InjectKey(key, true);
        platform::InjectKey(key, false);
    }

    FakeClock clock_{100000};
    KRHWND owner_ = 0;
};

// The about box: shown with its texts, logo and OK button over the disabled owner, ended
// by OK, Escape or Return with 1, then gone and the owner enabled again.
TEST_F(SplashTest, BothTimesZeroShowAboutBoxUntilOkOrEscape) {
    enum class Answer { ClickOk, Escape, Return };
    for (Answer answer : {Answer::ClickOk, Answer::Escape, Answer::Return}) {
        SCOPED_TRACE(static_cast<int>(answer));
        KRHWND dialog = 0;
        bool ownerEnabled = true;
        bool okVisible = false;
        std::string name, version, notice;
        clock_.MarkStart();
        clock_.At(10, [&] {
            KRHWND focus = platform::GetFocus();  // the default button, OK
            dialog = platform::GetParent(focus);
            ownerEnabled = platform::IsWindowEnabled(owner_);
            okVisible = platform::IsWindowVisible(platform::GetDlgItem(dialog, kIdOkButton));
            name = platform::GetDlgItemText(dialog, kIdName);
            version = platform::GetDlgItemText(dialog, kIdVersion);
            notice = platform::GetDlgItemText(dialog, kIdNotice);
            switch (answer) {
                case Answer::ClickOk:
                    ClickOn(platform::GetDlgItem(dialog, kIdOkButton));
                    break;
                case Answer::Escape:
                    Key(platform::kVkEscape);
                    break;
                case Answer::Return:
                    Key(platform::kVkReturn);
                    break;
            }
        });
        EXPECT_EQ(RunSplashScreen(owner_, 0, 0, ""), 1);
        ASSERT_NE(dialog, 0);
        EXPECT_FALSE(ownerEnabled);
        EXPECT_TRUE(okVisible);
        EXPECT_EQ(name, "Testanwendung");
        EXPECT_EQ(version, "Version 9.8.7");
        EXPECT_EQ(notice, "Hinweis unten");
        EXPECT_FALSE(platform::IsWindow(dialog));
        EXPECT_TRUE(platform::IsWindowEnabled(owner_));
        EXPECT_EQ(CurrentStartupState().startupWindow, 0);
    }
}

// The timing rules of the waiting loop: removal at the display time, or at the first key or
// click once the input delay has passed; earlier input is dispatched and does not count.
TEST_F(SplashTest, InputDelayAgainstDisplayTime) {
    enum class Input { Click, Key, Char };

    struct Event {
        uint32_t at;
        Input input;
    };

    struct Case {
        uint32_t inputDelay;
        uint32_t displayTime;
        std::vector<Event> events;
        uint32_t removedAt;
    };

    const Case cases[] = {
        {2000, 5000, {}, 5000},
        {2000, 5000, {{1000, Input::Click}, {2500, Input::Click}}, 2500},
        {2000, 5000, {{1999, Input::Key}}, 5000},
        {2000, 5000, {{2000, Input::Key}}, 2000},
        {2000, 5000, {{1500, Input::Key}, {3000, Input::Char}}, 3000},
        {0, 5000, {{100, Input::Click}}, 100},
        {6000, 5000, {{4000, Input::Click}}, 5000},  // the delay outlasts the screen
        {2000, 0, {}, 0},                            // no display time: at once
        {0, 1, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.inputDelay << "/" << c.displayTime << " -> " << c.removedAt);
        clock_.MarkStart();
        for (const Event& e : c.events) {
            clock_.At(e.at, [&, e] {
                KRHWND screen = CurrentStartupState().startupWindow;
                ASSERT_NE(screen, 0);
                switch (e.input) {
                    case Input::Click:
                        ClickOn(owner_);  // the screen holds the capture: it gets the click
                        break;
                    case Input::Key:
                        Key('A');
                        break;
                    case Input::Char:
                        platform::PostMessage(screen, platform::kWmChar, 'a', 1);
                        break;
                }
            });
        }
        EXPECT_EQ(RunSplashScreen(owner_, c.inputDelay, c.displayTime, "Lade ..."), 1);
        EXPECT_EQ(clock_.Elapsed(), c.removedAt);
        StartupState state = CurrentStartupState();
        EXPECT_EQ(state.startupWindow, 0);
        EXPECT_EQ(state.ownerWindow, 0);
        EXPECT_EQ(state.startupProc, nullptr);
        EXPECT_FALSE(state.cursorCaptured);
        EXPECT_TRUE(platform::IsWindowEnabled(owner_));
        EXPECT_EQ(platform::GetCapture(), 0);
        EXPECT_EQ(platform::GetCursor(), platform::kIdcArrow);
        // Waiting is on the queue with a timeout, never a busy loop.
        EXPECT_LE(clock_.waits, 2 * static_cast<int>(c.events.size()) + 3);
        clock_.waits = 0;
    }
}

// While the screen is up and the input delay runs: owner disabled, capture and wait cursor;
// a click then is passed on to the screen and leaves it up; after the delay the next
// message gives the cursor back.
TEST_F(SplashTest, StartupScreenHoldsCaptureAndWaitCursorDuringDelay) {
    KRHWND screen = 0;
    bool enabledDuring = true;
    KRHWND captureDuring = 0;
    uint16_t cursorDuring = 0;
    int clicksSeen = 0;
    bool upAfterEarlyClick = false;
    uint16_t cursorAfterDelay = 0;
    clock_.MarkStart();
    clock_.At(1000, [&] {
        screen = CurrentStartupState().startupWindow;
        enabledDuring = platform::IsWindowEnabled(owner_);
        captureDuring = platform::GetCapture();
        cursorDuring = platform::GetCursor();
        ClickOn(owner_);
    });
    clock_.At(1500, [&] {
        upAfterEarlyClick = platform::IsWindow(screen);
        platform::PostMessage(screen, platform::kWmMouseMove, 0, 0);
    });
    clock_.At(2100, [&] { platform::PostMessage(screen, platform::kWmMouseMove, 0, 0); });
    clock_.At(2200, [&] { cursorAfterDelay = platform::GetCursor(); });
    // Count the clicks the screen's dialog window receives (set up before the first click).
    static int* counter = nullptr;
    static platform::WindowProc original = nullptr;
    counter = &clicksSeen;
    clock_.At(2, [] {
        original =
            platform::SetWindowProc(CurrentStartupState().startupWindow,
                                    [](KRHWND w, uint16_t m, uint16_t wp, intptr_t lp) -> int32_t {
                                        if (m == platform::kWmLButtonDown) {
                                            ++*counter;
                                        }
                                        return platform::CallWindowProc(original, w, m, wp, lp);
                                    });
    });
    EXPECT_EQ(RunSplashScreen(owner_, 2000, 5000, ""), 1);
    EXPECT_NE(screen, 0);
    EXPECT_FALSE(enabledDuring);
    EXPECT_EQ(captureDuring, screen);
    EXPECT_EQ(cursorDuring, platform::kIdcWait);
    EXPECT_EQ(clicksSeen, 1);
    EXPECT_TRUE(upAfterEarlyClick);
    EXPECT_EQ(cursorAfterDelay, platform::kIdcArrow);
    EXPECT_EQ(clock_.Elapsed(), 5000u);
}

// SHOWSTARTUPSCREEN returns at once; REMOVESTARTUPSCREEN waits for the rest of the display
// time, or for a key (no input delay); after the display time it removes at once.
TEST_F(SplashTest, ShowThenRemoveWaitsForTheRestOfTheDisplayTime) {
    clock_.MarkStart();
    ShowStartupScreen(owner_, 3000, "");
    KRHWND screen = CurrentStartupState().startupWindow;
    ASSERT_NE(screen, 0);
    EXPECT_TRUE(platform::IsWindowVisible(screen));
    EXPECT_FALSE(platform::IsWindowVisible(platform::GetDlgItem(screen, kIdOkButton)));
    EXPECT_EQ(platform::GetDlgItemText(screen, kIdVersion), "Version 9.8.7");
    clock_.Advance(1000);  // the host's own start-up work
    RemoveStartupScreen();
    EXPECT_EQ(clock_.Elapsed(), 3000u);
    EXPECT_FALSE(platform::IsWindow(screen));

    clock_.MarkStart();
    ShowStartupScreen(owner_, 3000, "");
    clock_.At(700, [] { Key(platform::kVkEscape); });
    RemoveStartupScreen();
    EXPECT_EQ(clock_.Elapsed(), 700u);

    clock_.MarkStart();
    ShowStartupScreen(owner_, 3000, "");
    clock_.Advance(4000);
    RemoveStartupScreen();
    EXPECT_EQ(clock_.Elapsed(), 4000u);
    EXPECT_EQ(CurrentStartupState().startupWindow, 0);
    EXPECT_TRUE(platform::IsWindowEnabled(owner_));
}

// The deadline holds across the wrap of the 32-bit tick count.
TEST_F(SplashTest, DisplayTimeSpansTickCountWrap) {
    FakeClock late(0xFFFFF000u);
    platform::SetTickSource(&late);
    late.MarkStart();
    EXPECT_EQ(RunSplashScreen(owner_, 0, 10000, ""), 1);
    EXPECT_EQ(late.Elapsed(), 10000u);
    EXPECT_EQ(late.Ticks(), 0xFFFFF000u + 10000u);
    platform::SetTickSource(&clock_);
}

// Without a screen, removal does nothing: no window, and an owner the host disabled stays
// disabled (also after an earlier complete show and removal).
TEST_F(SplashTest, RemoveWithoutScreenDoesNothing) {
    platform::EnableWindow(owner_, false);
    RemoveStartupScreen();
    EXPECT_FALSE(platform::IsWindowEnabled(owner_));
    EXPECT_EQ(CurrentStartupState().startupWindow, 0);

    platform::EnableWindow(owner_, true);
    RunSplashScreen(owner_, 0, 10, "");
    platform::EnableWindow(owner_, false);  // the host's own reason
    RemoveStartupScreen();
    EXPECT_FALSE(platform::IsWindowEnabled(owner_));
    EXPECT_EQ(clock_.waits, 1);
}

// The startup text: cut to 127 characters, shown in place of the version line when not
// empty; a second show while one is up only replaces the stored text.
TEST_F(SplashTest, StartupTextCutAndShownInVersionLine) {
    struct Case {
        std::string text;
        std::string shown;
    };

    const Case cases[] = {
        {std::string(200, 'x'), std::string(127, 'x')},
        {std::string(127, 'y'), std::string(127, 'y')},
        {"", "Version 9.8.7"},
        {"Initialisiere Datenbanken ...", "Initialisiere Datenbanken ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        ShowStartupScreen(owner_, 1000, c.text.c_str());
        KRHWND screen = CurrentStartupState().startupWindow;
        EXPECT_EQ(std::string(CurrentStartupState().startupText.data()),
                  c.shown.substr(0, c.text.empty() ? 0 : 127));
        EXPECT_EQ(platform::GetDlgItemText(screen, kIdVersion), c.shown);
        ShowStartupScreen(owner_, 1000, "zweiter Text");
        EXPECT_EQ(CurrentStartupState().startupWindow, screen);
        EXPECT_EQ(std::string(CurrentStartupState().startupText.data()), "zweiter Text");
        EXPECT_EQ(platform::GetDlgItemText(screen, kIdVersion), c.shown);
        RemoveStartupScreen();
    }
    // The about box shows the startup text too when one was given to RUNSPLASHSCREEN.
    std::string version;
    clock_.At(clock_.Elapsed() + 1, [&] {
        version = platform::GetDlgItemText(platform::GetParent(platform::GetFocus()), kIdVersion);
        Key(platform::kVkEscape);
    });
    RunSplashScreen(owner_, 0, 0, std::string(150, 'z').c_str());
    EXPECT_EQ(version, std::string(127, 'z'));
}

// Centring: on the owner's client area when it holds the dialog, else on the screen at a
// third of its height; the left edge rounded to a multiple of 8 (x + 4, low bits cleared).
TEST_F(SplashTest, DialogCentredOnOwnerOrScreen) {
    // The startup screen is 303 x 184 units (606 x 368 pixels) plus a border of 1.
    constexpr int32_t kW = 608;
    constexpr int32_t kH = 370;

    struct Case {
        int32_t ownerX, ownerY, ownerW, ownerH;  // 0 width: no owner
        int32_t screenW, screenH;
        int32_t x, y;
    };

    const Case cases[] = {
        {100, 50, 800, 600, 1024, 768, 200, 165},  // 196 -> 200; 50 + 115
        {101, 50, 800, 600, 1024, 768, 200, 165},  // 197 + 4 = 201 -> 200
        {103, 0, kW, kH, 1024, 768, 104, 0},       // exactly the size: on the owner
        {0, 0, 607, 600, 1024, 768, 208, 132},     // one pixel narrower: on the screen
        {0, 0, 800, 369, 1024, 768, 208, 132},     // one pixel lower
        {0, 0, 0, 0, 1024, 768, 208, 132},         // no owner
        {0, 0, 200, 100, 500, 300, -56, -23},      // larger than the screen too: -54, -70/3
        {0, 0, 0, 0, 1000, 700, 200, 110},         // 196 -> 200
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownerW << "x" << c.ownerH << " screen " << c.screenW);
        platform::SetHeadlessScreenSize(c.screenW, c.screenH);
        KRHWND owner = 0;
        if (c.ownerW != 0) {
            owner = platform::CreateWindow(platform::WindowClass::Window, "", platform::kWsPopup,
                                           c.ownerX, c.ownerY, c.ownerW, c.ownerH, 0, 0);
        }
        ShowStartupScreen(owner, 0, "");
        KRHWND screen = CurrentStartupState().startupWindow;
        ASSERT_NE(screen, 0);
        Rect r = platform::GetWindowRect(screen);
        EXPECT_EQ(r.width(), kW);
        EXPECT_EQ(r.height(), kH);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.left % 8, 0);
        RemoveStartupScreen();
        platform::DestroyWindow(owner);
    }
}

// An owner handle that is no window of the model (a host's own window) gives a screen
// without a parent, centred on the screen; the about box likewise.
TEST_F(SplashTest, OwnerThatIsNoWindowShowsUnowned) {
    ShowStartupScreen(4711, 1000, "");
    KRHWND screen = CurrentStartupState().startupWindow;
    ASSERT_NE(screen, 0);
    EXPECT_EQ(platform::GetParent(screen), 0);
    EXPECT_EQ(platform::GetWindowRect(screen).left, 208);
    EXPECT_EQ(CurrentStartupState().ownerWindow, 4711);
    RemoveStartupScreen();
    EXPECT_EQ(CurrentStartupState().ownerWindow, 0);
    bool shown = false;
    clock_.At(clock_.Elapsed() + 1, [&] {
        shown = platform::IsWindowVisible(platform::GetParent(platform::GetFocus()));
        Key(platform::kVkReturn);
    });
    EXPECT_EQ(RunSplashScreen(4711, 0, 0, ""), 1);
    EXPECT_TRUE(shown);
}

// The logo control: a smaller one shows the whole bitmap scaled down (nearest pixel), a
// larger one the bitmap unscaled at its top left and the rest as the background; the about
// box's 148 x 156 units hold it exactly.
TEST_F(SplashTest, LogoStretchedIntoSmallControlCopiedIntoLarge) {
    KRHWND parent = platform::CreateWindow(platform::WindowClass::Dialog, "", platform::kWsPopup, 0,
                                           0, 900, 900, 0, 0);

    struct Case {
        int32_t w, h;
        bool scaled;
    };

    const Case cases[] = {{100, 80, true},   {296, 311, true},  {295, 312, true},
                          {296, 312, false}, {400, 420, false}, {600, 100, true}};
    const auto& palette = LogoPalette();
    const auto& pixels = LogoPixels();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        KRHWND control = platform::CreateWindow(platform::WindowClass::Button, "",
                                                platform::kWsChild | platform::kBsGroupBox, 0, 0,
                                                c.w, c.h, parent, kIdLogo);
        ASSERT_TRUE(SubclassLogoControl(parent, control));
        platform::ShowWindow(parent, true);
        platform::ShowWindow(control, true);
        platform::UpdateWindow(parent);
        platform::Image image = platform::ClientImage(control);
        ASSERT_EQ(image.width, c.w);
        ASSERT_EQ(image.height, c.h);
        int mismatches = 0;
        for (int32_t y = 0; y < c.h; ++y) {
            for (int32_t x = 0; x < c.w; ++x) {
                uint32_t expected = 0xC0C0C0;
                if (c.scaled) {
                    int32_t sx = x * kLogoWidth / c.w;
                    int32_t sy = y * kLogoHeight / c.h;
                    expected = palette[pixels[static_cast<size_t>(sy * kLogoWidth + sx)]];
                } else if (x < kLogoWidth && y < kLogoHeight) {
                    expected = palette[pixels[static_cast<size_t>(y * kLogoWidth + x)]];
                }
                mismatches += image.At(x, y) != expected ? 1 : 0;
            }
        }
        EXPECT_EQ(mismatches, 0);
        platform::DestroyWindow(control);
    }
}

// Subclassing keeps the previous procedure in the properties and passes every message but
// WM_PAINT to it; WM_DESTROY removes the properties first. Without the properties the
// default procedure answers; a second subclassing changes nothing; 0 handles are refused.
TEST_F(SplashTest, SubclassKeepsOldProcedureAsProperty) {
    static std::vector<uint16_t> seen;
    seen.clear();
    platform::WindowProc recorder = [](KRHWND w, uint16_t m, uint16_t wp, intptr_t lp) -> int32_t {
        seen.push_back(m);
        return m == 0x0400 ? 77 : platform::DefWindowProc(w, m, wp, lp);
    };
    KRHWND parent = platform::CreateWindow(platform::WindowClass::Dialog, "", platform::kWsPopup, 0,
                                           0, 400, 400, 0, 0);
    KRHWND control = platform::CreateWindow(platform::WindowClass::Button, "",
                                            platform::kWsChild | platform::kBsGroupBox, 0, 0, 50,
                                            50, parent, kIdLogo);
    platform::SetWindowProc(control, recorder);
    EXPECT_FALSE(SubclassLogoControl(0, control));
    EXPECT_FALSE(SubclassLogoControl(parent, 0));
    ASSERT_TRUE(SubclassLogoControl(parent, control));
    EXPECT_TRUE(SubclassLogoControl(parent, control));
    EXPECT_EQ(platform::GetWindowProc(control), &BitmapWndProc);
    EXPECT_EQ(platform::GetProp(control, kOldProcHi), reinterpret_cast<intptr_t>(recorder));
    EXPECT_TRUE(platform::HasProp(control, kOldProcLo));
    EXPECT_EQ(platform::SendMessage(control, 0x0400, 0, 0), 77);
    EXPECT_EQ(platform::SendMessage(control, platform::kWmPaint, 0, 0), 1);
    EXPECT_EQ(seen, std::vector<uint16_t>({0x0400}));
    platform::DestroyWindow(control);
    EXPECT_EQ(seen, std::vector<uint16_t>({0x0400, platform::kWmDestroy}));

    KRHWND bare =
        platform::CreateWindow(platform::WindowClass::Button, "",
                               platform::kWsChild | platform::kBsGroupBox, 0, 0, 50, 50, parent, 7);
    platform::SetWindowProc(bare, &BitmapWndProc);  // no properties: the default procedure
    EXPECT_EQ(platform::SendMessage(bare, 0x0400, 0, 0), 0);
    EXPECT_EQ(platform::SendMessage(bare, platform::kWmDestroy, 0, 0), 0);
}

// A logo control whose style has bit 0 clear asks for the metafile, which the library does
// not carry: it stays as the background.
TEST_F(SplashTest, ControlWithoutBitZeroStaysUnpainted) {
    KRHWND parent =
        platform::CreateWindow(platform::WindowClass::Dialog, "",
                               platform::kWsPopup | platform::kWsVisible, 0, 0, 400, 400, 0, 0);
    KRHWND control = platform::CreateWindow(platform::WindowClass::Static, "",
                                            platform::kWsChild | platform::kWsVisible, 0, 0, 60, 40,
                                            parent, kIdLogo);
    ASSERT_TRUE(SubclassLogoControl(parent, control));
    platform::UpdateWindow(parent);
    platform::Image image = platform::ClientImage(control);
    for (uint32_t pixel : image.pixels) {
        ASSERT_EQ(pixel, 0xC0C0C0u);
    }
    EXPECT_FALSE(HasResource("LOGO", "METAFILE"));
}

// A dialog that cannot be created (the dialog window itself, or one of its controls) leaves
// no screen, and the owner is enabled again at once.
TEST_F(SplashTest, FailedCreationReenablesOwnerAtOnce) {
    for (int skip : {0, 1, 2, 5}) {  // the dialog, its first, second and last control
        SCOPED_TRACE(skip);
        platform::FailWindowCreations(skip, 1);
        ShowStartupScreen(owner_, 1000, "Text");
        platform::FailWindowCreations(0, 0);
        StartupState state = CurrentStartupState();
        EXPECT_EQ(state.startupWindow, 0);
        EXPECT_EQ(state.ownerWindow, 0);
        EXPECT_FALSE(state.cursorCaptured);
        EXPECT_TRUE(platform::IsWindowEnabled(owner_));
        EXPECT_EQ(platform::GetCapture(), 0);
        EXPECT_EQ(platform::GetCursor(), platform::kIdcArrow);
        EXPECT_EQ(std::string(state.startupText.data()), "Text");
        // No half-made dialog is left: the owner is the only window.
        for (KRHWND handle = 1; handle < 200; ++handle) {
            EXPECT_EQ(platform::IsWindow(handle), handle == owner_) << handle;
        }
        RemoveStartupScreen();  // nothing left to do
        EXPECT_TRUE(platform::IsWindowEnabled(owner_));
        EXPECT_EQ(clock_.waits, 0);
    }
    // The about box that cannot be created returns 1 all the same, the owner enabled.
    platform::FailWindowCreations(3, 1);
    EXPECT_EQ(RunSplashScreen(owner_, 0, 0, ""), 1);
    platform::FailWindowCreations(0, 0);
    EXPECT_TRUE(platform::IsWindowEnabled(owner_));
}

// The startup screen's close message destroys it; the waiting ends and the owner is
// enabled again.
TEST_F(SplashTest, CloseMessageEndsTheScreen) {
    clock_.MarkStart();
    clock_.At(400, [] {
        platform::PostMessage(CurrentStartupState().startupWindow, platform::kWmClose, 0, 0);
    });
    EXPECT_EQ(RunSplashScreen(owner_, 1000, 5000, ""), 1);
    EXPECT_EQ(clock_.Elapsed(), 400u);
    EXPECT_TRUE(platform::IsWindowEnabled(owner_));
    EXPECT_EQ(CurrentStartupState().startupWindow, 0);
}

}  // namespace
}  // namespace tarnlogo
