#include "base/File.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <new>
#include <stdio_ext.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string reasonOf(int code) {
    switch (code) {
        case EINVAL: return "not a regular file";
        case EFBIG: return "too large";
        case EBUSY: return "being written by another program";
        default: return strerror(code);
    }
}

// A refusal of the writers' own: the code and what was found.
Failure refuse(int code, std::string why) { return Failure{"", std::move(why), code}; }

Failure systemFailure(int code) { return Failure{"", reasonOf(code), code}; }

// The failure with `what` said, when it has none yet.
Failure named(Failure failure, const std::string& what) {
    if (failure && failure.what.empty()) failure.what = what;
    return failure;
}

std::string userName(uid_t uid) {
    const passwd* user = getpwuid(uid);
    return user ? user->pw_name : "user " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* g = getgrgid(gid);
    return g ? g->gr_name : std::to_string(gid);
}

std::string modeText(mode_t mode) {
    char text[8];
    snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A descriptor closed on every way out.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset(int to = -1) {
        if (fd >= 0) ::close(fd);
        fd = to;
    }
    int release() { return std::exchange(fd, -1); }
    int get() const { return fd; }

private:
    int fd = -1;
};

void (*writerCheckedHook)() = nullptr;

// Reads the open file `fd` whole, as readWholeFile says.
int readOpenFile(int fd, std::string& out, uint64_t limit) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    if (uint64_t(st.st_size) > limit) return EFBIG;
    try {
        out.reserve(size_t(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            if (n == 0) return 0;
            if (out.size() + size_t(n) > limit) return EFBIG;  // the file grew while it was read
            out.append(buffer, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    }
}

// The failure of a read of `path` with `limit`: a file too large is named with its size ("3000000000
// bytes, more than the 16777216 such a file may have").
Failure readFailure(int code, const std::string& path, uint64_t limit, int fd) {
    Failure failure = systemFailure(code);
    failure.what = "cannot read " + path;
    struct stat st;
    if (code == EFBIG && fd >= 0 && fstat(fd, &st) == 0)
        failure.why = std::to_string(uint64_t(st.st_size)) + " bytes, more than the " + std::to_string(limit) +
            " such a file may have";
    return failure;
}

// Non-blocking: opening a FIFO for reading would otherwise wait for a writer for good.
const int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

Failure readAt(int folder, const char* name, const std::string& path, std::string& out, uint64_t limit, int more) {
    out.clear();
    Descriptor fd(openat(folder, name, READ_FLAGS | more));
    if (fd.get() < 0) return readFailure(errno, path, limit, -1);
    int code = readOpenFile(fd.get(), out, limit);
    if (code == 0) return {};
    std::string().swap(out);
    return readFailure(code, path, limit, fd.get());
}

}  // namespace

Failure failureOf(int code, std::string what) {
    Failure failure = systemFailure(code);
    failure.what = std::move(what);
    return failure;
}

Failure readWholeFile(const char* path, std::string& out, uint64_t limit) {
    return readAt(AT_FDCWD, path, path, out, limit, 0);
}

std::string followLinks(std::string path) {
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        // A name that does not exist ends the walk too, so a dangling link gives the path of the
        // file to create.
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        // One byte more than the link's length: a readlink that fills the buffer may have been cut
        // short, and the path is then returned as it stands.
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || size_t(n) >= target.size()) return path;
        std::string next(target.data(), size_t(n));
        size_t slash = path.find_last_of('/');
        // A relative target counts from the link's own folder: /a/link pointing to b/c becomes
        // /a/b/c.
        if (next[0] != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        path = next;
    }
    return path;
}

