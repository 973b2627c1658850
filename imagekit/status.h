// Named results of the image kit's operations, with one place that turns them into text.
#pragma once

enum class CxStatus {
    Ok,
    NoPicture,          // the operation needs pixels and the object has none
    BadSize,            // zero, absurd or overflowing dimensions
    OutOfMemory,        // the size was acceptable but the memory could not be had
    Truncated,          // the data ends before the picture does
    BadSignature,       // not this format at all
    BadHeader,          // this format, but a header field is impossible
    Unsupported,        // a valid variant this kit does not read or write
    CorruptData,        // compressed data that cannot be decoded
    UnknownFormat,      // no decoder recognised the data
    Refused,            // the format cannot hold this picture (a palette picture as JPEG)
    EncoderFailed,      // the compressing library gave up on a picture it had accepted
    IoError,            // the file could not be read or written
    NoSpace,            // the disk is full or the file size limit was reached
    NotWritable,        // no permission, or a read-only file system
    IsAFolder,          // the name is that of a folder
};

const char* toString(CxStatus status);
