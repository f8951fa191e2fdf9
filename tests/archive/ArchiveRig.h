// A temp installation with a target, a recording main window and helpers to look into archives.
#pragma once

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

// Sets a file's last-modified time.
void setModified(const QString& path, const QDateTime& time);

struct Rig {
    enum class Target { Zip, Disk };

    // The database kind and the target; a DISK target is a folder of the given name under the root.
    explicit Rig(Target target = Target::Zip, const QString& baza = kBazaAccess,
                 const QString& diskFolder = QStringLiteral("Arhivi"));

    Services services() { return inst.services(); }
    QString targetFile(const QString& name) const { return joinPath(port.location, name); }
    QString programFile(const QString& name) const { return joinPath(g.programFolder, name); }
    QString workFile(const QString& name) const { return joinPath(g.workFolder(), name); }
    QString databaseFile(const QString& name) const { return joinPath(g.databaseFolder, name); }
    QStringList boxTexts() const;
    // The first log line of a run.
    QString heading(const QString& what = QStringLiteral("Izdelava arhiva ")) const;

    Installation inst;
    Globals g;
    EventPort port;
};

}  // namespace ma::test
