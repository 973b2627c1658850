// Reading a whole file and replacing a file carefully: the kit's one way in and out of the file system.
//
// Replace() writes the new bytes so that a failure at any point (a full disk, a size limit, a folder
// or file the user may not write) leaves the old file whole:
//   - a symbolic link is followed: its target gets the new content and the link stays a link;
//   - a file with other hard links, or in a folder we cannot write, is rewritten in place, after its
//     new size has been reserved, and its old content is put back if the write fails;
//   - otherwise a temporary file beside it is written in full and renamed over it;
//   - the target's permission bits stay as they were (a new file gets 0666 less the umask).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "buffer_pool.h"
#include "status.h"

namespace cxfile {

// The whole of a regular file of at most `maxBytes`. IoError when it cannot be opened or read,
// BadSize when it is larger.
CxStatus ReadWhole(const std::string& name, cxpool::Buffer& data, size_t& size, uint64_t maxBytes);

// Replaces the content of `name` with `size` bytes. Ok, or the reason nothing was changed:
// NoSpace, NotWritable, IsAFolder or IoError.
CxStatus Replace(const std::string& name, const uint8_t* bytes, size_t size);

// Makes the new file `name` with these bytes, written whole before it takes the name; never
// replaces: AlreadyExists when the name is taken (also by a file made meanwhile).
CxStatus CreateNew(const std::string& name, const uint8_t* bytes, size_t size);

// True when `name` is a regular file holding exactly these bytes (then a rewrite can be skipped).
bool HoldsExactly(const std::string& name, const uint8_t* bytes, size_t size);

// Copies a file with the same care.
CxStatus Copy(const std::string& from, const std::string& to);

// Makes the new file `to` (it must not exist yet) from the first `size` bytes of the open file
// `from`, copied inside the kernel without passing through the program. False, and no file left
// behind, when that cannot be done; the caller then writes the bytes itself.
bool CopyNew(int from, uint64_t size, const std::string& to);

}  // namespace cxfile
