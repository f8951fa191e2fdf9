// The SQL Server configuration: Medikant.ini in the program folder, completed from the settings.
#pragma once

#include <QString>

#include "platform/Platform.h"

namespace ma {

// The SQL Server instance used when neither Medikant.ini nor the settings name one.
inline const QString kDefaultSqlServer = QStringLiteral("(local)\\MEDIKANT");

struct SqlConfig {
    QString server;
    QString database;
    QString dsn;
    bool operator==(const SqlConfig&) const = default;
};

// The value of a key ("BAZA=") in the file's text: from behind its first occurrence up to the next CR LF or
// the end; empty when the key is absent.
QString iniValue(const QString& text, const QString& key);
// The written form: BAZA=, DSN=, SERVER=, no line end after the last value.
QString iniWrittenForm(const SqlConfig& config);

// Reads the configuration; rewrites an older or incomplete file and says so as the rules give it.
// An unreadable file is reported and the settings stand in for it; the file is then left as it is.
SqlConfig readSqlConfig(FileSystem& fs, const Settings& settings, Prompts& prompts,
                        const QString& programFolder);

}  // namespace ma
