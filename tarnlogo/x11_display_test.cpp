// The startup screen and the about box on a real X display: the test starts Xvfb on a
// free display number (skipped with a message where Xvfb is not installed), lets the
// window model choose its display from DISPLAY, takes screenshots of the real windows with
// XGetImage (saved as PNG beside the headless ones, and compared pixel for pixel with the
// model's own image), and sends a click and a key through the X server that must reach
// the model's queue. A binary of its own: the display is chosen once per process.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/ui.h"
#include "tarnlogo/resources.h"
#include "tarnlogo/splash.h"

// Xlib last: its macros (None, Bool, Status, ...) must meet no other header.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

// clang-format on

namespace tarnlogo {
namespace {

std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    while (at <= folders.size()) {
        size_t end = folders.find(':', at);
        std::string folder = folders.substr(at, end == std::string::npos ? end : end - at);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    return "";
}

class XvfbTest : public testing::Test {
protected:
    void SetUp() override {
        std::string xvfb = FindProgram("Xvfb");
        if (xvfb.empty()) {
            GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): the test of the real "
                            "display is skipped";
        }
        // Xvfb picks a free display number itself and writes it to the pipe.
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            close(channel[0]);
            std::string fd = std::to_string(channel[1]);
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(channel[1]);
        std::string number;
        pollfd descriptor{channel[0], POLLIN, 0};
        while (poll(&descriptor, 1, 20000) > 0) {
            char c = 0;
            if (read(channel[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        close(channel[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
        unsetenv("KR_UI");
        viewer_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(viewer_, nullptr);
        const char* build = std::getenv("KR_BUILD_DIR");
        shots_ = std::string(build != nullptr ? build : ".") + "/tarnlogo-shots";
        std::filesystem::create_directories(shots_);
    }

    void TearDown() override {
        if (viewer_ != nullptr) {
            XCloseDisplay(viewer_);
        }
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    // The mapped top-level X window at the model window's place and size (0 if none).
    Window XWindowOf(const platform::Rect& r) {
        XSync(viewer_, False);
        Window root = DefaultRootWindow(viewer_);
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(viewer_, root, &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(viewer_, children[i], &a) != 0 &&
                    a.map_state == IsViewable && a.x == r.left && a.y == r.top &&
                    a.width == r.width() && a.height == r.height()) {
                    found = children[i];
                }
            }
            XFree(children);
        }
        return found;
    }

    // What the screen shows in r, as an image.
    platform::Image Screenshot(const platform::Rect& r) {
        XSync(viewer_, False);
        XImage* picture = XGetImage(viewer_, DefaultRootWindow(viewer_), r.left, r.top,
                                    static_cast<unsigned>(r.width()),
                                    static_cast<unsigned>(r.height()), AllPlanes, ZPixmap);
        platform::Image image(r.width(), r.height());
        if (picture == nullptr) {
            return image;
        }
        for (int32_t y = 0; y < r.height(); ++y) {
            for (int32_t x = 0; x < r.width(); ++x) {
                image.Set(x, y, static_cast<uint32_t>(XGetPixel(picture, x, y) & 0xFFFFFF));
            }
        }
        XDestroyImage(picture);
        return image;
    }

    static int Differences(const platform::Image& a, const platform::Image& b) {
        if (a.width != b.width || a.height != b.height) {
            return -1;
        }
        int count = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            count += a.pixels[i] != b.pixels[i] ? 1 : 0;
        }
        return count;
    }

    pid_t server_ = 0;
    std::string display_;
    Display* viewer_ = nullptr;
    std::string shots_;
};

TEST_F(XvfbTest, StartupScreenAndAboutBoxOnRealDisplay) {
    ASSERT_STREQ(platform::CurrentWindowDisplay().Name(), "x11");
    EXPECT_EQ(platform::GetSystemMetrics(platform::kSmCxScreen), 1024);

    // The startup screen: shown, photographed, and removed by a click sent through X.
    ShowStartupScreen(0, 60000, "Startbildschirm unter Xvfb");
    KRHWND screen = CurrentStartupState().startupWindow;
    ASSERT_NE(screen, 0);
    platform::Rect r = platform::GetWindowRect(screen);
    Window window = XWindowOf(r);
    ASSERT_NE(window, 0u) << "no X window at the startup screen's place";
    platform::Image shot = Screenshot(r);
    platform::WritePng(shots_ + "/Xvfb-AboutBoxButton2.png", shot);
    EXPECT_EQ(Differences(shot, platform::RenderWindow(screen)), 0);

    XEvent click{};
    click.xbutton.type = ButtonPress;
    click.xbutton.display = viewer_;
    click.xbutton.window = window;
    click.xbutton.root = DefaultRootWindow(viewer_);
    click.xbutton.x = 40;
    click.xbutton.y = 40;
    click.xbutton.button = Button1;
    click.xbutton.same_screen = True;
    XSendEvent(viewer_, window, True, ButtonPressMask, &click);
    XFlush(viewer_);
    uint32_t before = platform::TickCount();
    RemoveStartupScreen();
    // The click ended the wait long before the display time.
    EXPECT_LT(platform::TickCount() - before, 60000u);
    EXPECT_FALSE(platform::IsWindow(screen));
    EXPECT_EQ(XWindowOf(r), 0u);

    // The about box: photographed and answered with Escape through X by a helper thread
    // (the modal loop holds this one).
    std::atomic<bool> found{false};
    int differences = -2;
    std::thread helper([&] {
        Display* own = XOpenDisplay(display_.c_str());
        for (int round = 0; round < 500 && !found; ++round) {
            KRHWND about = platform::GetParent(platform::GetFocus());
            if (about != 0 && platform::IsWindowVisible(about)) {
                platform::Rect box = platform::GetWindowRect(about);
                if (Window w = XWindowOf(box); w != 0) {
                    platform::Image image = Screenshot(box);
                    platform::WritePng(shots_ + "/Xvfb-AboutBoxButton.png", image);
                    differences = Differences(image, platform::RenderWindow(about));
                    XEvent key{};
                    key.xkey.type = KeyPress;
                    key.xkey.display = own;
                    key.xkey.window = w;
                    key.xkey.root = DefaultRootWindow(own);
                    key.xkey.keycode = XKeysymToKeycode(own, XK_Escape);
                    key.xkey.same_screen = True;
                    XSendEvent(own, w, True, KeyPressMask, &key);
                    XFlush(own);
                    found = true;
                    break;
                }
            }
            platform::SleepMilliseconds(20);
        }
        if (!found) {
            platform::InjectKey(platform::kVkEscape, true);  // do not leave the loop hanging
        }
        XCloseDisplay(own);
    });
    EXPECT_EQ(RunSplashScreen(0, 0, 0, ""), 1);
    helper.join();
    EXPECT_TRUE(found) << "the about box did not appear on the display";
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace tarnlogo
