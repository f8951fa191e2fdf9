// WinZip's AES encryption of a ZIP member (AE-2), every cryptographic step through OpenSSL's libcrypto:
// the member's keys are derived from the archive key and the member's own random salt with
// PBKDF2-HMAC-SHA1 (1000 rounds, 66 bytes: the AES-256 key, the HMAC key and a two-byte key check), the
// data are encrypted with AES-256 in counter mode, and HMAC-SHA1 over the encrypted data, cut to 10 bytes,
// follows them. The member's data in the archive: salt (16), key check (2), encrypted data, code (10).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace rar {

inline constexpr std::size_t kAesSaltSize = 16;
inline constexpr std::size_t kAesCheckSize = 2;
inline constexpr std::size_t kAesCodeSize = 10;
// What encryption adds to a member's data.
inline constexpr std::size_t kAesOverhead = kAesSaltSize + kAesCheckSize + kAesCodeSize;
// The AES extra field's vendor version (AE-2: no CRC-32 stored), vendor and key size (3: 256 bits).
inline constexpr std::uint16_t kAesVersion2 = 2;
inline constexpr std::uint16_t kAesVersion1 = 1;
inline constexpr std::uint8_t kAesStrength256 = 3;

// The keys of one member, derived from the archive key and the member's salt; wiped when dropped.
class AesMemberKeys {
  public:
    AesMemberKeys() = default;
    ~AesMemberKeys();
    AesMemberKeys(const AesMemberKeys&) = delete;
    AesMemberKeys& operator=(const AesMemberKeys&) = delete;

    // False when libcrypto fails.
    bool derive(const std::string& key, const unsigned char* salt);
    const unsigned char* cipherKey() const { return bytes_; }
    const unsigned char* macKey() const { return bytes_ + 32; }
    const unsigned char* check() const { return bytes_ + 64; }

  private:
    unsigned char bytes_[66] = {};
};

// AES-256 in counter mode as WinZip counts: a 16-byte block holding the block number as a little-endian
// number, starting at 1. OpenSSL's own CTR mode counts big-endian, so it cannot make this key stream past
// the first block; the counter blocks are therefore laid out here, a whole piece at a time, encrypted with
// AES-256-ECB in one call and laid over the data. The key stream of a partly used block carries over to the
// next call, so pieces of any length follow each other.
class AesCtr {
  public:
    AesCtr();
    ~AesCtr();
    AesCtr(const AesCtr&) = delete;
    AesCtr& operator=(const AesCtr&) = delete;

    // Starts a member's key stream. False when libcrypto fails.
    bool start(const unsigned char* key);
    // out = in XOR the next `size` bytes of the key stream (`out` may be `in`). False when libcrypto fails.
    bool apply(const unsigned char* in, unsigned char* out, std::size_t size);

  private:
    EVP_CIPHER_CTX* context_;
    std::uint64_t nextBlock_ = 1;
    unsigned char rest_[16] = {};  // the key stream of the last block, of which `restUsed_` bytes are used
    std::size_t restUsed_ = 16;
    std::vector<unsigned char> counters_;
    std::vector<unsigned char> stream_;
};

// HMAC-SHA1 through EVP_MAC.
class HmacSha1 {
  public:
    HmacSha1();
    ~HmacSha1();
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;

    bool start(const unsigned char* key, std::size_t keySize);
    bool update(const unsigned char* data, std::size_t size);
    // The first kAesCodeSize bytes of the code.
    bool finish(unsigned char* code);

  private:
    EVP_MAC_CTX* context_ = nullptr;
};

// Whether libcrypto's AES-256 gives the published answer for a known key and block (FIPS-197): a library
// that hands the data back unchanged, or otherwise wrong, must never write an archive that claims to be
// encrypted.
bool aesGivesKnownAnswer();

// A new salt from the system's random source. False when it cannot be read.
bool newSalt(unsigned char* salt);

// Whether two code or check values are equal, in a time that does not depend on where they differ.
bool sameBytes(const unsigned char* a, const unsigned char* b, std::size_t size);

}  // namespace rar
