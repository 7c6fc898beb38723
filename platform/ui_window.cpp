// The window model: the window table, the message queue, input routing, capture, focus and
// cursor, dialogs from templates (modeless and modal), the standard controls' behaviour and
// looks, the painting services (device contexts, bitmaps, blits), the composing of a
// top-level window's image, and the choice of the display that shows it.
//
// Locking: one recursive mutex guards the tables; it is never held while a window procedure
// or the display runs, so procedures may call any service. The queue has its own mutex and
// a condition variable that a post from another thread wakes.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/module.h"
#include "platform/ui.h"

namespace platform {

namespace {

constexpr uint32_t kFaceColour = 0xC0C0C0;
constexpr uint32_t kWindowColour = 0xFFFFFF;
constexpr uint32_t kTextColour = 0x000000;
constexpr uint32_t kShadowColour = 0x808080;
constexpr uint32_t kHighlightColour = 0xFFFFFF;
constexpr uint32_t kFrameColour = 0x000000;
// DrawFrame draws exactly four rings, each one pixel wide, when the frame has this width. The
// number and the rings must change together.
constexpr int32_t kDialogFrame = 4;

// Windows live in the std::map of Model, so a pointer or reference to one stays good while others
// are added or erased, and ends only when that window itself is erased.
struct Window {
    KRHWND handle = 0;
    WindowClass windowClass = WindowClass::Window;
    uint32_t style = 0;
    std::string text;
    uint16_t id = 0;
    KRHWND parent = 0;  // parent of a child, owner of a top-level window
    Rect rect;          // child: parent client coordinates; top-level: screen coordinates
    // A window's own flag only. Whether it can be seen also depends on its parents, which
    // VisibleChain checks.
    bool visible = false;
    bool enabled = true;
    // Starts true so that a new window is painted once it can be seen. BeginPaint clears it, or
    // DispatchMessage does when the procedure never called BeginPaint.
    bool needsPaint = true;
    // Limits the screenshots to one for each showing: AfterPaint sets it and hiding a top-level
    // window clears it.
    bool savedSinceShown = false;
    // Set at the start of DestroyWindow while the entry is still in the table. It stops a second
    // destruction from inside the window's procedure and keeps new paint messages away.
    bool destroying = false;
    // A button between mouse down and mouse up. It turns the bevel round in PaintStandardLook and
    // decides whether a mouse up counts as a click.
    bool pressed = false;
    // EndDialog only sets this flag and the result. The loop in DialogBoxIndirect sees it before
    // it reads its next message and does the tearing down itself.
    bool dialogEnded = false;
    int16_t dialogResult = 0;
    WindowProc procedure = nullptr;
    DialogProc dialogProcedure = nullptr;
    std::string templateName;
    std::vector<std::pair<std::string, intptr_t>> properties;
    std::vector<KRHWND> children;  // in creation order, which is the drawing order
    // Holds the client area alone, without frame or children; Compose adds both when the top-level
    // window is put together.
    Image client;

