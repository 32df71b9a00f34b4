// Files whole: reading a file into memory, for every reader of the program's files (settings,
// demos, images, textures), and writing one whole or not at all, for every writer. Only a
// regular file is read or replaced: a FIFO, a device or a folder where a file is expected is
// refused at once instead of blocking or misbehaving. A read that fails part-way is a failure,
// never a shorter file; a write that fails part-way leaves the old file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

// 0 when `out` holds the whole file; otherwise an errno value: ENOENT when there is no such
// file, EINVAL when it is not a regular file, EFBIG when it holds more than `limit` bytes
// (refused before anything is read), ENOMEM when there is no memory for it, or the system's own
// reason. `out` is empty after a failure.
int readWholeFile(const char* path, std::string& out, uint64_t limit = UINT64_C(1) << 32);

// The reason for a failure code of readWholeFile or of a writer, for messages.
std::string fileErrorText(int code);
// The same for a read of `path` with `limit`: a file too large is named with its size
// ("3000000000 bytes, more than the 16777216 such a file may have").
std::string readErrorText(int code, const char* path, uint64_t limit);

// Reasons of the writers' own, beside errno's values; fileErrorText says what was found (the
// link and its owner, the file and its owner), as the last refusal of this thread saw it.
constexpr int FILE_UNTRUSTED_LINK = 0x10000;  // a link another user may have planted: not followed
constexpr int FILE_NOT_YOURS = 0x10001;       // another user's file, which this one may not write
constexpr int FILE_FOLDER_CLOSED = 0x10002;   // a folder where this user may make no file

// Writing a file whole or not at all, for every file the program makes. The bytes go to a
// temporary file beside the target, created exclusively under a name no user would choose
// (".name.quarn-tmp-PID-N") and never through a link, every write, the sync and the close are
// checked, and only then is it renamed over the target: a full disk or a failed write leaves the
// old file as it was and nothing partial behind. A writer killed part-way leaves its temporary
// file; the next write of the same target removes those of this user's whose writer is gone, and
// nothing else. A target that exists and is no regular file (a folder, a FIFO, a device), is
// read-only, is another user's that this one may not write, or, in a sticky folder, is neither
// this user's nor the folder owner's is refused at once (FILE_NOT_YOURS, even for root). A
// symbolic link is written through (its target is replaced and the link stays) where the
// kernel's rule for sticky folders would follow it: in a folder others can write, only a link of
// this user's, of the folder's owner or of root; any other, last or on the way to the target's
// folder, is refused (FILE_UNTRUSTED_LINK). A new file gets 0666 & ~umask; a replaced one keeps
// its mode, and its owner and group where this process may set them (root). Errors are errno values: EISDIR, EINVAL ("not a regular file"), EACCES
// (read-only), or the system's own, or one of the reasons above (FILE_FOLDER_CLOSED where the
// folder takes no new file from this user).
class FileWriter {
public:
    FileWriter() = default;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter() { abandon(); }

    // Creates the temporary file for `path`; 0 or the reason.
    int open(const std::string& path);
    // For a file written a piece at a time whose pieces are worth having after a crash (a
    // recording): the bytes go to "path<suffix>" ("live.dem.part"), a name the user is told of,
    // which a crash leaves readable. It is made exclusively and never through a link: a leftover
    // of that name of this user's is removed first, one that another writer holds now is refused
    // with EBUSY, and one of another user's, or a link, is refused (FILE_NOT_YOURS,
    // FILE_UNTRUSTED_LINK), never written into or taken over.
    int openKeepingPieces(const std::string& path, const char* suffix);
    bool isOpen() const { return stream != nullptr; }
    // Where the bytes go; a failed write is found at `commit` (or at once with `failed`).
    FILE* file() const { return stream; }
    bool write(const void* data, size_t size);
    // Hands what is buffered to the system now; false once anything failed.
    bool flush();
    // The reason the first failed write or flush failed, or 0.
    int error() const { return failure; }
    // Ends a file of openKeepingPieces that cannot be finished (a write failed, the disk is
    // full): what reached the disk stays under its partial name, cut to whole pieces of `unit`
    // bytes, and never replaces the target. The number of pieces kept, their file in `kept`;
    // with none, the file is removed.
    uint64_t keepPieces(size_t unit, std::string& kept);
    // Makes the file the target; 0, or the reason and the target untouched.
    int commit();
    // Removes the temporary file: the target stays as it was.
    void abandon();
    // The file that is replaced: the path with its links followed.
    const std::string& target() const { return targetPath; }

private:
    // A fresh start for `path`: the target it replaces, checked.
    int prepare(const std::string& path);
    // Gives the new file at `fd` the replaced one's mode, owner and group; a new one keeps its own.
    void keepAttributes(int fd) const;
    FILE* stream = nullptr;
    bool replacing = false;  // the target exists: its mode, owner and group are kept
    mode_t keptMode = 0;
    uid_t keptOwner = 0;
    gid_t keptGroup = 0;
    std::string targetPath, temporaryPath;
    int failure = 0;  // the first failed write's reason
};

// The whole of `data` as the file at `path`, through a FileWriter: 0 or the reason.
int writeWholeFile(const std::string& path, const void* data, size_t size);
inline int writeWholeFile(const std::string& path, const std::string& data) {
    return writeWholeFile(path, data.data(), data.size());
}

// Whether a file could be written at `path` now, checked before long work that ends in writing
// it: 0, or the reason FileWriter would give (a folder, a FIFO, read-only, no folder, a folder
// where no file can be made).
int checkWritable(const std::string& path);

// Where this process may make, replace or remove files from now on: only under `folder` (made
// whole). Tests and fuzz targets confine themselves to the folders they made, so that a path a
// fuzzed line names (an absolute one, "../../x") is refused with EACCES instead of written.
// An empty folder lifts the confinement.
void confineWritesTo(const std::string& folder);
// 0 when a file at `path` may be written under the confinement (always, without one), else EACCES.
int checkConfinement(const std::string& path);

// A new file in `folder` under the first free name that the printf pattern makes of 0 to
// count - 1, created exclusively, never through a link, with mode 0666 & ~umask (a name taken
// meanwhile is never overwritten): its path, or ""
// with the reason in errno (EEXIST when every name is taken).
std::string createFreeFile(const std::string& folder, const char* pattern, int count);

// The file a path names, through any symbolic links on the way (at most 40).
std::string followLinks(std::string path);
// The file a write of `path` replaces: its links followed where the writer follows them (see
// FileWriter), 0 and the file in `target`, or the reason (FILE_UNTRUSTED_LINK, ELOOP).
int followLinksToWrite(const std::string& path, std::string& target);
// Whether the file at `target` (no link) may be replaced by this process: 0 when it is missing
// or may be, else the reason as FileWriter gives it (EISDIR, EINVAL, EACCES, FILE_NOT_YOURS).
int checkReplaceable(const std::string& target);
// A path as seen from the working folder made whole ("/home/me/a.dem" for "a.dem"), for messages
// and for paths that must not change meaning when the working folder does.
std::string absolutePath(const std::string& path);
// The folder of a path: "." for a bare name.
std::string folderOf(const std::string& path);
