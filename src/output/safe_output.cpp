// Output files written aside and renamed over their target when complete; devices and pipes written in place.
#include "output/safe_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace batch {

namespace {

// As many links in a row as the kernel follows before it gives up with ELOOP.
constexpr int MaxLinks = 40;

std::string DirName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path that symbolic links at the end of path lead to, each link read relative to its own
// folder. A path that does not exist (yet) is its own end: a dangling link leads to the file
// it names, which is then created.
bool FollowLinks(const std::string& path, std::string& end, std::string& error)
{
    std::string p = path;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = std::strerror(errno);
                return false;
            }
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (hops == MaxLinks) {
            error = std::strerror(ELOOP);
            return false;
        }
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(p.c_str(), target.data(), target.size());
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        target.resize(static_cast<std::size_t>(n));
        p = !target.empty() && target[0] == '/' ? target : DirName(p) + "/" + target;
    }
    end = p;
    return true;
}

// A name for the temporary file beside target that no other writer picks: the target's own name
// (shortened, so the name stays within the file system's limit) with a random suffix.
std::string TemporaryName(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 random(std::random_device{}() ^ (static_cast<std::uint64_t>(getpid()) << 32));
    const std::string base = BaseName(target).substr(0, 200);
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uint64_t bits = random() ^ counter.fetch_add(1);
    std::string suffix;
    for (int i = 0; i < 8; ++i, bits /= 36)
        suffix += digits[bits % 36];
    return DirName(target) + "/." + base + "." + suffix + ".part";
}

std::atomic<TOutputWaitHook> WaitHook{nullptr};

// Waits about 20 ms for fd to take bytes (or, with fd -1, just that long), the hook answering meanwhile.
void WaitAWhile(int fd)
{
    pollfd p{fd, POLLOUT, 0};
    poll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, 20);
    if (const TOutputWaitHook hook = WaitHook.load())
        hook();
}

// The descriptor number at the end of text ("1" of /dev/fd/1), or -1.
int DescriptorNumber(const std::string& text)
{
    int n = -1;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && n >= 0 ? n : -1;
}

// The descriptor one name (no links followed) stands for, or -1.
int OwnStreamName(const std::string& path)
{
    const std::string p = std::filesystem::path(path).lexically_normal().string();
    if (p == "/dev/stdin")
        return 0;
    if (p == "/dev/stdout")
        return 1;
    if (p == "/dev/stderr")
        return 2;
    for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
             "/proc/" + std::to_string(getpid()) + "/fd/", std::string("/proc/thread-self/fd/")})
        if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0)
            return DescriptorNumber(p.substr(folder.size()));
    return -1;
}

} // namespace

void SetOutputWaitHook(TOutputWaitHook hook)
{
    WaitHook.store(hook);
}

int OwnStreamDescriptor(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops <= MaxLinks; ++hops) {
        const int fd = OwnStreamName(p);
        if (fd >= 0)
            return fd;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return -1;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(p.c_str(), target.data(), target.size());
        if (n < 0)
            return -1;
        target.resize(static_cast<std::size_t>(n));
        p = !target.empty() && target[0] == '/' ? target : DirName(p) + "/" + target;
    }
    return -1;
}

bool TSafeOutput::OpenPipe(const std::string& path, std::string& error)
{
    // Not blocking on a pipe nobody reads: a reader is looked for a while, the window answering.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(ReaderWaitSeconds);
    for (;;) {
        FFd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (FFd >= 0)
            break;
        if (errno != ENXIO) {
            error = std::strerror(errno);
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) {
            error = "no reader for " + path;
            return false;
        }
        WaitAWhile(-1);
    }
    FInPlace = true;
    FWaitsForReader = true;
    return true;
}

