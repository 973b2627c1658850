// A recursive-descent JSON reader: what sway sends (objects, arrays, strings with escapes, numbers,
// true/false/null), bounded in depth so that a hostile reply cannot exhaust the stack.
#include "json.h"

#include <cstdlib>

namespace vxplat::sway {

namespace {

// The outermost value has depth 0, so one at depth 256 is still read and one at 257 makes the
// whole parse fail.
constexpr int kMaxDepth = 256;

// Reads `s` from left to right, with `i` as the only position. Eat and Word leave an unmatched
// token in place, so callers can try alternatives one after another. A false from the other
// readers may leave `i` anywhere and ends the parse.
struct Reader {
    std::string_view s;
    size_t i = 0;

    void Space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool Eat(char c) {
        // The white space stays skipped even when `c` does not follow, which does no harm to the
        // next attempt.
        Space();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool Word(std::string_view w) {
        // What follows the word is not looked at here: in "[truefalse]" the array then finds
        // neither a comma nor a bracket and fails.
        if (s.substr(i, w.size()) != w) return false;
        i += w.size();
        return true;
    }
    // U+20AC, for example, becomes the three bytes E2 82 AC. String replaces surrogates before
    // calling, and its largest pair gives 0x10FFFF, so four bytes are enough.
    static void Utf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    bool Hex4(uint32_t& v) {
        // Checked before the loop, so reading the four digits cannot run past the end.
        if (i + 4 > s.size()) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s[i++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f') v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') v |= uint32_t(c - 'A' + 10);
            else return false;
        }
        return true;
    }
    bool String(std::string& out) {
        if (!Eat('"')) return false;
        while (i < s.size()) {
            const char c = s[i++];
            if (c == '"') return true;
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size()) return false;
            const char e = s[i++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!Hex4(cp)) return false;
                // A surrogate pair makes one code point; a lone half becomes U+FFFD.
                if (cp >= 0xD800 && cp < 0xDC00 && s.substr(i, 2) == "\\u") {
                    i += 2;
                    uint32_t lo;
                    if (!Hex4(lo)) return false;
                    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. If the
                    // second escape is not a low half, both together become one U+FFFD.
                    cp = (lo >= 0xDC00 && lo < 0xE000) ? 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00) : 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    cp = 0xFFFD;
                }
                Utf8(cp, out);
                break;
            }
            default: return false;
            }
        }
        return false;
    }
    // `v` must come in fresh: "null" writes nothing to it and "false" sets only the kind. Both
    // loops below and ParseJson pass a new Json.
    bool Value(Json& v, int depth) {
        if (depth > kMaxDepth) return false;
        Space();
        if (i >= s.size()) return false;
        const char c = s[i];
        if (c == '{') {
            ++i;
            v.kind = Json::Object;
            if (Eat('}')) return true;
            do {
                std::string key;
                Space();
                if (!String(key) || !Eat(':')) return false;
                Json member;
                if (!Value(member, depth + 1)) return false;
                // When a key comes twice, the later value replaces the earlier one.
                v.members[std::move(key)] = std::move(member);
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            ++i;
            v.kind = Json::Array;
            if (Eat(']')) return true;
            do {
                v.items.emplace_back();
                // A trailing comma is refused, since Value finds no value at the closing bracket;
                // in an object String fails the same way.
                if (!Value(v.items.back(), depth + 1)) return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"') {
            v.kind = Json::String;
            return String(v.text);
        }
        if (Word("true")) {
            v.kind = Json::Bool;
            v.boolean = true;
            return true;
        }
        if (Word("false")) {
            v.kind = Json::Bool;
            return true;
        }
        if (Word("null")) return true;
        // A number: strtod on a bounded copy, the text must be JSON's number shape.
        const size_t start = i;
        // The scan is loose and strtod decides: "1-2" is collected whole, but strtod stops before
        // the second sign, so `end` falls short and the value is refused. Letters other than e and
        // E end the scan, which keeps out the hex, "inf" and "nan" that strtod would accept.
        if (i < s.size() && s[i] == '-') ++i;
        while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.' || s[i] == 'e' || s[i] == 'E' || s[i] == '+' ||
                                s[i] == '-'))
            ++i;
        // Any character that starts no JSON value ends up here with nothing collected, and fails.
        if (i == start || i - start > 64) return false;
        // strtod needs a terminating zero, which a string_view does not promise.
        const std::string copy(s.substr(start, i - start));
        char* end = nullptr;
        v.kind = Json::Number;
        v.number = std::strtod(copy.c_str(), &end);
        return end == copy.c_str() + copy.size();
    }
};

const Json kNull;

}  // namespace

// A missing key, or a value that is no object, gives the shared kNull instead of an error, so
// lookups can be chained: v["a"]["b"] works even where "a" is absent.
const Json& Json::operator[](const std::string& key) const {
    if (kind != Object) return kNull;
    auto it = members.find(key);
    return it == members.end() ? kNull : it->second;
}

// `out` is cleared first, but after a failure it may hold what was read up to that point, so use
// it only when the result is true.
bool ParseJson(std::string_view text, Json& out) {
    Reader r{text};
    out = Json{};
    if (!r.Value(out, 0)) return false;
    r.Space();
    // Only white space may follow the value: "{} x" is refused.
    return r.i == text.size();
}

}  // namespace vxplat::sway
