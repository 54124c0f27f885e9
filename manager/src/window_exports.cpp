// The process's message windows as applications reach them: windows of the
// library's own class, each calling the procedure it was made with.
#include <cstddef>
#include <mutex>

#include "platform/window.h"
#include "vctts.h"

// Checks at compile time that the exported message record has the platform record's size and field
// offsets, and that the create and destroy message numbers agree.
static_assert(sizeof(VcMsg) == sizeof(plat::Msg));
static_assert(offsetof(VcMsg, window) == offsetof(plat::Msg, hwnd));
static_assert(offsetof(VcMsg, message) == offsetof(plat::Msg, message));
static_assert(offsetof(VcMsg, wParam) == offsetof(plat::Msg, wParam));
static_assert(offsetof(VcMsg, lParam) == offsetof(plat::Msg, lParam));
static_assert(VC_WM_CREATE == plat::WM_CREATE && VC_WM_DESTROY == plat::WM_DESTROY);

namespace {

constexpr const char* kClass = "VcApplicationWindow";

// Lives on VcCreateWindow's stack. Its address travels as the create message's lParam.
struct Creation {
    VcWindowProc proc;
    intptr_t param;
};

// On create, the window procedure is stored in the window's first extra slot, and the caller's
// param is passed in place of lParam. Later messages go to the stored procedure; while the slot is
// empty, they go to the default procedure.
plat::LRESULT classProc(plat::HWND h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
    if (message == plat::WM_CREATE) {
        const auto* c = reinterpret_cast<const Creation*>(l);
        plat::SetWindowLong(h, plat::GWL_EXTRA0, reinterpret_cast<plat::LPARAM>(c->proc));
        return c->proc(h, message, w, c->param);
    }
    auto proc = reinterpret_cast<VcWindowProc>(plat::GetWindowLong(h, plat::GWL_EXTRA0));
    return proc ? proc(h, message, w, l) : plat::DefWindowProc(h, message, w, l);
}

plat::Msg toMsg(const VcMsg& m) { return plat::Msg{m.window, m.message, m.wParam, m.lParam}; }
void fromMsg(const plat::Msg& m, VcMsg* out) { *out = VcMsg{m.hwnd, m.message, m.wParam, m.lParam}; }

}  // namespace

extern "C" {

int32_t VcCreateWindow(VcWindowProc proc, intptr_t param) {
    // A null procedure creates no window and returns 0.
    if (!proc) return 0;
    static std::once_flag registered;
    // call_once registers the class exactly once, even when several threads create their first
    // windows together.
    std::call_once(registered, [] { plat::RegisterClass({kClass, &classProc}); });
    Creation c{proc, param};
    return plat::CreateWindow(kClass, &c);
}

int32_t VcDestroyWindow(int32_t window) { return plat::DestroyWindow(window) ? 1 : 0; }

int32_t VcPeekMessage(VcMsg* msg, int32_t window, int32_t remove) {
    plat::Msg m;
    if (!plat::PeekMessage(&m, window, remove != 0)) return 0;
    if (msg) fromMsg(m, msg);
    return 1;
}

int32_t VcGetMessage(VcMsg* msg, int32_t window, int32_t timeoutMs) {
    plat::Msg m;
    // Any negative timeout means wait forever.
    if (!plat::GetMessage(&m, window, timeoutMs < 0 ? plat::kWindowWaitForever : timeoutMs)) return 0;
    if (msg) fromMsg(m, msg);
    return 1;
}

intptr_t VcDispatchMessage(const VcMsg* msg) { return msg ? plat::DispatchMessage(toMsg(*msg)) : 0; }

int32_t VcPostMessage(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return plat::PostMessage(window, message, wParam, lParam) ? 1 : 0;
}

intptr_t VcSendMessage(int32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return plat::SendMessage(window, message, wParam, lParam);
}

}  // extern "C"
