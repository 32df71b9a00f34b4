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

// What failed and why, for the one place that says it ("cannot write /home/me/demo.log" and "No
// space left on device"): every reader and writer of files gives one, and what calls them passes
// it on as it is or with `what` said its own way. `code` is errno's value or a reason of the
// writers' own below, for a caller that acts on the kind of failure (no file is no error to a
// reader of settings); 0 is success, and a Failure is true only when something failed.
struct Failure {
    std::string what, why;
    int code = 0;
    explicit operator bool() const { return code != 0; }
    // "what: why", as messages say it.
    std::string text() const { return what + ": " + why; }
};

// A failure of `code`, with the reason the system (or this library) has for it.
Failure failureOf(int code, std::string what);

// `out` holds the whole file, or the failure ("cannot read PATH"): ENOENT when there is no such
// file, EINVAL when it is not a regular file, EFBIG when it holds more than `limit` bytes (refused
// before anything is read; the reason names its size), ENOMEM when there is no memory for it, or
// the system's own reason. `out` is empty after a failure.
Failure readWholeFile(const char* path, std::string& out, uint64_t limit = UINT64_C(1) << 32);
// The same, where links are followed only as a writer follows them (see FileWriter): a link
// another user planted in a folder others can write is not read (FILE_UNTRUSTED_LINK).
Failure readTrustedFile(const char* path, std::string& out, uint64_t limit);

// Reasons of the writers' own, beside errno's values; the failure's `why` says what was found
// (the link and its owner, the file and its owner).
constexpr int FILE_UNTRUSTED_LINK = 0x10000;  // a link another user may have planted: not followed
constexpr int FILE_NOT_YOURS = 0x10001;       // another user's file, which this one may not write
constexpr int FILE_FOLDER_CLOSED = 0x10002;   // a folder where this user may make no file

// Writing a file whole or not at all, for every file the program makes. The bytes go to a temporary
// file beside the target, created exclusively under a name no user would choose
// (".name.quarn-tmp-PID-N") and never through a link, every write, the sync and the close are
// checked, and only then is it renamed over the target: a full disk or a failed write leaves the
// old file as it was and nothing partial behind. A writer killed part-way leaves its temporary
// file; the next write of the same target removes those of this user's whose writer is gone, and
// nothing else. A target that exists and is no regular file (a folder, a FIFO, a device), is
// read-only, is another user's that this one may not write, or, in a sticky folder, is neither this
// user's nor the folder owner's is refused at once (FILE_NOT_YOURS, even for root). A symbolic link
// is written through (its target is replaced and the link stays) where the kernel's rule for sticky
// folders would follow it: in a folder others can write, only a link of this user's, of the
// folder's owner or of root; any other, last or on the way to the target's folder, is refused
// (FILE_UNTRUSTED_LINK), and root follows another user's link only to what that user could write (a
// file of theirs, or a new one in a folder of theirs). A new file gets 0666 & ~umask; a replaced
// one keeps its mode, and its owner and group where this process may set them (root); a new one
// made by root in another user's folder is that user's. The folders on the way are opened one at a
// time, each link checked as it is met, and the writer then works in the folder it holds open:
// the temporary file is made, given its attributes and renamed there, so a folder swapped for a
// link after the check cannot send the file elsewhere. A failure is "cannot write PATH" with
// errno's EISDIR, EINVAL ("not a regular file"), EACCES (read-only), the system's own reason, or
// one of the reasons above (FILE_FOLDER_CLOSED where the folder takes no new file from this user).
class FileWriter {
public:
    FileWriter() = default;
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter() { abandon(); }

