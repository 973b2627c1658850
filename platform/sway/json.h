// A small JSON reader for sway's IPC replies: the whole text into a tree of values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vxplat::sway {

struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;                // Array
    std::map<std::string, Json> members;    // Object

    // The member `key`, or a null value when there is none (or this is not an object).
    const Json& operator[](const std::string& key) const;
    int64_t Int(int64_t fallback = 0) const { return kind == Number ? int64_t(number) : fallback; }
    bool Truth() const { return kind == Bool && boolean; }
    const std::string& Text() const { return text; }
};

// Parses `text`; false (and `out` undefined) on malformed input or nesting deeper than 256.
bool ParseJson(std::string_view text, Json& out);

}  // namespace vxplat::sway
