// The window services the libraries use: message boxes, beeps, help requests, the active
// window and the keyboard queue polled for Escape. All go through a UiHost; the default host
// is headless (a message box writes its caption and text to standard error and returns its
// default button). Tests install a scripted host or read what the default host recorded.
//
// Below the host: the window model the splash library's dialogs live in (windows, dialogs
// from templates, a message queue, capture, focus, cursor, properties, subclassing, painting
// into per-window images) and the display that shows its top-level windows: headless by
// default (each shown dialog can be saved as a PNG), or a real X11 display when DISPLAY is
// set and the X11 part of the layer can be loaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kr_types.h"
#include "platform/clock.h"
#include "platform/export.h"

namespace platform {

// MessageBox flags and results (Windows values).
constexpr uint16_t kMbOk = 0x0000;
constexpr uint16_t kMbOkCancel = 0x0001;
constexpr uint16_t kMbYesNo = 0x0004;
constexpr uint16_t kMbIconExclamation = 0x0030;
constexpr uint16_t kMbDefButton2 = 0x0100;
constexpr int16_t kIdOk = 1;
constexpr int16_t kIdCancel = 2;
constexpr int16_t kIdYes = 6;
constexpr int16_t kIdNo = 7;

// Virtual keys the libraries look at.
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkEscape = 0x1B;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkDown = 0x28;

struct KeyMessage {
    uint16_t virtualKey;
    bool down;  // key-down (true) or key-up
};

class KR_PLATFORM_API UiHost {
public:
    virtual ~UiHost();
    // Texts are 1252. Returns the button pressed.
    virtual int16_t MessageBox(KRHWND owner,
                               const char* text,
                               const char* caption,
                               uint16_t flags) = 0;
    virtual void MessageBeep(uint16_t type) = 0;
    // WinHelp: file, command and data as asked; true when accepted.
    virtual bool WinHelp(KRHWND window, const char* file, uint16_t command, uint32_t data) = 0;
    virtual KRHWND ActiveWindow() = 0;
    // PeekMessage(PM_REMOVE) over the key-down/key-up range: the next pending key message.
    virtual bool TakeKeyMessage(KeyMessage* message) = 0;
};

// The headless default: records everything, answers with the default button, keeps an
// injectable key queue (empty until a test or the shell's Ctrl-C pushes a key).
class KR_PLATFORM_API HeadlessUiHost : public UiHost {
public:
    HeadlessUiHost();
    int16_t MessageBox(KRHWND owner,
                       const char* text,
                       const char* caption,
                       uint16_t flags) override;
    void MessageBeep(uint16_t type) override;
    bool WinHelp(KRHWND window, const char* file, uint16_t command, uint32_t data) override;

    KRHWND ActiveWindow() override { return 0; }

    bool TakeKeyMessage(KeyMessage* message) override;