    bool IsChild() const { return (style & kWsChild) != 0; }
};

// A context draws either into a window or into a selected bitmap. With window 0 and bitmap 0 it
// has no image, and blits that use it return false.
struct DeviceContext {
    KRHWND window = 0;  // a window's context draws into its client image
    KRHBITMAP bitmap = 0;
    int stretchMode = kBlackOnWhite;
};

struct Model {
    std::recursive_mutex mutex;
    std::map<KRHWND, Window> windows;
    std::vector<KRHWND> zOrder;  // top-level windows, the topmost last
    KRHWND nextHandle = 1;
    KRHWND capture = 0;
    KRHWND focus = 0;
    uint16_t cursor = kIdcArrow;
    // With skip 2 and fail 1, two creations go through, the third returns 0 and later ones work
    // again. A creation that then fails for a missing parent uses up a skip too.
    int skipCreations = 0;  // successful creations before the injected failures
    int failCreations = 0;
    // HeadlessDisplay::Wait answers the last entry, so nested dialogs are closed from the inside
    // outwards.
    std::vector<KRHWND> modal;  // running modal dialogs, innermost last
    std::map<KRHBITMAP, Image> bitmaps;
    KRHBITMAP nextBitmap = 1;
    std::map<KRHDC, DeviceContext> contexts;
    KRHDC nextContext = 1;
    int32_t headlessWidth = 1024;
    int32_t headlessHeight = 768;
};

Model& TheModel() {
    // Never destroyed: windows may still be torn down while the process ends.
    static Model* model = new Model();
    return *model;
}

// This mutex is not recursive, unlike the model's. Code that holds it must not call Post,
// PostMessage or QueueEmpty, which lock it again.
struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Msg> messages;
};

Queue& TheQueue() {
    // Kept for the life of the process for the same reason as the model: destroying a window late
    // still clears its messages from here.
    static Queue* queue = new Queue();
    return *queue;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The caller must hold the model's mutex for as long as it uses the pointer. Handle 0 is never
// given out, so looking it up gives null.
Window* Find(KRHWND handle) {
    Model& model = TheModel();
    auto it = model.windows.find(handle);
    // A window being destroyed is still a window until its WM_DESTROY has been handled.
    return it == model.windows.end() ? nullptr : &it->second;
}

// A child has no frame here, whatever its border style. A window 100 pixels wide with a dialog
// frame has 4 on each side and so a client area 92 wide.
int32_t FrameWidth(const Window& window) {
    if (window.IsChild()) {
        return 0;
    }
    if ((window.style & (kWsDlgFrame | kDsModalFrame)) != 0) {
        return kDialogFrame;
    }
    return (window.style & kWsBorder) != 0 ? 1 : 0;
}

// The screen position of a window's top left corner (its frame included).
Point ScreenOrigin(const Window& window) {
    if (!window.IsChild()) {
        return {window.rect.left, window.rect.top};
    }
    const Window* parent = Find(window.parent);
    if (parent == nullptr) {
        return {window.rect.left, window.rect.top};
    }
    // Child positions count from the parent's client area, so each level adds the parent's frame.
    // With a parent at 100, 50 and a frame of 4, a child at 10, 20 lands at 114, 74.
    Point origin = ScreenOrigin(*parent);
    int32_t frame = FrameWidth(*parent);
    return {origin.x + frame + window.rect.left, origin.y + frame + window.rect.top};
}

Point ClientOrigin(const Window& window) {
    Point origin = ScreenOrigin(window);
    int32_t frame = FrameWidth(window);
    return {origin.x + frame, origin.y + frame};
}

int32_t ClientWidth(const Window& window) {
    // A window narrower than its two frames gets an empty client area, not a negative one: 6 - 2 *
    // 4 = -2 becomes 0.
    return std::max(window.rect.width() - 2 * FrameWidth(window), 0);
}

int32_t ClientHeight(const Window& window) {
    return std::max(window.rect.height() - 2 * FrameWidth(window), 0);
}

// The old pixels are dropped, not stretched or copied, so a repaint has to follow. It must run
// after rect has its new value, since both sizes come from there.
void ResizeClient(Window& window) {
    window.client = Image(ClientWidth(window), ClientHeight(window), kFaceColour);
    window.needsPaint = true;
}

// The walk ends at the first top-level window, so a hidden owner does not hide its popup. A child
// whose parent is no longer in the table counts as hidden.
bool VisibleChain(const Window& window) {
    const Window* at = &window;
    while (at != nullptr) {
        if (!at->visible) {
            return false;
        }
        if (!at->IsChild()) {
            return true;
        }
        at = Find(at->parent);
    }
    return false;
}

// Disabling a top-level window blocks input to all its children without touching their own flags.
// This is how a modal dialog shuts off its owner.
bool EnabledChain(const Window& window) {
    const Window* at = &window;
    while (at != nullptr) {
        if (!at->enabled) {
            return false;
        }
        if (!at->IsChild()) {
            return true;
        }
        at = Find(at->parent);
    }
    return false;
}

// If a parent is missing from the table, the last window reached is returned. An unknown handle
// gives 0.
KRHWND TopLevelOf(KRHWND handle) {
    Window* window = Find(handle);
    while (window != nullptr && window->IsChild()) {
        Window* parent = Find(window->parent);
        if (parent == nullptr) {
            break;
        }
        window = parent;
    }
    return window != nullptr ? window->handle : 0;
}

// A window is within itself. The climb follows parents but not owners, so a popup is not within
// the window that owns it, and IsDialogMessage leaves such a popup's messages to the caller.
bool IsWithin(KRHWND handle, KRHWND ancestor) {
    for (Window* window = Find(handle); window != nullptr;
         window = window->IsChild() ? Find(window->parent) : nullptr) {
        if (window->handle == ancestor) {
            return true;
        }
    }
    return false;
}

// Hidden branches are passed over. They get no paint message, so counting them would keep
// AfterPaint from ever presenting the window.
bool AnyNeedsPaint(const Window& window) {
    if (!window.visible) {
        return false;
    }
    if (window.needsPaint) {
        return true;
    }
    for (KRHWND child : window.children) {
        const Window* c = Find(child);
        if (c != nullptr && AnyNeedsPaint(*c)) {
            return true;
        }
    }
    return false;
}

void DrawFrame(Image& image, const Window& window) {
    int32_t frame = FrameWidth(window);
    int32_t w = image.width;
    int32_t h = image.height;
    // The right and bottom edges are exclusive: for a width of 20 the box colours columns 0 and
    // 19. Passing 1 and w - 1 next gives the ring just inside.
    auto box = [&image](int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t c) {
        for (int32_t x = left; x < right; ++x) {
            image.Set(x, top, c);
            image.Set(x, bottom - 1, c);
        }
        for (int32_t y = top; y < bottom; ++y) {
            image.Set(left, y, c);
            image.Set(right - 1, y, c);
        }
    };
    if (frame >= 1) {
        box(0, 0, w, h, kFrameColour);
    }
    if (frame == kDialogFrame) {
        box(1, 1, w - 1, h - 1, kHighlightColour);
        box(2, 2, w - 2, h - 2, kFaceColour);
        box(3, 3, w - 3, h - 3, kShadowColour);
    }
}

// Draws window (and its visible children) into image with its top left at x, y, clipped.
void Compose(Image& image, const Window& window, int32_t x, int32_t y, const Rect& clip) {
    Image own(window.rect.width(), window.rect.height(), kFaceColour);
    DrawFrame(own, window);
    int32_t frame = FrameWidth(window);
    for (int32_t row = 0; row < window.client.height; ++row) {
        for (int32_t column = 0; column < window.client.width; ++column) {
            own.Set(frame + column, frame + row, window.client.At(column, row));
        }
    }
    for (int32_t row = 0; row < own.height; ++row) {
        for (int32_t column = 0; column < own.width; ++column) {
            int32_t px = x + column;
            int32_t py = y + row;
            if (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom) {
                image.Set(px, py, own.At(column, row));
            }
        }
    }
    // Children may draw only inside this client area and inside what the clip already allowed. A
    // window at 0 with a frame of 4 and a client 92 wide limits them to columns 4 to 95, which
    // keeps them off the frame.
    Rect clientClip{std::max(clip.left, x + frame), std::max(clip.top, y + frame),
                    std::min(clip.right, x + frame + window.client.width),
                    std::min(clip.bottom, y + frame + window.client.height)};
    // A later child is drawn over an earlier one, the same order in which InjectMouseButton
    // settles which of two overlapping children is hit.
    for (KRHWND handle : window.children) {
        const Window* child = Find(handle);
        if (child != nullptr && child->visible) {
            Compose(image, *child, x + frame + child->rect.left, y + frame + child->rect.top,
                    clientClip);
        }
    }
}

// ---- Standard controls ---------------------------------------------------------------

void FillRect(Image& image, Rect r, uint32_t colour) {
    for (int32_t y = r.top; y < r.bottom; ++y) {
        for (int32_t x = r.left; x < r.right; ++x) {
            image.Set(x, y, colour);
        }
    }
}

void HorizontalLine(Image& image, int32_t x0, int32_t x1, int32_t y, uint32_t colour) {
    for (int32_t x = x0; x < x1; ++x) {
        image.Set(x, y, colour);
    }
}

void VerticalLine(Image& image, int32_t x, int32_t y0, int32_t y1, uint32_t colour) {
    for (int32_t y = y0; y < y1; ++y) {
        image.Set(x, y, colour);
    }
}

// Draws on top of the background that BeginPaint has filled in. It needs the model's mutex held,
// because it works directly on the window's client image.
void PaintStandardLook(Window& window) {
    Image& image = window.client;
    int32_t w = image.width;
    int32_t h = image.height;
    Rect all{0, 0, w, h};
    switch (window.windowClass) {
        case WindowClass::Static: {
            std::vector<std::string> lines = WrapText(window.text, w);
            bool centred = (window.style & 0x000F) == kSsCenter;
            int32_t y = 0;
            for (const std::string& line : lines) {
                int32_t lineWidth = static_cast<int32_t>(line.size()) * kCharWidth;
                int32_t x = centred ? (w - lineWidth) / 2 : 0;
                DrawTextLine(image, line, x, y, kTextColour, all);
                y += kLineHeight;
            }
            break;
        }
        case WindowClass::Button: {
            uint32_t kind = window.style & 0x000F;
            if (kind == kBsGroupBox) {
                // The upper line runs at half the text height, so it passes through the middle of
                // the caption.
                int32_t top = kLineHeight / 2;
                HorizontalLine(image, 0, w - 1, top, kShadowColour);
                HorizontalLine(image, 1, w, top + 1, kHighlightColour);
                HorizontalLine(image, 0, w - 1, h - 2, kShadowColour);
                HorizontalLine(image, 0, w, h - 1, kHighlightColour);
                VerticalLine(image, 0, top, h - 1, kShadowColour);
                VerticalLine(image, 1, top + 1, h - 2, kHighlightColour);
                VerticalLine(image, w - 2, top, h - 1, kShadowColour);
                VerticalLine(image, w - 1, top, h, kHighlightColour);
                if (!window.text.empty()) {
                    int32_t textWidth = static_cast<int32_t>(window.text.size()) * kCharWidth;
                    // Clears a gap in the line with two spare pixels on each side of the caption:
                    // for text 40 wide, columns 8 to 51 are cleared and the text takes 10 to 49.
                    FillRect(image, {8, 0, 8 + textWidth + 4, kLineHeight}, kFaceColour);
                    DrawTextLine(image, window.text, 10, 0, kTextColour, all);
                }
                break;
            }
            // The whole button is filled with the frame colour and the face laid over it, so this
            // number is the thickness of the dark edge; the default button shows a thicker one.
            int32_t border = kind == kBsDefPushButton ? 2 : 1;
            FillRect(image, all, kFrameColour);
            Rect face{border, border, w - border, h - border};
            FillRect(image, face, kFaceColour);
            // Swapping the two colours makes the same lines look sunken. Together with the one
            // pixel shift of the text below, this is the whole pressed look.
            uint32_t light = window.pressed ? kShadowColour : kHighlightColour;
            uint32_t dark = window.pressed ? kHighlightColour : kShadowColour;
            HorizontalLine(image, face.left, face.right, face.top, light);
            VerticalLine(image, face.left, face.top, face.bottom, light);
            HorizontalLine(image, face.left, face.right, face.bottom - 1, dark);
            VerticalLine(image, face.right - 1, face.top, face.bottom, dark);
            // A second dark line one pixel further in doubles the lower and right edges. It starts
            // one pixel later so as not to cut into the light edges.
            HorizontalLine(image, face.left + 1, face.right - 1, face.bottom - 2, dark);
            VerticalLine(image, face.right - 2, face.top + 1, face.bottom - 1, dark);
            int32_t textWidth = static_cast<int32_t>(window.text.size()) * kCharWidth;
            int32_t shift = window.pressed ? 1 : 0;
            DrawTextLine(image, window.text, (w - textWidth) / 2 + shift,
                         (h - kLineHeight) / 2 + shift, kTextColour, face);
            break;
        }
        case WindowClass::Dialog:
        case WindowClass::Window:
            break;
    }
}

int32_t DefaultDialogProcedure(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam) {
    DialogProc procedure = nullptr;
    {
        Lock lock(TheModel().mutex);
        if (Window* w = Find(window)) {
            procedure = w->dialogProcedure;
        }
    }
    if (procedure != nullptr) {
        int16_t handled = procedure(window, message, wParam, lParam);
        // Zero normally means not handled, and the standard behaviour follows. For kWmInitDialog
        // zero is an answer in itself, telling CreateDialogWindow to leave the focus alone, so it
        // is passed back as it is.
        if (handled != 0 || message == kWmInitDialog) {
            return handled;
        }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// The display choice: once, at the first need.
WindowDisplay* installedDisplay = nullptr;

class HeadlessDisplay : public WindowDisplay {
public:
    const char* Name() const override { return "headless"; }

    void Present(KRHWND, const Rect&, const Image&) override {}

    void Hide(KRHWND) override {}

    void CursorChanged(uint16_t) override {}

    void Poll() override {}

    void Wait(uint32_t timeout) override;

    Point ScreenSize() override {
        Lock lock(TheModel().mutex);
        return {TheModel().headlessWidth, TheModel().headlessHeight};
    }
};

WindowDisplay& ChosenDisplay() {
    // The lambda runs once, on the first call, and its result stays. Changing KR_UI or DISPLAY
    // afterwards has no effect.
    static WindowDisplay* chosen = [] {
        WindowDisplay* display = &HeadlessWindowDisplay();
        const char* ui = std::getenv("KR_UI");
        const char* x = std::getenv("DISPLAY");
        // The X11 display is tried only if DISPLAY is set and not empty and KR_UI is not exactly
        // "headless". If the library or its create function gives nothing, the headless display
        // remains.
        if ((ui == nullptr || std::string(ui) != "headless") && x != nullptr && *x != '\0') {
            std::string self = ModuleFileName(reinterpret_cast<const void*>(&ChosenDisplay));
            size_t slash = self.rfind('/');
            // The library is looked for beside the module that holds this code. A path without a
            // slash means the current folder; for one like "/a.so" the folder is empty and the
            // joined path still starts with a slash.
            std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
            // Kept loaded for the life of the process: the display outlives every window.
            static std::unique_ptr<Module> module = Module::Load(folder + "/libkrx11display.so");
            if (module) {
                auto create = module->Symbol<WindowDisplay* (*)()>("KrCreateX11Display");
                if (WindowDisplay* x11 = create != nullptr ? create() : nullptr) {
                    display = x11;
                }
            }
        }
        return display;
    }();
    return *chosen;
}

WindowDisplay& Display() {
    // The mutex is held only while choosing. Callers use the returned display after it has been
    // let go.
    Lock lock(TheModel().mutex);
    return installedDisplay != nullptr ? *installedDisplay : ChosenDisplay();
}

// After a paint: present the top-level window once all of it is painted.
void AfterPaint(KRHWND handle) {
    Rect screen;
    Image image;
    std::string savePath;
    KRHWND top = 0;
    {
        Lock lock(TheModel().mutex);
        top = TopLevelOf(handle);
        Window* window = Find(top);
        if (window == nullptr || !window->visible || AnyNeedsPaint(*window)) {
            return;
        }
        // The picture is put together under the lock and presented from this copy, so later
        // changes to the windows cannot reach it while the display is at work.
        image = Image(window->rect.width(), window->rect.height(), kFaceColour);
        Compose(image, *window, 0, 0, {0, 0, image.width, image.height});
        screen = window->rect;
        const char* folder = std::getenv("KR_SCREENSHOT_DIR");
        // Only windows made from a named template are saved. The flag is set below even when no
        // folder is given, so the folder is looked at only for the first complete picture after a
        // showing.
        if (!window->savedSinceShown && !window->templateName.empty() && folder != nullptr &&
            *folder != '\0') {
            savePath = std::string(folder) + "/" + AnsiToUtf8(window->templateName) + ".png";
        }
        window->savedSinceShown = true;
    }
    Display().Present(top, screen, image);
    if (!savePath.empty()) {
        WritePng(savePath, image);
    }
}

// The queue's mutex is released before the notification, so a woken thread can take it at once.
void Post(const Msg& message) {
    Queue& queue = TheQueue();
    {
        std::lock_guard lock(queue.mutex);
        queue.messages.push_back(message);
    }
    queue.posted.notify_all();
}

bool QueueEmpty() {
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    return queue.messages.empty();
}

// Uses the same test as PeekMessage. If the two differed, WaitMessage could sleep while a paint
// was due, or return again and again with nothing to read.
bool PaintPending() {
    Lock lock(TheModel().mutex);
    for (auto& [handle, window] : TheModel().windows) {
        if (!window.destroying && window.needsPaint && VisibleChain(window)) {
            return true;
        }
    }
    return false;
}

void HeadlessDisplay::Wait(uint32_t timeout) {
    KRHWND modal = 0;
    {
        // The innermost dialog is read first and the model's mutex let go before the queue's is
        // taken, so the two are not held together here.
        Lock lock(TheModel().mutex);
        if (!TheModel().modal.empty()) {
            modal = TheModel().modal.back();
        }
    }
    Queue& queue = TheQueue();
    std::unique_lock lock(queue.mutex);
    if (!queue.messages.empty()) {
        return;
    }
    if (timeout == kInfinite) {
        if (modal != 0) {
            // Nobody can answer a modal dialog here: press its default button.
            lock.unlock();
            PostMessage(modal, kWmKeyDown, kVkReturn, 1);
            PostMessage(modal, kWmKeyUp, kVkReturn, 1);
            return;
        }
        // The condition is tested before sleeping and after each wake-up, so a wake-up without a
        // message does not end the wait.
        queue.posted.wait(lock, [&queue] { return !queue.messages.empty(); });
        return;
    }
    queue.posted.wait_for(lock, std::chrono::milliseconds(timeout),
                          [&queue] { return !queue.messages.empty(); });
}

// Builds the dialog hidden, adds its controls, sends kWmInitDialog and only then shows it. It
// returns 0 if the owner is unknown, a window cannot be created or the procedure destroys the
// dialog while it is being set up.
KRHWND CreateDialogWindow(const DialogTemplate& dialog, KRHWND owner, DialogProc procedure) {
    Point origin{0, 0};
    {
        Lock lock(TheModel().mutex);
        if (owner != 0) {
            Window* ownerWindow = Find(owner);
            if (ownerWindow == nullptr) {
                return 0;
            }
            // Template positions count from the owner's client area, or from the screen corner if
            // there is no owner.
            origin = ClientOrigin(*ownerWindow);
        }
    }
    // The visible bit is held back so that nothing appears before the controls exist and
    // kWmInitDialog has been handled. The dialog is always top-level, even if its template says
    // child.
    uint32_t style = (dialog.style & ~(kWsVisible | kWsChild)) | kWsPopup;
    // The same rule as FrameWidth, repeated because there is no window to ask yet. Template sizes
    // mean the client area, so a frame of 4 adds 8 pixels to the width and the height.
    int32_t frame = (style & (kWsDlgFrame | kDsModalFrame)) != 0 ? kDialogFrame
                    : (style & kWsBorder) != 0                   ? 1
                                                                 : 0;
    KRHWND window = CreateWindow(
        WindowClass::Dialog, "", style, origin.x + dialog.x * kDialogUnitPixels,
        origin.y + dialog.y * kDialogUnitPixels, dialog.width * kDialogUnitPixels + 2 * frame,
        dialog.height * kDialogUnitPixels + 2 * frame, owner, 0);
    if (window == 0) {
        return 0;
    }
    {
        Lock lock(TheModel().mutex);
        Window* w = Find(window);
        w->templateName = dialog.name != nullptr ? dialog.name : "";
        // Set before the controls are created, so if one of them fails the dialog procedure gets
        // kWmDestroy without having had kWmInitDialog.
        w->dialogProcedure = procedure;
        w->procedure = &DefaultDialogProcedure;
    }
    for (size_t index = 0; index < dialog.controlCount; ++index) {
        const ControlTemplate& control = dialog.controls[index];
        KRHWND child =
            CreateWindow(control.windowClass, control.text, control.style | kWsChild | kWsVisible,
                         control.x * kDialogUnitPixels, control.y * kDialogUnitPixels,
                         control.width * kDialogUnitPixels, control.height * kDialogUnitPixels,
                         window, control.id);
        if (child == 0) {
            DestroyWindow(window);
            return 0;
        }
    }
    if (SendMessage(window, kWmInitDialog, 0, 0) != 0) {
        // The dialog manager gives the focus to the default button, else the first control
        // that takes it, else the dialog.
        KRHWND target = window;
        {
            Lock lock(TheModel().mutex);
            Window* w = Find(window);
            // The dialog procedure may have destroyed the window during kWmInitDialog. Then there
            // are no children to go through, and SetFocus ignores the dead handle.
            for (KRHWND c : w != nullptr ? w->children : std::vector<KRHWND>{}) {
                Window* child = Find(c);
                if (child == nullptr || !child->visible || !child->enabled) {
                    continue;
                }
                bool defaultButton = child->windowClass == WindowClass::Button &&
                                     (child->style & 0x000F) == kBsDefPushButton;
                // While target is still the dialog, the first tab stop takes it and later ones do
                // not. A default button wins even over an earlier tab stop and ends the search.
                if (defaultButton || (target == window && (child->style & kWsTabStop) != 0)) {
                    target = c;
                }
                if (defaultButton) {
                    break;
                }
            }
        }
        SetFocus(target);
    }
    if ((dialog.style & kWsVisible) != 0 && IsWindow(window)) {
        ShowWindow(window, true);
    }
    return IsWindow(window) ? window : 0;
}

}  // namespace

WindowDisplay::~WindowDisplay() = default;

WindowDisplay& HeadlessWindowDisplay() {
    // Never deleted, since windows torn down at the end of the process may still call Hide on it.
    static HeadlessDisplay* display = new HeadlessDisplay();
    return *display;
}

WindowDisplay& CurrentWindowDisplay() {
    return Display();
}

// Null brings the chosen display back. The returned value may itself be null, and passing it in
// again restores the earlier state.
WindowDisplay* SetWindowDisplay(WindowDisplay* display) {
    Lock lock(TheModel().mutex);
    WindowDisplay* previous = installedDisplay;  // not the chosen one: choosing may connect
    installedDisplay = display;
    return previous;
}

void SetHeadlessScreenSize(int32_t width, int32_t height) {
    Lock lock(TheModel().mutex);
    TheModel().headlessWidth = width;
    TheModel().headlessHeight = height;
}

// ---- Windows -------------------------------------------------------------------------

KRHWND CreateWindow(WindowClass windowClass,
                    const char* text,
                    uint32_t style,
                    int32_t x,
                    int32_t y,
                    int32_t width,
                    int32_t height,
                    KRHWND parent,
                    uint16_t id) {
    KRHWND handle = 0;
    {
        Lock lock(TheModel().mutex);
        Model& model = TheModel();
        if (model.failCreations > 0) {
            if (model.skipCreations > 0) {
                --model.skipCreations;
            } else {
                --model.failCreations;
                return 0;
            }
        }
        bool child = (style & kWsChild) != 0;
        // A child must have a living parent. For a top-level window 0 means no owner, but an owner
        // that is named must exist.
        if ((child || parent != 0) && Find(parent) == nullptr) {
            return 0;
        }
        if (model.windows.size() >= 65534) {
            return 0;
        }
        // Numbers may come round again, so handles still in use are passed over, and 0 too because
        // it means no window.
        while (model.nextHandle == 0 || model.windows.count(model.nextHandle) != 0) {
            ++model.nextHandle;
        }
        handle = model.nextHandle++;
        Window& window = model.windows[handle];
        window.handle = handle;
        window.windowClass = windowClass;
        // Visibility is kept only in the visible field. GetWindowStyle puts the bit back, so the
        // two cannot disagree.
        window.style = style & ~kWsVisible;
        window.text = text != nullptr ? text : "";
        window.id = id;
        window.parent = parent;
        window.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        window.enabled = (style & kWsDisabled) == 0;
        window.procedure = &DefWindowProc;
        ResizeClient(window);
        if (child) {
            // The list of the parent changes, not the table, so the reference to the new window
            // stays good.
            Find(parent)->children.push_back(handle);
            window.visible = (style & kWsVisible) != 0;
        } else {
            model.zOrder.push_back(handle);
        }
    }
    // A top-level window goes through ShowWindow to get its place on top and the focus. For a
    // child the flag set above is enough.
    if ((style & kWsVisible) != 0 && (style & kWsChild) == 0) {
        ShowWindow(handle, true);
    }
    return handle;
}

// Takes a window down in a fixed order: owned popups, then the display, then its own kWmDestroy,
// then its children and last its entry. Its procedure can therefore still read its controls.
// Returns false for an unknown window or one already being destroyed.
bool DestroyWindow(KRHWND handle) {
    std::vector<KRHWND> owned;
    std::vector<KRHWND> children;
    bool wasShown = false;
    {
        Lock lock(TheModel().mutex);
        Model& model = TheModel();
        Window* window = Find(handle);
        if (window == nullptr || window->destroying) {
            return false;
        }
        for (auto& [h, w] : model.windows) {
            if (!w.destroying && !w.IsChild() && w.parent == handle) {
                owned.push_back(h);
            }
        }
        window->destroying = true;
        // A copy, because each child takes itself out of the parent's list while it is destroyed.
        children = window->children;
        wasShown = !window->IsChild() && window->visible;
        // Done before any procedure runs, so input injected during the destruction is not sent to
        // this window or to one of its children.
        if (model.capture != 0 && IsWithin(model.capture, handle)) {
            model.capture = 0;
        }
        if (model.focus != 0 && IsWithin(model.focus, handle)) {
            model.focus = 0;
        }
        if (model.capture == handle) {
            model.capture = 0;
        }
        if (model.focus == handle) {
            model.focus = 0;
        }
    }
    for (KRHWND popup : owned) {
        DestroyWindow(popup);
    }
    if (wasShown) {
        Display().Hide(handle);
    }
    WindowProc procedure = nullptr;
    {
        Lock lock(TheModel().mutex);
        procedure = TheModel().windows[handle].procedure;
    }
    if (procedure != nullptr) {
        procedure(handle, kWmDestroy, 0, 0);
    }
    for (KRHWND child : children) {
        DestroyWindow(child);
    }
    {
        Lock lock(TheModel().mutex);
        Model& model = TheModel();
        auto it = model.windows.find(handle);
        // A procedure may have cleared the entry in the meantime, for example through
        // ResetWindowModel. Nothing is left to remove then.
        if (it == model.windows.end()) {
            return true;
        }
        Window& window = it->second;
        if (window.IsChild()) {
            auto parent = model.windows.find(window.parent);
            if (parent != model.windows.end()) {
                auto& list = parent->second.children;
                list.erase(std::remove(list.begin(), list.end(), handle), list.end());
            }
        }
        model.zOrder.erase(std::remove(model.zOrder.begin(), model.zOrder.end(), handle),
                           model.zOrder.end());
        for (auto& [h, dc] : model.contexts) {
            // A context still open on the window is cut loose but stays in the table until its
            // owner deletes it. It finds no image from then on.
            if (dc.window == handle) {
                dc.window = 0;
            }
        }
        model.windows.erase(it);
        // Checked again because the window counts as existing during kWmDestroy, so its procedure
        // could have taken the capture or the focus once more.
        if (model.capture == handle) {
            model.capture = 0;
        }
        if (model.focus == handle) {
            model.focus = 0;
        }
    }
    // Messages still queued for the window go nowhere.
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    // Without this an old message could reach a new window that was later given the same handle.
    queue.messages.erase(std::remove_if(queue.messages.begin(), queue.messages.end(),
                                        [handle](const Msg& m) { return m.window == handle; }),
                         queue.messages.end());
    return true;
}

bool IsWindow(KRHWND handle) {
    Lock lock(TheModel().mutex);
    return handle != 0 && Find(handle) != nullptr;
}

void FailWindowCreations(int skip, int count) {
    Lock lock(TheModel().mutex);
    TheModel().skipCreations = skip;
    TheModel().failCreations = count;
}

// Destroys windows in the normal way first, so that their procedures get kWmDestroy, and then
// empties the tables. A display that was set stays set; only the size of the headless screen goes
// back.
void ResetWindowModel() {
    std::vector<KRHWND> tops;
    {
        Lock lock(TheModel().mutex);
        for (auto& [h, w] : TheModel().windows) {
            // Handles are collected first because DestroyWindow changes the table being walked. A
            // popup that went with its owner is in the list too, and its second destruction just
            // returns false.
            if (!w.IsChild()) {
                tops.push_back(h);
            }
        }
    }
    for (KRHWND handle : tops) {
        DestroyWindow(handle);
    }
    {
        Lock lock(TheModel().mutex);
        Model& model = TheModel();
        model.windows.clear();
        model.zOrder.clear();
        model.capture = 0;
        model.focus = 0;
        model.cursor = kIdcArrow;
        model.failCreations = 0;
        model.skipCreations = 0;
        model.modal.clear();
        model.contexts.clear();
        model.bitmaps.clear();
        model.nextHandle = 1;
        model.headlessWidth = 1024;
        model.headlessHeight = 768;
    }
    Queue& queue = TheQueue();
    std::lock_guard lock(queue.mutex);
    queue.messages.clear();
}

// Returns whether the window was disabled before, not whether the call worked, so an unknown
// window gives false as well.
bool EnableWindow(KRHWND handle, bool enable) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr) {
        return false;
    }
    bool wasDisabled = !window->enabled;
    if (window->enabled != enable) {
        window->enabled = enable;
        window->needsPaint = true;
        // A disabled window must not keep the mouse: captured input goes to its window without the
        // check for being enabled.
        if (!enable && TheModel().capture == handle) {
            TheModel().capture = 0;
        }
    }
    return wasDisabled;
}

bool IsWindowEnabled(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    return window != nullptr && window->enabled;
}

// Returns whether the window was visible before. Showing does not call the display: the window is
// marked for painting, and AfterPaint presents it when it is complete.
bool ShowWindow(KRHWND handle, bool show) {
    bool hide = false;
    bool wasVisible = false;
    {
        Lock lock(TheModel().mutex);
        Model& model = TheModel();
        Window* window = Find(handle);
        if (window == nullptr) {
            return false;
        }
        wasVisible = window->visible;
        // Showing a window that is already visible changes nothing, so it is not brought to the
        // front either.
        if (show == wasVisible) {
            return wasVisible;
        }
        window->visible = show;
        window->needsPaint = true;
        if (!window->IsChild()) {
            if (show) {
                model.zOrder.erase(std::remove(model.zOrder.begin(), model.zOrder.end(), handle),
                                   model.zOrder.end());
                model.zOrder.push_back(handle);
                // The focus stays where it is if it is already inside this window, for example on
                // the button that CreateDialogWindow chose.
                if (model.focus == 0 || !IsWithin(model.focus, handle)) {
                    model.focus = handle;  // activation
                }
            } else {
                window->savedSinceShown = false;
                hide = true;
            }
        } else if (Window* parent = Find(window->parent)) {
            // A hidden child gets no paint message, so it is the parent's paint that leads to a
            // new picture without it.
            parent->needsPaint = true;  // what lay under the child shows again
        }
    }
    if (hide) {
        Display().Hide(handle);
    }
    return wasVisible;
}

bool IsWindowVisible(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    return window != nullptr && VisibleChain(*window);
}

void InvalidateWindow(KRHWND handle) {
    Lock lock(TheModel().mutex);
    if (Window* window = Find(handle)) {
        window->needsPaint = true;
    }
}

// Paints at once instead of waiting for PeekMessage to find the queue empty. If a parent is
// hidden, nothing is done and the windows stay marked.
void UpdateWindow(KRHWND handle) {
    std::vector<KRHWND> order;
    {
        Lock lock(TheModel().mutex);
        Window* window = Find(handle);
        if (window == nullptr || !VisibleChain(*window)) {
            return;
        }
        std::function<void(const Window&)> collect = [&](const Window& w) {
            if (!w.visible) {
                return;
            }
            if (w.needsPaint) {
                // Only handles are gathered, parents before children, because the procedures run
                // without the lock and may destroy windows. DispatchMessage skips those that are
                // gone.
                order.push_back(w.handle);
            }
            for (KRHWND child : w.children) {
                if (const Window* c = Find(child)) {
                    collect(*c);
                }
            }
        };
        collect(*window);
    }
    for (KRHWND target : order) {
        Msg paint{target, kWmPaint, 0, 0, TickCount()};
        DispatchMessage(paint);
    }
}

// For a top-level window this is the owner, since both are kept in one field.
KRHWND GetParent(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    return window != nullptr ? window->parent : 0;
}

uint16_t GetDlgCtrlID(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    return window != nullptr ? window->id : 0;
}

KRHWND GetDlgItem(KRHWND dialog, uint16_t id) {
    Lock lock(TheModel().mutex);
    Window* window = Find(dialog);
    if (window == nullptr) {
        return 0;
    }
    // Looks at direct children only. If two have the same id, the one created first is found.
    for (KRHWND child : window->children) {
        Window* c = Find(child);
        if (c != nullptr && c->id == id) {
            return child;
        }
    }
    return 0;
}

bool SetWindowText(KRHWND handle, const char* text) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr) {
        return false;
    }
    window->text = text != nullptr ? text : "";
    window->needsPaint = true;
    return true;
}

