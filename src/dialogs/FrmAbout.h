// frmAbout: the utility's name, version, description, copyright and legal notice; starts System Information.
#pragma once

#include <cstdint>

#include "dialogs/TwipDialog.h"

class QLabel;
class QPushButton;

namespace ma {

// The texts of the program's version information.
inline const QString kFileDescription =
    QStringLiteral("Medikant Arhiv - program za arhiviranje Medikantove baze podatkov");
inline const QString kCopyright = QStringLiteral("Copyright © Medikant d.o.o. Vse pravice pridržane.");
inline const QString kSysInfoUnavailable = QStringLiteral("System Information Is Unavailable At This Time");

// Reads one value of the registry into keyVal. A string value comes back unchanged, a 32-bit number as
// "&h" and its hexadecimal digits; any other type leaves keyVal as it was. False (keyVal empty) when the
// key cannot be opened or the value cannot be read.
bool GetKeyValue(Registry& registry, std::uint32_t keyRoot, const QString& keyName, const QString& subKeyRef,
                 QString& keyVal);

class FrmAbout : public TwipDialog {
    Q_OBJECT
  public:
    FrmAbout(Services& services, const Globals& globals, QWidget* parent = nullptr);

    void cmdOK_Click();
    void cmdSysInfo_Click();
    // Starts System Information, or says that it cannot.
    void StartSysInfo();

  private:
    void buildControls();

    QLabel* image1_ = nullptr;
};

}  // namespace ma
