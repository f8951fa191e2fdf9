/*
 * Holds the shared globals' paths, the path helpers and the twip layout of windows. Each control
 * carries its design geometry in twips as dynamic properties, set by setTwipGeometry, or by
 * setLineEnds for lines. computeScaleFactors measures how much larger the screen is than the
 * design screen. ScaleFormControls multiplies the stored twips by those factors, and
 * applyTwipGeometry turns the twips into pixel geometry. Scaling changes only the properties, so
 * the controls move only when applyTwipGeometry runs afterwards. sizeForm sets the window's own
 * size from its design size and the same factors.
 */
#include "shared/MdlSkupni.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <cmath>

#include "platform/Platform.h"

namespace ma {

namespace {

// Added to a negative left before scaling and taken off again afterwards, so a control parked left
// of the window is scaled from a positive position.
constexpr double kParkShift = 75000.0;
// Outer minus client size of the main window at design: its borders and title bar.
constexpr double kDesignBorderWidth = 7944 - 7845;
// At 15 twips per pixel, these 99 by 372 twips round to a frame of 7 by 25 pixels.
constexpr double kDesignBorderHeight = 4512 - 4140;
// A line carries its two end points in the X and Y properties instead of left, top, width and
// height.
const char* const kLeft = "twipLeft";
const char* const kTop = "twipTop";
const char* const kWidth = "twipWidth";
const char* const kHeight = "twipHeight";
const char* const kX1 = "twipX1";
const char* const kY1 = "twipY1";
const char* const kX2 = "twipX2";
const char* const kY2 = "twipY2";

// Lines are tested before boxes everywhere, so a control with both kinds of property is handled as
// a line.
bool isLine(const QWidget* w) {
    return w->property(kX1).isValid();
}
bool hasGeometry(const QWidget* w) {
    return w->property(kLeft).isValid();
}
double prop(const QWidget* w, const char* name) {
    return w->property(name).toDouble();
}
// Positions are single precision, as the factors are: scaling multiplies in single precision.
void scale(QWidget* w, const char* name, float factor) {
    w->setProperty(name, double(float(prop(w, name)) * factor));
}

bool isComboOrText(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

// Halves round away from zero, so 22.5 pixels become 23.
int toPixels(double twips, double twipsPerPixel) {
    return static_cast<int>(std::lround(twips / twipsPerPixel));
}

}  // namespace

// For example, 2, 3, 1 gives "2.31", and 2, 3, 0 gives "2.3".
QString versionText(int major, int minor, int revision) {
    QString text = QString::number(major) + QLatin1Char('.') + QString::number(minor);
    if (revision != 0) {
        text += QString::number(revision);
    }
    return text;
}

QString Globals::workFolder() const {
    return joinPath(programFolder, QStringLiteral("arhiv"));
}
QString Globals::logFile() const {
    return joinPath(workFolder(), QStringLiteral("logfile.mdk"));
}

QChar separator() {
    return pathSeparator();
}

// "/a/" and "x" give "/a/x". An empty folder gives the separator followed by the name.
QString joinPath(const QString& folder, const QString& name) {
    if (folder.endsWith(separator())) {
        return folder + name;
    }
    return folder + separator() + name;
}

// Only one separator goes: "/a//" becomes "/a/", and "/" becomes empty.
QString withoutTrailingSeparator(const QString& path) {
    if (path.endsWith(separator())) {
        return path.chopped(1);
    }
    return path;
}

// A folder shorter than seven characters is compared whole, because right(7) returns all of it.
bool endsInDesktop(const QString& folder) {
    const QString tail = folder.right(7).toUpper();
    return tail == QLatin1String("DESKTOP") || tail == QLatin1String("NAMIZJE");
}

ScaleFactors computeScaleFactors(double twipsPerPixelX, double twipsPerPixelY, double widthTwips,
                                 double heightTwips) {
    // Rounding as the rules give it: whole twips per pixel, whole pixels with halves to even.
    const double tx = std::nearbyint(twipsPerPixelX);
    const double ty = std::nearbyint(twipsPerPixelY);
    const double designWidth = tx == 15.0 ? 640.0 : 800.0;
    const double designHeight = tx == 15.0 ? 480.0 : 600.0;
    // Twips per pixel that round to zero or below, such as 0.4, give factors of 1 and 1.
    if (tx <= 0 || ty <= 0) {
        return {};
    }
    // For example, 15 twips per pixel with 19200 by 14400 twips gives 1280 by 960 pixels, which is
    // factors 2 and 2 against 640 by 480.
    const double pixelWidth = std::nearbyint(widthTwips / tx);
    const double pixelHeight = std::nearbyint(heightTwips / ty);
    return {static_cast<float>(pixelWidth / designWidth), static_cast<float>(pixelHeight / designHeight)};
}

void setTwipGeometry(QWidget* control, int left, int top, int width, int height) {
    control->setProperty(kLeft, double(left));
    control->setProperty(kTop, double(top));
    control->setProperty(kWidth, double(width));
    control->setProperty(kHeight, double(height));
}

void setLineEnds(QWidget* line, int x1, int y1, int x2, int y2) {
    line->setProperty(kX1, double(x1));
    line->setProperty(kY1, double(y1));
    line->setProperty(kX2, double(x2));
    line->setProperty(kY2, double(y2));
}

void applyTwipGeometry(QWidget* form, double twipsPerPixelX, double twipsPerPixelY) {
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // A line gets the box spanning its two ends, at least one pixel each way, so a horizontal
        // or vertical line still has a visible width or height.
        if (isLine(w)) {
            const double x1 = prop(w, kX1), x2 = prop(w, kX2), y1 = prop(w, kY1), y2 = prop(w, kY2);
            const int left = toPixels(std::min(x1, x2), twipsPerPixelX);
            const int top = toPixels(std::min(y1, y2), twipsPerPixelY);
            w->setGeometry(left, top, std::max(1, toPixels(std::abs(x2 - x1), twipsPerPixelX)),
                           std::max(1, toPixels(std::abs(y2 - y1), twipsPerPixelY)));
        } else if (hasGeometry(w)) {
            w->setGeometry(toPixels(prop(w, kLeft), twipsPerPixelX), toPixels(prop(w, kTop), twipsPerPixelY),
                           toPixels(prop(w, kWidth), twipsPerPixelX),
                           toPixels(prop(w, kHeight), twipsPerPixelY));
        }
    }
}

void ScaleFormControls(QWidget* form, float scaleX, float scaleY) {
    // A factor of 1 or less on either axis, or NaN, leaves every control at its design geometry.
    if (!(scaleX > 1.0f && scaleY > 1.0f)) {
        return;
    }
    QList<QWidget*> parked;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        // Parked controls are remembered so that the shift can be taken off again once every
        // control is scaled.
        if (hasGeometry(w) && prop(w, kLeft) < 0) {
            parked.append(w);
            w->setProperty(kLeft, prop(w, kLeft) + kParkShift);
        }
        if (isLine(w)) {
            scale(w, kX1, scaleX);
            scale(w, kX2, scaleX);
            scale(w, kY1, scaleY);
            scale(w, kY2, scaleY);
        } else if (!hasGeometry(w)) {
            continue;  // no place of its own: passed over
        } else {
            scale(w, kLeft, scaleX);
            scale(w, kTop, scaleY);
            scale(w, kWidth, scaleX);
            if (!isComboOrText(w)) {  // combo and text boxes keep their height
                scale(w, kHeight, scaleY);
            }
        }
    }
    for (QWidget* w : parked) {
        if (prop(w, kLeft) > 0) {
            w->setProperty(kLeft, prop(w, kLeft) - kParkShift);
        }
    }
}