bool TSafeOutput::OpenOwnStream(int own, std::string& error)
{
    // The process's own stream: its bytes go where the stream goes, after what was printed to it.
    std::fflush(nullptr);
    FFd = fcntl(own, F_DUPFD_CLOEXEC, 0);
    struct stat stream;
    if (FFd >= 0 && fstat(FFd, &stream) == 0 && S_ISDIR(stream.st_mode)) {
        close(FFd);
        FFd = -1;
        errno = EISDIR;
    }
    if (FFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    FInPlace = true;
    return true;
}

bool TSafeOutput::CreateTemporary(const std::string& target, std::string& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary = TemporaryName(target);
        FHeld.HoldTemporary(temporary);
        // 0666 less the umask, as for any new file; a replaced file passes its own bits on in Open.
        FFd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        if (FFd >= 0) {
            FTemporary = temporary;
            return true;
        }
        if (errno != EEXIST) {
            error = std::strerror(errno);
            FHeld.Release();
            return false;
        }
    }
    FHeld.Release();
    error = std::strerror(EEXIST);
    return false;
}

bool TSafeOutput::Open(const std::string& path, std::string& error)
{
    Abandon();
    if (path.empty()) {
        error = std::strerror(ENOENT);
        return false;
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    if (exists && S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    if (const int own = OwnStreamDescriptor(path); own >= 0)
        return OpenOwnStream(own, error);
    if (exists && S_ISFIFO(st.st_mode))
        return OpenPipe(path, error);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced and must never be removed: it takes the bytes as they come.
        FFd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (FFd < 0) {
            error = std::strerror(errno);
            return false;
        }
        FInPlace = true;
        return true;
    }

    std::string target;
    if (!FollowLinks(path, target, error))
        return false;
    if (exists) {
        // The name the links lead to must be the file that path opens, or the rename would
        // replace some other file (a descriptor in /proc can name a file that has no name any more).
        struct stat end;
        if (stat(target.c_str(), &end) != 0 || end.st_dev != st.st_dev || end.st_ino != st.st_ino) {
            error = "the file it leads to has no name to replace";
            return false;
        }
        // A file its owner made read-only is not replaced, as it would not be overwritten.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            error = std::strerror(errno);
            return false;
        }
    }
    if (!CreateTemporary(target, error))
        return false;
    if (exists) {
        // The new file takes the old one's place: same permissions and, where we may, same owner.
        if (fchmod(FFd, st.st_mode & 0777) != 0) {
            error = std::strerror(errno);
            Abandon();
            return false;
        }
        if (geteuid() == 0) {
            // Some file systems cannot keep the owner; the content is the user's all the same.
            const int kept = fchown(FFd, st.st_uid, st.st_gid);
            static_cast<void>(kept);
        }
    }
    FTarget = target;
    FReplacing = exists;
    FInPlace = false;
    return true;
}

bool TSafeOutput::OpenStandardOutput(std::string& error)
{
    Abandon();
    FFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (FFd < 0) {
        error = std::strerror(errno);
        return false;
    }
    FInPlace = true;
    return true;
}

bool TSafeOutput::Write(const void* data, std::size_t size, std::string& error)
{
    if (FFd < 0) {
        error = std::strerror(EBADF);
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(FFd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (FWaitsForReader && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                WaitAWhile(FFd); // a slow reader: it gets all the time it takes
                continue;
            }
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) {
            error = std::strerror(ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool TSafeOutput::Commit(std::string& error)
{
    if (FFd < 0) {
        error = std::strerror(EBADF);
        return false;
    }
    bool ok = true;
    // Replacing a file the user had: its new content must be on the disk before its name moves
    // to it, or a crash could leave the name on an empty file.
    if (!FInPlace && FReplacing && fsync(FFd) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (close(FFd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    FFd = -1;
    FWaitsForReader = false;
    if (FInPlace) {
        FInPlace = false;
        return ok;
    }
    if (ok && std::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(FTemporary.c_str());
    FHeld.Release();
    FTemporary.clear();
    return ok;
}

void TSafeOutput::Abandon()
{
    if (FFd >= 0)
        close(FFd);
    FFd = -1;
    if (!FTemporary.empty())
        unlink(FTemporary.c_str());
    FHeld.Release();
    FTemporary.clear();
    FInPlace = false;
    FWaitsForReader = false;
}

std::string FileExtension(const std::string& path)
{
    const std::string base = BaseName(path);
    const std::size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string ext = base.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool HasExtensionOrNone(const std::string& path, const std::string& ext)
{
    const std::string own = FileExtension(path);
    return own.empty() || own == ext;
}

} // namespace batch