    void PushKey(uint16_t virtualKey);  // queues a key-down and a key-up
    std::string lastMessageText;        // 1252
    std::string lastMessageCaption;
    int messageBoxCount = 0;
    int beepCount = 0;
    std::string lastHelpFile;
    uint16_t lastHelpCommand = 0;
    uint32_t lastHelpData = 0;

private:
    struct Queue;
    std::shared_ptr<Queue> keys_;
};

// The current host (initially a process-wide HeadlessUiHost), and its replacement; SetUiHost
// returns the previous one. The caller keeps ownership of what it installs.
KR_PLATFORM_API UiHost& CurrentUiHost();
KR_PLATFORM_API UiHost* SetUiHost(UiHost* host);  // nullptr restores the default
KR_PLATFORM_API HeadlessUiHost& DefaultUiHost();

// For a SIGINT handler (async-signal-safe, no allocation, no lock): the default host's next
// TakeKeyMessage delivers an Escape key-down and key-up before anything queued. Several
// signals before that give one Escape.
KR_PLATFORM_API void SignalEscapeKey() noexcept;

// ---------------------------------------------------------------------------------------
// The window model.
//
// Windows are numbered by small non-zero KRHWND handles. A popup or plain top-level window
// has an owner (its "parent" for GetParent) and a rectangle in screen coordinates; a child
// control (kWsChild) lives in its parent's client area, in client coordinates. Every window
// has a window procedure (replaceable: subclassing), a style, a text, named properties,
// enabled and visible states and an image of its client area that painting draws into.
// One process-wide queue carries posted and injected messages; WM_PAINT is made up when the
// queue is empty and a visible window needs painting, as in Windows. Window procedures run
// on the caller's thread without any lock of the model held, so they may call back freely.
//
//   create ──► (hidden) ──ShowWindow──► visible, needs paint ──paint──► presented
//      │                                     ▲                               │
//      └──────────── DestroyWindow ◄─────────┴── text, move, invalidate ◄────┘
//
// When every visible window of a top-level window is painted, the top-level window is
// presented: the display gets its composed image, and if KR_SCREENSHOT_DIR names a folder,
// a dialog made from a named template is saved there as "<name>.png" once per showing.

// Messages (Windows values).
constexpr uint16_t kWmDestroy = 0x0002;
constexpr uint16_t kWmPaint = 0x000F;
constexpr uint16_t kWmClose = 0x0010;
constexpr uint16_t kWmKeyDown = 0x0100;
constexpr uint16_t kWmKeyUp = 0x0101;
constexpr uint16_t kWmChar = 0x0102;
constexpr uint16_t kWmSysKeyDown = 0x0104;
constexpr uint16_t kWmSysKeyUp = 0x0105;
constexpr uint16_t kWmSysChar = 0x0106;
constexpr uint16_t kWmInitDialog = 0x0110;
constexpr uint16_t kWmCommand = 0x0111;
constexpr uint16_t kWmSysCommand = 0x0112;
constexpr uint16_t kWmMouseMove = 0x0200;
constexpr uint16_t kWmLButtonDown = 0x0201;
constexpr uint16_t kWmLButtonUp = 0x0202;

// Window styles (Windows values).
constexpr uint32_t kWsPopup = 0x80000000;
constexpr uint32_t kWsChild = 0x40000000;
constexpr uint32_t kWsVisible = 0x10000000;
constexpr uint32_t kWsDisabled = 0x08000000;
constexpr uint32_t kWsBorder = 0x00800000;
constexpr uint32_t kWsDlgFrame = 0x00400000;
constexpr uint32_t kWsTabStop = 0x00010000;
constexpr uint32_t kDsModalFrame = 0x00000080;
// Button styles (low word): push button, default push button, group box.
constexpr uint32_t kBsPushButton = 0x0000;
constexpr uint32_t kBsDefPushButton = 0x0001;
constexpr uint32_t kBsGroupBox = 0x0007;
// Static styles (low word): left-aligned and centred text, both wrapped at words.
constexpr uint32_t kSsLeft = 0x0000;
constexpr uint32_t kSsCenter = 0x0001;

// SetWindowPos flags.
constexpr uint16_t kSwpNoSize = 0x0001;
constexpr uint16_t kSwpNoMove = 0x0002;
constexpr uint16_t kSwpNoZOrder = 0x0004;
constexpr uint16_t kSwpNoRedraw = 0x0008;

// GetSystemMetrics indexes.
constexpr int kSmCxScreen = 0;
constexpr int kSmCyScreen = 1;

// Cursors: LoadCursor(id) answers a handle equal to the id.
constexpr uint16_t kIdcArrow = 32512;
constexpr uint16_t kIdcWait = 32514;

// Raster operation and stretch mode the painting services know.
constexpr uint32_t kSrcCopy = 0x00CC0020;
constexpr int kBlackOnWhite = 1;
constexpr int kColorOnColor = 3;

// A timeout that never ends.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

enum class WindowClass : uint8_t { Window, Dialog, Button, Static };

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }

    int32_t height() const { return bottom - top; }

    bool empty() const { return right <= left || bottom <= top; }
};

// A window procedure and a dialog procedure (the model's and the splash library's types).
using WindowProc = int32_t (*)(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam);
using DialogProc = int16_t (*)(KRHWND dialog, uint16_t message, uint16_t wParam, intptr_t lParam);

// An RGB image: pixels 0xRRGGBB, row by row from the top.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;

    Image() = default;

    Image(int32_t w, int32_t h, uint32_t colour = 0)
        : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), colour) {}

    uint32_t At(int32_t x, int32_t y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }

    void Set(int32_t x, int32_t y, uint32_t colour) {
        if (x >= 0 && y >= 0 && x < width && y < height) {
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                colour;
        }
    }
};

// A queued message.
struct Msg {
    KRHWND window = 0;
    uint16_t message = 0;
    uint16_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0;
};

