// A temp installation with a target, a recording main window and helpers to look into archives.
#pragma once

#include <gtest/gtest.h>

#include <QMap>
#include <functional>

#include "Doubles.h"

namespace ma::test {

// The recorder of the main window, with a hook on every round of pending events: the place where a test lets
// the world change while the run waits.
class EventPort : public RecordingPort {
  public:
    using RecordingPort::RecordingPort;
    void processEvents() override {
        RecordingPort::processEvents();
        if (onEvents) {
            onEvents(eventRounds);
        }
    }
    std::function<void(int round)> onEvents;
};

// The members of an archive, extracted by the stand-in archiver: name -> content. Empty when it cannot be
// read.
QMap<QString, QByteArray> archiveMembers(const QString& archive);

// Every file under a folder (relative name -> content), the operation log left out.
QMap<QString, QByteArray> snapshot(const QString& folder);

// The phases TextArhiv went through, each once, with the last percentage it showed: "Izdelava arhiva 100%".
QStringList progressPhases(const QStringList& textArhiv);

// Sets a file's last-modified time.
void setModified(const QString& path, const QDateTime& time);

struct Rig {
    enum class Target { Zip, Disk };

    // The database kind and the target; a DISK target is a folder of the given name under the root.
    explicit Rig(Target target = Target::Zip, const QString& baza = kBazaAccess,
                 const QString& diskFolder = QStringLiteral("Arhivi"));

    Services services() { return inst.services(); }
    QString targetFile(const QString& name) const { return slashes(joinPath(port.location, name)); }
    QString programFile(const QString& name) const { return slashes(joinPath(g.programFolder, name)); }
    QString workFile(const QString& name) const { return slashes(joinPath(g.workFolder(), name)); }
    QString databaseFile(const QString& name) const { return slashes(joinPath(g.databaseFolder, name)); }
    // The safety copy of an archive ("arhiv.rar") in the working folder: named by its medium,
    // "arhiv (<medium>).rar"; the one there, or where it would be for a target without an id.
    QString safetyFile(const QString& archive) const;
    // Every box shown, as "kind|title|text" with the kinds E, I, Q and P.
    QStringList boxes() const;
    // The first log line of a run.
    QString heading(const QString& what = QStringLiteral("Izdelava arhiva ")) const;

    // Ways in which the world lets a run down, each for the archive of the given name ("arhiv.rar",
    // "arhivRIP.rar"):
    // a file or folder is taken away just before the nth call of op on a path that ends with suffix;
    void vanishBefore(const QString& op, const QString& suffix, const QString& victim, int nth = 1);
    // the archiver is missing;
    void removeArchiver();
    // the new archive is one byte larger than the space left on the target (measured after packing);
    void tooLittleSpace(const QString& archive, std::int64_t spare = -1);
    // the copy to the target seems to work, but the archive is not there when looked for;
    void copyLost(const QString& archive);
    // the previous archive is back on the target at the first round of events after its deletion.
    void previousComesBack(const QString& archive, const QByteArray& content);

    // The program folder or the database folder moved to a new folder of the given name under the root; the
    // archiver goes along with the program folder.
    void moveProgramFolder(const QString& name);
    void moveDatabaseFolder(const QString& name);

    Installation inst;
    Globals g;
    EventPort port;
    // The log lines, boxes and texts of Text2 in the order the run made them (see RecordingPort::sequence).
    QStringList sequence;
};

// The sqlcmd stand-in is a shell script: where none can run (Windows), the tests that need it are skipped.
bool sqlcmdStandInRuns();
#define SKIP_WITHOUT_SQLCMD_STAND_IN()                           \
    if (!sqlcmdStandInRuns()) {                                  \
        GTEST_SKIP() << "the sqlcmd stand-in is a shell script"; \
    }

// The stand-in sqlcmd first on the program search path while the object lives; each call is logged as a JSON
// line in calls().
class SqlcmdOnPath {
  public:
    SqlcmdOnPath();
    ~SqlcmdOnPath();
    SqlcmdOnPath(const SqlcmdOnPath&) = delete;
    SqlcmdOnPath& operator=(const SqlcmdOnPath&) = delete;
    struct Call {
        QStringList arguments;
        QString password;  // empty when the variable was not set
        bool passwordSet = false;
    };
    QList<Call> calls() const;

  private:
    QTemporaryDir bin_;
    QByteArray path_;
    QByteArray log_;
};

}  // namespace ma::test
