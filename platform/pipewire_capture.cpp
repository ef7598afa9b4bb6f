#include "platform/pipewire_capture.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include "platform/monitor_layout.h"
#include "platform/pipewire_frames.h"
#include "platform/pipewire_handles.h"
#include "platform/pixel_rows.h"
#include "platform/visible_part.h"

namespace quillmere {

namespace {

constexpr int BYTES_PER_PIXEL = 4;

void init_pipewire_once() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireCapture::Impl {
    // One shared monitor. Touched on the loop thread, or elsewhere with the loop locked.
    struct Stream {
        Impl* owner = nullptr;
        PortalStream portal;
        StreamPtr stream;
        spa_hook listener{};
        Size pixels;
        RowConverter convert = nullptr;
        // The newest frame, held back from the producer until a newer one replaces it.
        pw_buffer* newest = nullptr;
        std::optional<Point> pointer;  // in this stream's pixels
        // The pointer's newest picture, with metadata cursors; empty while it is invisible.
        std::optional<CursorPicture> cursor;
        std::string failure;
    };

    ThreadLoopPtr loop;
    ContextPtr context;
    CorePtr core;
    spa_hook core_listener{};
    std::vector<std::unique_ptr<Stream>> streams;
    CursorMode cursor_mode = CursorMode::hidden;
    std::chrono::milliseconds first_frame_timeout{};
    std::string core_failure;
    std::uint64_t frames = 0;

    static void on_core_error(void* data, std::uint32_t id, int /*seq*/, int res,
                              const char* message) {
        auto* self = static_cast<Impl*>(data);
        if (id != PW_ID_CORE) return;
        self->core_failure = std::string("与 PipeWire 的连接出错：") +
                             (message != nullptr ? message : std::strerror(-res));
        pw_thread_loop_signal(self->loop.get(), false);
    }

    static void on_state_changed(void* data, pw_stream_state /*old*/, pw_stream_state state,
                                 const char* error) {
        auto* stream = static_cast<Stream*>(data);
        if (state == PW_STREAM_STATE_ERROR) {
            stream->failure = std::string("屏幕共享的视频流出错：") + (error ? error : "");
        } else if (state == PW_STREAM_STATE_UNCONNECTED) {
            stream->failure = "屏幕共享已结束";
        }
        pw_thread_loop_signal(stream->owner->loop.get(), false);
    }

    static void on_param_changed(void* data, std::uint32_t id, const spa_pod* param) {
        auto* stream = static_cast<Stream*>(data);
        if (param == nullptr || id != SPA_PARAM_Format) return;
        std::uint32_t media_type = 0;
        std::uint32_t media_subtype = 0;
        if (spa_format_parse(param, &media_type, &media_subtype) < 0 ||
            media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0) return;
        stream->convert = converter_for(info.format);
        stream->pixels =
            Size{static_cast<int>(info.size.width), static_cast<int>(info.size.height)};

        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        const spa_pod* params[3];
        const std::uint32_t count =
            build_buffer_params(builder, stream->owner->cursor_mode != CursorMode::hidden, params);
        pw_stream_update_params(stream->stream.get(), params, count);
    }

    // A renegotiated format or an ended stream frees its buffers, the held one among them.
    static void on_remove_buffer(void* data, pw_buffer* buffer) {
        auto* stream = static_cast<Stream*>(data);
        if (stream->newest == buffer) stream->newest = nullptr;
    }

    static void on_process(void* data) {
        auto* stream = static_cast<Stream*>(data);
        pw_stream* s = stream->stream.get();
        pw_buffer* newest = nullptr;
        // Only the last of what queued up matters; the rest go straight back.
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(s)) {
            if (newest != nullptr) pw_stream_queue_buffer(s, newest);
            newest = buffer;
        }
        if (newest == nullptr) return;
        if (stream->owner->cursor_mode != CursorMode::hidden) {
            if (const std::optional<Point> at = cursor_position(*newest->buffer)) {
                stream->pointer = at;
            }
        }
        if (stream->owner->cursor_mode == CursorMode::metadata) {
            if (std::optional<CursorPicture> picture = cursor_picture(*newest->buffer)) {
                stream->cursor = std::move(picture);
            }
        }
        // A buffer without a picture only moves the pointer.
        if (!holds_picture(*newest->buffer)) {
            pw_stream_queue_buffer(s, newest);
            return;
        }
        if (stream->newest != nullptr) pw_stream_queue_buffer(s, stream->newest);
        stream->newest = newest;
        ++stream->owner->frames;
        pw_thread_loop_signal(stream->owner->loop.get(), false);
    }

    static constexpr pw_core_events core_events = {
        .version = PW_VERSION_CORE_EVENTS,
        .info = nullptr,
        .done = nullptr,
        .ping = nullptr,
        .error = on_core_error,
        .remove_id = nullptr,
        .bound_id = nullptr,
        .add_mem = nullptr,
        .remove_mem = nullptr,
    };

