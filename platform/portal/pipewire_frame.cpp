// The PipeWire side of a portal grab, on a private main loop that runs until the first usable
// buffer, an error or the time limit.
#include "pipewire_frame.h"

#include <unistd.h>

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#pragma GCC diagnostic pop

#include "platform/portal/frame_convert.h"

namespace vxplat::portal {

namespace {

PixelLayout LayoutOf(uint32_t format) {
    switch (format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA: return PixelLayout::BGRx;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA: return PixelLayout::RGBx;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB: return PixelLayout::xRGB;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR: return PixelLayout::xBGR;
    default: return PixelLayout::Unknown;
    }
}

struct Reader {
    pw_main_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    spa_hook coreListener{};
    spa_video_info_raw info{};
    bool formatKnown = false;
    bool streaming = false;
    bool finished = false;
    FrameResult result;

    void Finish(FrameStatus status, const std::string& detail = {}) {
        if (finished) return;
        finished = true;
        result.status = status;
        result.detail = detail;
        pw_main_loop_quit(loop);
    }
};

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* r = static_cast<Reader*>(data);
    if (state == PW_STREAM_STATE_STREAMING) r->streaming = true;
    if (state == PW_STREAM_STATE_ERROR)
        r->Finish(r->formatKnown ? FrameStatus::StreamGone : FrameStatus::UnknownFormat, error ? error : "stream error");
    if (state == PW_STREAM_STATE_UNCONNECTED) r->Finish(FrameStatus::StreamGone, "the stream ended");
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* r = static_cast<Reader*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t mediaType = 0, mediaSubtype = 0;
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &r->info) < 0 ||
        LayoutOf(r->info.format) == PixelLayout::Unknown) {
        r->Finish(FrameStatus::UnknownFormat, "the stream's pixel format is not one we read");
        return;
    }
    r->formatKnown = true;
    // Shared-memory buffers only, each with the crop that places the window in it.
    uint8_t buffer[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[2];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(r->stream, params, 2);
}

void OnProcess(void* data) {
    auto* r = static_cast<Reader*>(data);
    pw_buffer* pb = pw_stream_dequeue_buffer(r->stream);
    if (!pb) return;
    spa_buffer* buf = pb->buffer;
    // Buffers that only move the cursor, or that the producer marks broken, carry no picture.
    if (!r->finished && buf->n_datas > 0 && buf->datas[0].data && buf->datas[0].chunk &&
        buf->datas[0].chunk->size > 0 && !(buf->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        const spa_data& d = buf->datas[0];
        const uint32_t offset = d.chunk->offset % (d.maxsize ? d.maxsize : 1);
        FrameView view;
        view.data = static_cast<const uint8_t*>(d.data) + offset;
        view.size = d.maxsize > offset ? d.maxsize - offset : 0;
        view.width = r->info.size.width;
        view.height = r->info.size.height;
        view.stride = d.chunk->stride ? d.chunk->stride : int32_t(r->info.size.width * 4);
        view.layout = LayoutOf(r->info.format);
        // mutter sends a window as BGRx whose fourth byte is the opacity after all (0 in the
        // shadow around the window): it is read as such for every layout, which changes nothing
        // where that byte is padding of one value throughout.
        view.alpha = true;
        Rect crop;
        if (auto* region = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            region && spa_meta_region_is_valid(region)) {
            crop = {region->region.position.x, region->region.position.y,
                    int32_t(region->region.position.x + int32_t(region->region.size.width)),
                    int32_t(region->region.position.y + int32_t(region->region.size.height))};
        }
        r->result.bufferWidth = view.width;
        r->result.bufferHeight = view.height;
        switch (ConvertFrame(view, crop, r->result.grab)) {
        case ConvertStatus::Ok: r->Finish(FrameStatus::Ok); break;
        case ConvertStatus::UnknownFormat: r->Finish(FrameStatus::UnknownFormat, "unknown pixel layout"); break;
        case ConvertStatus::TooLarge: r->Finish(FrameStatus::TooLarge); break;
        case ConvertStatus::BadFrame: break;  // wait for a whole one
        }
    }
    pw_stream_queue_buffer(r->stream, pb);
}

void OnCoreError(void* data, uint32_t id, int, int res, const char* message) {
    auto* r = static_cast<Reader*>(data);
    if (id == PW_ID_CORE)
        r->Finish(res == -EPIPE ? FrameStatus::StreamGone : FrameStatus::NoPipeWire, message ? message : "PipeWire error");
}

void OnTimeout(void* data, uint64_t) {
    auto* r = static_cast<Reader*>(data);
    r->Finish(FrameStatus::NoFrame, r->streaming ? "the stream delivered no picture" : "the stream never started");
}

}  // namespace

bool PipeWireRunning() {
    pw_init(nullptr, nullptr);
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (!loop) return false;
    pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    const bool running = core != nullptr;
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    return running;
}

FrameResult ReadOneFrame(int fd, uint32_t node, uint32_t timeoutMs) {
    pw_init(nullptr, nullptr);
    Reader r;
    r.loop = pw_main_loop_new(nullptr);
    if (!r.loop) {
        if (fd >= 0) ::close(fd);
        r.result.status = FrameStatus::NoPipeWire;
        return r.result;
    }
    pw_loop* loop = pw_main_loop_get_loop(r.loop);
    pw_context* context = pw_context_new(loop, nullptr, 0);
    pw_core* core = context ? (fd >= 0 ? pw_context_connect_fd(context, fd, nullptr, 0) : pw_context_connect(context, nullptr, 0))
                            : nullptr;
    if (!core) {
        // pw_context_connect_fd closes the descriptor on failure as well.
        r.result.status = FrameStatus::NoPipeWire;
        r.result.detail = std::strerror(errno);
        if (context) pw_context_destroy(context);
        else if (fd >= 0) ::close(fd);
        pw_main_loop_destroy(r.loop);
        return r.result;
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = OnCoreError;
        return e;
    }();
    pw_core_add_listener(core, &r.coreListener, &coreEvents, &r);

    r.stream = pw_stream_new(core, "vantix-grab",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                               PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = OnStateChanged;
        e.param_changed = OnParamChanged;
        e.process = OnProcess;
        return e;
    }();
    pw_stream_add_listener(r.stream, &r.streamListener, &streamEvents, &r);

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle defSize{1280, 800}, minSize{1, 1}, maxSize{16384, 16384};
    spa_fraction defRate{30, 1}, minRate{0, 1}, maxRate{1000, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx,
                               SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR,
                               SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate)));

    spa_source* timer = pw_loop_add_timer(loop, OnTimeout, &r);
    timespec timeout{time_t(timeoutMs / 1000), long(timeoutMs % 1000) * 1000000L};
    pw_loop_update_timer(loop, timer, &timeout, nullptr, false);

    const int rc = pw_stream_connect(r.stream, PW_DIRECTION_INPUT, node,
                                     pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    if (rc < 0) r.Finish(FrameStatus::StreamGone, std::strerror(-rc));
    else pw_main_loop_run(r.loop);

    pw_loop_destroy_source(loop, timer);
    pw_stream_destroy(r.stream);
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(r.loop);
    return r.result;
}

}  // namespace vxplat::portal
