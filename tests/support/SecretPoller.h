// Another process of the user looking for a secret: while it lives, a thread reads the environment and the
// command line of every process (/proc/<pid>/environ and cmdline) as fast as it can.
#pragma once

#include <QByteArray>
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

    void stop() {
        running_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Rounds over every process, and the times the secret was found.
    int looks() const { return looks_; }
    int seen() const { return seen_; }

  private:
    void poll() {
        while (running_) {
            QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
            while (it.hasNext()) {
                it.next();
                for (const char* file : {"/environ", "/cmdline"}) {
                    QFile f(it.filePath() + file);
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
