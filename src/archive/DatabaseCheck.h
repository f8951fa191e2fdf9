// The database is looked at before it may become an archive: a file that is no database (encrypted in place
// by ransomware, emptied by a failed repair, overwritten) must never push a good archive out. A file that
// fails is refused; one that passes but looks unlike the last one archived is archived with a warning, and
// that run lets no restore point go.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "platform/Platform.h"

namespace ma {

// Enough of the start of a file for every check below.
inline constexpr std::int64_t kDatabaseHeadBytes = 4096;

// Whether the start of a file and its size are those of an Access database: page 0 starts with 0x00,
// bytes 4-18 read "Standard Jet DB" or "Standard ACE DB", the version byte at 0x14 is one Access writes
// (0x00: Jet 3 with 2048-byte pages; 0x01-0x06: Jet 4 and ACE with 4096-byte pages), and the file holds at
// least two pages.
bool looksLikeAccessDatabase(const QByteArray& head, std::int64_t size);

// A SQL Server backup file: native backups begin with the backup format's TAPE block.
bool beginsWithTapeBlock(const QByteArray& head);

// The refusal of an Access database that fails the check, and of an empty SQL Server backup file.
QString accessRefusalText();
QString emptyBackupRefusalText(const QString& fileName);

// What is remembered of the last database archived, in [Arhiv]: its size and the size of its archive.
struct LastArchived {
    std::int64_t database = 0;
    std::int64_t archive = 0;
    static LastArchived read(const Settings& settings);
    // Throws FsError as the settings do.
    static void write(Settings& settings, std::int64_t database, std::int64_t archive);
};

// Why a database that passed looks unlike the last one archived: less than half its size, or packing to more
// than 90 % of its size where the last one packed to less than 60 % (the signs of a file encrypted in place).
// Nothing when it looks as it should, or when nothing was archived before.
std::optional<QString> unlikeTheLast(const LastArchived& last, std::int64_t database, std::int64_t archive);

// The warning of a run that archived such a database (or a SQL Server backup without its TAPE block): no
// restore point was let go.
QString doubtfulDatabaseText(const QString& why);
QString noTapeBlockReason(const QString& fileName);

}  // namespace ma
