// A main window over a temp installation with every platform service replaced by a double.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <memory>

#include "Doubles.h"
#include "app/FrmArhiv.h"

namespace ma::test {

class AppFixture : public ::testing::Test {
  public:
    Installation inst;
    Services services = inst.services();
    std::unique_ptr<FrmArhiv> window;

    // Builds the window and runs its load.
    bool load() {
        window = std::make_unique<FrmArhiv>(services);
        return window->Form_Load();
    }
    // Load, then the first activation.
    void start() {
        ASSERT_TRUE(load());
        window->Form_Activate();
    }
    void setSetting(const QString& section, const QString& key, const QString& value) {
        inst.settings.values[section + '/' + key] = value;
    }
    QStringList boxTexts() const {
        QStringList texts;
        for (const auto& b : inst.prompts.boxes) {
            texts << b.text;
        }
        return texts;
    }
};

}  // namespace ma::test