void sizeForm(QWidget* form, int designWidthTwips, int designHeightTwips, float scaleX, float scaleY,
              double twipsPerPixelX, double twipsPerPixelY) {
    // For example, 7944 twips times 1.25 at 15 twips per pixel gives 662 outer pixels.
    const int outerWidth = toPixels(designWidthTwips * double(scaleX), twipsPerPixelX);
    const int outerHeight = toPixels(designHeightTwips * double(scaleY), twipsPerPixelY);
    // The outer size includes the window manager's frame. Until the frame is known (before the first show, or
    // without a window manager) the design border of a window with a title bar stands in for it.
    QSize frame = form->frameGeometry().size() - form->geometry().size();
    // isEmpty is true when either side is 0 or less, so a frame known on only one axis also falls
    // back to the design border.
    if (frame.isEmpty()) {
        frame = QSize(toPixels(kDesignBorderWidth, twipsPerPixelX),
                      toPixels(kDesignBorderHeight, twipsPerPixelY));
    }
    // With the design border, 662 minus 7 gives a client width of 655 pixels; neither side goes
    // below one pixel.
    form->resize(std::max(1, outerWidth - frame.width()), std::max(1, outerHeight - frame.height()));
    // The one further position-related property every activation resets: the window's content margins.
    form->setContentsMargins(0, 0, 0, 0);
}

}  // namespace ma
