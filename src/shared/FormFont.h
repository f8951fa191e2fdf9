// The font every window is drawn in, and the check that no caption of a window is cut off.
//
// The windows were laid out for an 8.25-point sans serif. formFont() takes a scalable face with the same
// metrics where the system has one (Microsoft Sans Serif, Liberation Sans, Arimo, Arial), else the system's
// sans serif; fitCaptions() then makes the font of a window smaller, when it must, so that the widest caption
// of each of its controls fits the control's width. The twip geometry is never changed for a font.
#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QLineEdit;
class QWidget;

namespace ma {

// The design font: the chosen face at 8.25 points, regular.
QFont formFont();
// The same, bold (frames, command buttons and status lines).
QFont formFontBold();

// The message boxes are drawn in the windows' face, at the design size (the system's face for boxes may be
// another one: Wine's is a serif). Called once, with the application, before the first box.
void useFormFontInBoxes();

// A face whose characters are all of one width, in which 0 and O differ (DejaVu Sans Mono where there is
// one), at the given size: the archive key is shown in it.
QFont monospaceFont(double points);

// Further texts a control shows at run time (the other caption of a button, a status line's messages, a
// date), so that they are measured too. The first showing's text is measured anyway.
void setDesignCaptions(QWidget* control, const QStringList& texts);

// One caption of one control, measured in pixels: the room the control gives its text and what the text
// needs, across and (for labels that wrap) down.
struct CaptionFit {
    const QWidget* control = nullptr;
    QString text;
    int needWidth = 0;
    int roomWidth = 0;
    int needHeight = 0;
    int roomHeight = 0;
    bool fits() const { return needWidth <= roomWidth && needHeight <= roomHeight; }
};

// Every caption of every control of a window: labels, buttons, option buttons, frame titles and the
// display-only text boxes, with their design captions.
QList<CaptionFit> measureCaptions(const QWidget* form);

// Where a text box draws its text: its inside, without the frame and the margins the box keeps free.
QRect lineEditTextRect(const QLineEdit* edit);

// Makes the window's fonts smaller, in steps of a quarter point, until every caption fits (never below six
// points). Returns the factor applied (1 when everything fitted as it was).
double fitCaptions(QWidget* form);

}  // namespace ma