    // Creates the temporary file for `path`.
    Failure open(const std::string& path);
    // For a file written a piece at a time whose pieces are worth having after a crash (a
    // recording): the bytes go to "path<suffix>" ("live.dem.part"), a name the user is told of,
    // which a crash leaves readable. It is made exclusively and never through a link: a leftover
    // of that name of this user's is removed first, one that another writer holds now is refused
    // with EBUSY, and one of another user's, or a link, is refused (FILE_NOT_YOURS,
    // FILE_UNTRUSTED_LINK), never written into or taken over.
    Failure openKeepingPieces(const std::string& path, const char* suffix);
    bool isOpen() const { return stream != nullptr; }
    // Where the bytes go; a failed write is found at `commit` (or at once with `failed`).
    FILE* file() const { return stream; }
    bool write(const void* data, size_t size);
    // Hands what is buffered to the system now; false once anything failed.
    bool flush();
    // Why the first failed write or flush failed (none when nothing did).
    Failure error() const;
    // Ends a file of openKeepingPieces that cannot be finished (a write failed, the disk is
    // full): what reached the disk stays under its partial name, cut to whole pieces of `unit`
    // bytes, and never replaces the target. The number of pieces kept, their file in `kept`;
    // with none, the file is removed.
    uint64_t keepPieces(size_t unit, std::string& kept);
    // Makes the file the target; on failure the target is untouched.
    Failure commit();
    // Removes the temporary file: the target stays as it was.
    void abandon();
    // The file that is replaced: the path with its links followed.
    const std::string& target() const { return targetPath; }

private:
    // A fresh start for `path`: the target it replaces, checked, and its folder held.
    Failure prepare(const std::string& path);
    Failure named(Failure failure) const;
    // Gives the new file at `fd` the replaced one's mode, owner and group; a new one keeps its own.
    void keepAttributes(int fd) const;
    void closeFolder();
    FILE* stream = nullptr;
    int folder = -1;         // the target's folder, held from the check to the rename
    bool replacing = false;  // the target exists: its mode, owner and group are kept
    mode_t keptMode = 0;
    uid_t keptOwner = 0;
    gid_t keptGroup = 0;
    std::string givenPath, targetPath, targetName, temporaryName;
    int failure = 0;  // the first failed write's reason
};

// The whole of `data` as the file at `path`, through a FileWriter.
Failure writeWholeFile(const std::string& path, const void* data, size_t size);
inline Failure writeWholeFile(const std::string& path, const std::string& data) {
    return writeWholeFile(path, data.data(), data.size());
}

// Whether a file could be written at `path` now, checked before long work that ends in writing
// it: the failure FileWriter would give (a folder, a FIFO, read-only, no folder, a folder where no
// file can be made), or none.
Failure checkWritable(const std::string& path);

// Where this process may make, replace or remove files from now on: only under `folder` (made
// whole). Tests and fuzz targets confine themselves to the folders they made, so that a path a
// fuzzed line names (an absolute one, "../../x") is refused with EACCES instead of written.
// An empty folder lifts the confinement.
void confineWritesTo(const std::string& folder);
// 0 when a file at `path` may be written under the confinement (always, without one), else EACCES.
int checkConfinement(const std::string& path);

// A new file in `folder` under the first free name that the printf pattern makes of 0 to
// count - 1, created exclusively, never through a link, with mode 0666 & ~umask (a name taken
// meanwhile is never overwritten), in a folder reached through trusted links only (as FileWriter
// has it): its path in `made`, or the failure ("cannot write in FOLDER": EEXIST when every name
// is taken, FILE_UNTRUSTED_LINK).
Failure createFreeFile(const std::string& folder, const char* pattern, int count, std::string& made);

// Makes the folder `path` (its parent must be there, reached through trusted links only) with
// `mode` less the umask, or the failure ("cannot make the folder PATH"; EEXIST when something is
// there). Made by root in another user's folder, it is theirs, as the files FileWriter and
// createFreeFile make there are.
Failure makeFolder(const std::string& path, mode_t mode);
// Makes every missing folder on the way to `path`, as mkdir -p does, from `from` on (the length
// of a leading part that must exist already, such as the home): the failure names the first
// folder that could not be made and why (a read-only file system, a folder that is a file).
Failure makeFolders(const std::string& path, size_t from = 0);

// The file a path names, through any symbolic links on the way (at most 40).
std::string followLinks(std::string path);
// The file a write of `path` replaces: its links followed where the writer follows them (see
// FileWriter), the file in `target`, or the failure (FILE_UNTRUSTED_LINK, ELOOP).
Failure followLinksToWrite(const std::string& path, std::string& target);
// Whether the file at `target` (no link) may be replaced by this process: none when it is missing
// or may be, else the failure as FileWriter gives it (EISDIR, EINVAL, EACCES, FILE_NOT_YOURS).
Failure checkReplaceable(const std::string& target);
// A path as seen from the working folder made whole ("/home/me/a.dem" for "a.dem"), for messages
// and for paths that must not change meaning when the working folder does.
std::string absolutePath(const std::string& path);
// The folder of a path: "." for a bare name.
std::string folderOf(const std::string& path);

// For tests: called when a writer has checked its target and holds its folder, before it makes
// anything there, so that a test can swap the folder for a link at the worst moment. None: nullptr.
void setWriterCheckedHook(void (*hook)());