// Windows: creation and life. CreateWindow answers 0 when the parent (for kWsChild) is not
// a window, when the model has no free handle, or when a creation failure was injected.
// Destroying a window sends WM_DESTROY to it and then to its children, and destroys the
// children and the popups it owns.
KR_PLATFORM_API KRHWND CreateWindow(WindowClass windowClass,
                                    const char* text,
                                    uint32_t style,
                                    int32_t x,
                                    int32_t y,
                                    int32_t width,
                                    int32_t height,
                                    KRHWND parent,
                                    uint16_t id);
KR_PLATFORM_API bool DestroyWindow(KRHWND window);
KR_PLATFORM_API bool IsWindow(KRHWND window);
// Fault injection: after skip more successful window creations, the next count fail
// (count 0 ends it).
KR_PLATFORM_API void FailWindowCreations(int skip, int count);
// Destroys every window and empties the queue; capture, focus and cursor back to none and
// the arrow (tests).
KR_PLATFORM_API void ResetWindowModel();

// States. EnableWindow answers whether the window was disabled before; a disabled window
// gets no mouse or key input. ShowWindow answers whether it was visible before.
KR_PLATFORM_API bool EnableWindow(KRHWND window, bool enable);
KR_PLATFORM_API bool IsWindowEnabled(KRHWND window);
KR_PLATFORM_API bool ShowWindow(KRHWND window, bool show);
KR_PLATFORM_API bool IsWindowVisible(KRHWND window);  // it and all its parents
KR_PLATFORM_API void InvalidateWindow(KRHWND window);
// Paints the window and every descendant that needs it, now.
KR_PLATFORM_API void UpdateWindow(KRHWND window);

// Relations and texts (1252).
KR_PLATFORM_API KRHWND GetParent(KRHWND window);  // owner of a popup, parent of a child
KR_PLATFORM_API uint16_t GetDlgCtrlID(KRHWND window);
KR_PLATFORM_API KRHWND GetDlgItem(KRHWND dialog, uint16_t id);
KR_PLATFORM_API bool SetWindowText(KRHWND window, const char* text);
KR_PLATFORM_API std::string GetWindowText(KRHWND window);
KR_PLATFORM_API bool SetDlgItemText(KRHWND dialog, uint16_t id, const char* text);
KR_PLATFORM_API std::string GetDlgItemText(KRHWND dialog, uint16_t id);

// Geometry. GetWindowRect is in screen coordinates, GetClientRect from 0, 0; both empty for
// a handle that is no window. SetWindowPos moves (x, y: screen coordinates for a top-level
// window, parent client coordinates for a child) and sizes as its flags allow.
KR_PLATFORM_API Rect GetWindowRect(KRHWND window);
KR_PLATFORM_API Rect GetClientRect(KRHWND window);
KR_PLATFORM_API Point ClientToScreen(KRHWND window, Point point);
KR_PLATFORM_API bool SetWindowPos(
    KRHWND window, int32_t x, int32_t y, int32_t width, int32_t height, uint16_t flags);
KR_PLATFORM_API int32_t GetSystemMetrics(int index);
// The screen size of the headless display (default 1024 x 768).
KR_PLATFORM_API void SetHeadlessScreenSize(int32_t width, int32_t height);

// Style, window procedure and properties (GetWindowLong, SetWindowLong, SetProp, ...).
// SetWindowProc answers the previous procedure (null for no window). A property name is
// compared without regard to case; GetProp answers 0 for an absent one, HasProp tells.
KR_PLATFORM_API uint32_t GetWindowStyle(KRHWND window);
KR_PLATFORM_API WindowProc GetWindowProc(KRHWND window);
KR_PLATFORM_API WindowProc SetWindowProc(KRHWND window, WindowProc procedure);
KR_PLATFORM_API bool SetProp(KRHWND window, const char* name, intptr_t value);
KR_PLATFORM_API intptr_t GetProp(KRHWND window, const char* name);
KR_PLATFORM_API bool HasProp(KRHWND window, const char* name);
KR_PLATFORM_API intptr_t RemoveProp(KRHWND window, const char* name);

