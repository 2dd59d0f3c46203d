// Start-up benchmark: time from process start to the first drawn frame and the
// peak resident memory up to it, for three programs side by side: a bare Qt
// Quick window, the same window with QtWebEngine initialised (the floor the
// toolkit sets for a program that embeds web pages), and VrelPellora. Each is
// the median of several runs, taken in turns so that a change in the machine's
// load falls on all of them alike. Then the single-instance hand-off: how long a
// second VrelPellora takes to pass its start to the running one and end.
// Last, the peak resident memory of VrelPellora once its main shell has loaded
// against the demo service (the start-up requests answered and the client
// quiet), against the peak of the bare window with QtWebEngine.
//
// usage: startup_bench [runs]   (QT_QPA_PLATFORM decides the platform; offscreen by default)
//
// VrelPellora runs with data, configuration, cache and runtime folders of its
// own in a temporary folder, so that no other running instance takes its start.
// "VrelPellora" is the start a user sees every day: the privacy consent was
// given in an earlier run. "first start" begins with empty folders each time and
// shows the consent dialog in its first frame.
#include <lmdb.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = -1;
    double peakMiB = -1;
};

struct Child {
    pid_t pid = -1;
    int output = -1;
};

// Starts `argv[0]` with its standard error, or with both its output
// streams, on a pipe the returned child reads.
enum class Streams { Error, Both };

Child spawnWith(std::vector<std::string> argv, Streams streams)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 2);
        if (streams == Streams::Both)
            ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

Child spawn(const char *program)
{
    return spawnWith({program}, Streams::Error);
}

