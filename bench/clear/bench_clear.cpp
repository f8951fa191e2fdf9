// Clears a medium of many files in nested folders through EmptyFolder and removes an identical tree with
// rm -rf in the same run, several times, alternating which goes first. Prints the medians and their ratio.
//
//   bench_clear <work folder> <files>... [--repeat N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cleanup/Pocisti.h"
#include "platform/Posix.h"

// Passed to posix_spawnp so that rm inherits this process's environment, including PATH for
// finding rm.
extern char** environ;

namespace {

// Folders needed are files divided by 25, rounded up: 1000 files give 40 folders, 39 of them below
// the root.
constexpr int kFilesPerFolder = 25;
// Folder i hangs under paths[(i-1)/4], so the root gets mapa1 to mapa4, and mapa1 gets mapa5 to
// mapa8 (i=5 gives paths[1]).
constexpr int kSubfolders = 4;

// Prints the message with the errno text and exits with status 2, the same status as a usage
// error.
void check(bool ok, const std::string& what) {
    if (!ok) {
        std::perror(what.c_str());
        std::exit(2);
    }
}

// A tree of `files` files: folders of 25 files each, every folder with up to 4 subfolders, filled breadth
// first; every 10th file hidden, every 7th read-only, every 9th folder write-protected after it is filled.
// Returns the number of folders below the root.
int buildTree(const std::string& root, int files) {
    // Only the root may already exist; subfolders must be new, so a tree left behind by an earlier
    // run stops the build at its first subfolder.
    check(::mkdir(root.c_str(), 0777) == 0 || errno == EEXIST, "mkdir " + root);
    const int folders = (files + kFilesPerFolder - 1) / kFilesPerFolder;
    std::vector<std::string> paths{root};
    paths.reserve(size_t(folders) + 1);
    for (int i = 1; i < folders; ++i) {
        const std::string parent = paths[size_t((i - 1) / kSubfolders)];
        paths.push_back(parent + "/mapa" + std::to_string(i));
        check(::mkdir(paths.back().c_str(), 0777) == 0, "mkdir " + paths.back());
    }
    const std::string content(64, 'x');
    // File n goes into paths[n/25]: files 0 to 24 in the root, 25 to 49 in mapa1, and so on, so
    // only the last folder can hold fewer than 25.
    for (int n = 0; n < files; ++n) {
        const std::string& folder = paths[size_t(n / kFilesPerFolder)];
        // Files 0, 10, 20, ... get a leading dot.
        const std::string name = (n % 10 == 0 ? "/.datoteka" : "/datoteka") + std::to_string(n) + ".txt";
        const std::string path = folder + name;
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, n % 7 == 0 ? 0444 : 0644);
        check(fd >= 0, "open " + path);
        check(::write(fd, content.data(), content.size()) == ssize_t(content.size()), "write " + path);
        ::close(fd);
    }
    // Protection comes after all files are written because a 0555 folder refuses new entries. It
    // covers paths 1, 10, 19, ...; the root at index 0 is never protected.
    for (size_t i = 1; i < paths.size(); i += 9) {
        ::chmod(paths[i].c_str(), 0555);
    }
    return folders - 1;
}

// Wall time and processor time (user and system) of one clearing, in milliseconds.
struct Times {
    double wall = 0;
    double cpu = 0;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sums user and system time in microseconds, then divides by 1000: 1 s user plus 250000 µs system
// gives 1250 ms.
double cpuMilliseconds(const rusage& u) {
    return (double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec)) /
           1000.0;
}

// EmptyFolder runs in this process, so the difference of RUSAGE_SELF before and after is its
// processor time; the wall time stops before the rmdir of the root.
Times timeEmptyFolder(const std::string& root) {
    ma::PosixFileSystem fs;
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    ma::EmptyFolder(fs, QString::fromStdString(root));
    const double wall = millisecondsSince(start);
    ::getrusage(RUSAGE_SELF, &after);
    // rmdir succeeds only when the root still exists and is empty, so EmptyFolder must leave it in
    // place with nothing inside.
    check(::rmdir(root.c_str()) == 0, "root not empty after EmptyFolder: " + root);
    return {wall, cpuMilliseconds(after) - cpuMilliseconds(before)};
}

// wait4 returns the child's own usage, so the processor time counts rm alone, while the wall time
// includes spawning it.
Times timeRmRf(const std::string& root) {
    // posix_spawnp takes non-const char pointers, so the arguments live in modifiable strings.
    std::string program = "rm", flag = "-rf", target = root;
    char* argv[] = {program.data(), flag.data(), target.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    check(::posix_spawnp(&pid, "rm", nullptr, nullptr, argv, environ) == 0, "spawn rm");
    int status = 0;
    rusage usage{};
    check(::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0, "rm -rf");
    return {millisecondsSince(start), cpuMilliseconds(usage)};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // An even count averages the two middle values: {1, 2, 3, 5} gives 2.5.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <work folder> <files>... [--repeat N]\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1];
    std::vector<int> sizes;
    int repeat = 5;
    for (int i = 2; i < argc; ++i) {
        // --repeat may stand anywhere among the sizes and consumes the next argument; a later one
        // overrides an earlier one.
        if (std::string(argv[i]) == "--repeat" && i + 1 < argc) {
            repeat = std::atoi(argv[++i]);
        } else {
            sizes.push_back(std::atoi(argv[i]));
        }
    }
    check(::mkdir(work.c_str(), 0777) == 0 || errno == EEXIST, "mkdir " + work);

    std::printf("medians of %d runs; wall = elapsed, cpu = user + system time of the clearing alone\n",
                repeat);
    std::printf("%7s %7s | %9s %9s %6s %8s | %9s %9s %6s %8s\n", "files", "folders", "ours ms", "rm ms",
                "ratio", "us/file", "ours cpu", "rm cpu", "ratio", "us/file");
    for (const int files : sizes) {
        std::vector<double> ours, theirs, oursCpu, theirsCpu;
        int folders = 0;
        for (int r = 0; r < repeat; ++r) {
            // Both trees are rebuilt every round because each clearing destroys its tree.
            const std::string a = work + "/medij", b = work + "/kopija";
            folders = buildTree(a, files);
            buildTree(b, files);
            ::sync();
            Times mine, rm;
            // Even rounds run EmptyFolder first and odd rounds run rm first, so neither always
            // meets the same cache state.
            if (r % 2 == 0) {
                mine = timeEmptyFolder(a);
                rm = timeRmRf(b);
            } else {
                rm = timeRmRf(b);
                mine = timeEmptyFolder(a);
            }
            ours.push_back(mine.wall);
            theirs.push_back(rm.wall);
            oursCpu.push_back(mine.cpu);
            theirsCpu.push_back(rm.cpu);
        }
        const double o = median(ours), t = median(theirs), oc = median(oursCpu), tc = median(theirsCpu);
        // Per-file figures are 1000 times the milliseconds divided by the file count: 250 ms over
        // 10000 files gives 25 µs.
        std::printf("%7d %7d | %9.1f %9.1f %6.2f %8.2f | %9.1f %9.1f %6.2f %8.2f\n", files, folders, o, t,
                    o / t, 1000.0 * o / files, oc, tc, oc / tc, 1000.0 * oc / files);
        std::fflush(stdout);
    }
    return 0;
}
