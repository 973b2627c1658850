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
    IoError,            // the file could not be read or written (a cause not named below)
    NoSpace,            // the disk is full
    NotWritable,        // permission denied (to write, or to read)
    IsAFolder,          // the name is that of a folder
    ReadOnlyFileSystem, // the file system is mounted read-only
    NoFolder,           // a folder on the way to the file does not exist
    NotAFolder,         // a part of the path before the name is a file, not a folder
    NotFound,           // the file to read does not exist
    NameTooLong,        // the name, or the whole path, is longer than the system allows
    FileTooLarge,       // larger than the file system or the process's file size limit allows
    QuotaExceeded,      // the user's disk quota is used up
    FileBusy,           // the file is a program that is running
    LinkLoop,           // too many symbolic links on the way
    DeviceError,        // the device reported an input/output error
    AlreadyExists,      // a file of that name exists, and it was not to be replaced
};

const char* toString(CxStatus status);