// Adds the child's next output to `seen`; false when the child ends or stays
// silent for a minute first.
bool readMore(const Child &child, std::string &seen)
{
    char buffer[4096];
    pollfd p{child.output, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0)
        return false;
    ssize_t n = ::read(child.output, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    seen.append(buffer, static_cast<size_t>(n));
    return true;
}

// Reads the child's output until it holds `text`.
bool waitForOutput(const Child &child, std::string &seen, const char *text)
{
    while (seen.find(text) == std::string::npos) {
        if (!readMore(child, seen))
            return false;
    }
    return true;
}

// Reads the child's output until it reports its first frame.
bool waitForFirstFrame(const Child &child, std::string &seen)
{
    return waitForOutput(child, seen, "first frame drawn");
}

// Ends the child and gives its peak resident memory in MiB.
double stop(const Child &child)
{
    ::kill(child.pid, SIGTERM);
    // Drain so the child never blocks on a full pipe while it exits.
    char buffer[4096];
    while (::read(child.output, buffer, sizeof buffer) > 0) {}
    ::close(child.output);
    int status = 0;
    rusage usage{};
    ::wait4(child.pid, &status, 0, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

Sample runOnce(const char *program)
{
    auto start = Clock::now();
    Child child = spawn(program);
    if (child.pid < 0)
        return {};
    std::string seen;
    Sample sample;
    if (waitForFirstFrame(child, seen))
        sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sample.peakMiB = stop(child);
    if (sample.seconds < 0)
        std::fprintf(stderr, "%s: no first frame; output:\n%s\n", program, seen.c_str());
    return sample;
}

// A second start while one runs: the time until it has handed over and ended,
// or -1 when it did not end with 0.
double handOffOnce(const char *program)
{
    Child first = spawn(program);
    if (first.pid < 0)
        return -1;
    std::string seen;
    double seconds = -1;
    if (waitForFirstFrame(first, seen)) {
        auto start = Clock::now();
        pid_t second = ::fork();
        if (second == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::execl(program, program, static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(second, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    stop(first);
    return seconds;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

struct Program {
    const char *name;
    const char *file;
    bool freshFolders = false;
    std::vector<double> seconds;
    std::vector<double> peaks;
    Sample result() const { return {median(seconds), median(peaks)}; }
};

bool makeFolders(const std::string &home)
{
    if (::mkdir(home.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    for (const char *sub : {"xdg-data", "xdg-config", "xdg-cache", "runtime"}) {
        if (::mkdir((home + "/" + sub).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

void useFolders(const std::string &home)
{
    ::setenv("XDG_DATA_HOME", (home + "/xdg-data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/xdg-config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/xdg-cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
}

// Preferences of an earlier run, as the client's preferences store keeps
// them: each key with the bool true ("b1") in the database "preferences" of
// the LMDB environment in <data>/VrelPellora/preferences. The consent is
// "is_agree_agreement"; the first-run guide seen is "isFinishedNewGuide".
bool givePreferences(const std::string &home, const std::vector<std::string> &keys)
{
    const std::string app = home + "/xdg-data/VrelPellora";
    const std::string folder = app + "/preferences";
    ::mkdir(app.c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    MDB_env *env = nullptr;
    if (mdb_env_create(&env) != MDB_SUCCESS)
        return false;
    mdb_env_set_maxdbs(env, 8);
    mdb_env_set_mapsize(env, size_t(64) << 20);
    MDB_txn *txn = nullptr;
    MDB_dbi dbi = 0;
    std::string value = "b1";
    bool ok = mdb_env_open(env, folder.c_str(), 0, 0600) == MDB_SUCCESS &&
              mdb_txn_begin(env, nullptr, 0, &txn) == MDB_SUCCESS &&
              mdb_dbi_open(txn, "preferences", MDB_CREATE, &dbi) == MDB_SUCCESS;
    for (const std::string &name : keys) {
        std::string key = name;
        MDB_val k{key.size(), key.data()};
        MDB_val v{value.size(), value.data()};
        ok = ok && mdb_put(txn, dbi, &k, &v, 0) == MDB_SUCCESS;
    }
    if (txn != nullptr)
        ok = ok ? mdb_txn_commit(txn) == MDB_SUCCESS : (mdb_txn_abort(txn), false);
    mdb_env_close(env);
    return ok;
}

bool giveConsent(const std::string &home)
{
    return givePreferences(home, {"is_agree_agreement"});
}

// Processor ticks (user and system) a process has used so far; -1 when gone.
long long cpuTicksOf(pid_t pid)
{
    std::string text;
    if (FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        char buffer[1024];
        size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
        text.assign(buffer, n);
        std::fclose(file);
    }
    // The fields after the command name (which may hold spaces), from the state on;
    // utime and stime are the 12th and 13th of them.
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    size_t at = end + 2;
    while (at < text.size() && fields.size() < 13) {
        size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    if (fields.size() < 13)
        return -1;
    return std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
}

// The peak resident memory of a running process so far (VmHWM), in MiB.
double peakOfRunning(pid_t pid)
{
    double peak = -1;
    if (FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            long kib = 0;
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                peak = static_cast<double>(kib) / 1024.0;
        }
        std::fclose(file);
    }
    return peak;
}

// Waits until the process has used no processor time for half a second, at
// most `limitMs`; false when it ended meanwhile.
bool waitUntilQuiet(pid_t pid, int limitMs)
{
    constexpr int kStepMs = 50;
    constexpr int kQuietSteps = 10;
    long long last = cpuTicksOf(pid);
    int quiet = 0;
    for (int waited = 0; waited < limitMs && quiet < kQuietSteps; waited += kStepMs) {
        ::usleep(kStepMs * 1000);
        const long long now = cpuTicksOf(pid);
        if (now < 0)
            return false;
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
    return true;
}

// The demo service, serving on loopback for the main shell runs.
struct DemoService {
    Child child;
    std::string settingsFile;
    std::string output;

    bool start(const std::string &root)
    {
        settingsFile = root + "/demo-client-settings.json";
        child = spawnWith({DEMO_SERVICE_FILE, "--data-dir", root + "/demo", "--client-settings", settingsFile},
                          Streams::Both);
        if (child.pid < 0 || !waitForOutput(child, output, "serving"))
            return false;
        // The settings file is written once it listens.
        for (int i = 0; i < 600; ++i) {
            struct stat info {};
            if (::stat(settingsFile.c_str(), &info) == 0 && info.st_size > 0)
                return true;
            ::usleep(50 * 1000);
        }
        return false;
    }
    // Waits until the service has answered one more client start-up
    // configuration request than `before`.
    bool waitForStartup(size_t before)
    {
        const char *answered = "/s/v1/startup 200 code 0";
        while (countOf(answered) <= before) {
            if (!readMore(child, output))
                return false;
        }
        return true;
    }
    size_t countOf(const char *text) const
    {
        size_t count = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1))
            ++count;
        return count;
    }
};

// One start of VrelPellora against the demo service: its peak resident memory
// once the main shell has loaded (the start-up configuration answered, then
// the client quiet), in MiB; -1 when it did not get there.
double mainShellOnce(DemoService &demo, const std::string &home)
{
    const size_t before = demo.countOf("/s/v1/startup 200 code 0");
    Child child = spawn(PROGRAM_FILE);
    if (child.pid < 0)
        return -1;
    std::string seen;
    double peak = -1;
    if (waitForFirstFrame(child, seen) && demo.waitForStartup(before) && waitUntilQuiet(child.pid, 20000))
        peak = peakOfRunning(child.pid);
    stop(child);
    if (peak < 0)
        std::fprintf(stderr, "startup_bench: VrelPellora in %s did not reach its main shell; output:\n%s\n",
                     home.c_str(), seen.c_str());
    return peak;
}

void printRatios(const char *what, const char *unit, double bare, double web, double client, double goalWeb,
                 double goalBare)
{
    std::printf("%-12s bare %7.3f %s | bare+WebEngine %7.3f %s | VrelPellora %7.3f %s\n", what, bare, unit, web, unit,
                client, unit);
    std::printf("%-12s VrelPellora / bare+WebEngine %.2f", "", client / web);
    if (goalWeb > 0)
        std::printf(" (goal %.1f)", goalWeb);
    std::printf(", VrelPellora / bare %.2f", client / bare);
    if (goalBare > 0)
        std::printf(" (goal %.1f)", goalBare);
    std::printf(", bare+WebEngine / bare %.2f\n", web / bare);
}

} // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    char pattern[] = "/tmp/startup_bench.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::fprintf(stderr, "startup_bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::string root = pattern;
    const std::string home = root + "/consented";
    if (!makeFolders(home) || !giveConsent(home)) {
        std::fprintf(stderr, "startup_bench: cannot prepare the client's folders in %s\n", root.c_str());
        return 1;
    }

    std::vector<Program> programs = {
        {"bare", BARE_WINDOW, false, {}, {}},
        {"bare+WebEngine", BARE_WEB_ENGINE_WINDOW, false, {}, {}},
        {"VrelPellora", PROGRAM_FILE, false, {}, {}},
        {"first start", PROGRAM_FILE, true, {}, {}},
    };
    int code = 0;
    int fresh = 0;
    // The first turn warms the file cache and is not counted.
    for (int turn = 0; turn <= runs && code == 0; ++turn) {
        for (Program &program : programs) {
            std::string folders = home;
            if (program.freshFolders) {
                folders = root + "/first-" + std::to_string(fresh++);
                makeFolders(folders);
            }
            useFolders(folders);
            Sample s = runOnce(program.file);
            if (s.seconds < 0) {
                std::fprintf(stderr, "startup_bench: %s did not reach its first frame\n", program.name);
                code = 1;
                break;
            }
            if (turn > 0) {
                program.seconds.push_back(s.seconds);
                program.peaks.push_back(s.peakMiB);
            }
        }
    }
    useFolders(home);
    std::vector<double> handOffs;
    for (int i = 0; i < runs && code == 0; ++i) {
        double seconds = handOffOnce(PROGRAM_FILE);
        if (seconds < 0) {
            std::fprintf(stderr, "startup_bench: a second VrelPellora did not hand over to the first\n");
            code = 1;
        }
        handOffs.push_back(seconds);
    }

    // The main shell against the demo service: each run a daily start (the
    // consent and the first-run guide given) from folders of its own, so that
    // the service sees a new device every time.
    std::vector<double> shellPeaks;
    DemoService demo;
    if (code == 0 && !demo.start(root)) {
        std::fprintf(stderr, "startup_bench: the demo service did not start\n");
        code = 1;
    }
    ::setenv("VREL_SETTINGS_FILE", demo.settingsFile.c_str(), 1);
    for (int i = 0; i < runs && code == 0; ++i) {
        const std::string folders = root + "/shell-" + std::to_string(i);
        if (!makeFolders(folders) || !givePreferences(folders, {"is_agree_agreement", "isFinishedNewGuide"})) {
            code = 1;
            break;
        }
        useFolders(folders);
        const double peak = mainShellOnce(demo, folders);
        if (peak < 0)
            code = 1;
        shellPeaks.push_back(peak);
    }
    ::unsetenv("VREL_SETTINGS_FILE");
    if (demo.child.pid > 0)
        stop(demo.child);

    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    if (code != 0)
        return code;

    const Sample bare = programs[0].result();
    const Sample web = programs[1].result();
    const Sample client = programs[2].result();
    const Sample first = programs[3].result();
    std::printf("median of %d runs\n", runs);
    printRatios("first frame", "s  ", bare.seconds, web.seconds, client.seconds, 1.5, 2.0);
    printRatios("peak memory", "MiB", bare.peakMiB, web.peakMiB, client.peakMiB, 0, 0);
    std::printf("%-12s with the consent dialog: %.3f s, %.1f MiB (ratios %.2f and %.2f to bare+WebEngine)\n",
                "first start", first.seconds, first.peakMiB, first.seconds / web.seconds, first.peakMiB / web.peakMiB);
    std::printf("%-12s a second VrelPellora hands over and ends in %.3f s (goal 0.2)\n", "hand-off", median(handOffs));
    const double shell = median(shellPeaks);
    std::printf("%-12s peak memory at the loaded main shell (demo service): VrelPellora %.1f MiB, "
                "VrelPellora / bare+WebEngine %.2f (goal 2.0)\n",
                "main shell", shell, shell / web.peakMiB);
    return 0;
}
