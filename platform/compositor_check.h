#pragma once

namespace quillmere {

// Whether a compositor blends windows on this desktop, so that a window's opacity shows. On
// X11 that is whoever owns the _NET_WM_CM_S<screen> selection; a Wayland compositor and the
// Windows desktop always blend.
bool compositor_running();

}  // namespace quillmere