std::string GetWindowText(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    return window != nullptr ? window->text : std::string();
}

bool SetDlgItemText(KRHWND dialog, uint16_t id, const char* text) {
    // A missing control gives handle 0, which SetWindowText turns down with false. GetDlgItemText
    // gives an empty string in the same case.
    return SetWindowText(GetDlgItem(dialog, id), text);
}

std::string GetDlgItemText(KRHWND dialog, uint16_t id) {
    return GetWindowText(GetDlgItem(dialog, id));
}

Rect GetWindowRect(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr) {
        return {};
    }
    // Screen coordinates for children too, although their stored rect counts from the parent. The
    // frame is included.
    Point origin = ScreenOrigin(*window);
    return {origin.x, origin.y, origin.x + window->rect.width(), origin.y + window->rect.height()};
}

Rect GetClientRect(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr) {
        return {};
    }
    return {0, 0, ClientWidth(*window), ClientHeight(*window)};
}

Point ClientToScreen(KRHWND handle, Point point) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr) {
        return point;
    }
    Point origin = ClientOrigin(*window);
    return {origin.x + point.x, origin.y + point.y};
}

bool SetWindowPos(
    KRHWND handle, int32_t x, int32_t y, int32_t width, int32_t height, uint16_t flags) {
    bool represent = false;
    {
        Lock lock(TheModel().mutex);
        Window* window = Find(handle);
        if (window == nullptr) {
            return false;
        }
        Rect r = window->rect;
        if ((flags & kSwpNoMove) == 0) {
            // Moving keeps the size and resizing keeps the corner. A rect from 10, 10 to 60, 40
            // moved to 100, 20 with kSwpNoSize becomes 100, 20 to 150, 50.
            r = {x, y, x + r.width(), y + r.height()};
        }
        if ((flags & kSwpNoSize) == 0) {
            r.right = r.left + std::max(width, 0);
            r.bottom = r.top + std::max(height, 0);
        }
        bool resized = r.width() != window->rect.width() || r.height() != window->rect.height();
        window->rect = r;
        // The client image is made anew only on a real change of size, so a plain move keeps its
        // pixels and needs no paint of its own.
        if (resized) {
            ResizeClient(*window);
        }
        if (window->IsChild()) {
            if (Window* parent = Find(window->parent);
                parent != nullptr && (flags & kSwpNoRedraw) == 0) {
                parent->needsPaint = true;
            }
        } else {
            // After a resize the window has to be painted anyway and that presents it. After a
            // plain move no paint is due, so the picture has to be sent from here.
            represent = window->visible && !resized;
        }
    }
    if (represent) {
        AfterPaint(handle);  // the display learns the new place
    }
    return true;
}

