// The pieces of the ZIP format that the archiver's own writer and reader share: record signatures, field
// numbers, little-endian numbers, and the two ways a file's time is stored.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace rar::zip {

inline constexpr std::uint32_t kLocalHeader = 0x04034b50;
inline constexpr std::uint32_t kCentralHeader = 0x02014b50;
inline constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
inline constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
inline constexpr std::uint32_t kZip64Locator = 0x07064b50;

inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndOfDirectorySize = 22;
inline constexpr std::size_t kZip64EndOfDirectorySize = 56;
inline constexpr std::size_t kZip64LocatorSize = 20;

inline constexpr std::uint16_t kZip64Field = 0x0001;
inline constexpr std::uint16_t kTimestampField = 0x5455;  // Info-ZIP's extended timestamp
inline constexpr std::uint16_t kAesField = 0x9901;        // WinZip AES: the real method and the key size

inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagUtf8Names = 0x0800;

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;
inline constexpr std::uint16_t kAes = 99;

// Made on Unix (the high half of the external attributes is the file's mode).
inline constexpr std::uint16_t kHostUnix = 3;

// A 32-bit field that does not hold its value: the value is in the zip64 extra field.
inline constexpr std::uint32_t kInZip64 = 0xFFFFFFFF;

void put16(std::string& out, std::uint16_t value);
void put32(std::string& out, std::uint32_t value);
void put64(std::string& out, std::uint64_t value);
std::uint16_t get16(const unsigned char* at);
std::uint32_t get32(const unsigned char* at);
std::uint64_t get64(const unsigned char* at);

// A time as an MS-DOS date (high 16 bits) and time (low 16 bits), in local time, clamped to 1980 to 2107.
std::uint32_t dosDateTime(std::time_t when);
// Back: the local time an MS-DOS date and time stand for.
std::time_t fromDosDateTime(std::uint32_t dateTime);

// The extended-timestamp extra field with the modification time only, as Info-ZIP writes it (the same in
// the local and the central record).
std::string timestampField(std::time_t when);

}  // namespace rar::zip
