#pragma once
#include <cstdint>
#include <optional>
#include <vector>

// Who has the keyboard on the desktop: a stranger's knock may open the accept prompt at once
// unless another application's window has it (a Return typed there would answer the prompt).
enum class KeyboardHolder {
    Nobody,              // the focus is on nothing or on the root: no window manager, or one that focuses nothing
    ThisProgram,         // one of our own windows
    AnotherApplication,  // a window that is not ours
    Unknown              // not an X11 desktop: the server cannot be asked
};

// `managersActive`: the window manager's active window (_NET_ACTIVE_WINDOW), where a manager
// keeps one; it names top-level windows, 0 for none. Otherwise `focusUpToRoot`: the server's
// input focus and its ancestors up to the root (empty for None or PointerRoot). `ours`: the
// program's own top-level windows.
KeyboardHolder JudgeKeyboardHolder(std::optional<uint32_t> managersActive, const std::vector<uint32_t>& focusUpToRoot,
                                   uint32_t root, const std::vector<uint32_t>& ours);

// Asks the X server now; Unknown elsewhere.
KeyboardHolder CurrentKeyboardHolder();
