/*
 * Supplies the cryptographic pieces for AES-encrypted members. A password and salt are stretched
 * with PBKDF2-HMAC-SHA1 into one key block, AesCtr turns AES-256 into a counter-mode stream
 * cipher, and HmacSha1 gives a truncated authentication code. Helpers give a known-answer
 * self-check, a random salt and a constant-time comparison. AesCtr and HmacSha1 each need start()
 * before apply() or update().
 */
#include "winzip_aes.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace rar {

namespace {

// The PBKDF2 iteration count used by derive(); changing it changes every derived key.
constexpr int kRounds = 1000;
// Counter blocks encrypted per call: 256 KiB of key stream, a whole deflated piece.
constexpr std::size_t kBatchBlocks = 16384;

// XORs eight bytes at a time through memcpy, which needs no alignment, then the last size % 8
// bytes singly; `in` and `out` may be the same buffer.
void xorInto(const unsigned char* in, const unsigned char* stream, unsigned char* out, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&b, stream + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < size; ++i) {
        out[i] = static_cast<unsigned char>(in[i] ^ stream[i]);
    }
}

}  // namespace

AesMemberKeys::~AesMemberKeys() {
    OPENSSL_cleanse(bytes_, sizeof bytes_);
}

bool AesMemberKeys::derive(const std::string& key, const unsigned char* salt) {
    // PKCS5_PBKDF2_HMAC_SHA1 takes the password length as an int, so a longer one is refused
    // rather than truncated.
    if (key.size() > INT_MAX) {
        return false;
    }
    return PKCS5_PBKDF2_HMAC_SHA1(key.data(), static_cast<int>(key.size()), salt, kAesSaltSize, kRounds,
                                  sizeof bytes_, bytes_) == 1;
}

AesCtr::AesCtr() : context_(EVP_CIPHER_CTX_new()) {}

AesCtr::~AesCtr() {
    EVP_CIPHER_CTX_free(context_);
    OPENSSL_cleanse(rest_, sizeof rest_);
    if (!stream_.empty()) {
        OPENSSL_cleanse(stream_.data(), stream_.size());
    }
}

bool AesCtr::start(const unsigned char* key) {
    // The first counter block is numbered 1; a restUsed_ of 16 means no key stream is left over
    // from an earlier call.
    nextBlock_ = 1;
    restUsed_ = 16;
    return context_ != nullptr &&
           EVP_EncryptInit_ex2(context_, EVP_aes_256_ecb(), key, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(context_, 0) == 1;
}

bool AesCtr::apply(const unsigned char* in, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    // Bytes left over from the previous call's last block are used first, so a stream split over
    // several calls encrypts as if it were one call.
    while (restUsed_ < 16 && done < size) {
        out[done] = static_cast<unsigned char>(in[done] ^ rest_[restUsed_++]);
        ++done;
    }
    while (done < size) {
        const std::size_t left = size - done;
        // Enough blocks to cover what is left, rounded up, at most one batch: 20 bytes need (20 +
        // 15) / 16 = 2 blocks.
        const std::size_t blocks = std::min(kBatchBlocks, (left + 15) / 16);
        // The buffers are sized for a whole batch on first use and then kept, so later calls
        // allocate nothing.
        if (counters_.size() < blocks * 16) {
            counters_.assign(kBatchBlocks * 16, 0);  // the high eight bytes of each block stay zero
            stream_.resize(kBatchBlocks * 16);
        }
        for (std::size_t b = 0; b < blocks; ++b) {
            std::uint64_t number = nextBlock_++;
            for (int i = 0; i < 8; ++i) {
                counters_[b * 16 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(number & 0xFF);
                number >>= 8;
            }
        }
        int produced = 0;
        if (EVP_EncryptUpdate(context_, stream_.data(), &produced, counters_.data(),
                              static_cast<int>(blocks * 16)) != 1 ||
            produced != static_cast<int>(blocks * 16)) {
            return false;
        }
        const std::size_t bytes = std::min(left, blocks * 16);
        xorInto(in + done, stream_.data(), out + done, bytes);
        done += bytes;
        // A partial last block keeps its key stream: for 20 bytes, block two's 16 bytes are saved
        // with 4 marked used, so the next call starts with the remaining 12.
        if (bytes % 16 != 0) {
            std::memcpy(rest_, stream_.data() + bytes / 16 * 16, 16);
            restUsed_ = bytes % 16;
        }
    }
    return true;
}

HmacSha1::HmacSha1() {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac != nullptr) {
        context_ = EVP_MAC_CTX_new(mac);
        EVP_MAC_free(mac);
    }
}

HmacSha1::~HmacSha1() {
    EVP_MAC_CTX_free(context_);
}

bool HmacSha1::start(const unsigned char* key, std::size_t keySize) {
    // A writable copy, as the parameter constructor takes a non-const pointer; a size of 0 lets it
    // measure the string.
    char digest[] = "SHA1";
    const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
    return context_ != nullptr && EVP_MAC_init(context_, key, keySize, parameters) == 1;
}

bool HmacSha1::update(const unsigned char* data, std::size_t size) {
    return size == 0 || EVP_MAC_update(context_, data, size) == 1;
}

bool HmacSha1::finish(unsigned char* code) {
    unsigned char full[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    // The full digest is computed, but only its first kAesCodeSize bytes are kept; the whole
    // buffer is wiped afterwards.
    const bool ok = EVP_MAC_final(context_, full, &length, sizeof full) == 1 && length >= kAesCodeSize;
    if (ok) {
        std::memcpy(code, full, kAesCodeSize);
    }
    OPENSSL_cleanse(full, sizeof full);
    return ok;
}

bool aesGivesKnownAnswer() {
    // FIPS-197, appendix C.3: AES-256.
    unsigned char key[32];
    // The key is the bytes 0 to 31; the one block encrypted under it must give `expected`.
    for (int i = 0; i < 32; ++i) {
        key[i] = static_cast<unsigned char>(i);
    }
    const unsigned char plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const unsigned char expected[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                        0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    unsigned char out[16] = {};
    int produced = 0;
    const bool ok = context != nullptr &&
                    EVP_EncryptInit_ex2(context, EVP_aes_256_ecb(), key, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(context, 0) == 1 &&
                    EVP_EncryptUpdate(context, out, &produced, plain, sizeof plain) == 1 && produced == 16;
    EVP_CIPHER_CTX_free(context);
    return ok && std::memcmp(out, expected, sizeof expected) == 0;
}

bool newSalt(unsigned char* salt) {
    // The system's random source, through libcrypto's generator (BCryptGenRandom on Windows, getrandom here).
    return RAND_bytes(salt, static_cast<int>(kAesSaltSize)) == 1;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so the comparison does not reveal
// the position of a mismatch.
bool sameBytes(const unsigned char* a, const unsigned char* b, std::size_t size) {
    return CRYPTO_memcmp(a, b, size) == 0;
}

}  // namespace rar
