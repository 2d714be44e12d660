// Pictures of the application's resources, drawn from their SVG source.
#pragma once

#include "wintypes.h"

#include <QIcon>
#include <QPixmap>

namespace v92::platform {
QPixmap renderImage(int id, QSize size);
QPixmap renderImage(int id); // at its natural size
QIcon iconOf(HICON hIcon);
int imageIdOfIcon(HICON hIcon);
} // namespace v92::platform
