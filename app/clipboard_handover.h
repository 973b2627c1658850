// At exit: the clipboard we own handed to the desktop's clipboard manager, so that the picture stays.
#pragma once

#include <cstdint>
#include <functional>

// Asks the clipboard manager (the owner of CLIPBOARD_MANAGER), when one runs, to take a copy of the
// clipboard (SAVE_TARGETS) and serves its requests until it says it is done. Gives up after
// `quietMs` without a request for our data (`served` counts them) and after `limitMs` in all: some
// managers copy the clipboard as soon as it changes owner and never answer. Then waits (as long
// again at most) until `ours` says the manager has taken the clipboard over. True when the manager
// said it has the copy.
bool HandClipboardToManager(const std::function<uint64_t()>& served, const std::function<bool()>& ours,
                            int quietMs = 1000, int limitMs = 20000);
