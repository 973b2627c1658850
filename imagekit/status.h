// Named results of the image kit's operations, with one place that turns them into text.
#pragma once

enum class CxStatus {
    Ok,
    NoPicture,          // the operation needs pixels and the object has none
    BadSize,            // zero, absurd or overflowing dimensions
    OutOfMemory,
    Truncated,          // the data ends before the picture does
    BadSignature,       // not this format at all
    BadHeader,          // this format, but a header field is impossible
    Unsupported,        // a valid variant this kit does not read or write
    CorruptData,        // compressed data that cannot be decoded
    UnknownFormat,      // no decoder recognised the data
    Refused,            // the format cannot hold this picture (a palette picture as JPEG)
    IoError,            // the file could not be read or written
};

const char* toString(CxStatus status);
