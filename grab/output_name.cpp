// Output name templates: the template's own text through strftime, the fields' values put in as
// they are (never through strftime: a title may hold a %), each made safe first.
#include "output_name.h"

#include <cstring>
#include <vector>

namespace {

const char* const kFields[] = {"w", "h", "title", "app", "pid", "id", "monitor", "n"};

bool KnownField(const std::string& f) {
    for (const char* k : kFields)
        if (f == k) return true;
    return false;
}

// The template in pieces: literal text (with its % fields) and {field}s. False on an unclosed {.
struct Piece {
    bool field = false;
    std::string text;  // the literal, or the field's name
};
bool Split(const std::string& t, std::vector<Piece>& out) {
    std::string literal;
    for (size_t i = 0; i < t.size(); ++i) {
        if ((t[i] == '{' || t[i] == '}') && i + 1 < t.size() && t[i + 1] == t[i]) {
            literal += t[i++];  // {{ and }} stand for { and }
            continue;
        }
        if (t[i] != '{') {
            literal += t[i];
            continue;
        }
        const size_t end = t.find('}', i);
        if (end == std::string::npos) return false;
        if (!literal.empty()) out.push_back({false, literal});
        literal.clear();
        out.push_back({true, t.substr(i + 1, end - i - 1)});
        i = end;
    }
    if (!literal.empty()) out.push_back({false, literal});
    return true;
}

// strftime of one literal piece (an empty result is possible: a leading mark tells it from a
// failure).
std::string Strftime(const std::string& piece, const std::tm& tm) {
    if (piece.find('%') == std::string::npos) return piece;
    const std::string format = "x" + piece;
    std::vector<char> buf(format.size() * 8 + 256);
    const size_t n = std::strftime(buf.data(), buf.size(), format.c_str(), &tm);
    return n ? std::string(buf.data() + 1, n - 1) : piece;
}

}  // namespace

bool IsNameTemplate(const std::string& name) { return name.find('%') != std::string::npos || name.find('{') != std::string::npos; }

std::string CheckNameTemplate(const std::string& tmpl) {
    std::vector<Piece> pieces;
    if (!Split(tmpl, pieces)) return "the output name \"" + tmpl + "\" has a { without its } (write {{ for a {)";
    for (const Piece& p : pieces)
        if (p.field && !KnownField(p.text))
            return "the output name has an unknown field {" + p.text +
                   "}: the fields are {w} {h} {title} {app} {pid} {id} {monitor} {n}, and strftime's % fields";
    return {};
}

bool NameCounts(const std::string& tmpl) {
    std::vector<Piece> pieces;
    if (!Split(tmpl, pieces)) return false;
    for (const Piece& p : pieces)
        if (p.field && p.text == "n") return true;
    return false;
}

std::string ExpandName(const std::string& tmpl, const NameFields& f, std::time_t now, unsigned n) {
    std::vector<Piece> pieces;
    if (!Split(tmpl, pieces)) return {};
    std::tm tm{};
    localtime_r(&now, &tm);
    std::string out;
    for (const Piece& p : pieces) {
        if (!p.field) out += Strftime(p.text, tm);
        else if (p.text == "w") out += std::to_string(f.width);
        else if (p.text == "h") out += std::to_string(f.height);
        else if (p.text == "title") out += SafeNamePart(f.title);
        else if (p.text == "app") out += SafeNamePart(f.app);
        else if (p.text == "pid") out += f.pid ? std::to_string(f.pid) : std::string();
        else if (p.text == "id") out += SafeNamePart(f.id);
        else if (p.text == "monitor") out += SafeNamePart(f.monitor);
        else if (p.text == "n") out += std::to_string(n);
    }
    return out;
}

std::string SafeNamePart(const std::string& s, size_t maxBytes) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The length of a well-formed UTF-8 character starting here (0: not one).
        size_t len = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        for (size_t k = 1; len && k < len; ++k) {
            const unsigned char d = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
            if ((d & 0xc0) != 0x80) len = 0;
            else cp = (cp << 6) | (d & 0x3f);
        }
        if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) len = 0;
        const bool bad = !len || cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp <= 0x9f) || cp == '/';
        const size_t take = len ? len : 1;  // a whole character, or one stray byte
        if (out.size() + (bad ? 1 : len) > maxBytes) break;
        if (bad) out += '_';
        else out.append(s, i, len);
        i += take;
    }
    if (out == "." || out == "..") out.assign(out.size(), '_');
    return out;
}
