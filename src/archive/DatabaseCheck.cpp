/*
 * Checks a database file before it is packed, builds the refusal and warning texts, and keeps the
 * sizes of the last database archived. LastArchived::write stores them under the same two [Arhiv]
 * keys that LastArchived::read reads back, and unlikeTheLast compares a new database and its
 * archive against what read returns.
 */
#include "archive/DatabaseCheck.h"

namespace ma {

namespace {

const QString kVelikostBaze = QStringLiteral("VelikostBaze");
const QString kVelikostArhiva = QStringLiteral("VelikostArhiva");

// A missing value, text that is no number, zero and negative numbers all become 0, which
// unlikeTheLast takes as nothing archived before.
std::int64_t number(const Settings& settings, const QString& key) {
    bool ok = false;
    const qlonglong value = settings.get(QStringLiteral("Arhiv"), key).toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

}  // namespace

bool looksLikeAccessDatabase(const QByteArray& head, std::int64_t size) {
    // 0x15 bytes are needed so that the version byte at 0x14 exists; a shorter head is refused
    // before any read past its end.
    if (head.size() < 0x15 || head.at(0) != '\0') {
        return false;
    }
    const QByteArray signature = head.mid(4, 15);
    if (signature != "Standard Jet DB" && signature != "Standard ACE DB") {
        return false;
    }
    const auto version = static_cast<unsigned char>(head.at(0x14));
    if (version > 0x06) {
        return false;
    }
    // For example, version 0x00 needs at least 4096 bytes, and version 0x04 needs at least 8192.
    const std::int64_t page = version == 0x00 ? 2048 : 4096;
    return size >= 2 * page;
}

bool beginsWithTapeBlock(const QByteArray& head) {
    return head.startsWith("TAPE");
}

QString accessRefusalText() {
    return QStringLiteral(
        "Baza podatkov medikant.mdb ni videti kot zbirka podatkov Access (morda je poškodovana ali "
        "zašifrirana). Arhiviranje ni mogoče, prejšnji arhivi so ostali nespremenjeni. Pokličite podporo!");
}

QString emptyBackupRefusalText(const QString& fileName) {
    return QStringLiteral("Varnostna kopija SQL baze ") + fileName +
           QStringLiteral(
               " je prazna. Arhiviranje ni mogoče, prejšnji arhivi so ostali nespremenjeni. Pokličite "
               "podporo!");
}

LastArchived LastArchived::read(const Settings& settings) {
    return {number(settings, kVelikostBaze), number(settings, kVelikostArhiva)};
}

void LastArchived::write(Settings& settings, std::int64_t database, std::int64_t archive) {
    // If the first set throws, the archive size is not written either.
    settings.set(QStringLiteral("Arhiv"), kVelikostBaze, QString::number(database));
    settings.set(QStringLiteral("Arhiv"), kVelikostArhiva, QString::number(archive));
}

std::optional<QString> unlikeTheLast(const LastArchived& last, std::int64_t database, std::int64_t archive) {
    // Without both earlier sizes, or with a database size of 0, there is nothing to compare.
    if (last.database <= 0 || last.archive <= 0 || database <= 0) {
        return std::nullopt;
    }
    // For example, a last size of 100 and a new size of 49 gives 98 < 100, so the run warns; a new
    // size of 50 gives 100, which does not warn.
    if (database * 2 < last.database) {
        return QStringLiteral("manjša je od polovice baze ob zadnjem arhiviranju");
    }
    // In whole numbers: archive / database > 90 % while last.archive / last.database < 60 %.
    if (archive * 10 > database * 9 && last.archive * 10 < last.database * 6) {
        // For example, database 1000 and archive 950 give 9500 > 9000; an earlier 1000 and 500
        // give 5000 < 6000, so the run warns. Multiplying instead of dividing avoids integer
        // truncation.
        return QStringLiteral("skoraj se ne da več stisniti, ob zadnjem arhiviranju pa se je");
    }
    return std::nullopt;
}

QString doubtfulDatabaseText(const QString& why) {
    // `why` is one of the reasons from unlikeTheLast or noTapeBlockReason, placed inside the
    // parentheses.
    return QStringLiteral("Arhiv je izdelan, vendar baza podatkov ni videti kot običajno (") + why +
           QStringLiteral(
               "): morda je poškodovana ali zašifrirana. Starejši arhivi so ostali na mediju. Preverite bazo "
               "podatkov in pokličite podporo!");
}

QString noTapeBlockReason(const QString& fileName) {
    return QStringLiteral("varnostna kopija ") + fileName + QStringLiteral(" se ne začne z zapisom TAPE");
}

}  // namespace ma
