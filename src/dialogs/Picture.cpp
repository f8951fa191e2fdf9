/*
 * Renders the utility's SVG picture into pixmaps: one renderer loaded lazily from the resources,
 * an icon at eight fixed sizes, and a pixmap scaled to the screen's density.
 */
#include "dialogs/Picture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// The resources of a static library are registered by hand, outside any namespace.
static void initDialogResources() {
    Q_INIT_RESOURCE(dialogs);
}

namespace ma {

namespace {

const char* const kPicturePath = ":/medikant/medikant-arhiv.svg";

QSvgRenderer& renderer() {
    // Created on the first call, after the resources are registered, and kept until the process
    // ends.
    static QSvgRenderer* instance = [] {
        initDialogResources();
        return new QSvgRenderer(QString::fromLatin1(kPicturePath));
    }();
    return *instance;
}

QPixmap render(int size, qreal ratio) {
    // Logical size times the ratio, with a minimum of 1; for example, 48 at ratio 1.5 gives 72
    // pixels.
    const int pixels = std::max(1, qRound(size * ratio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer().render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    // The 72-pixel pixmap is then laid out as 48 logical pixels.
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
    // Before a QGuiApplication exists, ratio 1 is used.
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    return render(std::max(1, size), ratio);
}

}  // namespace ma
