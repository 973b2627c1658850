// The application icon (icon 128) as toolkit objects.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

wxIconBundle AppIconBundle();       // 16, 32, 48, 64 and 128 pixels, 32-bit colour with alpha
wxBitmap AppIconBitmap(int size);
