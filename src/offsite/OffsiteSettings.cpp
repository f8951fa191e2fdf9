/*
 * Reads the [Oblak] section into OffsiteSettings and checks that the result can be used. read
 * fills in defaults, cleans the key prefix and marks a ZaklepDni that is not a number. problem()
 * then checks the endpoint, bucket, region, prefix, key and lock days in that order and returns
 * the first sentence that applies. keepSecretProtected writes the secret back so the settings
 * store it protected.
 */
#include "offsite/OffsiteSettings.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

namespace ma {

namespace {

const QString kDefaultRegion = QStringLiteral("us-east-1");

// A key prefix keeps letters, digits and - _ . as they are; anything else becomes '-', so that the prefix
// is a plain name in every store and in every URL. Slashes separate levels; empty levels and dot levels go.
QString cleanPrefix(const QString& text) {
    QStringList levels;
    for (const QString& level : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString clean;
        // Each level is trimmed first, so spaces at its ends vanish instead of turning into '-'.
        for (const QChar c : level.trimmed()) {
            const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                               (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                               c == QLatin1Char('_') || c == QLatin1Char('.');
            clean += plain ? c : QLatin1Char('-');
        }
        if (!clean.isEmpty() && clean != QStringLiteral(".") && clean != QStringLiteral("..")) {
            levels.append(clean);
        }
    }
    return levels.join(QLatin1Char('/'));
}

}  // namespace

QString computerName() {
    return QSysInfo::machineHostName();
}

std::optional<OffsiteSettings> OffsiteSettings::read(const Settings& settings, const QString& computer) {
    OffsiteSettings o;
    o.endpoint = settings.get(kOblak, kOblakNaslov).trimmed();
    // An empty Naslov means there is no off-site copy, not a setting that is wrong, so the caller
    // gets nothing rather than a problem.
    if (o.endpoint.isEmpty()) {
        return std::nullopt;
    }
    while (o.endpoint.endsWith(QLatin1Char('/'))) {
        o.endpoint.chop(1);
    }
    o.bucket = settings.get(kOblak, kOblakVedro).trimmed();
    o.region = settings.get(kOblak, kOblakRegija).trimmed();
    if (o.region.isEmpty()) {
        o.region = kDefaultRegion;
    }
    o.prefix = cleanPrefix(settings.get(kOblak, kOblakMapa));
    if (o.prefix.isEmpty()) {
        // The computer name goes through the same cleaning. The prefix stays empty only when both
        // sources clean to nothing, and problem() reports that case.
        o.prefix = cleanPrefix(computer);
    }
    o.accessKey = settings.get(kOblak, kOblakDostopniKljuc).trimmed();
    // The secret is not trimmed, so its characters are used exactly as written.
    o.secret = settings.get(kOblak, kOblakSkrivnost);
    const QString days = settings.get(kOblak, kOblakZaklepDni).trimmed();
    bool number = false;
    const int lockDays = days.toInt(&number);
    // An empty value gives 30 days. A number is taken as it is. Any other text gives -1, which
    // problem() rejects with the sentence about ZaklepDni.
    o.lockDays = days.isEmpty() ? 30 : (number ? lockDays : -1);
    o.retention = Retention::ofSetting(settings.get(kOblak, kRetentionSetting));
    // Only the exact text "1" turns on copying of the RIP archive. Other text, such as "yes",
    // leaves it off.
    o.rip = settings.get(kOblak, kOblakRip).trimmed() == QStringLiteral("1");
    return o;
}

std::optional<QString> OffsiteSettings::problem() const {
    // The endpoint must be a bare scheme plus host, with an optional port. A path, a query, a
    // fragment or user information in it is refused.
    const QUrl url(endpoint, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool shape = url.isValid() && !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() &&
                       !url.hasFragment() && url.userInfo().isEmpty();
    if (!shape || (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))) {
        return QStringLiteral("naslov shrambe v nastavitvi [Oblak] Naslov (") + endpoint +
               QStringLiteral(") ni oblike https://strežnik.");
    }
    // Plain http is accepted only for localhost, ::1 or any 127.x.x.x host. Every other host must
    // use https.
    if (scheme == QStringLiteral("http")) {
        static const QRegularExpression ipv4Loopback(
            QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
        const QString host = url.host().toLower();
        const bool loopback = host == QStringLiteral("localhost") || host == QStringLiteral("::1") ||
                              ipv4Loopback.match(host).hasMatch();
        if (!loopback) {
            return QStringLiteral("naslov shrambe ") + endpoint +
                   QStringLiteral(" ni šifriran (http://). Podatki smejo v oblak le po povezavi https://.");
        }
    }
    // The name must be 3 to 63 characters: lower-case letters, digits, dots and hyphens, starting
    // and ending with a letter or digit.
    static const QRegularExpression bucketForm(QStringLiteral("^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"));
    if (!bucketForm.match(bucket).hasMatch()) {
        return QStringLiteral("ime vedra v nastavitvi [Oblak] Vedro (") + bucket +
               QStringLiteral(") ni veljavno.");
    }
    static const QRegularExpression regionForm(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    if (!regionForm.match(region).hasMatch()) {
        return QStringLiteral("regija v nastavitvi [Oblak] Regija (") + region +
               QStringLiteral(") ni veljavna.");
    }
    if (prefix.isEmpty()) {
        return QStringLiteral("nastavitev [Oblak] Mapa je prazna in imena računalnika ni mogoče ugotoviti.");
    }
    if (accessKey.isEmpty() || secret.isEmpty()) {
        return QStringLiteral(
            "dostopni ključ ali skrivnost shrambe manjka (nastavitvi [Oblak] DostopniKljuc "
            "in Skrivnost).");
    }
    // An access key that contains ':' or a line break is refused.
    if (accessKey.contains(QLatin1Char(':')) || accessKey.contains(QLatin1Char('\n'))) {
        return QStringLiteral("dostopni ključ v nastavitvi [Oblak] DostopniKljuc ni veljaven.");
    }
    // The lock must be 0 to 36500 days. The -1 set by read for text that is not a number fails
    // here.
    if (lockDays < 0 || lockDays > 36500) {
        return QStringLiteral("nastavitev [Oblak] ZaklepDni mora biti število dni (0 brez zaklepa).");
    }
    return std::nullopt;
}

void keepSecretProtected(Settings& settings, const OffsiteSettings& offsite) {
    // Writing the secret back protects it for the user even when it was entered by hand. A failed
    // write is swallowed, and the secret is still used for this run.
    if (offsite.secret.isEmpty()) {
        return;
    }
    try {
        settings.set(kOblak, kOblakSkrivnost, offsite.secret);
    } catch (const FsError&) {
    }
}

}  // namespace ma
