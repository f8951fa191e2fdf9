// The off-site store of a practice, as [Oblak] names it: an S3-compatible bucket under object lock.
#pragma once

#include <QString>
#include <optional>

#include "archive/Generations.h"
#include "platform/Platform.h"

namespace ma {

inline const QString kOblak = QStringLiteral("Oblak");
inline const QString kOblakNaslov = QStringLiteral("Naslov");
inline const QString kOblakVedro = QStringLiteral("Vedro");
inline const QString kOblakRegija = QStringLiteral("Regija");
inline const QString kOblakMapa = QStringLiteral("Mapa");
inline const QString kOblakDostopniKljuc = QStringLiteral("DostopniKljuc");
// A secret like SqlGeslo: kept the user's alone, never logged, shown, put in the environment or on a
// command line.
inline const QString kOblakSkrivnost = QStringLiteral("Skrivnost");
inline const QString kOblakZaklepDni = QStringLiteral("ZaklepDni");
inline const QString kOblakRip = QStringLiteral("RIP");

struct OffsiteSettings {
    QString endpoint;  // https://host[:port], or http:// for a loopback address; no trailing slash
    QString bucket;
    QString region = QStringLiteral("us-east-1");
    QString prefix;  // the key prefix ("Mapa"), without slashes at its ends
    QString accessKey;
    QString secret;
    int lockDays = 30;  // COMPLIANCE retention of each object; 0: no lock
    Retention retention;
    bool rip = false;  // the RIP archive is copied too

    // The settings of [Oblak]; nothing when Naslov is empty (no off-site copy). `computerName` is the default
    // of Mapa.
    static std::optional<OffsiteSettings> read(const Settings& settings, const QString& computerName);
    // What is wrong with them, as a sentence for the staff and their support; nothing when they can be used.
    std::optional<QString> problem() const;
    // The object key of an archive of the store: "<Mapa>/<name>".
    QString keyOf(const QString& name) const { return prefix + QLatin1Char('/') + name; }
};

// Writes the store's secret back as it was read: the settings keep every secret protected for the user
// (CryptProtectData on Windows, a file of the owner's alone on Linux), so one written by hand as plain text
// is protected from its first use on. A secret that cannot be written now is used all the same.
void keepSecretProtected(Settings& settings, const OffsiteSettings& offsite);

// This computer's name, the default key prefix.
QString computerName();

}  // namespace ma
