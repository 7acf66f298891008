// The Win32 backend: native windows that show the client surfaces through StretchDIBits, and
// window messages turned into the queued messages (keys from their scan codes, so the note keys
// lie by position whatever the layout). Also the native windows plug-in editors open in.
//
// Sections: Start · Windows · Presenting · Messages · The table · Native windows
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "base/trace.h"
#include "platform/plat_internal.h"

// Backs the platform layer's windows with Win32 ones and hands their input back to it. Start
// registers two window classes: one for the program's borderless windows, one for the captioned
// windows that host editors. The pump dispatches system messages to the first class's procedure,
// which finds the PlatWindow by its handle and queues messages or calls the shared input functions
// in unzoomed pixels. Drawing composes a surface under the window's lock and stretches it by the
// zoom. The backend's functions are reached through the table of function pointers, and start must
// run before windows of either kind are created.
static const char plat_win32_class[] = "q4window";
static const char plat_win32_native_class[] = "q4editor";
static HINSTANCE plat_win32_instance;
// Set by the text input call and read in two places: the pump translates keys into characters only
// while it is on, and WM_CHAR drops whatever still arrives after it went off.
static int32_t plat_win32_text_on;

struct PlatWin32Window {
    HWND hwnd;
    HICON icon;
};

// Gives null for a null window and for one whose native part is not made yet or already closed, so
// callers need only test the handle.
static HWND plat_win32_hwnd(PlatWindow *w) {
    return w && w->native ? ((PlatWin32Window *)w->native)->hwnd : nullptr;
}

// Searches the layer's window list, whose slots may be null. While CreateWindowExA is still
// running the handle is not stored yet, so the messages sent during creation find no window here
// and get the default handling.
static PlatWindow *plat_win32_window_of(HWND h) {
    PlatWindow *list[PLAT_MAX_WINDOWS];
    plat_window_list(list);
    for (PlatWindow *w : list)
        if (w && plat_win32_hwnd(w) == h) return w;
    return nullptr;
}

static LRESULT CALLBACK plat_win32_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
static LRESULT CALLBACK plat_win32_native_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

// ---------------------------------------------------------------------------------------------
// Start

static int32_t plat_win32_start(int32_t *screen_w, int32_t *screen_h) {
    plat_win32_instance = GetModuleHandleA(nullptr);
    // Pixels are the screen's pixels: the layer zooms by whole steps itself.
    SetProcessDPIAware();
    // Sleeps and waits of a millisecond mean a millisecond (the feeding thread, the idle loop).
    timeBeginPeriod(1);
    WNDCLASSEXA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    // Without this style Windows sends no double-click messages, and the DBLCLK cases of the
    // window procedure would not be reached.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = plat_win32_proc;
    wc.hInstance = plat_win32_instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = plat_win32_class;
    // A class that is already registered is accepted, so a second start in the same process does
    // not fail here.
    if (!RegisterClassExA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        diag_printf("cannot register the window class (error %lu)\n", (unsigned long)GetLastError());
        // Each timeBeginPeriod needs its matching end, so the failing path gives the timer
        // resolution back itself.
        timeEndPeriod(1);
        return 0;
    }
    // The same structure is reused for the editor windows' class; only the fields that differ are
    // set again. The black brush lets the system fill the area an editor does not cover.
    wc.style = 0;
    wc.lpfnWndProc = plat_win32_native_proc;
    wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    wc.lpszClassName = plat_win32_native_class;
    RegisterClassExA(&wc);
    *screen_w = GetSystemMetrics(SM_CXSCREEN);
    *screen_h = GetSystemMetrics(SM_CYSCREEN);
    plat_win32_text_on = 0;
    return 1;
}

// Windows refuses to unregister a class that still has windows, so these calls only take effect
// once the windows are closed.
static void plat_win32_stop() {
    UnregisterClassA(plat_win32_class, plat_win32_instance);
    UnregisterClassA(plat_win32_native_class, plat_win32_instance);
    timeEndPeriod(1);
}

// ---------------------------------------------------------------------------------------------
// Windows

