// The X11 display of the window model, built as libkrx11display.so only where Xlib is found
// and loaded by the model at run time when DISPLAY is set, so that nothing else needs X.
// Each presented top-level window becomes an X window at the model's screen position
// showing the model's composed image; keys, left-button clicks and the window manager's
// close request come back as the model's injected input and WM_CLOSE.
#include "platform/ui.h"

// Xlib after the model's header: its macros (None, Bool, KeyPress, ...) must not meet it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace platform {

namespace {

uint16_t VirtualKey(KeySym symbol) {
    if (symbol >= XK_a && symbol <= XK_z) {
        return static_cast<uint16_t>('A' + (symbol - XK_a));
    }
    if (symbol >= XK_A && symbol <= XK_Z) {
        return static_cast<uint16_t>('A' + (symbol - XK_A));
    }
    if (symbol >= XK_0 && symbol <= XK_9) {
        return static_cast<uint16_t>('0' + (symbol - XK_0));
    }
    if (symbol >= XK_F1 && symbol <= XK_F12) {
        return static_cast<uint16_t>(0x70 + (symbol - XK_F1));
    }
    switch (symbol) {
        case XK_Escape:
            return kVkEscape;
        case XK_Return:
        case XK_KP_Enter:
            return kVkReturn;
        case XK_space:
            return 0x20;
        case XK_BackSpace:
            return 0x08;
        case XK_Tab:
            return 0x09;
        case XK_Left:
            return 0x25;
        case XK_Up:
            return kVkUp;
        case XK_Right:
            return 0x27;
        case XK_Down:
            return kVkDown;
        default:
            return 0;
    }
}

class X11Display : public WindowDisplay {
public:
    explicit X11Display(::Display* display)
        : display_(display),
          screen_(DefaultScreen(display)),
          deleteAtom_(XInternAtom(display, "WM_DELETE_WINDOW", False)),
          watch_(XCreateFontCursor(display, XC_watch)) {}

    ~X11Display() override {
        for (auto& [handle, shown] : shown_) {
            XDestroyWindow(display_, shown.window);
        }
        XFreeCursor(display_, watch_);
        XCloseDisplay(display_);
    }

    const char* Name() const override { return "x11"; }

    void Present(KRHWND handle, const Rect& screen, const Image& image) override {
        auto it = shown_.find(handle);
        if (it == shown_.end()) {
            ::Window window =
                XCreateSimpleWindow(display_, RootWindow(display_, screen_), screen.left,
                                    screen.top, static_cast<unsigned>(std::max(screen.width(), 1)),
                                    static_cast<unsigned>(std::max(screen.height(), 1)), 0,
                                    BlackPixel(display_, screen_), WhitePixel(display_, screen_));
            XSizeHints hints{};
            hints.flags = USPosition | USSize | PMinSize | PMaxSize;
            hints.x = screen.left;
            hints.y = screen.top;
            hints.width = hints.min_width = hints.max_width = screen.width();
            hints.height = hints.min_height = hints.max_height = screen.height();
            XSetWMNormalHints(display_, window, &hints);
            XStoreName(display_, window, "KR");
            XSetWMProtocols(display_, window, &deleteAtom_, 1);
            XSelectInput(display_, window,
                         KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                             ExposureMask | StructureNotifyMask);
            if (waitCursor_) {
                XDefineCursor(display_, window, watch_);
            }
            it = shown_.emplace(handle, Shown{window, screen, image}).first;
            Draw(it->second);  // the picture is there from the moment the window shows
            XMapRaised(display_, window);
            WaitForMap(window);
        } else {
            if (it->second.screen.left != screen.left || it->second.screen.top != screen.top ||
                it->second.screen.width() != screen.width() ||
                it->second.screen.height() != screen.height()) {
                XMoveResizeWindow(display_, it->second.window, screen.left, screen.top,
                                  static_cast<unsigned>(std::max(screen.width(), 1)),
                                  static_cast<unsigned>(std::max(screen.height(), 1)));
            }
            it->second.screen = screen;
            it->second.image = image;
            Draw(it->second);
        }
        XSync(display_, False);  // drawn when Present returns, for whoever looks next
    }

    void Hide(KRHWND handle) override {
        auto it = shown_.find(handle);
        if (it == shown_.end()) {
            return;
        }
        XDestroyWindow(display_, it->second.window);
        shown_.erase(it);
        XFlush(display_);
    }

    void CursorChanged(uint16_t cursor) override {
        waitCursor_ = cursor == kIdcWait;
        for (auto& [handle, shown] : shown_) {
            if (waitCursor_) {
                XDefineCursor(display_, shown.window, watch_);
            } else {
                XUndefineCursor(display_, shown.window);
            }
        }
        XFlush(display_);
    }

