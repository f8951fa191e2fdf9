// The picture of the utility: the window icon, the main window's image and the About box's picture.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace ma {

// The icon at the usual sizes, for window title bars and task bars.
QIcon appIcon();
// The picture as a square pixmap of size x size device-independent pixels, sharp at the screen's density.
QPixmap appPicture(int size);

}  // namespace ma
