// The Slovene texts of the system's print dialog that Qt's own Slovene translation lacks (the dialog of the
// recovery sheet must speak the language of the rest of the utility): a translator of its own, asked before
// Qt's, while the dialog is open.
#pragma once

#include <QTranslator>

namespace ma {

class PrintDialogTexts : public QTranslator {
  public:
    // Installs itself in the application for as long as it lives.
    PrintDialogTexts();
    ~PrintDialogTexts() override;
    PrintDialogTexts(const PrintDialogTexts&) = delete;
    PrintDialogTexts& operator=(const PrintDialogTexts&) = delete;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace ma
