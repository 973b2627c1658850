// wayfire's IPC replies come from another process: its outputs and views, read from any bytes, are
// placed and ordered without a crash or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/sway/json.h"
#include "platform/wayfire/views.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input is two replies, the outputs' and the views', split at the first zero byte.
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t cut = all.find('\0');
    const std::string_view outputs = cut == std::string_view::npos ? std::string_view() : all.substr(0, cut);
    const std::string_view views = cut == std::string_view::npos ? all : all.substr(cut + 1);
    std::vector<vxplat::wayfire::Output> placed;
    std::vector<vxplat::wayfire::View> listed;
    vxplat::sway::Json o, v;
    if (vxplat::sway::ParseJson(outputs, o)) vxplat::wayfire::ParseOutputs(o, placed);
    if (vxplat::sway::ParseJson(views, v)) vxplat::wayfire::ParseViews(v, placed, listed);
    return 0;
}
