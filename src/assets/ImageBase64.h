#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's embedded artwork: a 16 x 16 icon and a 100 x 100 logo.
namespace assets {

extern const char* const icon_data;  // Base64 of an ICO file
extern const char* const icon_image; // data URL of a PNG

// The window icon from icon_data; an icon without image when the data cannot be loaded.
QIcon icon();

} // namespace assets
