/*
 * Parses retention rules, names generation files and reads their times back, lists a folder's
 * archives in the order that archiving and restoring need, and picks which archives a rule lets
 * go. generationTime is the one test of whether a name is a generation: isArchiveOf,
 * listGenerations and restorePoints all rely on it. generationsToRemove works on a list of
 * Generation entries such as listGenerations returns.
 */
#include "archive/Generations.h"

#include "shared/MdlSkupni.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <functional>

namespace ma {

std::optional<Retention> Retention::parse(const QString& text) {
    const QString rule = text.trimmed();
    // "1" is checked before the items are parsed, because it has no unit letter and the item
    // pattern would reject it.
    if (rule == QStringLiteral("1")) {
        return Retention{0, 0, 0, true};
    }
    // Units the text does not name stay 0, so "5D" keeps 5 days and no weeks or months. When a
    // letter repeats, the last one wins: "3D,5D" gives 5 days.
    Retention r{0, 0, 0, false};
    // Each item is one to four digits and then D, T or M in either case, with blanks allowed
    // around them. An empty text splits into one empty item, which fails to match.
    static const QRegularExpression item(QStringLiteral("^\\s*(\\d{1,4})\\s*([DTMdtm])\\s*$"));
    const QStringList items = rule.split(QLatin1Char(','));
    for (const QString& part : items) {
        const QRegularExpressionMatch m = item.match(part);
        if (!m.hasMatch()) {
            return std::nullopt;
        }
        const int n = m.captured(1).toInt();
        switch (m.captured(2).toUpper().at(0).unicode()) {
            case 'D':
                r.days = n;
                break;
            case 'T':
                r.weeks = n;
                break;
            // The pattern allows only D, T and M, so this case is always M.
            default:
                r.months = n;
                break;
        }
    }
    return r;
}

Retention Retention::ofSetting(const QString& text) {
    // kRetentionDefault parses, so the dereference always has a value.
    return parse(text).value_or(*parse(kRetentionDefault));
}

QString generationName(const QString& stem, const QDateTime& made, int sequence) {
    // Seconds are dropped: an archive made at 19:30:45 gets a name ending in "-1930".
    QString name = stem + made.toString(QStringLiteral("-yyyy-MM-dd-HHmm"));
    if (sequence > 1) {
        name += QLatin1Char('-') + QString::number(sequence);
    }
    return name + QStringLiteral(".rar");
}

std::optional<QDateTime> generationTime(const QString& stem, const QString& name) {
    // The stem is escaped so that its characters match literally. A "-N" sequence suffix is
    // accepted and has no effect on the time.
    const QRegularExpression form(
        QLatin1Char('^') + QRegularExpression::escape(stem) +
            QStringLiteral("-(\\d{4})-(\\d\\d)-(\\d\\d)-(\\d\\d)(\\d\\d)(?:-\\d{1,4})?\\.rar$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(name);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
    // Fields such as month 13 or hour 25 give an invalid date or time, so those names are not
    // generations.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time);
}

bool isArchiveOf(const QString& stem, const QString& name) {
    return name.compare(stem + QStringLiteral(".rar"), Qt::CaseInsensitive) == 0 ||
           generationTime(stem, name).has_value();
}

QList<Generation> listGenerations(const FileSystem& fs, const QString& folder, const QString& stem) {
    QList<Generation> found;
    for (const QString& name : fs.listFiles(folder)) {
        if (name.compare(stem + QStringLiteral(".rar"), Qt::CaseInsensitive) == 0) {
            // The current archive carries its file's modification time, to the second, while
            // generations carry only a minute.
            found.append({name, fs.lastModified(joinPath(folder, name))});
        } else if (const std::optional<QDateTime> made = generationTime(stem, name)) {
            found.append({name, *made});
        }
    }
    // Newest first; arhiv.rar before a generation of the same minute, which it replaced.
    std::stable_sort(found.begin(), found.end(), [&stem](const Generation& a, const Generation& b) {
        // Seconds are cut off so that the current archive ties with a generation of the same
        // minute. For example, 19:30:40 and "-1930" compare equal, and the current archive then
        // sorts first.
        const QDateTime ma = a.made.addSecs(-a.made.time().second());
        const QDateTime mb = b.made.addSecs(-b.made.time().second());
        if (ma != mb) {
            return ma > mb;
        }
        const bool aCurrent = !generationTime(stem, a.name).has_value();
        const bool bCurrent = !generationTime(stem, b.name).has_value();
        // Names compare in descending order, so "...-1930.rar" sorts before "...-1930-2.rar",
        // because '.' is above '-'.
        return aCurrent != bCurrent ? aCurrent : a.name > b.name;
    });
    return found;
}

QList<Generation> restorePoints(const FileSystem& fs, const QString& folder, const QString& stem) {
    QList<Generation> current;
    QList<Generation> generations;
    for (const QString& name : fs.listFiles(folder)) {
        if (name.compare(stem + QStringLiteral(".rar"), Qt::CaseInsensitive) == 0) {
            // The time is left null and no file time is read; the current archive is placed first
            // regardless.
            current.append({name, {}});
        } else if (const std::optional<QDateTime> made = generationTime(stem, name)) {
            generations.append({name, *made});
        }
    }
    std::stable_sort(generations.begin(), generations.end(), [](const Generation& a, const Generation& b) {
        return a.made != b.made ? a.made > b.made : a.name > b.name;
    });
    // The current archive comes first even when a generation's name carries a later time.
    return current + generations;
}

QStringList generationsToRemove(QList<Generation> archives, const Retention& rule) {
    if (rule.single) {
        return {};  // no generations are made: what is there stays for the person who put it there
    }
    // The sort uses the time alone; stable sorting keeps the caller's order among equal times.
    std::stable_sort(archives.begin(), archives.end(),
                     [](const Generation& a, const Generation& b) { return a.made > b.made; });
    // For example, "2D" with two archives a day over three days: the minimum keeps indexes 0 to 2,
    // the day rule keeps 0 and 2, and indexes 5, 4 and 3 are let go, in that order.
    QSet<int> keep;
    for (int i = 0; i < std::min<int>(kMinimumGenerations, int(archives.size())); ++i) {
        keep.insert(i);
    }
    // The newest archive of each of the last `count` periods that have one.
    const auto keepNewestOfEach = [&](int count, const std::function<qint64(const QDateTime&)>& period) {
        QSet<qint64> seen;
        // The list is newest first, so the first archive met in each period is that period's
        // newest. A count of 0 keeps nothing.
        for (int i = 0; i < archives.size() && int(seen.size()) < count; ++i) {
            const qint64 p = period(archives[i].made);
            if (!seen.contains(p)) {
                seen.insert(p);
                keep.insert(i);
            }
        }
    };
    // Julian day numbers give each calendar day its own key.
    keepNewestOfEach(rule.days, [](const QDateTime& t) { return t.date().toJulianDay(); });
    keepNewestOfEach(rule.weeks, [](const QDateTime& t) {
        int year = 0;
        const int week = t.date().weekNumber(&year);
        // The key is the ISO week-year times 100 plus the week. Days near New Year count toward
        // their ISO week's year, which can differ from the calendar year.
        return qint64(year) * 100 + week;
    });
    // The key is the year times 100 plus the month, so every month of every year has its own key.
    keepNewestOfEach(rule.months,
                     [](const QDateTime& t) { return qint64(t.date().year()) * 100 + t.date().month(); });
    QStringList removed;
    // Walking from the end gives the names oldest first.
    for (int i = int(archives.size()) - 1; i >= 0; --i) {
        if (!keep.contains(i)) {
            removed.append(archives[i].name);
        }
    }
    return removed;
}

}  // namespace ma
