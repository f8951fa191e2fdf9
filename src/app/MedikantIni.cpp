/*
 * Reads the SQL Server server, database and DSN from Medikant.ini in the program folder, falling
 * back to the Baze settings. readSqlConfig takes one of three paths. With no file, it returns the
 * settings unchanged. A file containing BAZA= is read key by key through iniValue. A file with
 * none of the three keys is taken as a database name on its first line, completed from the
 * settings and rewritten through iniWrittenForm. Whatever was read is then trimmed of blanks, and
 * any empty value makes the settings replace all three and the file be rewritten.
 */
#include "app/MedikantIni.h"

#include "shared/Log.h"
#include "shared/MdlSkupni.h"

namespace ma {

namespace {

// The braces fill SqlConfig in its declaration order: server, database, dsn.
SqlConfig fromSettings(const Settings& settings) {
    return {settings.get(QStringLiteral("Baze"), QStringLiteral("SQLS"), kDefaultSqlServer),
            settings.get(QStringLiteral("Baze"), QStringLiteral("SQLdB"), QStringLiteral("dbMedikant")),
            settings.get(QStringLiteral("Baze"), QStringLiteral("SQLDSN"), QStringLiteral("medikant"))};
}

// Leading and trailing blanks only, as the old runtime's Trim does; tabs stay.
QString trimBlanks(const QString& s) {
    // Two indices close in from either end. For "  a b " start stops at 2 and end at 5, giving "a
    // b". An all-blank string meets at start == end and gives an empty result.
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && s[start] == QLatin1Char(' ')) {
        ++start;
    }
    while (end > start && s[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    return s.mid(start, end - start);
}

}  // namespace

QString iniValue(const QString& text, const QString& key) {
    // The key is found anywhere in the text, not only at a line start, and its first occurrence
    // wins.
    const qsizetype at = text.indexOf(key);
    if (at < 0) {
        return {};
    }
    // For "BAZA=x\r\nDSN=y", start is 5 and the CR LF at 6 gives "x". Without a later CR LF the
    // value runs to the end of the text.
    const qsizetype start = at + key.size();
    const qsizetype end = text.indexOf(kCrLf, start);
    return end < 0 ? text.mid(start) : text.mid(start, end - start);
}

QString iniWrittenForm(const SqlConfig& c) {
    // With no CR LF after the server, iniValue reads SERVER= up to the end of the text.
    return QStringLiteral("BAZA=") + c.database + kCrLf + QStringLiteral("DSN=") + c.dsn + kCrLf +
           QStringLiteral("SERVER=") + c.server;
}

SqlConfig readSqlConfig(FileSystem& fs, const Settings& settings, Prompts& prompts,
                        const QString& programFolder) {
    const QString path = joinPath(programFolder, QStringLiteral("Medikant.ini"));
    // Without a file the settings alone are used, and nothing is written.
    if (!fs.fileExists(path)) {
        return fromSettings(settings);
    }
    QString text;
    try {
        text = fs.readText(path);
    } catch (const FsError& e) {
        prompts.show(BoxKind::Error, kStartTitle,
                     QStringLiteral("Datoteke Medikant.ini ni mogoče prebrati! ") + e.text() + kCrLf +
                         QStringLiteral("Uporabljeni so podatki iz registrov."));
        return fromSettings(settings);
    }

    SqlConfig c;
    // BAZA= alone selects the keyed form; a DSN= or SERVER= missing from it comes back empty and
    // is completed below.
    if (text.contains(QStringLiteral("BAZA="))) {
        c.database = iniValue(text, QStringLiteral("BAZA="));
        c.dsn = iniValue(text, QStringLiteral("DSN="));
        c.server = iniValue(text, QStringLiteral("SERVER="));
    } else if (!text.contains(QStringLiteral("DSN=")) && !text.contains(QStringLiteral("SERVER="))) {
        // The older form: the database name alone on the first line.
        const qsizetype end = text.indexOf(kCrLf);
        // Everything before the first CR LF, or the whole text of a one-line file.
        c.database = end < 0 ? text : text.left(end);
        const SqlConfig stored = fromSettings(settings);
        // The blank test uses the trimmed name, while the untrimmed one stays until the trimming
        // below.
        if (trimBlanks(c.database).isEmpty()) {
            c.database = stored.database;
        }
        c.dsn = stored.dsn;
        c.server = stored.server;
        // Rewritten in the keyed form at once, so the next read takes the BAZA= path.
        fs.writeText(path, iniWrittenForm(c));
    }
    // A file with DSN= or SERVER= but no BAZA= reaches here with all three empty, so it is
    // replaced below.
    c.database = trimBlanks(c.database);
    c.dsn = trimBlanks(c.dsn);
    c.server = trimBlanks(c.server);
    // One empty value discards all three read values, not just the missing one; the settings'
    // values are written back and the user is told.
    if (c.database.isEmpty() || c.dsn.isEmpty() || c.server.isEmpty()) {
        c = fromSettings(settings);
        fs.writeText(path, iniWrittenForm(c));
        prompts.show(BoxKind::Information, kAppTitle,
                     QStringLiteral("Datoteka Medikant.ini ni bila popolna!") + kCrLf +
                         QStringLiteral("Dopolnjena je s podatki iz registrov!"));
    }
    return c;
}

}  // namespace ma
