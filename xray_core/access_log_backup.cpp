/*
 * Copies the finished lines of an access log into a backup file beside it, and keeps a small
 * position file recording which log (by inode) and how many of its bytes were already copied. A
 * merge compares the log's current inode and size with the stored position and reads only the new
 * span with pread. It keeps that span up to its last newline, appends it to the backup, and only
 * after that advances the stored position. One mutex serializes merges and clears within this
 * process.
 */
#include "access_log_backup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace xray_core {

namespace {

// Held by both public operations for their whole run, so a clear cannot truncate the backup
// between a merge's append and its position update.
std::mutex g_backupMutex;

// The log's inode and the count of its bytes already copied; both stay zero until a position has
// been read or set.
struct MergePosition {
    unsigned long long inode = 0;
    unsigned long long offset = 0;
};

std::string PositionPathFor(const std::string &logPath)
{
    return BackupPathFor(logPath) + ".pos";
}

// A missing, empty or unparsable position file yields zeros for both fields, which the inode check
// in MergeNewLogToBackup then replaces with the current log read from its start.
MergePosition ReadPosition(const std::string &path)
{
    MergePosition position;
    std::ifstream in(path);
    if (!(in >> position.inode >> position.offset))
        return {};
    return position;
}

// Writes a sibling ".tmp" file and renames it over the target, so a reader finds either the old
// pair or the new one, never a half-written file.
bool WritePosition(const std::string &path, const MergePosition &position)
{
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << position.inode << ' ' << position.offset << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

// Loops because write may take only part of the buffer; a call interrupted by a signal is retried,
// and any other error returns false with errno left for Errno.
bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string Errno(const std::string &what)
{
    return what + ": " + std::strerror(errno);
}

} // namespace

std::string BackupPathFor(const std::string &logPath)
{
    return logPath + ".backup";
}

CoreResult MergeNewLogToBackup(const std::string &logPath)
{
    if (logPath.empty())
        return CoreResult::failed("empty log path");
    std::lock_guard lock(g_backupMutex);
    std::string backupPath = BackupPathFor(logPath);
    int log = ::open(logPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (log < 0 && errno == ENOENT) {
        // No log yet (no boost has run since it was cleared): nothing new to
        // merge, which is no failure. What the backup holds is still to report.
        struct stat backupInfo {};
        const bool holdsLines = ::stat(backupPath.c_str(), &backupInfo) == 0 && backupInfo.st_size > 0;
        return CoreResult::ok("no access log yet", holdsLines ? backupPath : std::string());
    }
    if (log < 0)
        return CoreResult::failed(Errno("cannot open access log " + logPath));
    struct stat info {};
    if (::fstat(log, &info) != 0) {
        ::close(log);
        return CoreResult::failed(Errno("cannot read access log " + logPath));
    }
    MergePosition position = ReadPosition(PositionPathFor(logPath));
    auto size = static_cast<unsigned long long>(info.st_size);
    // Example: stored inode 12 with offset 900 while the log is inode 12 with 400 bytes (cut
    // shorter) restarts at offset 0, as does a log with a new inode.
    if (position.inode != static_cast<unsigned long long>(info.st_ino) || position.offset > size)
        position = {static_cast<unsigned long long>(info.st_ino), 0};

    std::string fresh;
    if (size > position.offset) {
        fresh.resize(size - position.offset);
        // A short read keeps only what arrived; a failed read leaves an empty span, so nothing is
        // appended and the position stays where it was.
        ssize_t got = ::pread(log, fresh.data(), fresh.size(), static_cast<off_t>(position.offset));
        fresh.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    ::close(log);
    // Only whole lines; the rest is merged once it is complete.
    size_t end = fresh.rfind('\n');
    // Example: 130 bytes read whose last newline is at index 126 keep 127 bytes; the final 3 bytes
    // stay in the log for the next merge.
    fresh.resize(end == std::string::npos ? 0 : end + 1);

    int backup = ::open(backupPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (backup < 0)
        return CoreResult::failed(Errno("cannot open backup " + backupPath));
    bool written = WriteAll(backup, fresh.data(), fresh.size());
    ::close(backup);
    if (!written)
        return CoreResult::failed(Errno("cannot write backup " + backupPath));
    // The position advances only after the append succeeded; if recording it then fails, the next
    // merge appends the same lines again.
    position.offset += fresh.size();
    if (!WritePosition(PositionPathFor(logPath), position))
        return CoreResult::failed("cannot record the merge position for " + logPath);
    return CoreResult::ok("merged " + std::to_string(fresh.size()) + " bytes", backupPath);
}

CoreResult ClearBackupLog(const std::string &logPath)
{
    if (logPath.empty())
        return CoreResult::failed("empty log path");
    std::lock_guard lock(g_backupMutex);
    std::string backupPath = BackupPathFor(logPath);
    int backup = ::open(backupPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (backup < 0)
        return CoreResult::failed(Errno("cannot clear backup " + backupPath));
    ::close(backup);
    return CoreResult::ok("backup cleared", backupPath);
}

} // namespace xray_core