namespace {

// One walk to a file a writer makes or replaces: the first user other than root whose link root
// followed on the way, so that what root then writes is what that user could have written (0: none).
struct Walk {
    uid_t linkedBy = 0;
    int hops = 0;
};

// The kernel's rule for sticky folders, in every folder others can write: a link is followed
// when it is this user's or the folder owner's, who could replace it anyway, or root's, who
// could do anything. In a folder only its owner can write, whoever put a link there could do
// as much. None, or the refusal of the link `link` in the folder `in` (its path `folder`), called
// `name` in the message ("it", or the link's path).
Failure checkLink(int in, const std::string& folder, const struct stat& link, const std::string& name, Walk& walk) {
    struct stat st;
    if (fstat(in, &st) != 0) return systemFailure(errno);
    bool shared = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && link.st_uid != geteuid() && link.st_uid != st.st_uid && link.st_uid != 0)
        return refuse(FILE_UNTRUSTED_LINK,
                      name + " is a link of " + userName(link.st_uid) + "'s in a folder others can write (" + folder +
                          "), which is not followed");
    if (geteuid() == 0 && link.st_uid != 0 && walk.linkedBy == 0) walk.linkedBy = link.st_uid;
    return {};
}

// What the link `name` in `folder` points to, or the failure.
Failure readLinkAt(int folder, const std::string& name, const struct stat& link, std::string& to) {
    std::vector<char> text(size_t(link.st_size > 0 ? link.st_size : 255) + 1);
    ssize_t n = readlinkat(folder, name.c_str(), text.data(), text.size());
    if (n <= 0 || size_t(n) >= text.size()) return systemFailure(n < 0 ? errno : EINVAL);
    to.assign(text.data(), size_t(n));
    return {};
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Opens the folder `path` one step at a time, never through a link the rule above refuses: each
// step is opened with O_NOFOLLOW, and a link met is checked in the folder already held before the
// walk goes on where it points. The folder's descriptor (O_PATH) goes to `held`.
Failure openFolder(const std::string& path, Descriptor& held, Walk& walk) {
    const std::string whole = absolutePath(path);
    std::deque<std::string> steps;
    auto push = [&](const std::string& text) {
        std::deque<std::string> ahead;
        for (size_t at = 0; at <= text.size();) {
            size_t end = text.find('/', at);
            if (end == std::string::npos) end = text.size();
            if (end > at) ahead.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        steps.insert(steps.begin(), ahead.begin(), ahead.end());
    };
    const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    held.reset(open("/", flags));
    if (held.get() < 0) return systemFailure(errno);
    std::string reached = "/";
    push(whole);
    while (!steps.empty()) {
        const std::string step = steps.front();
        steps.pop_front();
        if (step == ".") continue;
        int next = openat(held.get(), step.c_str(), flags);
        if (next >= 0) {
            held.reset(next);
            reached = step == ".." ? folderOf(reached) : joined(reached, step);
            continue;
        }
        const int code = errno;
        struct stat link;
        if (fstatat(held.get(), step.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
            return systemFailure(code);
        const std::string name = joined(reached, step);
        if (Failure f = checkLink(held.get(), reached, link, name, walk)) return f;
        if (++walk.hops > 40) return systemFailure(ELOOP);
        std::string to;
        if (Failure f = readLinkAt(held.get(), step, link, to)) return f;
        if (to[0] == '/') {
            held.reset(open("/", flags));
            if (held.get() < 0) return systemFailure(errno);
            reached = "/";
        }
        push(to);
    }
    return {};
}

// Root that followed a user's link writes only what that user could write: a file of theirs, or a
// new one in a folder of theirs. Else a user's link (~/.config/quarn/settings.reg -> /etc/...)
// would have root, run with their home (sudo -E), replace a file of the system's for them.
Failure checkLinkedTarget(int folder, const std::string& name, const std::string& target, const std::string& path,
                          const Walk& walk) {
    if (walk.linkedBy == 0) return {};
    struct stat st;
    bool exists = !name.empty() && fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && fstat(folder, &st) != 0) return {};
    if (st.st_uid == walk.linkedBy) return {};
    return refuse(FILE_UNTRUSTED_LINK,
                  path + " leads through a link of " + userName(walk.linkedBy) + "'s to " +
                      (exists ? target + ", which is " : "the folder " + folderOf(target) + ", which is ") +
                      userName(st.st_uid) + "'s: root does not write it for them");
}

// Where a write of a path goes: the file's path with its links followed, its folder held and its
// name there.
struct Target {
    std::string path, name;
    Descriptor folder;
};

// Follows `path` as the writer does: every link's own folder reached through trusted links only,
// not just the last one's, and each link checked in the folder it is found in.
Failure findTarget(const std::string& path, Target& target) {
    Walk walk;
    target.path = path;
    for (int hops = 0; hops < 40; hops++) {
        if (Failure f = openFolder(folderOf(target.path), target.folder, walk)) return f;
        target.name = baseName(target.path);
        struct stat link;
        if (target.name.empty() || fstatat(target.folder.get(), target.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(link.st_mode))
            return checkLinkedTarget(target.folder.get(), target.name, target.path, path, walk);
        if (Failure f = checkLink(target.folder.get(), folderOf(target.path), link, "it", walk)) return f;
        std::string to;
        if (Failure f = readLinkAt(target.folder.get(), target.name, link, to)) return f;
        size_t slash = target.path.find_last_of('/');
        target.path = to[0] != '/' && slash != std::string::npos ? target.path.substr(0, slash + 1) + to : to;
    }
    return systemFailure(ELOOP);
}

}  // namespace

Failure readTrustedFile(const char* path, std::string& out, uint64_t limit) {
    out.clear();
    Target target;
    if (Failure f = findTarget(path, target)) return named(f, std::string("cannot read ") + path);
    return readAt(target.folder.get(), target.name.c_str(), path, out, limit, O_NOFOLLOW);
}

Failure followLinksToWrite(const std::string& path, std::string& target) {
    Target found;
    Failure failure = findTarget(path, found);
    target = found.path;
    // A folder still to be made holds no link: the writer that makes it finds its own way.
    if (failure.code == ENOENT) return {};
    return named(failure, "cannot write " + path);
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

// What stands at `name` in `folder` (its path `target`) now: none when a file may be put there
// (`st` then holds the one it replaces, `exists` whether there is one), else why not.
Failure checkTarget(int folder, const std::string& name, const std::string& target, struct stat& st, bool& exists) {
    exists = false;
    if (name.empty()) return systemFailure(EISDIR);
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Failure{} : systemFailure(errno);
    if (S_ISDIR(st.st_mode)) return systemFailure(EISDIR);
    if (!S_ISREG(st.st_mode)) return systemFailure(EINVAL);
    if ((st.st_mode & 0222) == 0) return systemFailure(EACCES);
    // In a sticky folder a file is its owner's and the folder owner's to replace, as the kernel
    // has it for everyone but root; root, too, leaves another user's file there alone.
    struct stat in;
    if (fstat(folder, &in) == 0 && (in.st_mode & S_ISVTX) && st.st_uid != geteuid() && st.st_uid != in.st_uid)
        return refuse(FILE_NOT_YOURS,
                      "it is " + userName(st.st_uid) + "'s, in a sticky folder (" + folderOf(target) +
                          ") where only they may replace it");
    if (faccessat(folder, name.c_str(), W_OK, 0) != 0) {
        if (errno != EACCES) return systemFailure(errno);
        return refuse(FILE_NOT_YOURS,
                      "it belongs to " + userName(st.st_uid) + ":" + groupName(st.st_gid) + " (mode " +
                          modeText(st.st_mode) + "), and the user " + userName(geteuid()) + " may not write it");
    }
    exists = true;
    return {};
}

// What a writer checks before it makes anything: the target found through trusted links, inside
// the confinement and replaceable (`st` the file it replaces, `exists` whether there is one). The
// failure is not yet named.
Failure checkWriteTarget(const std::string& path, Target& target, struct stat& st, bool& exists) {
    exists = false;
    if (Failure f = findTarget(path, target)) return f;
    if (int code = checkConfinement(target.path)) return systemFailure(code);
    return checkTarget(target.folder.get(), target.name, target.path, st, exists);
}

// The temporary files of a target: ".name.quarn-tmp-PID-N", a name only this program makes, so
// that a clean-up never takes a file of the user's ("settings.reg.backup").
const char TEMPORARY_TAG[] = ".quarn-tmp-";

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

// Removes the temporary files of the target `name` in `folder` that a writer killed part-way left
// behind: those of a process that is gone. A living writer's file, and every other name, stays.
void removeStaleTemporaries(int folder, const std::string& name) {
    const std::string prefix = "." + name + TEMPORARY_TAG;
    int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string stale = entry->d_name;
        pid_t owner = temporaryOwner(stale, prefix);
        if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat st;  // another user's file of that name is theirs to remove
        if (fstatat(folder, stale.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(folder, stale.c_str(), 0);
    }
    closedir(dir);
}

// A file that cannot be made in `folder` (its path `path`) for want of permission: the folder's
// owner and mode say why, where a bare "Permission denied" would leave the user guessing.
Failure folderRefusal(int code, int folder, const std::string& path) {
    struct stat in;
    if ((code != EACCES && code != EPERM) || fstat(folder, &in) != 0) return systemFailure(code);
    return refuse(FILE_FOLDER_CLOSED,
                  std::string(strerror(code)) + ": the folder " + path + " (" + userName(in.st_uid) + ":" +
                      groupName(in.st_gid) + ", mode " + modeText(in.st_mode) + ") takes no new files from the user " +
                      userName(geteuid()));
}

// The flags of every file a writer makes: a new one, never through a link.
const int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// A new temporary file for the target `name` in `folder`, made exclusively with `mode` (less the
// umask): its descriptor (its name in `made`), or -1 with errno set.
int makeTemporary(int folder, const std::string& name, std::string& made, mode_t mode) {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; attempt++) {
        made = "." + name + TEMPORARY_TAG + std::to_string(getpid()) + "-" + std::to_string(serial.fetch_add(1));
        int fd = openat(folder, made.c_str(), CREATE_FLAGS, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string confinement;  // the folder every write must stay in; empty: anywhere

// Root making a file or folder in another user's folder (sudo -E, their home kept) makes it
// theirs, as they would have made it: a root-owned settings folder in their home would shut them
// out of their own settings. Everyone else's new files are their own.
void giveToFolderOwner(int fd, int folder) {
    struct stat in;
    if (geteuid() != 0 || fstat(folder, &in) != 0 || in.st_uid == 0) return;
    if (fchown(fd, in.st_uid, in.st_gid) != 0) fchown(fd, uid_t(-1), in.st_gid);  // else it stays root's
}

// Whether `name` in `folder` is still the file `fd` has open.
bool stillThere(int fd, int folder, const std::string& name) {
    struct stat made, now;
    return fstat(fd, &made) == 0 && fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_ino == now.st_ino && made.st_dev == now.st_dev;
}

// Removes the leftover piece file `name` in `folder` (its path `path`) of this user's that no
// writer holds, so that a new one can be made in its place: none, or why it stays (EBUSY, or
// another user's file or link).
Failure removeLeftover(int folder, const std::string& name, const std::string& path) {
    struct stat st;
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Failure{} : systemFailure(errno);
    if (S_ISLNK(st.st_mode))
        return refuse(FILE_UNTRUSTED_LINK,
                      path + " is a link of " + userName(st.st_uid) + "'s, which a recording is never written through");
    if (!S_ISREG(st.st_mode)) return refuse(EINVAL, path + " is not a regular file");
    if (st.st_uid != geteuid())
        return refuse(
            FILE_NOT_YOURS,
            path + " is a file of " + userName(st.st_uid) + "'s, which is neither written into nor taken over");
    Descriptor fd(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return errno == ENOENT ? Failure{} : systemFailure(errno);
    // The lock lives as long as the descriptor: a writer that is gone holds none.
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return systemFailure(errno == EWOULDBLOCK ? EBUSY : errno);
    // Still the file looked at (another writer may have put a new one there meanwhile).
    struct stat held;
    if (stillThere(fd.get(), folder, name) && fstat(fd.get(), &held) == 0 && held.st_uid == geteuid())
        unlinkat(folder, name.c_str(), 0);
    return {};
}

}  // namespace

void setWriterCheckedHook(void (*hook)()) { writerCheckedHook = hook; }

Failure FileWriter::named(Failure failure) const { return ::named(std::move(failure), "cannot write " + givenPath); }

void FileWriter::closeFolder() {
    if (folder >= 0) ::close(folder);
    folder = -1;
}

Failure FileWriter::prepare(const std::string& path) {
    abandon();
    failure = 0;
    replacing = false;
    givenPath = path;
    if (path.empty()) return named(systemFailure(ENOENT));
    Target found;
    struct stat st;
    Failure refused = checkWriteTarget(path, found, st, replacing);
    targetPath = found.path;
    targetName = found.name;
    if (refused) return named(refused);
    keptMode = st.st_mode & 07777;
    keptOwner = st.st_uid;
    keptGroup = st.st_gid;
    folder = found.folder.release();
    if (writerCheckedHook) writerCheckedHook();
    return {};
}

Failure makeFolder(const std::string& path, mode_t mode) {
    const std::string what = "cannot make the folder " + path;
    Walk walk;
    Descriptor in;
    if (Failure f = openFolder(folderOf(path), in, walk)) return named(f, what);
    const std::string name = baseName(path);
    if (name.empty() || mkdirat(in.get(), name.c_str(), mode) != 0)
        return failureOf(name.empty() ? EEXIST : errno, what);
    Descriptor made(openat(in.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.get() >= 0) giveToFolderOwner(made.get(), in.get());
    return {};
}

Failure makeFolders(const std::string& path, size_t from) {
    for (size_t at = from; at != std::string::npos && at < path.size(); at = path.find('/', at + 1)) {
        const std::string step = path.substr(0, path.find('/', at + 1));
        struct stat st;
        if (stat(step.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            return failureOf(ENOTDIR, "cannot make the folder " + step);
        }
        // The user's alone, as the base-directory rules ask of a missing ~/.config.
        Failure failure = makeFolder(step, 0700);
        if (failure && failure.code != EEXIST) return failure;
    }
    return {};
}

void FileWriter::keepAttributes(int fd) const {
    if (!replacing) {
        giveToFolderOwner(fd, folder);
        return;
    }
    // Owner first: a change of owner clears the set-id bits the mode then restores. A group of
    // this user's may be kept by anyone, the owner by root only; what cannot be kept stays ours.
    if ((keptOwner != geteuid() || keptGroup != getegid()) && fchown(fd, keptOwner, keptGroup) != 0)
        fchown(fd, uid_t(-1), keptGroup);
    fchmod(fd, keptMode);
}

Failure FileWriter::open(const std::string& path) {
    if (Failure f = prepare(path)) return f;
    removeStaleTemporaries(folder, targetName);
    std::string name;
    // A replaced file's mode is put on once the new one is ours alone.
    int fd = makeTemporary(folder, targetName, name, replacing ? 0600 : 0666);
    if (fd < 0) {
        Failure refused = folderRefusal(errno, folder, folderOf(targetPath));
        closeFolder();
        return named(refused);
    }
    keepAttributes(fd);
    stream = fdopen(fd, "wb");
    if (!stream) {
        int code = errno;
        ::close(fd);
        unlinkat(folder, name.c_str(), 0);
        closeFolder();
        return named(systemFailure(code));
    }
    temporaryName = name;
    return {};
}

Failure FileWriter::openKeepingPieces(const std::string& path, const char* suffix) {
    if (Failure f = prepare(path)) return f;
    const std::string name = targetName + suffix;
    auto fail = [&](Failure f) {
        closeFolder();
        return named(std::move(f));
    };
    for (int attempt = 0; attempt < 10; attempt++) {
        int fd = openat(folder, name.c_str(), CREATE_FLAGS | O_NONBLOCK, replacing ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST) {
            if (Failure f = removeLeftover(folder, name, targetPath + suffix)) return fail(f);
            continue;
        }
        if (fd < 0) return fail(folderRefusal(errno, folder, folderOf(targetPath)));
        int code = flock(fd, LOCK_EX | LOCK_NB) != 0 ? (errno == EWOULDBLOCK ? EBUSY : errno) : 0;
        if (!code) keepAttributes(fd);
        if (!code && !(stream = fdopen(fd, "wb"))) code = errno;
        if (code) {
            // Unless another writer took the name meanwhile (a leftover it found and removed).
            if (stillThere(fd, folder, name)) unlinkat(folder, name.c_str(), 0);
            ::close(fd);
            return fail(systemFailure(code));
        }
        temporaryName = name;
        return {};
    }
    return fail(systemFailure(EBUSY));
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

Failure FileWriter::error() const { return failure ? named(systemFailure(failure)) : Failure{}; }

Failure FileWriter::commit() {
    if (!stream) return named(systemFailure(failure ? failure : EBADF));
    int code = failure;
    if (!code && fflush(stream) != 0) code = errno;
    if (!code && ferror(stream)) code = EIO;
    if (!code && fsync(fileno(stream)) != 0) code = errno;
    if (fclose(stream) != 0 && !code) code = errno;
    stream = nullptr;
    if (!code && renameat(folder, temporaryName.c_str(), folder, targetName.c_str()) != 0) code = errno;
    if (code) {
        unlinkat(folder, temporaryName.c_str(), 0);
    } else {
        // The rename itself is on disk once the folder is.
        Descriptor synced(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (synced.get() >= 0) fsync(synced.get());
    }
    temporaryName.clear();
    closeFolder();
    return code ? named(systemFailure(code)) : Failure{};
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
        kept = targetPath.substr(0, targetPath.size() - targetName.size()) + temporaryName;
    else
        unlinkat(folder, temporaryName.c_str(), 0);
    temporaryName.clear();
    closeFolder();
    return pieces;
}

void FileWriter::abandon() {
    if (stream) fclose(stream);
    stream = nullptr;
    if (!temporaryName.empty() && folder >= 0) unlinkat(folder, temporaryName.c_str(), 0);
    temporaryName.clear();
    closeFolder();
}

Failure writeWholeFile(const std::string& path, const void* data, size_t size) {
    FileWriter writer;
    if (Failure f = writer.open(path)) return f;
    writer.write(data, size);
    return writer.commit();
}

Failure checkWritable(const std::string& path) {
    const std::string what = "cannot write " + path;
    Target target;
    struct stat st;
    bool exists;
    if (Failure f = checkWriteTarget(path, target, st, exists)) return named(f, what);
    // A file can be made there: the folder exists, is writable and takes files (not /proc).
    std::string name;
    int fd = makeTemporary(target.folder.get(), target.name, name, 0600);
    if (fd < 0) return named(folderRefusal(errno, target.folder.get(), folderOf(target.path)), what);
    ::close(fd);
    unlinkat(target.folder.get(), name.c_str(), 0);
    return {};
}

Failure checkReplaceable(const std::string& target) {
    const std::string what = "cannot write " + target;
    Walk walk;
    Descriptor folder;
    if (Failure f = openFolder(folderOf(target), folder, walk)) return f.code == ENOENT ? Failure{} : named(f, what);
    struct stat st;
    bool exists;
    return named(checkTarget(folder.get(), baseName(target), target, st, exists), what);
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

Failure createFreeFile(const std::string& folder, const char* pattern, int count, std::string& made) {
    made.clear();
    const std::string what = "cannot write in " + folder;
    // O_NOFOLLOW guards the name only: the folder, too, is reached through trusted links alone.
    Walk walk;
    Descriptor in;
    if (Failure f = openFolder(folder, in, walk)) return named(f, what);
    if (Failure f = checkLinkedTarget(in.get(), "", folder + "/x", folder, walk)) return named(f, what);
    for (int n = 0; n < count; n++) {
        char file[256];
        snprintf(file, sizeof file, pattern, n);
        std::string candidate = folder + "/" + file;
        if (int code = checkConfinement(candidate)) return failureOf(code, what);
        Descriptor fd(openat(in.get(), file, CREATE_FLAGS, 0666));
        if (fd.get() >= 0) {
            giveToFolderOwner(fd.get(), in.get());
            made = candidate;
            return {};
        }
        if (errno != EEXIST) return named(folderRefusal(errno, in.get(), folder), what);  // the folder takes no files
    }
    return failureOf(EEXIST, what);
}
