#pragma once
// Hidden message windows: classes by name, windows owned by the thread that
// creates them, one message queue per owning thread, send and post from any
// thread.
//
// The layer must be one per process: every module carries a copy of this
// code, so a module that is given another module's table (bindWindowApi)
// routes every call below through it, and its windows live in the same
// queues as the ones its host pumps.
#include <cstdint>

namespace plat {

// Positive 32-bit handles from a table; 0 is never a window.
using HWND = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using WindowProc = LRESULT (*)(HWND, uint32_t message, WPARAM, LPARAM);

struct Msg {
    HWND hwnd = 0;
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Called for each posted message still queued when its window goes away, so
// that a reference the message carries can be released. It may run on
// another thread than the owner's when the owner thread has ended.
using DiscardProc = void (*)(const Msg&);

inline constexpr uint32_t WM_CREATE = 0x0001;   // lparam: the creation parameter
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_CLOSE = 0x0010;    // default: destroy the window
inline constexpr uint32_t WM_USER = 0x0400;

// Slots of SetWindowLong: the window's one pointer-sized extra slot and its
// separate user data.
inline constexpr int32_t GWL_EXTRA0 = 0;
inline constexpr int32_t GWLP_USERDATA = -21;

struct WindowClass {
    const char* name = nullptr;
    WindowProc proc = nullptr;
    DiscardProc discard = nullptr;  // optional
};

// Time-outs in milliseconds; kWindowWaitForever blocks.
inline constexpr int32_t kWindowWaitForever = -1;

// The layer's operations; `size` is the table's version: a caller accepts a
// table at least as large as the one it was built with.
struct WindowApi {
    uint32_t size;
    // False when the name is taken or the class is incomplete.
    bool (*registerClass)(const WindowClass* cls);
    bool (*unregisterClass)(const char* name);
    // 0 when the class is unknown or WM_CREATE returned -1.
    HWND (*createWindow)(const char* className, void* createParam);
    // Only the owner thread destroys a window.
    bool (*destroyWindow)(HWND);
    bool (*isWindow)(HWND);
    // False (result 0) when the window is gone, or goes or its owner thread
    // ends before the message is handled.
    bool (*sendMessage)(HWND, uint32_t, WPARAM, LPARAM, LRESULT* result);
    bool (*postMessage)(HWND, uint32_t, WPARAM, LPARAM);
    // Handles pending sends of the calling thread, then takes (remove) or
    // looks at the oldest posted message for hwnd (0: any of its windows).
    bool (*peekMessage)(Msg* out, HWND filter, bool remove);
    // As peekMessage with remove, waiting up to timeoutMs for a message.
    bool (*getMessage)(Msg* out, HWND filter, int32_t timeoutMs);
    LRESULT (*dispatchMessage)(const Msg* msg);
    // Handles the calling thread's messages until pred(ctx) holds (true) or
    // the time is up (false). pred is checked between messages and at least
    // every few milliseconds, so it may watch state set by other threads.
    bool (*pumpUntil)(bool (*pred)(void* ctx), void* ctx, int32_t timeoutMs);
    LRESULT (*defWindowProc)(HWND, uint32_t, WPARAM, LPARAM);
    // Previous value; 0 for a handle that is not a window or a bad index.
    LPARAM (*setWindowLong)(HWND, int32_t index, LPARAM value);
    LPARAM (*getWindowLong)(HWND, int32_t index);
};

// This copy's own table; the same object is the C symbol "VcWindowApi",
// which the manager library lists among its exports.
const WindowApi* windowApi();
// Routes this copy's calls through another copy's table; nullptr returns to
// the own one. False (nothing changed) for a table older than this code.
bool bindWindowApi(const WindowApi* api);

// The calls through the bound table.
bool RegisterClass(const WindowClass& cls);
bool UnregisterClass(const char* name);
HWND CreateWindow(const char* className, void* createParam);
bool DestroyWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam, bool* ok = nullptr);
bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
bool PeekMessage(Msg* out, HWND filter, bool remove);
bool GetMessage(Msg* out, HWND filter, int32_t timeoutMs);
LRESULT DispatchMessage(const Msg& msg);
bool PumpUntil(bool (*pred)(void* ctx), void* ctx, int32_t timeoutMs);
LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam);
LPARAM SetWindowLong(HWND hwnd, int32_t index, LPARAM value);
LPARAM GetWindowLong(HWND hwnd, int32_t index);

// Sends queued for the window and not yet handled, in this copy's own
// layer: lets tests reach a state with senders waiting without sleeping.
int32_t windowQueuedSends(HWND hwnd);

}  // namespace plat
