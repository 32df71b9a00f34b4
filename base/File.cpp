#include "base/File.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <stdio_ext.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

int readWholeFile(const char* path, std::string& out, uint64_t limit) {
    out.clear();
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer for good.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    int code = 0;
    struct stat st;
    if (fstat(fd, &st) != 0)
        code = errno;
    else if (!S_ISREG(st.st_mode))
        code = EINVAL;
    else if (uint64_t(st.st_size) > limit)
        code = EFBIG;
    if (code == 0) {
        try {
            out.reserve(size_t(st.st_size));
            char buffer[65536];
            for (;;) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) code = errno;
                if (n <= 0) break;
                if (out.size() + size_t(n) > limit) {  // the file grew while it was read
                    code = EFBIG;
                    break;
                }
                out.append(buffer, size_t(n));
            }
        } catch (const std::bad_alloc&) {
            code = ENOMEM;
        }
    }
    close(fd);
    if (code != 0) std::string().swap(out);
    return code;
}

std::string readErrorText(int code, const char* path, uint64_t limit) {
    struct stat st;
    if (code != EFBIG || stat(path, &st) != 0) return fileErrorText(code);
    return std::to_string(uint64_t(st.st_size)) + " bytes, more than the " + std::to_string(limit) +
        " such a file may have";
}

std::string fileErrorText(int code) {
    switch (code) {
        case EINVAL: return "not a regular file";
        case EFBIG: return "too large";
        case EBUSY: return "being written by another program";
        default: return strerror(code);
    }
}

std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) return path;
        std::string next(target.data(), size_t(n));
        size_t slash = path.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return path;
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string p = path;
    while (p.compare(0, 2, "./") == 0) p = p.substr(2);
    return std::string(cwd) + (cwd[1] ? "/" : "") + p;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

namespace {

// What stands at `target` now: 0 when a file may be put there (mode: the one it keeps), else why not.
int checkTarget(const std::string& target, mode_t& mode) {
    struct stat st;
    mode = 0644;
    if (stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return EACCES;
    mode = st.st_mode & 07777;
    return 0;
}

// The temporary files of a target: ".name.quarn-tmp-PID-N", a name only this program makes, so
// that a clean-up never takes a file of the user's ("settings.reg.backup").
const char TEMPORARY_TAG[] = ".quarn-tmp-";

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporaryPrefix(const std::string& target) {
    std::string folder = folderOf(target);
    return (folder == "." && target.find('/') == std::string::npos ? "" : folder + "/") + "." + baseName(target) +
        TEMPORARY_TAG;
}

// The writer's process id in a temporary file's name (".name.quarn-tmp-PID-N"), or 0 when the
// name is not one of the target's temporary files.
pid_t temporaryOwner(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const char* p = name.c_str() + prefix.size();
    char* end = nullptr;
    long pid = strtol(p, &end, 10);
    if (end == p || *end != '-' || pid <= 0 || pid > INT_MAX) return 0;
    const char* n = end + 1;
    strtoul(n, &end, 10);
    if (end == n || *end != '\0') return 0;
    return pid_t(pid);
}

// Removes the temporary files of `target` that a writer killed part-way left behind: those of a
// process that is gone. A living writer's file, and every other name, stays.
void removeStaleTemporaries(const std::string& target) {
    const std::string folder = folderOf(target);
    const std::string prefix = "." + baseName(target) + TEMPORARY_TAG;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        pid_t owner = temporaryOwner(name, prefix);
        if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::string stale = folder + "/" + name;
        struct stat st;
        if (lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(stale.c_str());
    }
    closedir(dir);
}

// A new temporary file beside `target`, made exclusively: its descriptor (the name in `name`),
// or -1 with errno set.
int makeTemporary(const std::string& target, std::string& name) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        name = temporaryPrefix(target) + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string confinement;  // the folder every write must stay in; empty: anywhere

}  // namespace

int FileWriter::prepare(const std::string& path, mode_t& mode) {
    abandon();
    failure = 0;
    targetPath = followLinks(path);
    if (int code = checkConfinement(targetPath)) return code;
    return checkTarget(targetPath, mode);
}

int FileWriter::open(const std::string& path) {
    mode_t mode;
    if (int code = prepare(path, mode)) return code;
    removeStaleTemporaries(targetPath);
    std::string name;
    int fd = makeTemporary(targetPath, name);
    if (fd < 0) return errno;
    fchmod(fd, mode);
    stream = fdopen(fd, "wb");
    if (!stream) {
        int code = errno;
        ::close(fd);
        unlink(name.c_str());
        return code;
    }
    temporaryPath = name;
    return 0;
}

int FileWriter::openKeepingPieces(const std::string& path, const char* suffix) {
    mode_t mode;
    if (int code = prepare(path, mode)) return code;
    std::string name = targetPath + suffix;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) return errno == ELOOP ? EINVAL : errno;
    // The lock lives as long as the descriptor: a writer that is gone holds none.
    struct stat st;
    int code = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!code && flock(fd, LOCK_EX | LOCK_NB) != 0) code = errno == EWOULDBLOCK ? EBUSY : errno;
    if (!code && ftruncate(fd, 0) != 0) code = errno;
    if (!code) fchmod(fd, mode);
    if (!code && !(stream = fdopen(fd, "wb"))) code = errno;
    if (code) {
        ::close(fd);
        return code;
    }
    temporaryPath = name;
    return 0;
}

