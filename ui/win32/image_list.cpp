/*
 * Draws the small pictures with GDI calls at run time. CreateCheckPictures renders both boxes
 * through DrawBox into bitmaps and adds them to an image list, while DrawFolderPicture paints
 * straight onto the caller's device context. Pens and brushes created here are deleted only after
 * the previous objects have been selected back.
 */
#include "image_list.h"

#include <stdexcept>

namespace veltrane {

namespace {

void DrawBox(HDC dc, bool ticked) {
  const RECT all{0, 0, kPictureSize, kPictureSize};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HPEN frame = CreatePen(PS_SOLID, 1, RGB(0x40, 0x40, 0x40));
  HGDIOBJ oldPen = SelectObject(dc, frame);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Rectangle leaves out its right and bottom edges, so the frame covers pixels 1 to 14 and keeps
  // a one-pixel margin on each side.
  Rectangle(dc, 1, 1, 15, 15);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(frame);
  if (ticked) {
    HPEN tick = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    oldPen = SelectObject(dc, tick);
    const POINT stroke[] = {{4, 8}, {6, 10}, {11, 4}};
    Polyline(dc, stroke, 3);
    SelectObject(dc, oldPen);
    DeleteObject(tick);
  }
}

}  // namespace

HIMAGELIST CreateCheckPictures() {
  HIMAGELIST pictures = ImageList_Create(kPictureSize, kPictureSize, ILC_COLOR24, 2, 0);
  if (pictures == nullptr) {
    throw std::runtime_error("Cannot create the check box pictures.");
  }
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The order fixes the indexes: empty is 0, ticked is 1.
  for (const bool ticked : {false, true}) {
    HBITMAP picture = CreateCompatibleBitmap(screen, kPictureSize, kPictureSize);
    HGDIOBJ old = SelectObject(dc, picture);
    DrawBox(dc, ticked);
    // The bitmap must be out of the device context before ImageList_Add reads it. The list keeps
    // its own copy, so the bitmap can be deleted.
    SelectObject(dc, old);
    ImageList_Add(pictures, picture, nullptr);
    DeleteObject(picture);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return pictures;
}

void DrawFolderPicture(HDC dc, int left, int top, bool open) {
  HPEN outline = CreatePen(PS_SOLID, 1, RGB(0x80, 0x60, 0x00));
  HBRUSH back = CreateSolidBrush(RGB(0xE0, 0xB0, 0x40));
  HBRUSH front = CreateSolidBrush(RGB(0xF8, 0xD8, 0x70));
  HGDIOBJ oldPen = SelectObject(dc, outline);
  HGDIOBJ oldBrush = SelectObject(dc, back);
  // The back of the folder with its tab.
  const POINT body[] = {{left + 1, top + 3},  {left + 6, top + 3},   {left + 7, top + 5},
                        {left + 14, top + 5}, {left + 14, top + 13}, {left + 1, top + 13}};
  Polygon(dc, body, 6);
  SelectObject(dc, front);
  if (open) {
    // The front flap tilted open.
    const POINT flap[] = {
        {left + 3, top + 7}, {left + 15, top + 7}, {left + 13, top + 13}, {left + 1, top + 13}};
    Polygon(dc, flap, 4);
  } else {
    // With the right and bottom edges left out, the front ends at left + 14 and top + 13, flush
    // with the back's corner.
    Rectangle(dc, left + 1, top + 6, left + 15, top + 14);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(front);
  DeleteObject(back);
  DeleteObject(outline);
}

}  // namespace veltrane