static int32_t plat_win32_window_open(PlatWindow *w) {
    PlatWin32Window *n = new (std::nothrow) PlatWin32Window();
    if (!n) return 0;
    w->native = n;
    // Borderless, as the program draws its own frame; a menu's or box's own window stays above
    // the others and out of the task bar.
    DWORD ex = w->popup ? (WS_EX_TOPMOST | WS_EX_TOOLWINDOW) : WS_EX_APPWINDOW;
    // WS_POPUP without a border style has no frame, so the outer size is also the client size: a
    // 640 x 480 window at zoom 2 is created as 1280 x 960.
    n->hwnd = CreateWindowExA(ex, plat_win32_class, w->title, WS_POPUP, w->x, w->y, w->width * w->zoom,
                              w->height * w->zoom, nullptr, nullptr, plat_win32_instance, nullptr);
    if (!n->hwnd) {
        diag_printf("cannot create window (error %lu)\n", (unsigned long)GetLastError());
        return 0;
    }
    ShowWindow(n->hwnd, SW_SHOW);
    if (!w->popup) SetForegroundWindow(n->hwnd);
    return 1;
}

// The window goes before its icon, because it refers to the icon handle until it is destroyed.
// Clearing the native pointer makes a second close do nothing.
static void plat_win32_window_close(PlatWindow *w) {
    PlatWin32Window *n = (PlatWin32Window *)w->native;
    if (!n) return;
    if (n->hwnd) DestroyWindow(n->hwnd);
    if (n->icon) DestroyIcon(n->icon);
    delete n;
    w->native = nullptr;
}

static void plat_win32_window_set_title(PlatWindow *w) {
    HWND h = plat_win32_hwnd(w);
    if (h) SetWindowTextA(h, w->title);
}

// Builds a 32-bit colour bitmap from the surface, makes an icon of it and gives that to the window
// for both sizes. The window's record owns the icon handle until it is replaced or the window
// closes. With no native window there is nothing to do, which counts as success.
static int32_t plat_win32_window_set_icon(PlatWindow *w, const PlatSurface *icon) {
    PlatWin32Window *n = (PlatWin32Window *)w->native;
    if (!n || !n->hwnd) return 1;
    BITMAPV5HEADER bh;
    std::memset(&bh, 0, sizeof bh);
    bh.bV5Size = sizeof bh;
    bh.bV5Width = icon->width;
    // A negative height makes the bitmap top-down, so row 0 is the top row as in the surface.
    bh.bV5Height = -icon->height;
    bh.bV5Planes = 1;
    bh.bV5BitCount = 32;
    bh.bV5Compression = BI_RGB;
    HDC dc = GetDC(nullptr);
    void *bits = nullptr;
    HBITMAP color = CreateDIBSection(dc, (BITMAPINFO *)&bh, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!color || !bits) return 0;
    // The surface's rows are pitch pixels apart, the bitmap's exactly width. The top byte is set
    // to 0xFF because Windows reads it as alpha in a 32-bit icon: 0x00336699 becomes 0xFF336699,
    // fully opaque.
    for (int32_t y = 0; y < icon->height; y++)
        for (int32_t x = 0; x < icon->width; x++)
            ((uint32_t *)bits)[(size_t)y * icon->width + x] = icon->pixels[(size_t)y * icon->pitch + x] | 0xFF000000u;
    HBITMAP mask = CreateBitmap(icon->width, icon->height, 1, 1, nullptr);
    ICONINFO ii = {TRUE, 0, 0, mask, color};
    HICON hi = CreateIconIndirect(&ii);
    // CreateIconIndirect makes its own copies of both bitmaps, so they are deleted whether or not
    // it succeeded.
    DeleteObject(color);
    DeleteObject(mask);
    if (!hi) return 0;
    SendMessageA(n->hwnd, WM_SETICON, ICON_BIG, (LPARAM)hi);
    SendMessageA(n->hwnd, WM_SETICON, ICON_SMALL, (LPARAM)hi);
    // The old icon is destroyed only after the window has been given the new one, so the window
    // does not refer to a dead handle.
    if (n->icon) DestroyIcon(n->icon);
    n->icon = hi;
    return 1;
}

// Copies the window's real place on the screen into the PlatWindow. It runs on every WM_MOVE,
// which keeps x and y current for the zoom change, where they are passed back to the system.
static void plat_win32_window_position(PlatWindow *w) {
    RECT r;
    HWND h = plat_win32_hwnd(w);
    if (h && GetWindowRect(h, &r)) {
        w->x = r.left;
        w->y = r.top;
    }
}

