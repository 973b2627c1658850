// libjpeg error handling shared by the encoder and the decoder: a library error jumps back to the
// one function that made the libjpeg calls, instead of ending the process; messages are dropped.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <csetjmp>

namespace cxjpeg {

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

inline void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
inline void OutputMessage(j_common_ptr) {}

// Points `cinfo->err` at `err` set up as above.
inline jpeg_error_mgr* Install(ErrorManager& err) {
    jpeg_error_mgr* mgr = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.output_message = OutputMessage;
    return mgr;
}

}  // namespace cxjpeg
