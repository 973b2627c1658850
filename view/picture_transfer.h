// Handing the working picture to other programs: the clipboard (image/png and image/bmp) and a drag
// out of the view (a PNG file in a private temporary folder as text/uri-list, and image/png).
#pragma once

#include <cstdint>
#include <functional>

class CxImage;
class wxPoint;
class wxWindow;

// Puts a copy of `picture` on the clipboard; each format is encoded when a program first asks for
// it. False when the clipboard could not be taken.
bool CopyPictureToClipboard(const CxImage& picture);

// True while the clipboard still holds the picture copied last (no other program has taken it over).
bool PictureOnClipboard();
// How many times a program has asked for the picture's data: a clipboard manager's progress.
uint64_t ClipboardRequestsServed();

// Lets the left button drag the picture out of `canvas`: a press where `onPicture` says the picture
// is, then a move of a few pixels, starts the drag of what `picture` returns (nothing when null).
void EnablePictureDrag(wxWindow* canvas, std::function<bool(const wxPoint&)> onPicture,
                       std::function<const CxImage*()> picture);

// Drags `picture` out of `source` until it is dropped, refused or cancelled.
void DragPicture(wxWindow* source, const CxImage& picture);

// Removes the files that drags left in the private folder (at exit).
void RemoveDraggedFiles();