bool FileWriter::write(const void* data, size_t size) {
    if (!stream || failure) return false;
    if (size && fwrite(data, 1, size, stream) != size) failure = errno ? errno : EIO;
    return failure == 0;
}

bool FileWriter::flush() {
    if (!stream || failure) return false;
    if (fflush(stream) != 0) failure = errno ? errno : EIO;
    return failure == 0;
}

int FileWriter::commit() {
    if (!stream) return failure ? failure : EBADF;
    int code = failure;
    if (!code && fflush(stream) != 0) code = errno;
    if (!code && ferror(stream)) code = EIO;
    if (!code && fsync(fileno(stream)) != 0) code = errno;
    if (fclose(stream) != 0 && !code) code = errno;
    stream = nullptr;
    if (!code && rename(temporaryPath.c_str(), targetPath.c_str()) != 0) code = errno;
    if (code) {
        unlink(temporaryPath.c_str());
    } else {
        // The rename itself is on disk once the folder is.
        int folder = ::open(folderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            ::close(folder);
        }
    }
    temporaryPath.clear();
    return code;
}

uint64_t FileWriter::keepPieces(size_t unit, std::string& kept) {
    kept.clear();
    if (!stream || unit == 0) return 0;
    // What stdio still holds never reached the disk; dropped, so that closing adds no torn piece.
    __fpurge(stream);
    const int fd = fileno(stream);
    struct stat st;
    uint64_t pieces = fstat(fd, &st) == 0 ? uint64_t(st.st_size) / unit : 0;
    if (pieces && ftruncate(fd, off_t(pieces * unit)) != 0) pieces = 0;
    if (pieces) fsync(fd);
    fclose(stream);
    stream = nullptr;
    if (pieces)
        kept = temporaryPath;
    else
        unlink(temporaryPath.c_str());
    temporaryPath.clear();
    return pieces;
}

void FileWriter::abandon() {
    if (stream) fclose(stream);
    stream = nullptr;
    if (!temporaryPath.empty()) unlink(temporaryPath.c_str());
    temporaryPath.clear();
}

int writeWholeFile(const std::string& path, const void* data, size_t size) {
    FileWriter writer;
    if (int code = writer.open(path)) return code;
    writer.write(data, size);
    return writer.commit();
}

int checkWritable(const std::string& path) {
    const std::string target = followLinks(path);
    mode_t mode;
    if (int code = checkConfinement(target)) return code;
    if (int code = checkTarget(target, mode)) return code;
    // A file can be made there: the folder exists, is writable and takes files (not /proc).
    std::string name;
    int fd = makeTemporary(target, name);
    if (fd < 0) return errno;
    ::close(fd);
    unlink(name.c_str());
    return 0;
}

void confineWritesTo(const std::string& folder) {
    confinement.clear();
    if (folder.empty()) return;
    char* real = realpath(folder.c_str(), nullptr);
    confinement = real ? real : absolutePath(folder);
    free(real);
}

int checkConfinement(const std::string& path) {
    if (confinement.empty()) return 0;
    // The nearest folder on the way that exists, with its links and ".." resolved.
    std::string folder = folderOf(absolutePath(path));
    for (;;) {
        char* real = realpath(folder.c_str(), nullptr);
        if (real) {
            std::string resolved = real;
            free(real);
            bool inside =
                resolved == confinement || resolved.compare(0, confinement.size() + 1, confinement + "/") == 0;
            return inside ? 0 : EACCES;
        }
        if (folder == "/" || folder == ".") return EACCES;
        folder = folderOf(folder);
    }
}

std::string createFreeFile(const std::string& folder, const char* pattern, int count) {
    for (int n = 0; n < count; n++) {
        char file[256];
        snprintf(file, sizeof file, pattern, n);
        std::string candidate = folder + "/" + file;
        if (int code = checkConfinement(candidate)) {
            errno = code;
            return "";
        }
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) return "";  // the folder cannot take files
    }
    errno = EEXIST;
    return "";
}
