// The PipeWire side of a portal grab, on a private main loop that runs until the first usable
// buffer, an error or the time limit.
#include "pipewire_frame.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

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

// Reads one picture from each of several PipeWire streams by running a private main loop on the
// calling thread. ReadFrames sets up the connection, one Reader per node and a common deadline,
// then runs the loop; the callbacks negotiate a format, convert the first usable buffer and record
// the outcome through Reader::Finish. The Finish that brings the pending count to zero ends the
// loop, so every reader must be counted before any stream is connected. Results are collected only
// after the streams are destroyed. PipeWireRunning merely tries a connection and drops it.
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

struct Shared;

// One stream's reader.
struct Reader {
    // A Reader is handed to PipeWire by address as callback data and holds the listener hook, so
    // it must stay in place until its stream is destroyed.
    Shared* shared = nullptr;
    pw_stream* stream = nullptr;
    spa_hook streamListener{};
    // Filled by OnParamChanged when the format is settled; OnProcess takes the frame's size and
    // layout from it.
    spa_video_info_raw info{};
    // Decides how a stream error is reported: before a format is agreed it counts as
    // UnknownFormat, afterwards as StreamGone.
    bool formatKnown = false;
    // Only chooses the wording of the timeout message.
    bool streaming = false;
    bool finished = false;
    bool opacity = true;  // the fourth byte is read as opacity (a window's stream)
    FrameResult result;

    void Finish(FrameStatus status, const std::string& detail = {});
};

// What the streams of one connection share: the loop, which ends when every stream has its frame
// or has failed.
struct Shared {
    pw_main_loop* loop = nullptr;
    std::vector<Reader*> readers;
    // Readers that have not finished yet.
    size_t pending = 0;
};

// The first outcome wins. Later calls return early, so a timeout or a core error cannot overwrite
// a picture already taken, and `pending` drops exactly once for each reader.
void Reader::Finish(FrameStatus status, const std::string& detail) {
    if (finished) return;
    finished = true;
    result.status = status;
    result.detail = detail;
    if (--shared->pending == 0) pw_main_loop_quit(shared->loop);
}

void OnStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* r = static_cast<Reader*>(data);
    if (state == PW_STREAM_STATE_STREAMING) r->streaming = true;
    if (state == PW_STREAM_STATE_ERROR)
        r->Finish(r->formatKnown ? FrameStatus::StreamGone : FrameStatus::UnknownFormat, error ? error : "stream error");
    if (state == PW_STREAM_STATE_UNCONNECTED) r->Finish(FrameStatus::StreamGone, "the stream ended");
}