    static constexpr pw_stream_events stream_events = {
        .version = PW_VERSION_STREAM_EVENTS,
        .destroy = nullptr,
        .state_changed = on_state_changed,
        .control_info = nullptr,
        .io_changed = nullptr,
        .param_changed = on_param_changed,
        .add_buffer = nullptr,
        .remove_buffer = on_remove_buffer,
        .process = on_process,
        .drained = nullptr,
        .command = nullptr,
        .trigger_done = nullptr,
    };

    void connect(OwnedFd remote_fd, const std::vector<PortalStream>& portal_streams) {
        init_pipewire_once();
        loop.reset(pw_thread_loop_new("quillmere-capture", nullptr));
        if (!loop) {
            throw ScreenCastError("无法启动 PipeWire 线程");
        }
        context.reset(pw_context_new(pw_thread_loop_get_loop(loop.get()), nullptr, 0));
        if (!context) {
            throw ScreenCastError("无法创建 PipeWire 上下文");
        }
        if (pw_thread_loop_start(loop.get()) < 0) {
            throw ScreenCastError("无法启动 PipeWire 线程");
        }
        LoopLock locked(loop.get());
        // pw_context_connect_fd takes the descriptor whether or not it succeeds.
        core.reset(pw_context_connect_fd(context.get(), remote_fd.release(), nullptr, 0));
        if (!core) {
            throw ScreenCastError(std::string("无法连接屏幕共享的 PipeWire：") +
                                  std::strerror(errno));
        }
        pw_core_add_listener(core.get(), &core_listener, &core_events, this);
        for (const PortalStream& portal : portal_streams) {
            auto stream = std::make_unique<Stream>();
            stream->owner = this;
            stream->portal = portal;
            stream->stream.reset(
                pw_stream_new(core.get(), "quillmere-screen",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                                "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr)));
            if (!stream->stream) {
                throw ScreenCastError("无法创建屏幕共享的视频流");
            }
            pw_stream_add_listener(stream->stream.get(), &stream->listener, &stream_events,
                                   stream.get());
            std::uint8_t buffer[1024];
            spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
            const spa_pod* params[] = {build_video_format(builder)};
            const int r =
                pw_stream_connect(stream->stream.get(), PW_DIRECTION_INPUT, portal.node_id,
                                  static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                               PW_STREAM_FLAG_MAP_BUFFERS),
                                  params, 1);
            if (r < 0) {
                throw ScreenCastError(std::string("无法连接屏幕共享的视频流：") +
                                      std::strerror(-r));
            }
            streams.push_back(std::move(stream));
        }
    }

    void disconnect() {
        if (!loop) return;
        {
            LoopLock locked(loop.get());
            for (auto& stream : streams) {
                if (stream->newest != nullptr) {
                    pw_stream_queue_buffer(stream->stream.get(), stream->newest);
                    stream->newest = nullptr;
                }
                stream->stream.reset();
            }
            streams.clear();
            core.reset();
        }
        // The loop thread stops before the context it runs goes.
        pw_thread_loop_stop(loop.get());
        context.reset();
        loop.reset();
    }

    // With the lock held: every stream's failure, or the first.
    void throw_if_failed() const {
        if (!core_failure.empty()) throw ScreenCastError(core_failure);
        for (const auto& stream : streams) {
            if (!stream->failure.empty()) throw ScreenCastError(stream->failure);
        }
    }

    bool all_have_formats() const {
        return std::all_of(streams.begin(), streams.end(),
                           [](const auto& stream) { return stream->convert != nullptr; });
    }

    bool all_have_frames() const {
        return std::all_of(streams.begin(), streams.end(), [](const auto& stream) {
            return stream->newest != nullptr && stream->convert != nullptr;
        });
    }

    // With the lock held: waits until ready() holds; throws when a stream has failed or the
    // time-out passed first.
    template <class Ready>
    void wait_until(Ready ready, const char* timeout_message) {
        timespec deadline{};
        pw_thread_loop_get_time(
            loop.get(), &deadline,
            std::chrono::duration_cast<std::chrono::nanoseconds>(first_frame_timeout).count());
        for (;;) {
            throw_if_failed();
            if (ready()) return;
            if (pw_thread_loop_timed_wait_full(loop.get(), &deadline) != 0) {
                throw_if_failed();
                if (ready()) return;
                throw ScreenCastError(timeout_message);
            }
        }
    }

    // Where part (in whole-desktop pixels) starts in the newest frame of a stream placed
    // at place.
    static const std::uint8_t* frame_at(const FrameView& frame, const Rect& place,
                                        const Rect& part) {
        return frame.pixels + frame.stride * (part.top - place.top) +
               std::size_t{BYTES_PER_PIXEL} * (part.left - place.left);
    }

    std::vector<Rect> places() const {
        std::vector<StreamGeometry> geometry;
        geometry.reserve(streams.size());
        for (const auto& stream : streams) {
            geometry.push_back({stream->pixels, stream->portal.position, stream->portal.size});
        }
        return place_monitors(geometry);
    }
};

PipeWireCapture::PipeWireCapture(OwnedFd remote_fd, const std::vector<PortalStream>& streams,
                                 CursorMode cursor_mode,
                                 std::chrono::milliseconds first_frame_timeout)
    : impl_(std::make_unique<Impl>()) {
    impl_->cursor_mode = cursor_mode;
    impl_->first_frame_timeout = first_frame_timeout;
    try {
        impl_->connect(std::move(remote_fd), streams);
    } catch (...) {
        impl_->disconnect();
        throw;
    }
}

PipeWireCapture::~PipeWireCapture() {
    impl_->disconnect();
}

Size PipeWireCapture::size() {
    LoopLock locked(impl_->loop.get());
    // The size is known once the streams agreed on a format; a compositor may send the
    // first frame only when something is drawn.
    impl_->wait_until([this] { return impl_->all_have_formats(); }, "屏幕共享没有送来画面格式");
    return desktop_extent(impl_->places());
}

std::vector<MonitorPlace> PipeWireCapture::monitors() {
    LoopLock locked(impl_->loop.get());
    impl_->wait_until([this] { return impl_->all_have_formats(); }, "屏幕共享没有送来画面格式");
    const std::vector<Rect> places = impl_->places();
    std::vector<MonitorPlace> result;
    for (std::size_t i = 0; i < places.size(); ++i) {
        // The portal names no monitor and marks none as primary; the first stream stands in.
        result.push_back(MonitorPlace{{}, places[i], impl_->streams[i]->portal.position, i == 0});
    }
    return result;
}

Picture PipeWireCapture::grab(const Rect& box) {
    if (box.width <= 0 || box.height <= 0) {
        throw std::runtime_error("截取范围为空");
    }
    LoopLock locked(impl_->loop.get());
    impl_->wait_until([this] { return impl_->all_have_frames(); }, "屏幕共享没有送来画面");
    const std::vector<Rect> places = impl_->places();

    // Each frame is read where it lies; the only copy made is the picture returned.
    if (places.size() == 1) {
        const Impl::Stream& stream = *impl_->streams.front();
        const Rect& place = places.front();
        const Rect part = visible_part(box, Size{place.width, place.height});
        if (part.width == 0) return Picture(box.width, box.height);
        const FrameView frame = frame_view(*stream.newest->buffer, stream.pixels);
        return picture_from_rows(Impl::frame_at(frame, place, part), frame.stride, part, box,
                                 stream.convert);
    }
    Picture picture(box.width, box.height);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Rect& place = places[i];
        const Impl::Stream& stream = *impl_->streams[i];
        // The part of box on this monitor, in whole-desktop pixels.
        const Rect local =
            visible_part(Rect{box.left - place.left, box.top - place.top, box.width, box.height},
                         Size{place.width, place.height});
        if (local.width == 0) continue;
        const Rect part{local.left + place.left, local.top + place.top, local.width, local.height};
        const FrameView frame = frame_view(*stream.newest->buffer, stream.pixels);
        convert_rows_into(picture, box, Impl::frame_at(frame, place, part), frame.stride, part,
                          stream.convert);
    }
    return picture;
}

std::optional<Point> PipeWireCapture::pointer() {
    if (impl_->cursor_mode != CursorMode::embedded) return std::nullopt;
    LoopLock locked(impl_->loop.get());
    const std::vector<Rect> places = impl_->places();
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (const std::optional<Point> at = impl_->streams[i]->pointer) {
            return Point{places[i].left + at->x, places[i].top + at->y};
        }
    }
    return std::nullopt;
}

std::optional<PointerImage> PipeWireCapture::pointer_image() {
    if (impl_->cursor_mode != CursorMode::metadata) return std::nullopt;
    LoopLock locked(impl_->loop.get());
    const std::vector<Rect> places = impl_->places();
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Impl::Stream& stream = *impl_->streams[i];
        if (stream.pointer && stream.cursor && !stream.cursor->rgba.empty()) {
            const Point origin{places[i].left + stream.pointer->x - stream.cursor->hotspot.x,
                               places[i].top + stream.pointer->y - stream.cursor->hotspot.y};
            return PointerImage{origin, stream.cursor->size, stream.cursor->rgba};
        }
    }
    return std::nullopt;
}

std::uint64_t PipeWireCapture::frames_delivered() {
    LoopLock locked(impl_->loop.get());
    return impl_->frames;
}

}  // namespace quillmere
