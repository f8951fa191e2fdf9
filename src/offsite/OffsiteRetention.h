// Retention in the store by the rule of [Oblak] Hrani, as on the target: applied after an upload succeeded,
// never below three archives. Each object is removed version by version (a delete marker would hide it and
// keep it billed); the store answers for each version, and an object whose lock has not run out yet stays
// for a later run.
#pragma once

#include <QStringList>

#include "offsite/OffsiteSettings.h"
#include "offsite/S3Store.h"

namespace ma {

struct RetentionOutcome {
    QStringList removed;  // generation names gone from the store
    QStringList locked;   // names the store kept (still under lock, or the key may not delete)
};

// The rule the store keeps: "1", a single archive on a target, keeps the three newest here (the fewest
// retention ever leaves).
Retention offsiteRule(const Retention& setting);

// The generations of `stem` under the settings' prefix, by the rule.
RetentionOutcome applyOffsiteRetention(S3Store& store, const OffsiteSettings& settings, const QString& stem);

}  // namespace ma
