#include "platform/WinPath.h"

#include <wincrypt.h>

#include <dpapi.h>
#include <vector>

#include "platform/Win.h"

namespace ma {

namespace {

// The values that hold secrets (the archive key, the SQL password, the mail password, the off-site store's
// secret): kept protected for the user, never in the clear.
bool isSecret(const QString& section, const QString& name) {
    const auto is = [](const QString& a, const char* b) {
        return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
    };
    return is(name, "Kljuc") || is(name, "SqlGeslo") || (is(section, "Obvestila") && is(name, "Geslo")) ||
           (is(section, "Oblak") && is(name, "Skrivnost"));
}

// Closes a registry key on every way out.
struct Key {
    HKEY h = nullptr;
    ~Key() {
        if (h != nullptr) {
            ::RegCloseKey(h);
        }
    }
};

QByteArray protect(const QString& text) {
    const QByteArray plain = text.toUtf8();
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.constData()))};
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, L"Medikant Arhiv", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        win::failLast();
    }
    QByteArray blob(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    ::LocalFree(out.pbData);
    return blob;
}

std::optional<QString> unprotect(const QByteArray& blob) {
    DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE*>(const_cast<char*>(blob.constData()))};
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    QByteArray plain(reinterpret_cast<const char*>(out.pbData), qsizetype(out.cbData));
    ::SecureZeroMemory(out.pbData, out.cbData);
    ::LocalFree(out.pbData);
    QString text = QString::fromUtf8(plain);
    plain.fill('\0');
    return text;
}

// A string value as stored, without its terminating null (which a hand-made value may lack).
QString stringOf(const std::vector<BYTE>& data, DWORD size) {
    qsizetype chars = qsizetype(size / sizeof(wchar_t));
    const auto* text = reinterpret_cast<const wchar_t*>(data.data());
    while (chars > 0 && text[chars - 1] == L'\0') {
        --chars;
    }
    return win::fromWide(text, chars);
}

// A secret that someone wrote into the key as plain text (by hand, or a program of its own) is rewritten
// protected: it stays readable, and no longer in the clear. What cannot be protected now stays as it was and
// is tried again at the next write.
void protectPlainSecrets(HKEY key, const QString& section) {
    for (const wchar_t* name : {L"Kljuc", L"SqlGeslo", L"Geslo", L"Skrivnost"}) {
        if (!isSecret(section, QString::fromWCharArray(name))) {
            continue;
        }
        DWORD type = 0;
        DWORD size = 0;
        if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ)) {
            continue;
        }
        std::vector<BYTE> data(size + sizeof(wchar_t));
        if (::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ)) {
            continue;
        }
        QString text = stringOf(data, size);
        ::SecureZeroMemory(data.data(), data.size());
        try {
            const QByteArray blob = protect(text);
            ::RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.constData()),
                             DWORD(blob.size()));
        } catch (const FsError&) {
        }
        text.fill(QLatin1Char('\0'));
    }
}

}  // namespace

QString RegistrySettings::defaultKey() {
    return QStringLiteral("Software\\VB and VBA Program Settings\\MEDIKANT");
}

RegistrySettings::RegistrySettings(QString key) : key_(std::move(key)) {}

QString RegistrySettings::get(const QString& section, const QString& key, const QString& defaultValue) const {
    // Read fresh on every call: Medikant writes its own values into the same keys.
    Key k;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, win::wide(key_ + QLatin1Char('\\') + section).c_str(), 0,
                        KEY_QUERY_VALUE, &k.h) != ERROR_SUCCESS) {
        return defaultValue;
    }
    const std::wstring name = win::wide(key);
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(k.h, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return defaultValue;
    }
    std::vector<BYTE> data(size + sizeof(wchar_t));
    if (::RegQueryValueExW(k.h, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
        return defaultValue;
    }
    if (type == REG_BINARY && isSecret(section, key)) {
        return unprotect(QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(size)))
            .value_or(defaultValue);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        return defaultValue;
    }
    return stringOf(data, size);
}

void RegistrySettings::set(const QString& section, const QString& key, const QString& value) {
    Key k;
    const LSTATUS opened =
        ::RegCreateKeyExW(HKEY_CURRENT_USER, win::wide(key_ + QLatin1Char('\\') + section).c_str(), 0,
                          nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &k.h, nullptr);
    if (opened != ERROR_SUCCESS) {
        win::fail(DWORD(opened));
    }
    const std::wstring name = win::wide(key);
    LSTATUS written = ERROR_SUCCESS;
    if (isSecret(section, key)) {
        const QByteArray blob = protect(value);
        written = ::RegSetValueExW(k.h, name.c_str(), 0, REG_BINARY,
                                   reinterpret_cast<const BYTE*>(blob.constData()), DWORD(blob.size()));
    } else {
        const std::wstring text = win::wide(value);
        written = ::RegSetValueExW(k.h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                   DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    if (written != ERROR_SUCCESS) {
        win::fail(DWORD(written));
    }
    protectPlainSecrets(k.h, section);
}

}  // namespace ma
