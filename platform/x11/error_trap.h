// X errors as results: a trap is a scope object; errors that our requests cause while it stands
// are recorded in it instead of ending the program. Traps nest; the innermost one records.
#pragma once

#include <X11/Xlib.h>

namespace vxplat::x11 {

class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);  // syncs first: earlier errors are not ours
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Syncs and reports whether any request since the trap was set failed.
    bool Failed();
    int ErrorCode() const { return m_error; }

    // Installs the handler once for our connection; other connections' errors (the toolkit's) go to
    // the handler that was there before.
    static void Install(Display* display);

private:
    friend int OnXError(Display*, XErrorEvent*);
    Display* m_display;
    ErrorTrap* m_outer;
    int m_error = 0;
};

}  // namespace vxplat::x11
