#include <QGuiApplication>
#include <QImage>

#include "dialogs/Picture.h"

// The picture drawn from a PNG made of the SVG (for a build without Qt Svg, the Windows one). The resources
// of a static library are registered by hand, outside any namespace.
static void initPictureResources() {
    Q_INIT_RESOURCE(picture);
}

namespace ma {

namespace {

const QImage& source() {
    static const QImage image = [] {
        initPictureResources();
        return QImage(QStringLiteral(":/medikant/medikant-arhiv.png"));
    }();
    return image;
}

QPixmap render(int size, qreal ratio) {
    const int pixels = std::max(1, qRound(size * ratio));
    QPixmap pixmap =
        QPixmap::fromImage(source().scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace

QIcon appIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(render(size, 1.0));
    }
    return icon;
}

QPixmap appPicture(int size) {
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    return render(std::max(1, size), ratio);
}

}  // namespace ma