// Does not write x and y itself; the WM_MOVE that follows from the system does that.
static void plat_win32_window_move(PlatWindow *w, int32_t x, int32_t y) {
    HWND h = plat_win32_hwnd(w);
    if (h) SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

static void plat_win32_window_minimize(PlatWindow *w) {
    HWND h = plat_win32_hwnd(w);
    if (h) ShowWindow(h, SW_MINIMIZE);
}

// Expects the new zoom to be in the PlatWindow already, and resizes around the unchanged top left
// corner.
static void plat_win32_window_zoom(PlatWindow *w) {
    HWND h = plat_win32_hwnd(w);
    if (h) SetWindowPos(h, nullptr, w->x, w->y, w->width * w->zoom, w->height * w->zoom, SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------------------------
// Presenting

static void plat_win32_show(PlatWindow *w, HDC dc) {
    // Held until the pixels are handed to GDI, so that another thread taking this lock cannot
    // change the window's surfaces between composing and copying.
    std::lock_guard<std::recursive_mutex> g(w->lock);
    const PlatSurface *f = plat_window_compose(w);
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    // The bitmap is described as pitch pixels wide, since that is how its rows lie in memory,
    // while the source rectangle below takes only width of them. With a width of 638 and a pitch
    // of 640, the last two pixels of a row are skipped.
    bi.bmiHeader.biWidth = f->pitch;
    bi.bmiHeader.biHeight = -f->height; // top-down, like our surfaces
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // 0x00RRGGBB is the DIB's own BGRA byte order: no conversion. Nearest-neighbour zoom.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, f->width * w->zoom, f->height * w->zoom, 0, 0, f->width, f->height, f->pixels, &bi,
                  DIB_RGB_COLORS, SRCCOPY);
}

static void plat_win32_present(PlatWindow *w) {
    HWND h = plat_win32_hwnd(w);
    // The flag is taken before drawing, so a request that arrives during the drawing stays set for
    // the next call. Without a window the flag is left alone.
    if (!h || !w->present_pending.exchange(0)) return;
    HDC dc = GetDC(h);
    if (!dc) return;
    plat_win32_show(w, dc);
    ReleaseDC(h, dc);
}

// Copies what the window shows, at its zoomed size, through a memory bitmap into dst, and clips to
// the smaller of the two. On the main thread a pending present is drawn first; on another thread
// the copy is of what was last drawn.
static int32_t plat_win32_read_presented(PlatWindow *w, PlatSurface *dst) {
    HWND h = plat_win32_hwnd(w);
    if (!h) return 0;
    if (plat_on_main_thread()) plat_win32_present(w);
    int32_t cw = w->width * w->zoom, ch = w->height * w->zoom;
    HDC wdc = GetDC(h);
    if (!wdc) return 0;
    HDC mdc = CreateCompatibleDC(wdc);
    BITMAPINFO bi;
    std::memset(&bi, 0, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = cw;
    bi.bmiHeader.biHeight = -ch;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bmp = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    int32_t ok = 0;
    if (mdc && bmp && bits) {
        HGDIOBJ old = SelectObject(mdc, bmp);
        ok = BitBlt(mdc, 0, 0, cw, ch, wdc, 0, 0, SRCCOPY) ? 1 : 0;
        // GDI may batch its drawing, so it has to be flushed before the bitmap's memory is read
        // directly.
        GdiFlush();
        // The bitmap's rows are cw pixels apart, the target's dst->pitch. The mask clears the top
        // byte, leaving 0x00RRGGBB.
        for (int32_t y = 0; ok && y < ch && y < dst->height; y++)
            for (int32_t x = 0; x < cw && x < dst->width; x++)
                dst->pixels[(size_t)y * dst->pitch + x] = ((const uint32_t *)bits)[(size_t)y * cw + x] & 0xFFFFFFu;
        // The bitmap must be out of the device context before it can be deleted.
        SelectObject(mdc, old);
    }
    if (bmp) DeleteObject(bmp);
    if (mdc) DeleteDC(mdc);
    ReleaseDC(h, wdc);
    return ok;
}

// Reads in unzoomed pixels. The zoomed picture goes into a temporary surface, and the top left
// pixel of each zoom x zoom block is taken: at zoom 2, pixel (3, 5) comes from (6, 10). dst must
// hold at least width x height, as this path does not clip to it.
static int32_t plat_win32_read_pixels(PlatWindow *w, PlatSurface *dst) {
    if (w->zoom <= 1) return plat_win32_read_presented(w, dst);
    PlatSurface *big = plat_surface_create(w->width * w->zoom, w->height * w->zoom);
    if (!big) return 0;
    int32_t ok = plat_win32_read_presented(w, big);
    for (int32_t y = 0; ok && y < w->height; y++)
        for (int32_t x = 0; x < w->width; x++)
            dst->pixels[(size_t)y * dst->pitch + x] = big->pixels[(size_t)y * w->zoom * big->pitch + x * w->zoom];
    plat_surface_destroy(big);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Messages

static LRESULT CALLBACK plat_win32_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    PlatWindow *w = plat_win32_window_of(h);
    if (!w) return DefWindowProcA(h, msg, wp, lp);
    // Mouse positions are divided by this, so it must not be 0.
    int32_t z = w->zoom > 0 ? w->zoom : 1;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint also marks the area as painted; without it Windows would keep sending
        // WM_PAINT.
        HDC dc = BeginPaint(h, &ps);
        if (dc) plat_win32_show(w, dc);
        EndPaint(h, &ps);
        return 0;
    }
    // Saying the background is erased stops Windows from clearing it, as each paint covers the
    // whole surface.
    case WM_ERASEBKGND: return 1;
    // The window is not destroyed here: the program gets a queued message and decides.
    case WM_CLOSE: plat_enqueue(w, PLAT_WM_CLOSE, 0, 0); return 0;
    case WM_MOVE: plat_win32_window_position(w); return 0;
    case WM_SIZE:
        if (wp == SIZE_MINIMIZED) w->minimized = 1;
        else if (w->minimized) {
            // Coming back from minimized asks for a redraw of the window; other size changes are
            // ignored.
            w->minimized = 0;
            plat_window_invalidate(w, nullptr, 1);
        }
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        // The position, not the layout's key: scan code and extended bit from lParam.
        int32_t scan = (int32_t)((lp >> 16) & 0xFF), ext = (int32_t)((lp >> 24) & 1);
        // For lParam 0x01480001 the scan code is 0x48 and the extended bit 1, the up arrow;
        // without that bit the same scan code is the 8 of the number pad.
        plat_input_key_position(w, scan, ext, msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN);
        return 0; // Alt and F10 would otherwise open the system menu of a window that has none
    }
    // The lower bound drops control characters such as Backspace (8) and Enter (13), which still
    // arrive as key positions.
    case WM_CHAR:
        // Characters only while an edit control asks for them; the ANSI code page's bytes.
        if (plat_win32_text_on && wp >= 0x20 && wp < 0x100) plat_enqueue(w, PLAT_WM_CHAR, wp, 1);
        return 0;
    case WM_SYSCHAR: return 0;
    case WM_MOUSEMOVE:
        // The signed 16-bit cast matters while the mouse is captured, when it can be left of or
        // above the window: 0xFFF6 is -10, which gives -5 at zoom 2. Without the cast it would be
        // 65526.
        plat_input_mouse_move(w, (int16_t)LOWORD(lp) / z, (int16_t)HIWORD(lp) / z);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: {
        // Relies on the message numbers running left, right, middle, each as down, up,
        // double-click.
        int32_t b = msg <= WM_LBUTTONDBLCLK ? 0 : msg <= WM_RBUTTONDBLCLK ? 1 : 2;
        bool dbl = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
        // Windows sends the double-click message in place of the second button-down, so it has to
        // count as a press too.
        bool down = dbl || msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
        plat_input_mouse_button(w, b, down, (int16_t)LOWORD(lp) / z, (int16_t)HIWORD(lp) / z, dbl);
        return 0;
    }
    // The high word is signed: 0xFF88 is -120, one notch towards the user.
    case WM_MOUSEWHEEL: plat_input_wheel(w, (int16_t)HIWORD(wp)); return 0;
    default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// A window of another process that had the foreground and ended with it (a plug-in host that
// crashed while its editor opened) leaves no window there, and the keys reach none: the
// program's own window takes the foreground back.
static void plat_win32_keep_foreground() {
    if (GetForegroundWindow()) return;
    PlatWindow *list[PLAT_MAX_WINDOWS];
    plat_window_list(list);
    for (PlatWindow *w : list) {
        HWND h = plat_win32_hwnd(w);
        // Takes the first window that is visible, not minimized and not a popup. If there is none,
        // the foreground stays as it is.
        if (h && !w->popup && IsWindowVisible(h) && !IsIconic(h)) {
            SetForegroundWindow(h);
            return;
        }
    }
}

static void plat_win32_pump() {
    // The plug-in editors' idle goes with the message loop.
    plat_run_idle_hook();
    plat_win32_keep_foreground();
    // Held while all waiting messages are dispatched. The mutex is recursive, so a window
    // procedure running on this thread may take it again.
    std::lock_guard<std::recursive_mutex> g(plat_queue_lock());
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            // Passes the exit code on and keeps draining, so messages behind WM_QUIT are not left
            // in the queue.
            plat_post_quit((int32_t)m.wParam);
            continue;
        }
        // WM_CHAR from the layout and the input method, for the edit controls.
        if (plat_win32_text_on) TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

static void plat_win32_wait(int32_t ms) {
    // With no handles given, it wakes for input or at the timeout. Zero and negative times become
    // 1 ms.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)(ms > 0 ? ms : 1), QS_ALLINPUT);
}

// Takes the window from the layer's own capture state, so that has to be set before this is called
// with on.
static void plat_win32_capture(int32_t on) {
    HWND h = plat_win32_hwnd(plat_get_capture());
    if (on && h) SetCapture(h);
    else if (!on) ReleaseCapture();
}

static void plat_win32_text_input(PlatWindow *, int32_t on) { plat_win32_text_on = on; }

static int32_t plat_win32_display_dpi() {
    // GetDpiForWindow and GetDpiForSystem exist from Windows 10 on; the screen's DC before.
    typedef UINT(WINAPI * DpiFn)();
    // The function is looked up at run time, because linking to it directly would keep the program
    // from starting on a Windows without it.
    HMODULE u = GetModuleHandleA("user32.dll");
    DpiFn f = u ? (DpiFn)(void *)GetProcAddress(u, "GetDpiForSystem") : nullptr;
    if (f) return (int32_t)f();
    HDC dc = GetDC(nullptr);
    int32_t dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi;
}

static int32_t plat_win32_pointer(int32_t *x, int32_t *y) {
    POINT p;
    if (!GetCursorPos(&p)) return 0;
    *x = p.x;
    *y = p.y;
    return 1;
}

// The layout's letter on the key at vk's US position, asked of the system each time (the user
// may switch layouts while the program runs).
static int32_t plat_win32_key_letter(int32_t vk) {
    // Layout 0 means that of the calling thread.
    HKL layout = GetKeyboardLayout(0);
    for (int32_t scan = 1; scan < 0x80; scan++) {
        // The way is from US position to scan code, to the layout's key, to its character. On a
        // French layout, 'Q' is found at scan code 0x10, which gives 'A' there.
        if (plat_key_vk_at(scan, 0) != vk) continue;
        UINT lvk = MapVirtualKeyExA((UINT)scan, MAPVK_VSC_TO_VK, layout);
        // The mask drops the top bit, which Windows sets for dead keys.
        UINT c = MapVirtualKeyExA(lvk, MAPVK_VK_TO_CHAR, layout) & 0x7FFF;
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        // The first matching position decides: when the layout has something other than A to Z
        // there, the answer is 0 and no further key is tried.
        return c >= 'A' && c <= 'Z' ? (int32_t)c : 0;
    }
    return 0;
}

// Asked from a thread other than the message thread: the system's own box.
static int32_t plat_win32_ask(PlatWindow *, const char *text, const char *caption, uint32_t flags) {
    // The low four bits choose between Yes/No and a plain OK; the next four are passed to Windows
    // unchanged.
    UINT type = ((flags & 0x0F) == PLAT_MB_YESNO ? MB_YESNO : MB_OK) | (flags & 0xF0) | MB_TASKMODAL;
    int r = MessageBoxA(nullptr, text, caption, type);
    return r == IDYES ? PLAT_IDYES : r == IDNO ? PLAT_IDNO : r == IDOK ? PLAT_IDOK : r == IDCANCEL ? PLAT_IDCANCEL : 0;
}

// ---------------------------------------------------------------------------------------------
// The table

const PlatBackend plat_win32_backend = {
    PLAT_WIN32,
    plat_win32_start,
    plat_win32_stop,
    plat_win32_window_open,
    plat_win32_window_close,
    plat_win32_window_set_icon,
    plat_win32_window_set_title,
    plat_win32_window_position,
    plat_win32_window_move,
    plat_win32_window_minimize,
    plat_win32_present,
    plat_win32_read_pixels,
    plat_win32_read_presented,
    plat_win32_pump,
    plat_win32_wait,
    plat_win32_capture,
    plat_win32_window_zoom,
    plat_win32_text_input,
    plat_win32_display_dpi,
    plat_win32_ask,
    plat_win32_pointer,
    plat_win32_key_letter,
};

// ---------------------------------------------------------------------------------------------
// Native windows for plug-in editors: a captioned window whose HWND the plug-in opens its editor
// in as a child window (the Windows convention of VST 2 hosts).

struct PlatNativeWindow {
    HWND hwnd;
    // Set to 1 by the window procedure and put back to 0 by the function that reports it.
    int32_t close_requested;
};

// Raised once a window is fully made and lowered when it is destroyed, so a failed creation does
// not count.
static int32_t plat_win32_native_count; // open ones (GUI thread)

static LRESULT CALLBACK plat_win32_native_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // The close box only marks it: the editor's owner closes it at the next idle.
    if (msg == WM_CLOSE) {
        // Null until creation has stored the pointer and again once destruction has cleared it.
        PlatNativeWindow *n = (PlatNativeWindow *)GetWindowLongPtrA(h, GWLP_USERDATA);
        if (n) n->close_requested = 1;
        return 0;
    }
    return DefWindowProcA(h, msg, wp, lp);
}

int32_t plat_native_windows_available() { return plat_backend() == PLAT_WIN32; }

PlatNativeWindow *plat_native_window_create(const char *title, int32_t width, int32_t height) {
    if (!plat_native_windows_available()) return nullptr;
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r = {0, 0, width > 0 ? width : 1, height > 0 ? height : 1};
    // Turns the wanted client size into the outer one. If the frame takes 3 pixels at the sides
    // and bottom and 26 at the top, 400 x 300 becomes (-3, -26, 403, 303), so the window is made
    // 406 x 329.
    AdjustWindowRect(&r, style, FALSE);
    HWND h = CreateWindowExA(0, plat_win32_native_class, title ? title : "", style, CW_USEDEFAULT, CW_USEDEFAULT,
                             r.right - r.left, r.bottom - r.top, nullptr, nullptr, plat_win32_instance, nullptr);
    if (!h) return nullptr;
    PlatNativeWindow *w = new (std::nothrow) PlatNativeWindow{h, 0};
    if (!w) {
        DestroyWindow(h);
        return nullptr;
    }
    SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)w);
    plat_win32_native_count++;
    ShowWindow(h, SW_SHOW);
    return w;
}

