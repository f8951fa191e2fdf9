// "medikant-arhiv --opozorilo", started at logon: nothing when the last run succeeded and the archive is
// fresh; otherwise one small window that says what happened and what to do, with a button that opens the
// utility. A tool window, kept above the others, without a button of its own in the task bar.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace ma {

class NoticeWindow : public QWidget {
    Q_OBJECT
  public:
    // openUtility starts the utility's window; the notice closes once it has.
    NoticeWindow(const QString& text, std::function<void()> openUtility, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* closeButton() const { return close_; }

    // Places the window at the bottom right of the screen's free area, where notices appear.
    void placeInCorner();

  signals:
    // The notice was closed (by either button or its frame): a tool window does not end the application.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QLabel* message_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* close_ = nullptr;
};

// The window for the notice text, or nothing when there is nothing to tell.
std::unique_ptr<NoticeWindow> logonNotice(const QString& text, std::function<void()> openUtility);

}  // namespace ma
