// The checksums the store speaks: SHA-256 (the signed payload, the archive's own checksum kept with the
// object) and MD5 (Content-MD5, the ETag). Every digest is libcrypto's.
#pragma once

#include <QByteArray>
#include <memory>

namespace ma {

// A digest computed piece by piece.
class Digest {
  public:
    enum class Kind { Sha256, Md5 };
    explicit Digest(Kind kind);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void add(const char* data, qsizetype size);
    void add(const QByteArray& data) { add(data.constData(), data.size()); }
    // The digest of everything added (raw bytes); the digest starts anew afterwards.
    QByteArray finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
    Kind kind_;
};

QByteArray sha256(const QByteArray& data);
QByteArray md5(const QByteArray& data);
// Lower-case hexadecimal, as x-amz-content-sha256 and ETags write digests.
QByteArray hexOf(const QByteArray& digest);

}  // namespace ma