int32_t GetSystemMetrics(int index) {
    Point size = Display().ScreenSize();
    switch (index) {
        case kSmCxScreen:
            return size.x;
        case kSmCyScreen:
            return size.y;
        default:
            return 0;
    }
}

uint32_t GetWindowStyle(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr) {
        return 0;
    }
    return window->style | (window->visible ? kWsVisible : 0) | (window->enabled ? 0 : kWsDisabled);
}

WindowProc GetWindowProc(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    return window != nullptr ? window->procedure : nullptr;
}

// Returns the procedure it replaces, which the caller needs to pass messages on with
// CallWindowProc. A null procedure is refused and the old one stays.
WindowProc SetWindowProc(KRHWND handle, WindowProc procedure) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr || procedure == nullptr) {
        return nullptr;
    }
    WindowProc previous = window->procedure;
    window->procedure = procedure;
    return previous;
}

namespace {

// Names are compared in upper case, so "Abc" and "ABC" are one property. The name must not be
// null; the public functions check that first.
std::string PropertyKey(const char* name) {
    std::string key = name;
    AnsiUpperBuff(key.data(), key.size());
    return key;
}

auto FindProperty(Window& window, const char* name) {
    std::string key = PropertyKey(name);
    return std::find_if(window.properties.begin(), window.properties.end(),
                        [&key](const auto& p) { return p.first == key; });
}

}  // namespace

