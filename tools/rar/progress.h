// The progress shown while packing and testing: whole percentages on standard output, one line per
// change ("  5%", " 42%", "100%"), as the Windows archiver's console shows them.
#pragma once

#include <cstdint>

namespace rar {

class Progress {
  public:
    // `total` is the number of bytes that make up the whole job.
    explicit Progress(std::uint64_t total) : total_(total) {}

    // Shows the starting figure.
    void start();
    // Counts `bytes` more as done.
    void advance(std::uint64_t bytes);
    // Shows 100 %; called only once the job has succeeded.
    void finish();

  private:
    void show(int percent);

    std::uint64_t total_;
    std::uint64_t done_ = 0;
    int shown_ = -1;
};

}  // namespace rar
