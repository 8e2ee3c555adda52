// The pictures the windows draw: ImageList1's two 16 by 16 check boxes on white, and the open
// and closed folders of the folder tree.
#pragma once

#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

namespace veltrane {

inline constexpr int kPictureSize = 16;

// An image list with the empty box at index 0 and the ticked box at index 1. The caller owns it
// (ImageList_Destroy). As a list view's state image list, state image 1 is the empty box and 2
// the ticked one.
HIMAGELIST CreateCheckPictures();

// Draws a 16 by 16 folder picture with its top left at `left`, `top`: open or closed.
void DrawFolderPicture(HDC dc, int left, int top, bool open);

}  // namespace veltrane