void OnParamChanged(void* data, uint32_t id, const spa_pod* param) {
    auto* r = static_cast<Reader*>(data);
    // A null param means the format was cleared, which is no failure in itself.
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
    // The answer to the agreed format. The data types are limited to memory that can be mapped,
    // because OnProcess reads pixels through a plain pointer, and the crop metadata must be asked
    // for here for buffers to carry it.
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
    // Once dequeued, the buffer has to reach the queue call at the end on every path, or the
    // stream would run short of buffers. That holds for a finished reader too, whose stream keeps
    // delivering while others are still waiting.
    pw_buffer* pb = pw_stream_dequeue_buffer(r->stream);
    if (!pb) return;
    spa_buffer* buf = pb->buffer;
    // Buffers that only move the cursor, or that the producer marks broken, carry no picture.
    if (!r->finished && buf->n_datas > 0 && buf->datas[0].data && buf->datas[0].chunk &&
        buf->datas[0].chunk->size > 0 && !(buf->datas[0].chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) {
        const spa_data& d = buf->datas[0];
        // The modulo keeps the start inside the mapping: offset 5000 with maxsize 4096 becomes
        // 904. A maxsize of 0 gives offset 0 and size 0, which ConvertFrame answers with BadFrame.
        const uint32_t offset = d.chunk->offset % (d.maxsize ? d.maxsize : 1);
        FrameView view;
        view.data = static_cast<const uint8_t*>(d.data) + offset;
        view.size = d.maxsize > offset ? d.maxsize - offset : 0;
        view.width = r->info.size.width;
        view.height = r->info.size.height;
        // A stride of 0 is taken as tightly packed rows, so a width of 1920 gives 7680 bytes.
        view.stride = d.chunk->stride ? d.chunk->stride : int32_t(r->info.size.width * 4);
        view.layout = LayoutOf(r->info.format);
        // mutter sends a window as BGRx whose fourth byte is the opacity after all (0 in the
        // shadow around the window): it is read as such for every layout, which changes nothing
        // where that byte is padding of one value throughout. A monitor's stream is opaque.
        view.alpha = r->opacity;
        // Stays empty when the buffer has no valid crop region, and ConvertFrame then takes the
        // whole frame.
        Rect crop;
        if (auto* region = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
            region && spa_meta_region_is_valid(region)) {
            crop = {region->region.position.x, region->region.position.y,
                    int32_t(region->region.position.x + int32_t(region->region.size.width)),
                    int32_t(region->region.position.y + int32_t(region->region.size.height))};
        }
        // Recorded before the conversion, so the buffer's size is known even when converting
        // fails.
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
    auto* s = static_cast<Shared*>(data);
    // Errors on other objects of the connection are left alone; an error on the core concerns
    // every stream, so all unfinished readers end with it.
    if (id != PW_ID_CORE) return;
    for (Reader* r : s->readers)
        r->Finish(res == -EPIPE ? FrameStatus::StreamGone : FrameStatus::NoPipeWire, message ? message : "PipeWire error");
}

void OnTimeout(void* data, uint64_t) {
    // One deadline serves all streams. Readers that already have their picture keep it, the others
    // end as NoFrame, and with that the loop stops.
    auto* s = static_cast<Shared*>(data);
    for (Reader* r : s->readers)
        r->Finish(FrameStatus::NoFrame, r->streaming ? "the stream delivered no picture" : "the stream never started");
}

}  // namespace

bool PipeWireRunning() {
    pw_init(nullptr, nullptr);
    pw_main_loop* loop = pw_main_loop_new(nullptr);
    if (!loop) return false;
    pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    // Reaching the socket is the whole test; the loop is never run.
    const bool running = core != nullptr;
    if (core) pw_core_disconnect(core);
    if (context) pw_context_destroy(context);
    pw_main_loop_destroy(loop);
    return running;
}

FrameResult ReadOneFrame(int fd, uint32_t node, uint32_t timeoutMs) {
    std::vector<FrameResult> results = ReadFrames(fd, {node}, timeoutMs, true);
    // There is exactly one result, since ReadFrames returns one for each node.
    return std::move(results.front());
}

std::vector<FrameResult> ReadFrames(int fd, const std::vector<uint32_t>& nodes, uint32_t timeoutMs, bool opacity) {
    pw_init(nullptr, nullptr);
    std::vector<FrameResult> out(nodes.size());
    Shared shared;
    shared.loop = pw_main_loop_new(nullptr);
    // Gives every node the same failure, so the caller still gets one result per node.
    auto failAll = [&](FrameStatus st, const std::string& detail) {
        for (FrameResult& r : out) {
            r.status = st;
            r.detail = detail;
        }
        return out;
    };
    if (!shared.loop) {
        if (fd >= 0) ::close(fd);
        return failAll(FrameStatus::NoPipeWire, "no PipeWire loop");
    }
    pw_loop* loop = pw_main_loop_get_loop(shared.loop);
    pw_context* context = pw_context_new(loop, nullptr, 0);
    // A descriptor of 0 or more is the remote to use; a negative one selects the user's default
    // daemon.
    pw_core* core = context ? (fd >= 0 ? pw_context_connect_fd(context, fd, nullptr, 0) : pw_context_connect(context, nullptr, 0))
                            : nullptr;
    if (!core) {
        // pw_context_connect_fd closes the descriptor on failure as well.
        const std::string detail = std::strerror(errno);
        if (context) pw_context_destroy(context);
        else if (fd >= 0) ::close(fd);
        pw_main_loop_destroy(shared.loop);
        return failAll(FrameStatus::NoPipeWire, detail);
    }
    // Static because the listener keeps a pointer to the table rather than a copy. Callbacks not
    // set here stay null.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = OnCoreError;
        return e;
    }();
    spa_hook coreListener{};
    pw_core_add_listener(core, &coreListener, &coreEvents, &shared);

    // Held by unique_ptr so that growing the vector does not move a Reader whose address `shared`
    // already holds.
    std::vector<std::unique_ptr<Reader>> readers;
    for (size_t i = 0; i < nodes.size(); ++i) {
        auto r = std::make_unique<Reader>();
        r->shared = &shared;
        r->opacity = opacity;
        shared.readers.push_back(r.get());
        readers.push_back(std::move(r));
    }
    // Set in full before the first connect. Counting up one stream at a time would let an early
    // failure reach zero while other streams were still to be connected.
    shared.pending = readers.size();

    spa_source* timer = pw_loop_add_timer(loop, OnTimeout, &shared);
    // Split into seconds and nanoseconds: 2500 ms is 2 s and 500000000 ns. The null interval makes
    // the timer fire once, and false makes the time relative to now.
    timespec timeout{time_t(timeoutMs / 1000), long(timeoutMs % 1000) * 1000000L};
    pw_loop_update_timer(loop, timer, &timeout, nullptr, false);

    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = OnStateChanged;
        e.param_changed = OnParamChanged;
        e.process = OnProcess;
        return e;
    }();
    for (size_t i = 0; i < nodes.size(); ++i) {
        Reader& r = *readers[i];
        r.stream = pw_stream_new(core, "vantix-grab",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        pw_stream_add_listener(r.stream, &r.streamListener, &streamEvents, &r);
        uint8_t buffer[1024];
        // The offer made to the producer. In the format list the first entry is the default and
        // the eight after it are the choices, so BGRx appears twice; these are the formats
        // LayoutOf knows. The minimum rate of 0/1 admits streams of variable rate, which send a
        // picture only when something changes.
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
        // MAP_BUFFERS has PipeWire map the memory, so that datas[0].data is set when OnProcess
        // looks at it.
        const int rc = pw_stream_connect(r.stream, PW_DIRECTION_INPUT, nodes[i],
                                         pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
        // A failed connect ends this reader alone; the other streams go on.
        if (rc < 0) r.Finish(FrameStatus::StreamGone, std::strerror(-rc));
    }
    // With no nodes, or when every connect failed, there is nobody left to call quit: Finish
    // returns early for finished readers, even from the timer, so the loop would never end.
    if (shared.pending > 0) pw_main_loop_run(shared.loop);

    // Taken down in reverse order of dependence: timer and streams, then the core they hang on,
    // the context, and last the loop. The readers outlive their streams because the hooks are
    // inside them.
    pw_loop_destroy_source(loop, timer);
    for (auto& r : readers) {
        pw_stream_destroy(r->stream);
    }
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(shared.loop);
    for (size_t i = 0; i < readers.size(); ++i) out[i] = std::move(readers[i]->result);
    return out;
}

}  // namespace vxplat::portal
