#include "offsite/OffsiteRetention.h"

#include <QMap>
#include <QSet>

#include "archive/Generations.h"

namespace ma {

Retention offsiteRule(const Retention& setting) {
    if (setting.single) {
        return Retention{0, 0, 0, false};
    }
    return setting;
}

RetentionOutcome applyOffsiteRetention(S3Store& store, const OffsiteSettings& settings, const QString& stem) {
    const QString folder = settings.prefix + QLatin1Char('/');
    const QList<StoredVersion> all = store.versions(folder);

    // The generations that stand (their newest version is an object, not a delete marker), and every
    // version of each name.
    QList<Generation> standing;
    QMap<QString, QList<StoredVersion>> versionsOf;
    for (const StoredVersion& v : all) {
        const QString name = v.key.mid(folder.size());
        if (!v.key.startsWith(folder) || name.contains(QLatin1Char('/'))) {
            continue;
        }
        const std::optional<QDateTime> made = generationTime(stem, name);
        if (!made) {
            continue;
        }
        versionsOf[name].append(v);
        if (v.latest && !v.deleteMarker) {
            standing.append({name, *made});
        }
    }

    RetentionOutcome outcome;
    const QStringList remove = generationsToRemove(standing, offsiteRule(settings.retention));
    QList<std::pair<QString, QString>> asked;
    for (const QString& name : remove) {
        for (const StoredVersion& v : versionsOf.value(name)) {
            asked.append({v.key, v.versionId});
        }
    }
    if (asked.isEmpty()) {
        return outcome;
    }
    // A name is gone when the store answered "deleted" for each of its versions; anything else it said, or
    // did not say, keeps it for a later run.
    QSet<QString> deletedVersions;
    for (const DeleteAnswer& a : store.deleteVersions(asked)) {
        if (a.deleted) {
            deletedVersions.insert(a.key + QLatin1Char('\n') + a.versionId);
        }
    }
    for (const QString& name : remove) {
        bool whole = true;
        for (const StoredVersion& v : versionsOf.value(name)) {
            whole = whole && deletedVersions.contains(v.key + QLatin1Char('\n') + v.versionId);
        }
        (whole ? outcome.removed : outcome.locked).append(name);
    }
    return outcome;
}

}  // namespace ma
