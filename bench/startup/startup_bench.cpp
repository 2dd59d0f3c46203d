// Start-up benchmark: time from process start to the first drawn frame and the
// peak resident memory, for VrelPellora and for a bare Qt Quick window, each the
// median of several runs. Prints both and their ratios.
//
// usage: startup_bench [runs]   (QT_QPA_PLATFORM decides the platform; offscreen by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample {
    double seconds = -1;
    double peakMiB = -1;
};

Sample runOnce(const char *program)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(program, program, static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    Sample sample;
    std::string seen;
    char buffer[4096];
    while (true) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 60000) <= 0)
            break;
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find("first frame drawn") != std::string::npos) {
            sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    ::kill(pid, SIGTERM);
    // Drain so the child never blocks on a full pipe while it exits.
    while (::read(fds[0], buffer, sizeof buffer) > 0) {
    }
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    sample.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    if (sample.seconds < 0)
        std::fprintf(stderr, "%s: no first frame; output:\n%s\n", program, seen.c_str());
    return sample;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

Sample measure(const char *program, int runs)
{
    std::vector<double> seconds, peaks;
    runOnce(program); // warm the file cache
    for (int i = 0; i < runs; ++i) {
        Sample s = runOnce(program);
        if (s.seconds < 0)
            return {};
        seconds.push_back(s.seconds);
        peaks.push_back(s.peakMiB);
    }
    return {median(seconds), median(peaks)};
}

} // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    Sample floor = measure(BARE_WINDOW, runs);
    Sample client = measure(PROGRAM_FILE, runs);
    if (floor.seconds <= 0 || client.seconds <= 0) {
        std::fprintf(stderr, "startup_bench: a program did not reach its first frame\n");
        return 1;
    }
    std::printf("first frame: bare %.3f s, VrelPellora %.3f s, ratio %.2f\n", floor.seconds, client.seconds,
                client.seconds / floor.seconds);
    std::printf("peak memory: bare %.1f MiB, VrelPellora %.1f MiB, ratio %.2f\n", floor.peakMiB, client.peakMiB,
                client.peakMiB / floor.peakMiB);
    return 0;
}
