// Restore points: the archives of earlier runs kept beside the newest one. `arhiv.rar` is always the newest;
// each older one is named by the time its own archive was made, `arhiv-2026-12-12-1930.rar` (sortable, no
// blanks), on the target and in the off-site store alike. How many are kept is the retention rule of the
// settings, applied only after a new archive is whole, and never so that fewer than three remain.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Platform.h"

namespace ma {

// The setting that holds the rule, in [Arhiv] (the target) and [Oblak] (the off-site store).
inline const QString kRetentionSetting = QStringLiteral("Hrani");
inline const QString kRetentionDefault = QStringLiteral("7D,4T,12M");
// The fewest archives retention ever leaves (the newest, arhiv.rar, counted).
inline constexpr int kMinimumGenerations = 3;

// "7D,4T,12M": the newest archive of each of the last 7 days that have one, of each of the last 4 weeks
// (ISO weeks, "tedni") and of each of the last 12 months that have one, as the common backup tools count
// them; "1": a single archive, each run replacing the one before.
struct Retention {
    int days = 7;
    int weeks = 4;
    int months = 12;
    bool single = false;

    // Nothing for a text that is no rule.
    static std::optional<Retention> parse(const QString& text);
    // The rule of a setting: the default where the setting is empty or no rule.
    static Retention ofSetting(const QString& text);
};

// An archive of a target or the store: its file or object name, and when it was made.
struct Generation {
    QString name;
    QDateTime made;
};

// The name of a generation of `stem` ("arhiv") made at `made` (its minute, local time):
// arhiv-YYYY-MM-DD-HHMM.rar; a second one of the same minute gets "-2", and so on.
QString generationName(const QString& stem, const QDateTime& made, int sequence = 1);
// When a generation's name says it was made; nothing for any other name (arhiv.rar among them). Letters in
// either case, as Windows writes them.
std::optional<QDateTime> generationTime(const QString& stem, const QString& name);
// Whether a name is `stem`.rar or one of its generations.
bool isArchiveOf(const QString& stem, const QString& name);

// The archives of `stem` in a folder, newest first: the generations by the time in their names, `stem`.rar
// by its modification time (it is the newest that is whole). Throws FsError as the file system does.
QList<Generation> listGenerations(const FileSystem& fs, const QString& folder, const QString& stem);

// The archives a restore may be made from, newest first: `stem`.rar where it is there (the newest that is
// whole), then the generations by the time in their names. Reads no file's time.
QList<Generation> restorePoints(const FileSystem& fs, const QString& folder, const QString& stem);

// Which of `archives` the rule lets go, oldest first. The newest kMinimumGenerations always stay, and so does
// the newest of each period the rule names.
QStringList generationsToRemove(QList<Generation> archives, const Retention& rule);

}  // namespace ma
