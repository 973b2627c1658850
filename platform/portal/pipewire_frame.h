// One frame of a PipeWire video stream: connect to the remote the portal handed out, negotiate a
// 32-bit shared-memory format, take the first buffer that carries a picture, honour its crop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vxplat::portal {

enum class FrameStatus {
    Ok,
    NoPipeWire,     // the remote could not be reached
    NoFrame,        // no picture arrived within the time allowed
    StreamGone,     // the stream ended (the shared window closed)
    UnknownFormat,  // the stream offers only formats we cannot read
    TooLarge,
};

struct FrameResult {
    FrameStatus status = FrameStatus::NoFrame;
    Grab grab;
    std::string detail;          // PipeWire's own words on a failure
    uint32_t bufferWidth = 0, bufferHeight = 0;  // the whole buffer, before the crop
};

// Whether the user's PipeWire daemon answers (the portal's streams come from it; without it the
// portal may never answer a request to start one).
bool PipeWireRunning();

// Reads one frame of node `node` through the remote `fd` (taken over and closed; -1: the user's
// default PipeWire daemon), waiting at most `timeoutMs` for it.
FrameResult ReadOneFrame(int fd, uint32_t node, uint32_t timeoutMs);
// One frame of each of `nodes` through the one remote `fd` (taken over and closed), the streams
// read side by side, all within `timeoutMs`; a result for each node, in their order. `opacity`:
// the fourth byte of a pixel is read as opacity and the picture narrowed to the opaque part (a
// window's stream); false for a monitor's, which is opaque throughout.
std::vector<FrameResult> ReadFrames(int fd, const std::vector<uint32_t>& nodes, uint32_t timeoutMs, bool opacity);

}  // namespace vxplat::portal
