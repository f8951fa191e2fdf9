/*
 * Writes and reads little-endian 16-, 32- and 64-bit numbers, each wider one built from two
 * narrower halves, low half first; converts times to and from the packed MS-DOS form; and builds
 * the extended-timestamp extra field.
 */
#include "zip_format.h"

namespace rar::zip {

// Low byte first: 0x1234 is appended as 0x34, then 0x12.
void put16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::uint16_t get16(const unsigned char* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}

std::uint32_t get32(const unsigned char* at) {
    return get16(at) | (static_cast<std::uint32_t>(get16(at + 2)) << 16);
}

std::uint64_t get64(const unsigned char* at) {
    return get32(at) | (static_cast<std::uint64_t>(get32(at + 4)) << 32);
}

std::uint32_t dosDateTime(std::time_t when) {
    std::tm local{};
    if (::localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
        // Before 1980, or when localtime_r fails, the earliest value: year 0 (1980), month 1, day
        // 1, midnight.
        return (1 << 21) | (1 << 16);  // 1980-01-01 00:00
    }
    if (local.tm_year > 207) {
        // After 2107 the latest: year 127, December 31, 23:59:58, as seconds are kept in 2-second
        // steps (29).
        return (127U << 25) | (12 << 21) | (31 << 16) | (23 << 11) | (59 << 5) | 29;
    }
    // Bits 25-31 hold years since 1980, 21-24 the month, 16-20 the day, 11-15 the hour, 5-10 the
    // minute and 0-4 half the seconds; 59 seconds are stored as 29 and read back as 58.
    return (static_cast<std::uint32_t>(local.tm_year - 80) << 25) |
           (static_cast<std::uint32_t>(local.tm_mon + 1) << 21) |
           (static_cast<std::uint32_t>(local.tm_mday) << 16) |
           (static_cast<std::uint32_t>(local.tm_hour) << 11) |
           (static_cast<std::uint32_t>(local.tm_min) << 5) | static_cast<std::uint32_t>(local.tm_sec / 2);
}

std::time_t fromDosDateTime(std::uint32_t dateTime) {
    std::tm local{};
    local.tm_year = static_cast<int>((dateTime >> 25) & 0x7F) + 80;
    local.tm_mon = static_cast<int>((dateTime >> 21) & 0x0F) - 1;
    local.tm_mday = static_cast<int>((dateTime >> 16) & 0x1F);
    local.tm_hour = static_cast<int>((dateTime >> 11) & 0x1F);
    local.tm_min = static_cast<int>((dateTime >> 5) & 0x3F);
    local.tm_sec = static_cast<int>(dateTime & 0x1F) * 2;
    // tm_isdst -1 lets mktime decide whether daylight saving time was in force.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string timestampField(std::time_t when) {
    std::string field;
    put16(field, kTimestampField);
    put16(field, 5);
    field.push_back(1);  // the modification time follows
    // The field takes an unsigned 32-bit count of seconds, so times before 1970 are written as 0.
    put32(field, static_cast<std::uint32_t>(when < 0 ? 0 : when));
    return field;
}

}  // namespace rar::zip
