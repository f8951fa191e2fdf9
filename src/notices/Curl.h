// libcurl for the notices: one easy handle with the options every transfer of the utility shares.
#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QString>

#include "notices/Network.h"

namespace ma {

class CurlTransfer {
  public:
    // protocols: the only ones the URL may name ("smtp,smtps"; "http,https").
    CurlTransfer(const QByteArray& url, const char* protocols, const NetworkHooks& hooks,
                 long timeoutSeconds);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return curl_; }
    bool ready() const { return curl_ != nullptr; }
    CURLcode perform();
    // What libcurl said about the last failure (English), for the cases without a text of their own.
    QString detail(CURLcode code) const;

  private:
    CURL* curl_ = nullptr;
    char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace ma
