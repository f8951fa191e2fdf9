/*
 * Shows the logon notice as a fixed-width window with a picture, a bold heading, the red
 * selectable message and two buttons. The open button runs the callback and then closes the
 * window. Every close, whether by a button or the frame, passes through closeEvent, which emits
 * closed after Qt's own handling. placeInCorner fixes the window's size and then moves it above
 * the bottom right of the primary screen's free area. logonNotice creates no window at all for
 * empty text.
 */
#include "notices/NoticeWindow.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/Picture.h"
#include "shared/FormFont.h"

namespace ma {

NoticeWindow::NoticeWindow(const QString& text, std::function<void()> openUtility, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmOpozorilo"));
    setWindowTitle(QStringLiteral("Medikant Arhiv"));
    setWindowIcon(appIcon());
    setFont(formFont());

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setPixmap(appPicture(48));
    picture->setAlignment(Qt::AlignTop);

    auto* heading = new QLabel(QStringLiteral("Arhiv podatkov ni v redu"), this);
    heading->setObjectName(QStringLiteral("lblNaslov"));
    heading->setFont(formFontBold());

    // Kept in a member so the message() accessor can return it. The text can be selected with the
    // mouse but not edited.
    message_ = new QLabel(text, this);
    message_->setObjectName(QStringLiteral("lblOpozorilo"));
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = message_->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    message_->setPalette(red);
    message_->setMinimumWidth(320);

    open_ = new QPushButton(QStringLiteral("Odpri Medikant Arhiv"), this);
    open_->setObjectName(QStringLiteral("cmdOdpri"));
    open_->setFont(formFontBold());
    // As the default button, it is the one Enter presses.
    open_->setDefault(true);
    close_ = new QPushButton(QStringLiteral("Zapri"), this);
    close_->setObjectName(QStringLiteral("cmdZapri"));
    close_->setFont(formFontBold());

    auto* words = new QVBoxLayout;
    words->addWidget(heading);
    words->addWidget(message_);
    words->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addLayout(words, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open_);
    buttons->addWidget(close_);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    // The width is fixed here; the height follows the wrapped message once placeInCorner adjusts
    // the size.
    setFixedWidth(440);

    // The callback is moved into the lambda and runs before close(), so the utility is started
    // before closed is emitted.
    connect(open_, &QPushButton::clicked, this, [this, openUtility = std::move(openUtility)] {
        openUtility();
        close();
    });
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
    open_->setFocus();
}

void NoticeWindow::closeEvent(QCloseEvent* event) {
    // Qt's handling comes first, so closed is emitted only once the event has been processed.
    QWidget::closeEvent(event);
    emit closed();
}

void NoticeWindow::placeInCorner() {
    adjustSize();
    // Sizing comes first, so the position is worked out from the final size, and the window cannot
    // then be resized.
    setFixedSize(size());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the window stays wherever the window manager puts it.
    if (screen == nullptr) {
        return;
    }
    // Before the window manager has framed the window its frame is not known: room for a title bar then.
    const QRect free = screen->availableGeometry();
    // Takes the larger of the measured frame and two text lines plus 8 pixels. With a font 16
    // pixels high and a 30-pixel frame, the result is max(30, 40) = 40.
    const int frame = std::max(int(frameGeometry().height() - height()), 2 * fontMetrics().height() + 8);
    // The window sits 24 pixels in from the right edge and 16 pixels plus the frame allowance
    // above the bottom.
    move(free.right() - width() - 24, free.bottom() - height() - frame - 16);
}

std::unique_ptr<NoticeWindow> logonNotice(const QString& text, std::function<void()> openUtility) {
    if (text.isEmpty()) {
        return nullptr;
    }
    return std::make_unique<NoticeWindow>(text, std::move(openUtility));
}

}  // namespace ma
