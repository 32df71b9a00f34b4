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
#include <grp.h>
#include <pwd.h>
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

namespace {

// What the last refusal of a writer's own found, for fileErrorText.
thread_local std::string refusal;

int refuse(int code, const std::string& text) {
    refusal = text;
    return code;
}

std::string userName(uid_t uid) {
    const passwd* user = getpwuid(uid);
    return user ? user->pw_name : "user " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* g = getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

}  // namespace

std::string readErrorText(int code, const char* path, uint64_t limit) {
    struct stat st;
    if (code != EFBIG || stat(path, &st) != 0) return fileErrorText(code);
    return std::to_string(uint64_t(st.st_size)) + " bytes, more than the " + std::to_string(limit) +
        " such a file may have";
}

std::string fileErrorText(int code) {
    switch (code) {
        case FILE_UNTRUSTED_LINK:
        case FILE_NOT_YOURS:
        case FILE_FOLDER_CLOSED: return refusal;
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

namespace {

// The kernel's rule for sticky folders, in every folder others can write: a link is followed
// when it is this user's or the folder owner's, who could replace it anyway, or root's, who
// could do anything. In a folder only its owner can write, whoever put a link there could do
// as much. 0, or the refusal of the link at `path`, called `name` in it ("it", or the path).
int checkLink(const std::string& path, const struct stat& link, const std::string& name) {
    const std::string folder = folderOf(path);
    struct stat in;
    if (stat(folder.c_str(), &in) != 0) return errno;
    bool shared = (in.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && link.st_uid != geteuid() && link.st_uid != in.st_uid && link.st_uid != 0)
        return refuse(FILE_UNTRUSTED_LINK,
                      name + " is a link of " + userName(link.st_uid) + "'s in a folder others can write (" + folder +
                          "), which is not followed");
    return 0;
}

// The links on the way to the folder of `target`, each checked as the kernel would check it.
int checkFolderLinks(const std::string& target) {
    const std::string folder = absolutePath(folderOf(target));
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string step = folder.substr(0, end);
        struct stat st;
        if (lstat(step.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            if (int code = checkLink(step, st, step)) return code;
        if (end == std::string::npos) return 0;
    }
}

}  // namespace

int followLinksToWrite(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat link;
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return checkFolderLinks(target);
        if (int code = checkLink(target, link, "it")) return code;
        std::vector<char> to(size_t(link.st_size > 0 ? link.st_size : 255) + 1);
        ssize_t n = readlink(target.c_str(), to.data(), to.size());
        if (n <= 0 || size_t(n) >= to.size()) return n < 0 ? errno : EINVAL;
        std::string next(to.data(), size_t(n));
        size_t slash = target.find_last_of('/');
        if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
    return ELOOP;
}

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string p = path;
    while (p.compare(0, 2, "./") == 0) p = p.substr(2);
    if (p == ".") return cwd;
    return std::string(cwd) + (cwd[1] ? "/" : "") + p;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

namespace {

// What stands at `target` now: 0 when a file may be put there (`st` then holds the one it
// replaces, `exists` whether there is one), else why not.
int checkTarget(const std::string& target, struct stat& st, bool& exists) {
    exists = false;
    if (stat(target.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if ((st.st_mode & 0222) == 0) return EACCES;
    // In a sticky folder a file is its owner's and the folder owner's to replace, as the kernel
    // has it for everyone but root; root, too, leaves another user's file there alone.
    const std::string folder = folderOf(target);
    struct stat in;
    if (stat(folder.c_str(), &in) == 0 && (in.st_mode & S_ISVTX) && st.st_uid != geteuid() && st.st_uid != in.st_uid)
        return refuse(
            FILE_NOT_YOURS,
            "it is " + userName(st.st_uid) + "'s, in a sticky folder (" + folder + ") where only they may replace it");
    if (access(target.c_str(), W_OK) != 0) {
        if (errno != EACCES) return errno;
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        return refuse(FILE_NOT_YOURS,
                      "it belongs to " + userName(st.st_uid) + ":" + groupName(st.st_gid) + " (mode " + mode +
                          "), and the user " + userName(geteuid()) + " may not write it");
    }
    exists = true;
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
        struct stat st;  // another user's file of that name is theirs to remove
        if (lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) unlink(stale.c_str());
    }
    closedir(dir);
}

// A file that cannot be made in `folder` for want of permission: the folder's owner and mode
// say why, where a bare "Permission denied" would leave the user guessing at the file.
int folderRefusal(int code, const std::string& folder) {
    struct stat in;
    if ((code != EACCES && code != EPERM) || stat(folder.c_str(), &in) != 0) return code;
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", unsigned(in.st_mode & 07777));
    return refuse(FILE_FOLDER_CLOSED,
                  std::string(strerror(code)) + ": the folder " + folder + " (" + userName(in.st_uid) + ":" +
                      groupName(in.st_gid) + ", mode " + mode + ") takes no new files from the user " +
                      userName(geteuid()));
}

// The flags of every file a writer makes: a new one, never through a link.
const int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A new temporary file beside `target`, made exclusively with `mode` (less the umask): its
// descriptor (the name in `name`), or -1 with errno set.
int makeTemporary(const std::string& target, std::string& name, mode_t mode) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        name = temporaryPrefix(target) + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
        int fd = ::open(name.c_str(), CREATE_FLAGS, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string confinement;  // the folder every write must stay in; empty: anywhere

}  // namespace

int FileWriter::prepare(const std::string& path) {
    abandon();
    failure = 0;
    replacing = false;
    if (path.empty()) return ENOENT;
    if (int code = followLinksToWrite(path, targetPath)) return code;
    if (int code = checkConfinement(targetPath)) return code;
    struct stat st;
    if (int code = checkTarget(targetPath, st, replacing)) return code;
    keptMode = st.st_mode & 07777;
    keptOwner = st.st_uid;
    keptGroup = st.st_gid;
    return 0;
}

void FileWriter::keepAttributes(int fd) const {
    if (!replacing) return;
    // Owner first: a change of owner clears the set-id bits the mode then restores. A group of
    // this user's may be kept by anyone, the owner by root only; what cannot be kept stays ours.
    if ((keptOwner != geteuid() || keptGroup != getegid()) && fchown(fd, keptOwner, keptGroup) != 0)
        fchown(fd, uid_t(-1), keptGroup);
    fchmod(fd, keptMode);
}

int FileWriter::open(const std::string& path) {
    if (int code = prepare(path)) return code;
    removeStaleTemporaries(targetPath);
    std::string name;
    // A replaced file's mode is put on once the new one is ours alone.
    int fd = makeTemporary(targetPath, name, replacing ? 0600 : 0666);
    if (fd < 0) return folderRefusal(errno, folderOf(targetPath));
    keepAttributes(fd);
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

namespace {

// Removes the leftover piece file `name` of this user's that no writer holds, so that a new one
// can be made in its place: 0, or why it stays (EBUSY, or another user's file or link).
int removeLeftover(const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISLNK(st.st_mode))
        return refuse(FILE_UNTRUSTED_LINK,
                      name + " is a link of " + userName(st.st_uid) + "'s, which a recording is never written through");
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (st.st_uid != geteuid())
        return refuse(
            FILE_NOT_YOURS,
            name + " is a file of " + userName(st.st_uid) + "'s, which is neither written into nor taken over");
    int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    // The lock lives as long as the descriptor: a writer that is gone holds none.
    int code = flock(fd, LOCK_EX | LOCK_NB) != 0 ? (errno == EWOULDBLOCK ? EBUSY : errno) : 0;
    struct stat held, now;
    // Still the file looked at (another writer may have put a new one there meanwhile).
    if (!code && fstat(fd, &held) == 0 && lstat(name.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
        held.st_dev == now.st_dev && held.st_uid == geteuid())
        unlink(name.c_str());
    ::close(fd);
    return code;
}

}  // namespace

int FileWriter::openKeepingPieces(const std::string& path, const char* suffix) {
    if (int code = prepare(path)) return code;
    std::string name = targetPath + suffix;
    for (int attempt = 0; attempt < 10; attempt++) {
        int fd = ::open(name.c_str(), CREATE_FLAGS | O_NONBLOCK, replacing ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST) {
            if (int code = removeLeftover(name)) return code;
            continue;
        }
        if (fd < 0) return folderRefusal(errno, folderOf(targetPath));
        int code = flock(fd, LOCK_EX | LOCK_NB) != 0 ? (errno == EWOULDBLOCK ? EBUSY : errno) : 0;
        if (!code) keepAttributes(fd);
        if (!code && !(stream = fdopen(fd, "wb"))) code = errno;
        if (code) {
            // Unless another writer took the name meanwhile (a leftover it found and removed).
            struct stat made, now;
            if (fstat(fd, &made) == 0 && lstat(name.c_str(), &now) == 0 && made.st_ino == now.st_ino &&
                made.st_dev == now.st_dev)
                unlink(name.c_str());
            ::close(fd);
            return code;
        }
        temporaryPath = name;
        return 0;
    }
    return EBUSY;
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
    std::string target;
    if (int code = followLinksToWrite(path, target)) return code;
    if (int code = checkConfinement(target)) return code;
    if (int code = checkReplaceable(target)) return code;
    // A file can be made there: the folder exists, is writable and takes files (not /proc).
    std::string name;
    int fd = makeTemporary(target, name, 0600);
    if (fd < 0) return folderRefusal(errno, folderOf(target));
    ::close(fd);
    unlink(name.c_str());
    return 0;
}

int checkReplaceable(const std::string& target) {
    struct stat st;
    bool exists;
    return checkTarget(target, st, exists);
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
        int fd = ::open(candidate.c_str(), CREATE_FLAGS, 0666);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) return "";  // the folder cannot take files
    }
    errno = EEXIST;
    return "";
}
