// sway's IPC replies come from another process: the JSON reader and the tree walk take any bytes
// without a crash, an unbounded recursion or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/sway/tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<vxplat::sway::Window> windows;
    vxplat::sway::ParseTree(std::string_view(reinterpret_cast<const char*>(data), size), windows);
    return 0;
}