    void Poll() override {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            Handle(event);
        }
    }

    // Waits on the connection, so that a key or click ends the wait at once. An endless
    // wait returns every quarter second, so that the caller also sees what other threads
    // post to the queue.
    void Wait(uint32_t timeout) override {
        Poll();
        pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
        int milliseconds = timeout == kInfinite ? 250 : static_cast<int>(timeout);
        if (poll(&descriptor, 1, milliseconds) > 0) {
            Poll();
        }
    }

    Point ScreenSize() override {
        return {DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
    }

private:
    struct Shown {
        ::Window window;
        Rect screen;
        Image image;
    };

    // An unmapped window keeps no drawing: wait (a few seconds at most) until the server or
    // the window manager has mapped it.
    void WaitForMap(::Window window) {
        for (int round = 0; round < 200; ++round) {
            XEvent event;
            XSync(display_, False);
            if (XCheckTypedWindowEvent(display_, window, MapNotify, &event)) {
                return;
            }
            pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
            poll(&descriptor, 1, 20);
        }
    }

    void Draw(const Shown& shown) {
        const Image& image = shown.image;
        if (image.width <= 0 || image.height <= 0) {
            return;
        }
        Visual* visual = DefaultVisual(display_, screen_);
        int depth = DefaultDepth(display_, screen_);
        size_t size = static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
        // XDestroyImage frees the data with free().
        auto* data = static_cast<char*>(std::malloc(size));
        if (data == nullptr) {
            return;
        }
        XImage* picture = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                       data, static_cast<unsigned>(image.width),
                                       static_cast<unsigned>(image.height), 32, 0);
        if (picture == nullptr) {
            std::free(data);
            return;
        }
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                uint32_t rgb = image.At(x, y);
                unsigned long pixel = 0;
                if (visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                    visual->blue_mask == 0xFF) {
                    pixel = rgb;
                } else {
                    // Other visuals: nearest of black and white is not worth it; grey level.
                    unsigned grey = (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
                    pixel =
                        grey > 127 ? WhitePixel(display_, screen_) : BlackPixel(display_, screen_);
                }
                XPutPixel(picture, x, y, pixel);
            }
        }
        // The picture becomes the window's background, so the server itself repaints
        // exposed parts and a newly mapped window shows it at once.
        Pixmap pixmap =
            XCreatePixmap(display_, shown.window, static_cast<unsigned>(image.width),
                          static_cast<unsigned>(image.height), static_cast<unsigned>(depth));
        GC gc = DefaultGC(display_, screen_);
        XPutImage(display_, pixmap, gc, picture, 0, 0, 0, 0, static_cast<unsigned>(image.width),
                  static_cast<unsigned>(image.height));
        XDestroyImage(picture);
        XSetWindowBackgroundPixmap(display_, shown.window, pixmap);
        XFreePixmap(display_, pixmap);  // the window keeps its own reference
        XClearWindow(display_, shown.window);
    }

    KRHWND HandleOf(::Window window) const {
        for (const auto& [handle, shown] : shown_) {
            if (shown.window == window) {
                return handle;
            }
        }
        return 0;
    }

    void Handle(XEvent& event) {
        KRHWND handle = HandleOf(event.xany.window);
        if (handle == 0) {
            return;
        }
        const Shown& shown = shown_.at(handle);
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) {
                    Draw(shown);
                }
                break;
            case KeyPress:
            case KeyRelease: {
                KeySym symbol = XLookupKeysym(&event.xkey, 0);
                if (uint16_t key = VirtualKey(symbol); key != 0) {
                    InjectKey(key, event.type == KeyPress);
                }
                break;
            }
            case ButtonPress:
            case ButtonRelease:
                if (event.xbutton.button == Button1) {
                    // Window-relative, so that a window manager's frame does not matter.
                    InjectMouseButton(shown.screen.left + event.xbutton.x,
                                      shown.screen.top + event.xbutton.y,
                                      event.type == ButtonPress);
                }
                break;
            case ClientMessage:
                if (static_cast<Atom>(event.xclient.data.l[0]) == deleteAtom_) {
                    PostMessage(handle, kWmClose, 0, 0);
                }
                break;
            default:
                break;
        }
    }

    ::Display* display_;
    int screen_;
    Atom deleteAtom_;
    Cursor watch_;
    bool waitCursor_ = false;
    std::map<KRHWND, Shown> shown_;
};

}  // namespace

}  // namespace platform

// The module's one entry: the display, or null when no X server answers.
extern "C" __attribute__((visibility("default"))) platform::WindowDisplay* KrCreateX11Display() {
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    return new platform::X11Display(display);
}
