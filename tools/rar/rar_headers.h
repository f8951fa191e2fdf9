// The block headers of a RAR archive (RAR 4 or RAR 5, as the Windows archiver writes them), walked without
// reading the members' data. libarchive reads the data, but hands out neither the CRC-32 a member's header
// records for them nor whether the archive ended with its end-of-archive block; and 3.6.2 checks no CRC-32
// of a RAR 4 member stored without compression. With the headers walked here every member is checked
// against its own header, and an archive cut short between two members is not taken for a whole one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rar {

struct RarMember {
    std::string name;                  // the stored bytes (of a RAR 4 name in Unicode, its 8-bit form)
    std::uint64_t size = 0;            // unpacked, as the header declares it
    std::optional<std::uint32_t> crc;  // of the unpacked data, where the header records one
};

struct RarHeaders {
    bool found = false;              // the file is a RAR archive (possibly behind a self-extracting program)
    std::vector<RarMember> members;  // the file headers in order, service headers left out
    std::string
        damage;  // why the headers cannot be trusted, "" when they run whole to the end-of-archive block
};

// Walks the headers of the archive in `fd` (read with pread, the descriptor's position is left alone).
RarHeaders walkRarHeaders(int fd);

}  // namespace rar