bool SetProp(KRHWND handle, const char* name, intptr_t value) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr || name == nullptr || *name == '\0') {
        return false;
    }
    auto it = FindProperty(*window, name);
    if (it != window->properties.end()) {
        it->second = value;
    } else {
        window->properties.emplace_back(PropertyKey(name), value);
    }
    return true;
}

intptr_t GetProp(KRHWND handle, const char* name) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr || name == nullptr) {
        return 0;
    }
    auto it = FindProperty(*window, name);
    // A missing property gives 0, the same as a stored 0. HasProp tells the two apart.
    return it != window->properties.end() ? it->second : 0;
}

bool HasProp(KRHWND handle, const char* name) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    return window != nullptr && name != nullptr &&
           FindProperty(*window, name) != window->properties.end();
}

intptr_t RemoveProp(KRHWND handle, const char* name) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr || name == nullptr) {
        return 0;
    }
    auto it = FindProperty(*window, name);
    if (it == window->properties.end()) {
        return 0;
    }
    intptr_t value = it->second;
    window->properties.erase(it);
    return value;
}

// ---- Messages ------------------------------------------------------------------------

int32_t DefWindowProc(KRHWND handle, uint16_t message, uint16_t, intptr_t lParam) {
    switch (message) {
        case kWmPaint: {
            PaintStruct paint;
            // Clears the needsPaint flag and fills the background before the look is drawn over
            // it. EndPaint presents the result, and runs after the lock has been released.
            BeginPaint(handle, &paint);
            {
                Lock lock(TheModel().mutex);
                if (Window* window = Find(handle)) {
                    PaintStandardLook(*window);
                }
            }
            EndPaint(handle, &paint);
            return 0;
        }
        case kWmClose: {
            bool dialog = false;
            {
                Lock lock(TheModel().mutex);
                Window* window = Find(handle);
                dialog = window != nullptr && window->windowClass == WindowClass::Dialog;
            }
            if (dialog) {
                // A dialog is not destroyed here. It gets the same command as for the escape key,
                // and its own procedure decides whether to end.
                SendMessage(handle, kWmCommand, static_cast<uint16_t>(kIdCancel), 0);
            } else {
                DestroyWindow(handle);
            }
            return 0;
        }
        case kWmLButtonDown:
        case kWmLButtonUp: {
            KRHWND notify = 0;
            uint16_t id = 0;
            {
                Lock lock(TheModel().mutex);
                Window* window = Find(handle);
                if (window == nullptr || window->windowClass != WindowClass::Button ||
                    (window->style & 0x000F) == kBsGroupBox) {
                    return 0;
                }
                if (message == kWmLButtonDown) {
                    window->pressed = true;
                    window->needsPaint = true;
                    // The capture brings the mouse up back to this button even if the pointer has
                    // left it, so the pressed look cannot get stuck.
                    TheModel().capture = handle;
                    return 0;
                }
                // A mouse up without a mouse down on this button is no click, for example when the
                // press began elsewhere.
                if (!window->pressed) {
                    return 0;
                }
                window->pressed = false;
                window->needsPaint = true;
                if (TheModel().capture == handle) {
                    TheModel().capture = 0;
                }
                // Each half is read as a signed 16-bit number, as the pointer may be left of or
                // above the button: 0xFFFD becomes -3. The range check then sees it as outside and
                // no command is sent.
                int32_t x = static_cast<int16_t>(lParam & 0xFFFF);
                int32_t y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
                if (x >= 0 && y >= 0 && x < ClientWidth(*window) && y < ClientHeight(*window)) {
                    notify = window->parent;
                    id = window->id;
                }
            }
            // Sent with the lock released, from values copied before, because the parent may
            // destroy this button while it handles the command.
            if (notify != 0) {
                SendMessage(notify, kWmCommand, id, static_cast<intptr_t>(handle));
            }
            return 0;
        }
        default:
            return 0;
    }
}

