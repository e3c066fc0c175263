// The pictures of the tool box and the view, drawn in code: one icon per tool variant (for the
// tool buttons and their flyout menus) and the view's cursors by resource number, with their hot
// spots. Qt's standard cursor shapes stand in where they show the same thing.
#pragma once

#include <QCursor>
#include <QPixmap>

namespace toolpictures {

// The icon of a tool variant (0..35), 20 x 18 pixels; pressed draws it one pixel lower right.
QPixmap ToolIcon(int variant);

// The cursor of a picture number (viewcursor::PictureFor); the arrow for unknown numbers.
QCursor CursorPicture(int picture);
// True when the picture is one of Qt's standard shapes, and which.
bool IsStandardShape(int picture, Qt::CursorShape* shape = nullptr);

} // namespace toolpictures
