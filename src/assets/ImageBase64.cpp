#include "assets/ImageBase64.h"

#include <QByteArray>
#include <QImage>

namespace assets {

// Filled by the artwork generator; until then the program shows no icon.
const char* const icon_data = "";
const char* const icon_image = "data:image/png;base64,";

QIcon icon() {
    QImage image;
    if (!image.loadFromData(QByteArray::fromBase64(QByteArray(icon_data))))
        return QIcon();
    return QIcon(QPixmap::fromImage(image));
}

} // namespace assets