int32_t CallWindowProc(
    WindowProc procedure, KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam) {
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

// The procedure is looked up under the lock and called outside it. An unknown window gives 0,
// which cannot be told from a procedure that returns 0.
int32_t SendMessage(KRHWND handle, uint16_t message, uint16_t wParam, intptr_t lParam) {
    WindowProc procedure = GetWindowProc(handle);
    return procedure != nullptr ? procedure(handle, message, wParam, lParam) : 0;
}

bool PostMessage(KRHWND handle, uint16_t message, uint16_t wParam, intptr_t lParam) {
    // Window 0 is allowed: such a message can be read from the queue, but DispatchMessage drops
    // it.
    if (handle != 0 && !IsWindow(handle)) {
        return false;
    }
    Post({handle, message, wParam, lParam, TickCount()});
    return true;
}

// Queued messages come before painting, so several changes to a window end in one paint. With
// remove false a queued message stays in front and is returned again next time.
bool PeekMessage(Msg* message, bool remove) {
    Display().Poll();
    {
        Queue& queue = TheQueue();
        std::lock_guard lock(queue.mutex);
        if (!queue.messages.empty()) {
            if (message != nullptr) {
                *message = queue.messages.front();
            }
            if (remove) {
                queue.messages.pop_front();
            }
            return true;
        }
    }
    // WM_PAINT is made up for a window that needs it, once nothing else waits; it stays
    // until the window is painted.
    Lock lock(TheModel().mutex);
    // The table is ordered by handle, so the lowest handle that needs painting comes first. The
    // remove argument makes no difference here, since only painting clears the flag.
    for (auto& [handle, window] : TheModel().windows) {
        if (!window.destroying && window.needsPaint && VisibleChain(window)) {
            if (message != nullptr) {
                *message = {handle, kWmPaint, 0, 0, TickCount()};
            }
            return true;
        }
    }
    return false;
}

void WaitMessage(uint32_t timeout) {
    if (!QueueEmpty() || PaintPending()) {
        return;
    }
    // A tick source, when there is one, takes over the waiting completely, and the display is not
    // asked.
    if (TickSource* source = CurrentTickSource()) {
        source->Wait(timeout);
        return;
    }
    Display().Wait(timeout);
}

bool TranslateMessage(const Msg& message) {
    if (message.message != kWmKeyDown) {
        return false;
    }
    uint16_t key = message.wParam;
    uint16_t character = 0;
    // These keys have the same number as their character. Letters become lower case whatever the
    // shift key does: 'C' is 67, and 67 - 65 + 97 = 99 is 'c'.
    if (key == 0x08 || key == 0x09 || key == kVkReturn || key == kVkEscape || key == 0x20 ||
        (key >= '0' && key <= '9')) {
        character = key;
    } else if (key >= 'A' && key <= 'Z') {
        character = static_cast<uint16_t>(key - 'A' + 'a');
    }
    if (character == 0) {
        return false;
    }
    // The character is posted, so it is read after the messages that already wait. The key message
    // itself is still to be dispatched by the caller.
    return PostMessage(message.window, kWmChar, character, message.lParam);
}

int32_t DispatchMessage(const Msg& message) {
    if (!IsWindow(message.window)) {
        return 0;
    }
    int32_t result = SendMessage(message.window, message.message, message.wParam, message.lParam);
    if (message.message == kWmPaint) {
        bool painted = false;
        {
            Lock lock(TheModel().mutex);
            Window* window = Find(message.window);
            // A procedure that did not paint must not be asked again and again.
            if (window != nullptr && window->needsPaint) {
                window->needsPaint = false;
                // The procedure did not go through BeginPaint and EndPaint, so nothing has been
                // presented yet. After a normal paint the flag is already clear and AfterPaint is
                // not run twice.
                painted = true;
            }
        }
        if (painted) {
            AfterPaint(message.window);
        }
    }
    return result;
}

// Returns true if the message belonged to the dialog or one of its children and has been dealt
// with; the caller must not dispatch it again then.
bool IsDialogMessage(KRHWND dialog, const Msg& message) {
    {
        Lock lock(TheModel().mutex);
        if (Find(dialog) == nullptr || message.window == 0 || !IsWithin(message.window, dialog)) {
            return false;
        }
    }
    if (message.message == kWmKeyDown &&
        (message.wParam == kVkEscape || message.wParam == kVkReturn)) {
        uint16_t command = static_cast<uint16_t>(kIdCancel);
        if (message.wParam == kVkReturn) {
            // Used when there is no enabled default button. Otherwise return sends the id of the
            // first one found, whichever control has the focus.
            command = static_cast<uint16_t>(kIdOk);
            Lock lock(TheModel().mutex);
            for (KRHWND c : Find(dialog)->children) {
                Window* child = Find(c);
                if (child != nullptr && child->windowClass == WindowClass::Button &&
                    (child->style & 0x000F) == kBsDefPushButton && child->enabled) {
                    command = child->id;
                    break;
                }
            }
        }
        // The last argument is 0 here, while a click on the button passes the button's handle.
        SendMessage(dialog, kWmCommand, command, 0);
        return true;
    }
    TranslateMessage(message);
    DispatchMessage(message);
    return true;
}

// ---- Capture, focus, cursor, input ---------------------------------------------------

KRHWND SetCapture(KRHWND handle) {
    Lock lock(TheModel().mutex);
    KRHWND previous = TheModel().capture;
    // An unknown window or 0 leaves the capture as it is; letting it go takes ReleaseCapture.
    if (Find(handle) != nullptr) {
        TheModel().capture = handle;
    }
    return previous;
}

void ReleaseCapture() {
    Lock lock(TheModel().mutex);
    TheModel().capture = 0;
}

KRHWND GetCapture() {
    Lock lock(TheModel().mutex);
    return TheModel().capture;
}

KRHWND SetFocus(KRHWND handle) {
    Lock lock(TheModel().mutex);
    KRHWND previous = TheModel().focus;
    // 0 takes the focus away from every window, while an unknown handle changes nothing. No
    // message tells the windows about the change.
    if (handle == 0 || Find(handle) != nullptr) {
        TheModel().focus = handle;
    }
    return previous;
}

KRHWND GetFocus() {
    Lock lock(TheModel().mutex);
    return TheModel().focus;
}

uint16_t LoadCursor(uint16_t id) {
    return id;
}

uint16_t SetCursor(uint16_t cursor) {
    uint16_t previous = 0;
    {
        Lock lock(TheModel().mutex);
        previous = TheModel().cursor;
        TheModel().cursor = cursor;
    }
    // The display is told only about a real change, and after the lock has been released.
    if (previous != cursor) {
        Display().CursorChanged(cursor);
    }
    return previous;
}

uint16_t GetCursor() {
    Lock lock(TheModel().mutex);
    return TheModel().cursor;
}

void InjectKey(uint16_t virtualKey, bool down) {
    KRHWND target = 0;
    {
        Lock lock(TheModel().mutex);
        Model& model = TheModel();
        target = model.focus;
        // Without a focus window the topmost visible window gets the key. If the window found or
        // one of its parents is disabled, the key is dropped and not offered to another.
        if (Find(target) == nullptr) {
            target = 0;
            for (auto it = model.zOrder.rbegin(); it != model.zOrder.rend(); ++it) {
                Window* w = Find(*it);
                if (w != nullptr && w->visible) {
                    target = *it;
                    break;
                }
            }
        }
        Window* window = Find(target);
        if (window == nullptr || !EnabledChain(*window)) {
            return;
        }
    }
    Post({target, down ? kWmKeyDown : kWmKeyUp, virtualKey, 1, TickCount()});
}

void InjectMouseButton(int32_t screenX, int32_t screenY, bool down) {
    KRHWND target = 0;
    Point client;
    {
        Lock lock(TheModel().mutex);
        Model& model = TheModel();
        // Uses the outer rectangle, frame included, so a click on a dialog's frame belongs to the
        // dialog and gives client coordinates below 0.
        auto contains = [screenX, screenY](const Window& w) {
            Point o = ScreenOrigin(w);
            return screenX >= o.x && screenY >= o.y && screenX < o.x + w.rect.width() &&
                   screenY < o.y + w.rect.height();
        };
        // The capturing window gets the button wherever the pointer is, without the search and
        // without the check for being enabled.
        if (Find(model.capture) != nullptr) {
            target = model.capture;
        } else {
            for (auto it = model.zOrder.rbegin(); it != model.zOrder.rend() && target == 0; ++it) {
                Window* w = Find(*it);
                if (w != nullptr && w->visible && contains(*w)) {
                    target = *it;
                }
            }
            // The deepest visible child under the point.
            bool deeper = target != 0;
            while (deeper) {
                deeper = false;
                // The loop does not stop at the first hit, so among overlapping children the last
                // one wins, which is the one drawn on top. The outer loop then goes on into that
                // child.
                for (KRHWND c : Find(target)->children) {
                    Window* child = Find(c);
                    if (child != nullptr && child->visible && contains(*child)) {
                        target = c;
                        deeper = true;
                    }
                }
            }
            Window* w = Find(target);
            // A click on a disabled control or window is lost. It does not fall through to the
            // parent or to the window behind.
            if (w == nullptr || !EnabledChain(*w)) {
                return;
            }
        }
        Point origin = ClientOrigin(*Find(target));
        client = {screenX - origin.x, screenY - origin.y};
    }
    // Packs y into the upper and x into the lower 16 bits. For client position 10, -3 the halves
    // are 0x000A and 0xFFFD, together 0xFFFD000A; DefWindowProc restores the signs.
    intptr_t lParam = static_cast<intptr_t>(((static_cast<uint32_t>(client.y) & 0xFFFF) << 16) |
                                            (static_cast<uint32_t>(client.x) & 0xFFFF));
    Post({target, down ? kWmLButtonDown : kWmLButtonUp, down ? uint16_t{1} : uint16_t{0}, lParam,
          TickCount()});
}

void InjectClick(int32_t screenX, int32_t screenY) {
    InjectMouseButton(screenX, screenY, true);
    InjectMouseButton(screenX, screenY, false);
}

// ---- Dialogs -------------------------------------------------------------------------

KRHWND CreateDialogIndirect(const DialogTemplate& dialog, KRHWND owner, DialogProc procedure) {
    return CreateDialogWindow(dialog, owner, procedure);
}

// Runs its own message loop until EndDialog is called or the window is gone. Returns the result
// given to EndDialog, or -1 if the dialog could not be created or was destroyed without one.
int16_t DialogBoxIndirect(const DialogTemplate& dialog, KRHWND owner, DialogProc procedure) {
    KRHWND window = CreateDialogWindow(dialog, owner, procedure);
    if (window == 0) {
        return -1;
    }
    // An owner that was already disabled is left so at the end, because whoever disabled it still
    // counts on that.
    bool ownerDisabled = owner != 0 && IsWindowEnabled(owner);
    if (ownerDisabled) {
        EnableWindow(owner, false);
    }
    {
        Lock lock(TheModel().mutex);
        TheModel().modal.push_back(window);
    }
    ShowWindow(window, true);
    UpdateWindow(window);
    int16_t result = -1;
    for (;;) {
        {
            Lock lock(TheModel().mutex);
            // Checked before each message, so an EndDialog called during kWmInitDialog ends the
            // loop before anything is read from the queue.
            Window* w = Find(window);
            if (w == nullptr) {
                break;
            }
            if (w->dialogEnded) {
                result = w->dialogResult;
                break;
            }
        }
        Msg message;
        if (PeekMessage(&message, true)) {
            // Messages for other windows are dispatched too, so the rest of the program keeps
            // painting while the dialog is open.
            if (!IsDialogMessage(window, message)) {
                TranslateMessage(message);
                DispatchMessage(message);
            }
        } else {
            WaitMessage(kInfinite);
        }
    }
    {
        Lock lock(TheModel().mutex);
        auto& modal = TheModel().modal;
        // Removed by value, since the dialog need not be the last entry at this point.
        modal.erase(std::remove(modal.begin(), modal.end(), window), modal.end());
    }
    if (ownerDisabled) {
        // The owner is enabled before the dialog goes away, so it can take input again when the
        // dialog's kWmDestroy is handled.
        EnableWindow(owner, true);
    }
    DestroyWindow(window);
    return result;
}

bool EndDialog(KRHWND dialog, int16_t result) {
    Lock lock(TheModel().mutex);
    Window* window = Find(dialog);
    if (window == nullptr) {
        return false;
    }
    window->dialogEnded = true;
    window->dialogResult = result;
    return true;
}

// ---- Painting ------------------------------------------------------------------------

KRHDC BeginPaint(KRHWND handle, PaintStruct* paint) {
    Lock lock(TheModel().mutex);
    Model& model = TheModel();
    Window* window = Find(handle);
    if (window == nullptr) {
        return 0;
    }
    // Cleared at the start, so an InvalidateWindow called during the painting is not lost and
    // leads to another paint.
    window->needsPaint = false;
    uint32_t background = window->windowClass == WindowClass::Window ? kWindowColour : kFaceColour;
    std::fill(window->client.pixels.begin(), window->client.pixels.end(), background);
    while (model.nextContext == 0 || model.contexts.count(model.nextContext) != 0) {
        ++model.nextContext;
    }
    KRHDC dc = model.nextContext++;
    model.contexts[dc] = DeviceContext{handle, 0, kBlackOnWhite};
    if (paint != nullptr) {
        paint->dc = dc;
        // The area to paint is always the whole client area, because the background fill has just
        // wiped all of it.
        paint->paint = {0, 0, window->client.width, window->client.height};
    }
    return dc;
}

void EndPaint(KRHWND handle, const PaintStruct* paint) {
    {
        Lock lock(TheModel().mutex);
        if (paint != nullptr) {
            TheModel().contexts.erase(paint->dc);
        }
    }
    // Must come after the drawing is finished: this is where the window is presented if nothing
    // else in it waits for paint.
    AfterPaint(handle);
}

KRHBITMAP CreateIndexedBitmap(int32_t width,
                              int32_t height,
                              const uint32_t* palette,
                              size_t paletteSize,
                              const uint8_t* indexes) {
    if (width <= 0 || height <= 0 || palette == nullptr || indexes == nullptr) {
        return 0;
    }
    Image image(width, height);
    for (size_t at = 0; at < image.pixels.size(); ++at) {
        // One byte for each pixel, so indexes must hold width times height of them. An index past
        // the end of the palette gives colour 0: with 16 colours, index 16 is already outside.
        size_t index = indexes[at];
        image.pixels[at] = index < paletteSize ? palette[index] : 0;
    }
    Lock lock(TheModel().mutex);
    Model& model = TheModel();
    while (model.nextBitmap == 0 || model.bitmaps.count(model.nextBitmap) != 0) {
        ++model.nextBitmap;
    }
    KRHBITMAP bitmap = model.nextBitmap++;
    model.bitmaps[bitmap] = std::move(image);
    return bitmap;
}

bool DeleteObject(KRHBITMAP bitmap) {
    Lock lock(TheModel().mutex);
    Model& model = TheModel();
    // A bitmap in use by a context cannot be deleted. Select another one or 0 into the context, or
    // delete the context, before trying again.
    for (auto& [h, dc] : model.contexts) {
        if (dc.bitmap == bitmap) {
            return false;  // still selected
        }
    }
    return model.bitmaps.erase(bitmap) != 0;
}

KRHDC CreateCompatibleDC(KRHDC) {
    Lock lock(TheModel().mutex);
    Model& model = TheModel();
    while (model.nextContext == 0 || model.contexts.count(model.nextContext) != 0) {
        ++model.nextContext;
    }
    KRHDC dc = model.nextContext++;
    // The new context has no bitmap, so it cannot be drawn to or read from until SelectBitmap
    // gives it one.
    model.contexts[dc] = DeviceContext{};
    return dc;
}

bool DeleteDC(KRHDC dc) {
    Lock lock(TheModel().mutex);
    return TheModel().contexts.erase(dc) != 0;
}

KRHBITMAP SelectBitmap(KRHDC dc, KRHBITMAP bitmap) {
    Lock lock(TheModel().mutex);
    Model& model = TheModel();
    auto it = model.contexts.find(dc);
    // Window contexts draw into their window and take no bitmap. Bitmap 0 is allowed and takes the
    // current one out.
    if (it == model.contexts.end() || it->second.window != 0 ||
        (bitmap != 0 && model.bitmaps.count(bitmap) == 0)) {
        return 0;
    }
    // The first selection returns 0, as a failure does, so 0 alone does not tell a caller that
    // something went wrong.
    KRHBITMAP previous = it->second.bitmap;
    it->second.bitmap = bitmap;
    return previous;
}

int SetStretchBltMode(KRHDC dc, int mode) {
    Lock lock(TheModel().mutex);
    auto it = TheModel().contexts.find(dc);
    if (it == TheModel().contexts.end()) {
        return 0;
    }
    int previous = it->second.stretchMode;
    it->second.stretchMode = mode;
    return previous;
}

namespace {

// The pointer leads into the tables, so it may be used only while the caller holds the model's
// mutex.
Image* ContextImage(KRHDC dc) {
    Model& model = TheModel();
    auto it = model.contexts.find(dc);
    if (it == model.contexts.end()) {
        return nullptr;
    }
    if (it->second.window != 0) {
        Window* window = Find(it->second.window);
        return window != nullptr ? &window->client : nullptr;
    }
    auto bitmap = model.bitmaps.find(it->second.bitmap);
    return bitmap != model.bitmaps.end() ? &bitmap->second : nullptr;
}

}  // namespace

bool BitBlt(KRHDC target,
            int32_t x,
            int32_t y,
            int32_t width,
            int32_t height,
            KRHDC source,
            int32_t sourceX,
            int32_t sourceY,
            uint32_t rop) {
    // Equal sizes on both sides make each step of the scaling exactly one pixel.
    return StretchBlt(target, x, y, width, height, source, sourceX, sourceY, width, height, rop);
}

bool StretchBlt(KRHDC target,
                int32_t x,
                int32_t y,
                int32_t width,
                int32_t height,
                KRHDC source,
                int32_t sourceX,
                int32_t sourceY,
                int32_t sourceWidth,
                int32_t sourceHeight,
                uint32_t rop) {
    if (rop != kSrcCopy || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
        return false;
    }
    Lock lock(TheModel().mutex);
    Image* to = ContextImage(target);
    Image* from = ContextImage(source);
    if (to == nullptr || from == nullptr) {
        return false;
    }
    // When source and target are the same image, it reads from a copy. Otherwise an overlapping
    // move would read pixels that it had already overwritten.
    Image copy = to == from ? *from : Image();
    const Image& src = to == from ? copy : *from;
    for (int32_t dy = 0; dy < height; ++dy) {
        int32_t py = y + dy;
        int32_t sy =
            sourceY + static_cast<int32_t>(static_cast<int64_t>(dy) * sourceHeight / height);
        if (py < 0 || py >= to->height || sy < 0 || sy >= src.height) {
            continue;
        }
        for (int32_t dx = 0; dx < width; ++dx) {
            int32_t px = x + dx;
            int32_t sx =
                sourceX + static_cast<int32_t>(static_cast<int64_t>(dx) * sourceWidth / width);
            // Pixels outside either image are skipped one by one, so a partly outside blit still
            // copies the rest and returns true.
            if (px < 0 || px >= to->width || sx < 0 || sx >= src.width) {
                continue;
            }
            to->Set(px, py, src.At(sx, sy));
        }
    }
    return true;
}

// Shows what was last painted and starts no paint itself, so call UpdateWindow first for a current
// picture. It works for hidden windows and for single controls too.
Image RenderWindow(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    if (window == nullptr) {
        return {};
    }
    Image image(window->rect.width(), window->rect.height(), kFaceColour);
    Compose(image, *window, 0, 0, {0, 0, image.width, image.height});
    return image;
}

Image ClientImage(KRHWND handle) {
    Lock lock(TheModel().mutex);
    Window* window = Find(handle);
    // Returns a copy of the client area without the children, so drawing on it does not change the
    // window.
    return window != nullptr ? window->client : Image();
}

}  // namespace platform
