/*
 * Finds out which side has the keyboard. CurrentKeyboardHolder collects the facts from the X
 * server, and JudgeKeyboardHolder decides from plain numbers, with no connection needed. The
 * window manager's word comes first; the server's input focus is walked only where the manager
 * gives none.
 */
#include "window/KeyboardHolder.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <xcb/xcb.h>

// With root 100 and ours {7}, an active window of 7 gives ThisProgram, 9 gives AnotherApplication,
// and 0 or 100 gives Nobody; the focus chain is not looked at in any of these.
KeyboardHolder JudgeKeyboardHolder(std::optional<uint32_t> managersActive, const std::vector<uint32_t>& focusUpToRoot,
                                   uint32_t root, const std::vector<uint32_t>& ours)
{
    const auto isOurs = [&](uint32_t w) { return std::find(ours.begin(), ours.end(), w) != ours.end(); };
    if (managersActive) {
        if (*managersActive == 0 || *managersActive == root)
            return KeyboardHolder::Nobody;
        return isOurs(*managersActive) ? KeyboardHolder::ThisProgram : KeyboardHolder::AnotherApplication;
    }
    if (focusUpToRoot.empty() || focusUpToRoot.front() == root)
        return KeyboardHolder::Nobody;
    // The focus may be on a child of our window, so the whole chain is searched: {12, 7, 100} with
    // ours {7} is ThisProgram.
    return std::any_of(focusUpToRoot.begin(), focusUpToRoot.end(), isOurs) ? KeyboardHolder::ThisProgram
                                                                           : KeyboardHolder::AnotherApplication;
}

namespace {

// The window manager's active window, where the root carries one.
std::optional<uint32_t> ManagersActive(xcb_connection_t* c, xcb_window_t root)
{
    static constexpr char kName[] = "_NET_ACTIVE_WINDOW";
    // The 1 means only if it exists, so asking does not create the atom; the length leaves out the
    // closing zero.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kName - 1, kName), nullptr);
    if (!atom)
        return std::nullopt;
    const xcb_atom_t name = atom->atom;
    free(atom);
    if (name == XCB_ATOM_NONE)
        return std::nullopt;  // no client ever named it: no manager that keeps one
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, name, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::optional<uint32_t> active;
    // A property that is not set comes back with another type, and active then stays empty, which
    // sends the caller to the input focus.
    if (reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
        active = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    free(reply);
    return active;
}

// The input focus and its ancestors, up to the root; empty for None and PointerRoot.
std::vector<uint32_t> FocusUpToRoot(xcb_connection_t* c, xcb_window_t root)
{
    // Begins with the focused window itself. The depth limit bounds the round trips to the server,
    // and a failed query ends the chain with what it has so far.
    std::vector<uint32_t> chain;
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t w = focus ? focus->focus : XCB_NONE;
    free(focus);
    // PointerRoot is 1: the keyboard follows the pointer, onto whatever is under it.
    for (int depth = 0; w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && depth < 32; ++depth) {
        chain.push_back(w);
        if (w == root)
            break;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        w = tree ? tree->parent : XCB_NONE;
        free(tree);
    }
    return chain;
}

}  // namespace

KeyboardHolder CurrentKeyboardHolder()
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return KeyboardHolder::Unknown;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    if (!screen.rem)
        return KeyboardHolder::Unknown;
    const xcb_window_t root = screen.data->root;
    std::vector<uint32_t> ours;
    // Windows without a platform handle are skipped: winId() would create a native window for
    // them.
    for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->handle())
            ours.push_back(uint32_t(w->winId()));
    // An active window of 0 is still an answer, so only an empty optional leads to the focus walk.
    const std::optional<uint32_t> active = ManagersActive(c, root);
    return JudgeKeyboardHolder(active, active ? std::vector<uint32_t>{} : FocusUpToRoot(c, root), root, ours);
}
