// Two test modules, each with its own copy of the window layer: the table
// module only exports its table; the user module makes a window through a
// table it is given.
#include <atomic>

#include "platform/module.h"
#include "platform/window.h"

#ifdef WINMOD_TABLE

// The table itself is the export; referring to it keeps it linked in.
[[maybe_unused]] static const plat::WindowApi* const keep = plat::windowApi();

#else

namespace {
std::atomic<int> handled{0};

plat::LRESULT proc(plat::HWND h, uint32_t message, plat::WPARAM w, plat::LPARAM l) {
    if (message == plat::WM_USER) {
        handled.fetch_add(1);
        return static_cast<plat::LRESULT>(w) * 2;
    }
    return plat::DefWindowProc(h, message, w, l);
}
}  // namespace

VC_EXPORT plat::HWND winmodMakeWindow(const plat::WindowApi* api) {
    if (!plat::bindWindowApi(api)) return 0;
    plat::WindowClass cls;
    cls.name = "WinModClass";
    cls.proc = proc;
    plat::RegisterClass(cls);
    return plat::CreateWindow("WinModClass", nullptr);
}

VC_EXPORT int winmodHandled() { return handled.load(); }

#endif
