// Another process of the user looking for a secret (Linux): while it lives, a thread reads every process's
// environment and command line under /proc as fast as it can and counts where the secret shows.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <atomic>
#include <thread>

namespace ma::test {

class SecretPoller {
  public:
    explicit SecretPoller(QByteArray secret) : secret_(std::move(secret)), thread_([this] { poll(); }) {}
    ~SecretPoller() { stop(); }
    SecretPoller(const SecretPoller&) = delete;
    SecretPoller& operator=(const SecretPoller&) = delete;

    // Ends the polling once it has looked at every process a few times more.
    void stop() {
        if (!thread_.joinable()) {
            return;
        }
        const int until = looks_ + 3;
        while (looks_ < until) {
            std::this_thread::yield();
        }
        running_ = false;
        thread_.join();
    }
    int looks() const { return looks_; }
    int seen() const { return seen_; }

  private:
    void poll() {
        while (running_) {
            QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                for (const char* file : {"/environ", "/cmdline"}) {
                    QFile f(it.filePath() + QLatin1String(file));
                    if (f.open(QIODevice::ReadOnly) && f.readAll().contains(secret_)) {
                        ++seen_;
                    }
                }
            }
            ++looks_;
        }
    }

    QByteArray secret_;
    std::atomic<bool> running_{true};
    std::atomic<int> looks_{0};
    std::atomic<int> seen_{0};
    std::thread thread_;
};

}  // namespace ma::test
