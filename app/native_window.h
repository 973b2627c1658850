// The window system's id of a toolkit top-level window, and a flush of the toolkit's requests.
#pragma once

class wxWindow;

unsigned long NativeTopLevelId(const wxWindow* window);  // 0 when the window has none yet
void FlushToolkitRequests();                             // sends queued requests to the X server