// Messages. DefWindowProc is the standard behaviour of the window's class (painting the
// standard controls, buttons that send WM_COMMAND to their parent when clicked, WM_CLOSE
// destroying a window that is no dialog). PeekMessage takes (remove) or looks at the next
// message; WaitMessage returns when a message is there or timeout milliseconds have passed
// (a tick source of clock.h, when installed, does the waiting). TranslateMessage posts WM_CHAR for
// a key-down of a character key. IsDialogMessage handles the dialog keys of dialog's messages
// (Escape: command 2; Return: the default push button's command, else 1).
KR_PLATFORM_API int32_t DefWindowProc(KRHWND window,
                                      uint16_t message,
                                      uint16_t wParam,
                                      intptr_t lParam);
KR_PLATFORM_API int32_t CallWindowProc(
    WindowProc procedure, KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam);
KR_PLATFORM_API int32_t SendMessage(KRHWND window,
                                    uint16_t message,
                                    uint16_t wParam,
                                    intptr_t lParam);
KR_PLATFORM_API bool PostMessage(KRHWND window, uint16_t message, uint16_t wParam, intptr_t lParam);
KR_PLATFORM_API bool PeekMessage(Msg* message, bool remove);
KR_PLATFORM_API void WaitMessage(uint32_t timeout);
KR_PLATFORM_API bool TranslateMessage(const Msg& message);
KR_PLATFORM_API int32_t DispatchMessage(const Msg& message);
KR_PLATFORM_API bool IsDialogMessage(KRHWND dialog, const Msg& message);

// Mouse capture, keyboard focus and the cursor.
KR_PLATFORM_API KRHWND SetCapture(KRHWND window);  // the previous capture window
KR_PLATFORM_API void ReleaseCapture();
KR_PLATFORM_API KRHWND GetCapture();
KR_PLATFORM_API KRHWND SetFocus(KRHWND window);  // the previous focus window
KR_PLATFORM_API KRHWND GetFocus();
KR_PLATFORM_API uint16_t LoadCursor(uint16_t id);
KR_PLATFORM_API uint16_t SetCursor(uint16_t cursor);  // the previous cursor
KR_PLATFORM_API uint16_t GetCursor();

// Input as a user gives it (tests and displays): a key goes to the focus window, a left
// button to the capture window or else to the window under the point (screen
// coordinates), with lParam the point in its client coordinates (x low, y high 16 bits).
// Input for a disabled window, or outside every window, is dropped.
KR_PLATFORM_API void InjectKey(uint16_t virtualKey, bool down);
KR_PLATFORM_API void InjectMouseButton(int32_t screenX, int32_t screenY, bool down);
KR_PLATFORM_API void InjectClick(int32_t screenX, int32_t screenY);  // down and up

// Dialogs from templates (sizes in dialog units, 2 pixels each way: the system font's base
// units are 8 x 16). CreateDialogIndirect makes a modeless dialog, sends it WM_INITDIALOG
// and shows it when its style has kWsVisible; 0 when it cannot be created. DialogBoxIndirect
// runs a modal dialog: the owner is disabled meanwhile, the dialog's messages go through
// IsDialogMessage, and it ends with EndDialog's result; -1 when it cannot be created.
// A headless display with nobody to answer presses the dialog's default button (Return),
// as a headless message box answers its default button.
struct ControlTemplate {
    WindowClass windowClass;
    uint16_t id;
    const char* text;
    uint32_t style;  // kWsChild and kWsVisible are added
    int16_t x, y, width, height;
};

struct DialogTemplate {
    const char* name;
    uint32_t style;
    int16_t x, y, width, height;  // the client area
    const ControlTemplate* controls;
    size_t controlCount;
};

constexpr int32_t kDialogUnitPixels = 2;
KR_PLATFORM_API KRHWND CreateDialogIndirect(const DialogTemplate& dialog,
                                            KRHWND owner,
                                            DialogProc procedure);
KR_PLATFORM_API int16_t DialogBoxIndirect(const DialogTemplate& dialog,
                                          KRHWND owner,
                                          DialogProc procedure);
KR_PLATFORM_API bool EndDialog(KRHWND dialog, int16_t result);

// Painting. BeginPaint validates the window, fills its client image with the background
// and answers a device context drawing into it; EndPaint ends that. Bitmaps are RGB images
// in the model, made from an indexed image; a memory context draws into the bitmap
// selected into it. BitBlt and StretchBlt know kSrcCopy only (false for anything else);
// StretchBlt in kColorOnColor mode takes the nearest source pixel.
struct PaintStruct {
    KRHDC dc = 0;
    Rect paint;
};