uintptr_t plat_native_window_id(const PlatNativeWindow *w) { return w ? (uintptr_t)w->hwnd : 0; }

// The size is that of the client area, and the window's current style decides how much frame is
// added.
int32_t plat_native_window_resize(PlatNativeWindow *w, int32_t width, int32_t height) {
    if (!w) return 0;
    RECT r = {0, 0, width, height};
    AdjustWindowRect(&r, (DWORD)GetWindowLongPtrA(w->hwnd, GWL_STYLE), FALSE);
    return SetWindowPos(w->hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER) ? 1 : 0;
}

int32_t plat_native_window_size(const PlatNativeWindow *w, int32_t *width, int32_t *height) {
    RECT r;
    if (!w || !GetClientRect(w->hwnd, &r)) return 0;
    if (width) *width = r.right - r.left;
    if (height) *height = r.bottom - r.top;
    return 1;
}

void plat_native_window_destroy(PlatNativeWindow *w) {
    if (!w) return;
    // Cleared first, so that a message handled during DestroyWindow cannot reach the record about
    // to be deleted.
    SetWindowLongPtrA(w->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(w->hwnd);
    plat_win32_native_count--;
    delete w;
}

void plat_native_window_set_title(PlatNativeWindow *w, const char *title) {
    if (w) SetWindowTextA(w->hwnd, title ? title : "");
}

// Reports a request once and clears it; several clicks on the close box before the call count as
// one.
int32_t plat_native_window_close_requested(PlatNativeWindow *w) {
    if (!w || !w->close_requested) return 0;
    w->close_requested = 0;
    return 1;
}

// Returns at once. The pump later delivers the message to the window procedure, which sets the
// same mark as a click on the close box.
void plat_native_window_post_close(PlatNativeWindow *w) {
    if (w) PostMessageA(w->hwnd, WM_CLOSE, 0, 0);
}

// Raises the given program window to the top of its group. With no editor window open it does
// nothing, which leaves the order and the active window undisturbed.
void plat_native_windows_below(PlatWindow *w) {
    HWND h = plat_win32_hwnd(w);
    if (h && plat_win32_native_count > 0) SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
