// Loaded into xdg-desktop-portal-wlr 0.7 (LD_PRELOAD) by scripts/wayland_session.sh.
//
// That version starts a screen cast only when the compositor's screencopy frames offer a
// DMA-BUF format besides shared memory. A compositor with the software renderer and no GPU,
// as on a test machine, offers shared memory only, so every cast ends at once, although the
// stream itself would travel in shared memory. This announces a DMA-BUF format of the frame's
// own size on each frame that lacks one; the stream is still negotiated as shared memory,
// since the consumer accepts nothing else. Nothing else of the protocol is touched.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

struct wl_proxy;
extern "C" const char* wl_proxy_get_class(wl_proxy* proxy);

namespace {

constexpr std::uint32_t DRM_FORMAT_XRGB8888 = 0x34325258u;

// zwlr_screencopy_frame_v1's events, in the protocol's order (version 3).
struct frame_listener {
    void (*buffer)(void*, struct wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t);
    void (*flags)(void*, struct wl_proxy*, std::uint32_t);
    void (*ready)(void*, struct wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t);
    void (*failed)(void*, struct wl_proxy*);
    void (*damage)(void*, struct wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t,
                   std::uint32_t);
    void (*linux_dmabuf)(void*, struct wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t);
    void (*buffer_done)(void*, struct wl_proxy*);
};

struct frame_state {
    struct frame_listener own;
    const struct frame_listener* original;
    void* data;
    std::uint32_t width, height;
    int saw_dmabuf;
};

void on_buffer(void* d, struct wl_proxy* f, std::uint32_t format, std::uint32_t w, std::uint32_t h,
               std::uint32_t stride) {
    auto* s = static_cast<frame_state*>(d);
    s->width = w;
    s->height = h;
    s->original->buffer(s->data, f, format, w, h, stride);
}
void on_flags(void* d, struct wl_proxy* f, std::uint32_t flags) {
    auto* s = static_cast<frame_state*>(d);
    s->original->flags(s->data, f, flags);
}
// The portal destroys the frame after either of these, so no event follows.
void on_ready(void* d, struct wl_proxy* f, std::uint32_t hi, std::uint32_t lo, std::uint32_t ns) {
    auto* s = static_cast<frame_state*>(d);
    s->original->ready(s->data, f, hi, lo, ns);
    std::free(s);
}
void on_failed(void* d, struct wl_proxy* f) {
    auto* s = static_cast<frame_state*>(d);
    s->original->failed(s->data, f);
    std::free(s);
}
void on_damage(void* d, struct wl_proxy* f, std::uint32_t x, std::uint32_t y, std::uint32_t w,
               std::uint32_t h) {
    auto* s = static_cast<frame_state*>(d);
    s->original->damage(s->data, f, x, y, w, h);
}
void on_linux_dmabuf(void* d, struct wl_proxy* f, std::uint32_t format, std::uint32_t w,
                     std::uint32_t h) {
    auto* s = static_cast<frame_state*>(d);
    s->saw_dmabuf = 1;
    s->original->linux_dmabuf(s->data, f, format, w, h);
}
void on_buffer_done(void* d, struct wl_proxy* f) {
    auto* s = static_cast<frame_state*>(d);
    if (!s->saw_dmabuf && s->width > 0) {
        s->original->linux_dmabuf(s->data, f, DRM_FORMAT_XRGB8888, s->width, s->height);
    }
    s->original->buffer_done(s->data, f);
}

}  // namespace

extern "C" int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void),
                                     void* data) {
    static int (*next)(struct wl_proxy*, void (**)(void), void*);
    if (next == NULL) {
        next = reinterpret_cast<int (*)(wl_proxy*, void (**)(void), void*)>(
            dlsym(RTLD_NEXT, "wl_proxy_add_listener"));
    }
    if (std::strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") != 0) {
        return next(proxy, implementation, data);
    }
    auto* s = static_cast<frame_state*>(std::calloc(1, sizeof(frame_state)));
    if (s == NULL) return -1;
    s->original = reinterpret_cast<const frame_listener*>(implementation);
    s->data = data;
    s->own = frame_listener{on_buffer, on_flags,        on_ready,      on_failed,
                            on_damage, on_linux_dmabuf, on_buffer_done};
    return next(proxy, reinterpret_cast<void (**)(void)>(&s->own), s);
}
