// Text for the kit's status codes.
#include "status.h"

// Turns a status code into a short English phrase through one switch, with a fallback for values
// no case matches. Each result is a string literal, so it stays valid for the whole run and the
// caller must not free or change it.
const char* toString(CxStatus status) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new status that has no text here.
    switch (status) {
    case CxStatus::Ok: return "ok";
    case CxStatus::NoPicture: return "no picture";
    case CxStatus::BadSize: return "picture size out of range";
    case CxStatus::OutOfMemory: return "out of memory";
    case CxStatus::Truncated: return "file is truncated";
    case CxStatus::BadSignature: return "not a file of this format";
    case CxStatus::BadHeader: return "malformed header";
    case CxStatus::Unsupported: return "unsupported variant";
    case CxStatus::CorruptData: return "corrupt image data";
    case CxStatus::UnknownFormat: return "unknown image format";
    case CxStatus::Refused: return "the format cannot hold this picture";
    case CxStatus::EncoderFailed: return "the encoder failed";
    case CxStatus::IoError: return "file could not be read or written";
    case CxStatus::NoSpace: return "no space left on the disk";
    // Also covers a refused read, so the phrase does not mention writing.
    case CxStatus::NotWritable: return "permission denied";
    case CxStatus::IsAFolder: return "the name is a folder";
    case CxStatus::ReadOnlyFileSystem: return "read-only file system";
    case CxStatus::NoFolder: return "the folder does not exist";
    case CxStatus::NotAFolder: return "a part of the path is a file, not a folder";
    case CxStatus::NotFound: return "the file does not exist";
    case CxStatus::NameTooLong: return "the name is too long";
    case CxStatus::FileTooLarge: return "the file would be larger than the file system or the file size limit allows";
    case CxStatus::QuotaExceeded: return "the disk quota is used up";
    case CxStatus::FileBusy: return "the file is a program that is running";
    case CxStatus::LinkLoop: return "too many symbolic links";
    case CxStatus::DeviceError: return "input/output error on the device";
    case CxStatus::AlreadyExists: return "a file of that name exists";
    }
    // Reached only by a value outside the enumerators, for example 99 cast to CxStatus, as the
    // named ones run from 0 to 26.
    return "unknown status";
}
