/*
 * Reads regular files whole and replaces files through a temporary one, with errors as errno
 * values. FileWriter goes from open, which follows links, checks the target and creates the
 * temporary file, through write and flush to commit, which syncs and renames it, or to abandon,
 * which removes it. The first failed write is remembered, so commit does not rename after it.
 * checkWritable tries the same steps as open and drops its temporary file at once.
 */
#include "base/File.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    // The checks use the open descriptor, so they describe the very file that is read, even if the
    // path is replaced meanwhile.
    if (fstat(fd, &st) != 0) code = errno;
    else if (!S_ISREG(st.st_mode)) code = EINVAL;
    else if (uint64_t(st.st_size) > limit) code = EFBIG;
    if (code == 0) {
        out.reserve(size_t(st.st_size));
        char buffer[65536];
        // Reads to the end rather than to st_size, because the file can change size meanwhile; an
        // interrupted read is repeated.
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
    }
    close(fd);
    if (code != 0) out.clear();
    return code;
}

std::string fileErrorText(int code) {
    switch (code) {
        case EINVAL: return "not a regular file";
        case EFBIG: return "too large";
        default: return strerror(code);
    }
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

std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string p = path;
    while (p.compare(0, 2, "./") == 0) p = p.substr(2);
    // In the root folder cwd is already "/", so no second slash is added: ./a.dem becomes /a.dem.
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
    // The mode bits are tested as well, since access grants root a write to a file of mode 0444.
    if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0) return EACCES;
    mode = st.st_mode & 07777;
    return 0;
}

// A new file beside `target`, "name.XXXXXX", made exclusively: its descriptor (the name in
// `name`), or -1 with errno set.
int makeTemporary(const std::string& target, std::string& name) {
    // Being in the target's folder keeps the file on the same file system, which rename needs.
    std::string pattern = target + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = mkostemp(buffer.data(), O_CLOEXEC);
    name = buffer.data();
    return fd;
}

}  // namespace

int FileWriter::open(const std::string& path) {
    abandon();
    failure = 0;
    targetPath = followLinks(path);
    mode_t mode;
    if (int code = checkTarget(targetPath, mode)) return code;
    std::string name;
    int fd = makeTemporary(targetPath, name);
    if (fd < 0) return errno;
    // mkostemp creates the file with mode 0600, so the mode from checkTarget has to be set here.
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
    // Reached only after flush, sync and close without error, so the target's name does not pass
    // to a file with unsaved bytes.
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
    // Leaves nothing for the destructor's abandon to unlink.
    temporaryPath.clear();
    return code;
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
    // The result can be ignored: a failure stays in the writer and commit returns it.
    writer.write(data, size);
    return writer.commit();
}

int checkWritable(const std::string& path) {
    const std::string target = followLinks(path);
    mode_t mode;
    if (int code = checkTarget(target, mode)) return code;
    // A file can be made there: the folder exists, is writable and takes files (not /proc).
    std::string name;
    int fd = makeTemporary(target, name);
    if (fd < 0) return errno;
    ::close(fd);
    unlink(name.c_str());
    return 0;
}
