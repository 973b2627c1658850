// The desktop of KWin (KDE Plasma's Wayland compositor): its window management protocol for the
// list and the window actions, its scripting for the move, its screenshot service for the pixels.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace vxplat::kwin {

enum class Trust { NotKWin, Untrusted, Trusted };

// The back end when KWin runs this session and trusts this program; `trust` says which case held,
// so that an untrusted program can say what is missing.
std::unique_ptr<IWindowSystem> MakeKWinSystem(Trust& trust);
// "KWin" with its version where it tells it (trusted or not).
std::string DesktopName();
// Why KWin takes no screenshots for anyone, trusted or not (it draws without OpenGL); empty where it
// takes them.
std::string WhyNoScreenshots();

}  // namespace vxplat::kwin