using KRHBITMAP = uint16_t;
KR_PLATFORM_API KRHDC BeginPaint(KRHWND window, PaintStruct* paint);
KR_PLATFORM_API void EndPaint(KRHWND window, const PaintStruct* paint);
KR_PLATFORM_API KRHBITMAP CreateIndexedBitmap(int32_t width,
                                              int32_t height,
                                              const uint32_t* palette,
                                              size_t paletteSize,
                                              const uint8_t* indexes);
KR_PLATFORM_API bool DeleteObject(KRHBITMAP bitmap);
KR_PLATFORM_API KRHDC CreateCompatibleDC(KRHDC dc);
KR_PLATFORM_API bool DeleteDC(KRHDC dc);
KR_PLATFORM_API KRHBITMAP SelectBitmap(KRHDC dc, KRHBITMAP bitmap);  // the previous one
KR_PLATFORM_API int SetStretchBltMode(KRHDC dc, int mode);           // the previous mode
KR_PLATFORM_API bool BitBlt(KRHDC target,
                            int32_t x,
                            int32_t y,
                            int32_t width,
                            int32_t height,
                            KRHDC source,
                            int32_t sourceX,
                            int32_t sourceY,
                            uint32_t rop);
KR_PLATFORM_API bool StretchBlt(KRHDC target,
                                int32_t x,
                                int32_t y,
                                int32_t width,
                                int32_t height,
                                KRHDC source,
                                int32_t sourceX,
                                int32_t sourceY,
                                int32_t sourceWidth,
                                int32_t sourceHeight,
                                uint32_t rop);

// What a window looks like now: its frame, client image and visible children composed
// (empty for no window).
KR_PLATFORM_API Image RenderWindow(KRHWND window);
// The client image of a window alone, as last painted.
KR_PLATFORM_API Image ClientImage(KRHWND window);

// The built-in bitmap font: 5 x 7 glyphs of the 1252 characters, drawn at 2x in a 12 x 16
// cell. Rows top first, bit 4 the leftmost column; a character without a glyph has a box.
constexpr int32_t kGlyphColumns = 5;
constexpr int32_t kGlyphRows = 7;
constexpr int32_t kFontScale = 2;
constexpr int32_t kCharWidth = 12;
constexpr int32_t kLineHeight = 16;
KR_PLATFORM_API std::array<uint8_t, kGlyphRows> Glyph(unsigned char character);
// Draws text (1252) with the top left of its first cell at x, y, clipped to clip.
KR_PLATFORM_API void DrawTextLine(
    Image& image, const std::string& text, int32_t x, int32_t y, uint32_t colour, Rect clip);
// Breaks text into lines of at most width pixels at blanks (a word longer than a line is cut).
KR_PLATFORM_API std::vector<std::string> WrapText(const std::string& text, int32_t width);

// PNG (8-bit RGB, stored deflate blocks): the bytes of the file, and writing it.
KR_PLATFORM_API std::string EncodePng(const Image& image);
KR_PLATFORM_API bool WritePng(const std::string& hostPath, const Image& image);

// The display that shows the model's top-level windows. The model calls it on the thread
// that runs the windows: Present with a top-level window's composed image and screen
// rectangle whenever it has been painted, Hide when it is hidden or destroyed; Poll turns
// the display's pending input into injected input without waiting; Wait does the same,
// waiting up to timeout milliseconds for some to come.
class KR_PLATFORM_API WindowDisplay {
public:
    virtual ~WindowDisplay();
    virtual const char* Name() const = 0;
    virtual void Present(KRHWND window, const Rect& screen, const Image& image) = 0;
    virtual void Hide(KRHWND window) = 0;
    virtual void CursorChanged(uint16_t cursor) = 0;
    virtual void Poll() = 0;
    virtual void Wait(uint32_t timeout) = 0;
    virtual Point ScreenSize() = 0;
};

// The display in use: chosen at the first need. DISPLAY set (and KR_UI not "headless"):
// the X11 display of libkrx11display.so beside libkrutil.so, when it loads and connects;
// otherwise the headless one. SetWindowDisplay installs another (nullptr: back to the
// chosen one) and answers the one installed before (nullptr for none); the caller keeps
// ownership. Installing one before the first need spares the choice (tests).
KR_PLATFORM_API WindowDisplay& CurrentWindowDisplay();
KR_PLATFORM_API WindowDisplay* SetWindowDisplay(WindowDisplay* display);
KR_PLATFORM_API WindowDisplay& HeadlessWindowDisplay();

}  // namespace platform
