// vantix-grab's output names from a template: strftime's % fields and {w} {h} {title} {app} {pid}
// {id} {monitor} {n}, every value from outside made safe for a file name.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

// What a name can say about the grab.
struct NameFields {
    uint32_t width = 0, height = 0;
    std::string title, app, id, monitor;  // empty where the grab has none (a region has no title)
    uint32_t pid = 0;                     // 0: no process
};

// True when `name` is a template (holds a % or a { field) rather than a plain file name.
bool IsNameTemplate(const std::string& name);

// Checks the template's fields without expanding it; empty when it is good, else one line that
// names the field that is wrong.
std::string CheckNameTemplate(const std::string& tmpl);

// The name for `fields` at `now` (local time) with the counter at `n` ({n}); empty when the
// result is an empty name (the caller says so).
std::string ExpandName(const std::string& tmpl, const NameFields& fields, std::time_t now, unsigned n);

// True when the template counts ({n}): such a name never replaces an existing file.
bool NameCounts(const std::string& tmpl);

// Other programs' text as one part of a file name: no '/', no control characters, bytes that are
// not UTF-8 replaced, "." and ".." made harmless, at most `maxBytes` bytes (cut between characters).
std::string SafeNamePart(const std::string& text, size_t maxBytes = 100);
