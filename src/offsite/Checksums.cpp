/*
 * Wraps libcrypto's EVP digest context behind Digest. The constructor creates and initialises the
 * context, add feeds it bytes, and finish reads the result out and initialises the same context
 * again, so one object can go on to the next part; sha256 and md5 are one-shot uses of it.
 */
#include "offsite/Checksums.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace ma {

struct Digest::State {
    EVP_MD_CTX* context = nullptr;
};

namespace {

const EVP_MD* algorithmOf(Digest::Kind kind) {
    return kind == Digest::Kind::Sha256 ? EVP_sha256() : EVP_md5();
}

}  // namespace

Digest::Digest(Kind kind) : state_(std::make_unique<State>()), kind_(kind) {
    state_->context = EVP_MD_CTX_new();
    // A context that was created but failed to initialise is freed here before throwing, because
    // the destructor never runs for a constructor that throws.
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, algorithmOf(kind), nullptr) != 1) {
        EVP_MD_CTX_free(state_->context);
        throw std::runtime_error("libcrypto: no digest");
    }
}

Digest::~Digest() {
    EVP_MD_CTX_free(state_->context);
}

void Digest::add(const char* data, qsizetype size) {
    if (size > 0 && EVP_DigestUpdate(state_->context, data, std::size_t(size)) != 1) {
        throw std::runtime_error("libcrypto: digest update");
    }
}

QByteArray Digest::finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Initialising again right after the final step is what lets digestsOf keep one Digest per
    // kind across all parts.
    if (EVP_DigestFinal_ex(state_->context, out, &length) != 1 ||
        EVP_DigestInit_ex(state_->context, algorithmOf(kind_), nullptr) != 1) {
        throw std::runtime_error("libcrypto: digest final");
    }
    return QByteArray(reinterpret_cast<const char*>(out), qsizetype(length));
}

QByteArray sha256(const QByteArray& data) {
    Digest d(Digest::Kind::Sha256);
    d.add(data);
    return d.finish();
}

QByteArray md5(const QByteArray& data) {
    Digest d(Digest::Kind::Md5);
    d.add(data);
    return d.finish();
}

QByteArray hexOf(const QByteArray& digest) {
    return digest.toHex();
}

}  // namespace ma
