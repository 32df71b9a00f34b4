// The one writer in a folder others share: links and leftovers another user planted, the
// umask, and the mode and owner of a file it replaces. The other user is nobody, so the cases
// that need one run as root only.
#include "base/File.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so tests that
// care whether a file exists ask access() instead.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next step. It replaces what the file held and follows a link to its target.
void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct stat statOf(const std::string& path) {
    // This uses lstat, so a link is described itself and not its target: the checks that a link
    // stays a link, or still belongs to nobody, depend on it. The check does not end the test,
    // since ASSERT cannot be used in a function that returns a value.
    struct stat st = {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs `work` in a child process as nobody: its status, or -1 when it could not become nobody.
int asNobody(const std::function<int()>& work) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return -1;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    pid_t child = fork();
    if (child == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Status 100 marks a failed switch, apart from the small numbers the tests' own
        // work returns.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
        // With _exit the child ends here, without going on into the remaining tests or flushing
        // output buffers copied from the parent. A check that failed in the child would not be
        // known to the parent, so work has to report through its number.
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and counts as -1, so it cannot pass for a
    // success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The folder and files that the tests with two users share: root runs the test and the account
// nobody plays the other user. The victim's content is checked afterwards to show that no write
// reached it through a link.
class SharedFolder : public ::testing::Test {
protected:
    // This is declared first because the two paths below are built from it, and members are
    // initialized in the order they are declared.
    const ScratchFolder scratch{"file-test"};
    const std::string shared = scratch / "shared";  // world-writable and sticky, as /tmp is
    const std::string victim = scratch / "victim.txt";
    // This is a plain copy of the struct, whose strings still point into storage that a later
    // getpwnam may overwrite. The tests use only its user and group numbers.
    passwd nobody = {};

    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the tests can rely on being
        // root and on nobody being filled in.
        if (geteuid() != 0) GTEST_SKIP() << "planting files as another user needs root";
        const passwd* found = getpwnam("nobody");
        if (!found) GTEST_SKIP() << "no user nobody";
        nobody = *found;
        // The user nobody must be able to pass through this folder to reach what lies in it.
        chmod(scratch.path.c_str(), 0755);
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        // mkdir's mode is cut by the umask, 0777 to 0755 under 022 for example, so chmod sets the
        // full mode along with the sticky bit.
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        put(victim, "keep");
    }
    // `plant` done by nobody; it must succeed.
    void plant(const std::function<int()>& work) { ASSERT_EQ(asNobody(work), 0); }
};

// The kernel's rule: in a sticky folder that others can write, a link is followed only if it
// belongs to the user following it or to the folder's owner. The cases try that rule for a file's
// own link, and then links further along the path.
TEST_F(SharedFolder, LinksAreFollowedOnlyWhereTheKernelsRuleForStickyFoldersWould) {
    const std::string ownFolder = scratch / "nobodys";  // nobody's own, only nobody writes it
    ASSERT_EQ(mkdir(ownFolder.c_str(), 0755), 0);
    ASSERT_EQ(chown(ownFolder.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    const std::string mine = scratch / "mine.txt", theirs = ownFolder + "/theirs.txt";
    put(mine, "mine");
    put(theirs, "theirs");
    ASSERT_EQ(chown(theirs.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    struct Case {
        const char* what;
        std::string link, to;
        bool asNobody, followed;
    };
    // The first two cases differ in who owns the link, the last two in who owns its target. Both
    // of the latter lie outside a shared folder, so the sticky rule does not decide them.
    const Case cases[] = {
        {"another user's link in a shared folder", shared + "/demo.log", victim, true, false},
        {"my own link in a shared folder", shared + "/mine.log", mine, false, true},
        {"the folder owner's link in their own folder", ownFolder + "/notes.txt", theirs, true, true},
        // Root writes through a user's link only what that user could write (sudo -E, their home).
        {"a user's link to root's file", ownFolder + "/settings.reg", mine, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody)
            plant([&] { return symlink(c.to.c_str(), c.link.c_str()); });
        else
            ASSERT_EQ(symlink(c.to.c_str(), c.link.c_str()), 0);
        // This is read before the write, since a followed link changes the target. It is what a
        // refused write must leave in place.
        const std::string before = contents(c.to);
        std::string read;
        const Failure unread = readTrustedFile(c.link.c_str(), read, 1000);
        const Failure checked = checkWritable(c.link);
        const Failure written = writeWholeFile(c.link, "new");
        // Replacing a file by renaming a new one over the link's own path would turn the link into
        // a plain file, so the writer has to replace the target instead.
        EXPECT_TRUE(S_ISLNK(statOf(c.link).st_mode)) << "the link stays";
        if (c.followed) {
            EXPECT_FALSE(unread) << unread.text();
            EXPECT_EQ(read, before);
            EXPECT_FALSE(checked) << checked.text();
            EXPECT_FALSE(written) << written.text();
            EXPECT_EQ(contents(c.to), "new");
        } else {
            EXPECT_EQ(unread.code, FILE_UNTRUSTED_LINK) << "nor read, as the settings would be";
            EXPECT_EQ(read, "");
            EXPECT_EQ(checked.code, FILE_UNTRUSTED_LINK);
            EXPECT_EQ(written.code, FILE_UNTRUSTED_LINK);
            EXPECT_EQ(written.what, "cannot write " + c.link);
            EXPECT_EQ(contents(c.to), before);
            // A link under the shared folder is refused for where it lies, any other for leading
            // from nobody's link to root's file, so the expected text is picked by the start of
            // the link's path.
            EXPECT_EQ(
                written.why,
                c.link.compare(0, shared.size(), shared) == 0
                    ? "it is a link of nobody's in a folder others can write (" + shared + "), which is not followed"
                    : c.link + " leads through a link of nobody's to " + c.to +
                        ", which is root's: root does not write it for them");
        }
        // The second case leaves "new" in this file and the fourth points at it again. Without the
        // reset its content before and after would both be "new", and a write that got through
        // would not be noticed.
        put(mine, "mine");
    }
    // Root's link is followed by another user too, even in a shared folder of theirs.
    const std::string lab = scratch / "lab";
    ASSERT_EQ(mkdir(lab.c_str(), 0755), 0);
    ASSERT_EQ(chown(lab.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    // In this folder the link is neither the writer's own nor the folder owner's, so it is
    // followed because it is root's.
    ASSERT_EQ(chmod(lab.c_str(), 01777), 0);
    const std::string nobodys = ownFolder + "/nobodys.reg", rootsLink = lab + "/settings.reg";
    put(nobodys, "theirs");
    ASSERT_EQ(chown(nobodys.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    ASSERT_EQ(symlink(nobodys.c_str(), rootsLink.c_str()), 0);
    // lchown changes the link itself, where chown would follow it and hand nobody's file to root.
    ASSERT_EQ(lchown(rootsLink.c_str(), 0, 0), 0);
    // A Failure counts as true when something went wrong, so the child ends with 0 only if the
    // write succeeded.
    EXPECT_EQ(asNobody([&] { return writeWholeFile(rootsLink, "new") ? 1 : 0; }), 0);
    EXPECT_EQ(contents(nobodys), "new");
    // Nor is one on the way to the file: a folder of the victim's named through a planted link.
    const std::string folderLink = shared + "/refs", victimFolder = scratch / "victims";
    ASSERT_EQ(mkdir(victimFolder.c_str(), 0755), 0);
    plant([&] { return symlink(victimFolder.c_str(), folderLink.c_str()); });
    // The file's own name is no link here, only the folder before it, so checking just the last
    // part of the path would miss it.
    const Failure throughFolder = writeWholeFile(folderLink + "/view0.tga", "new");
    EXPECT_EQ(throughFolder.code, FILE_UNTRUSTED_LINK);
    EXPECT_EQ(
        throughFolder.why,
        folderLink + " is a link of nobody's in a folder others can write (" + shared + "), which is not followed");
    EXPECT_EQ(checkWritable(folderLink + "/r.json").code, FILE_UNTRUSTED_LINK);
    std::string shot;
    EXPECT_EQ(createFreeFile(folderLink, "ScreenShot%02d.tga", 100, shot).code, FILE_UNTRUSTED_LINK)
        << "a screenshot's free name is not taken through it either";
    EXPECT_EQ(shot, "");
    // Nor when a link of the user's own leads there: the planted one on its way is checked too.
    const std::string myRefs = scratch / "myrefs", myLog = scratch / "my.log";
    // One link leads to the planted folder link, the other to a file beyond it. Both are root's
    // own and in root's folder, so neither is refused for itself: the refusal comes from following
    // the chain to the planted link.
    ASSERT_EQ(symlink(folderLink.c_str(), myRefs.c_str()), 0);
    ASSERT_EQ(symlink((folderLink + "/notes.txt").c_str(), myLog.c_str()), 0);
    for (const std::string& path : {myRefs + "/view0.tga", myLog}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(writeWholeFile(path, "new").code, FILE_UNTRUSTED_LINK);
        EXPECT_EQ(checkWritable(path).code, FILE_UNTRUSTED_LINK);
    }
    EXPECT_EQ(createFreeFile(myRefs, "ScreenShot%02d.tga", 100, shot).code, FILE_UNTRUSTED_LINK);
    // rmdir removes only an empty folder, so its success shows that none of the refused calls left
    // a file there, not even a temporary one.
    EXPECT_EQ(rmdir(victimFolder.c_str()), 0) << "nothing was made in it";
    // Nor is anything left beside the link.
    for (const char* name : {"/demo.log", "/mine.log"}) EXPECT_EQ(access((shared + name).c_str(), F_OK), 0);
    EXPECT_EQ(contents(victim), "keep");
}

TEST_F(SharedFolder, ARecordingNeverWritesIntoOrTakesOverAnotherUsersLeftover) {
    const std::string part = shared + "/rec.dem.part", linked = shared + "/link.dem.part";
    // The leftovers are a plain file and a link to the victim. O_EXCL ensures that nobody created
    // the file, and fchmod gets past the umask to 0666, so it is refused for its owner and not for
    // its mode.
    plant([&] {
        int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        bool ok = fd >= 0 && write(fd, "theirs", 6) == 6 && fchmod(fd, 0666) == 0;
        close(fd);
        return ok && symlink(victim.c_str(), linked.c_str()) == 0 ? 0 : 1;
    });
    for (const auto& [target, leftover, code] : {std::tuple{shared + "/rec.dem", part, FILE_NOT_YOURS},
                                                 std::tuple{shared + "/link.dem", linked, FILE_UNTRUSTED_LINK}}) {
        SCOPED_TRACE(leftover);
        FileWriter writer;
        const Failure refused = writer.openKeepingPieces(target, ".part");
        EXPECT_EQ(refused.code, code);
        EXPECT_FALSE(writer.isOpen());
        // For the second leftover this is the owner of the link itself, not of the victim it
        // points to, which is root's.
        EXPECT_EQ(statOf(leftover).st_uid, nobody.pw_uid) << "still theirs";
        EXPECT_NE(refused.why.find(leftover + " is a "), std::string::npos) << refused.why;
        EXPECT_NE(refused.why.find("nobody's"), std::string::npos) << refused.why;
        // A refusal must also leave the final name unused, not just the piece file.
        EXPECT_EQ(access(target.c_str(), F_OK), -1);
    }
    EXPECT_EQ(contents(part), "theirs");
    EXPECT_EQ(contents(victim), "keep");

    // A leftover of one's own that no writer holds is a crashed recording's: made anew.
    const std::string own = shared + "/own.dem";
    // The stale and the fresh content show whether the leftover was emptied: a writer that added
    // to it would end with "stalefresh".
    put(own + ".part", "stale");
    FileWriter writer;
    ASSERT_FALSE(writer.openKeepingPieces(own, ".part"));
    FileWriter second;
    // The first writer is still open, which is what sets this piece file apart from a crashed one.
    // The target gets its content once that writer commits.
    EXPECT_EQ(second.openKeepingPieces(own, ".part").code, EBUSY) << "one that is being written stays its writer's";
    ASSERT_TRUE(writer.write("fresh", 5));
    ASSERT_FALSE(writer.commit());
    EXPECT_EQ(contents(own), "fresh");
}

TEST_F(SharedFolder, AReplacedFileKeepsItsModeOwnerAndGroup) {
    // Root writing a user's settings file (sudo -E) leaves it theirs.
    const std::string theirs = scratch / "settings.reg";
    put(theirs, "old");
    ASSERT_EQ(chown(theirs.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    // 0640 is not what a new file would get under the usual umask of 022, which is 0644, so a mode
    // that was not carried over would show.
    ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
    ASSERT_FALSE(writeWholeFile(theirs, "new"));
    const struct stat st = statOf(theirs);
    EXPECT_EQ(contents(theirs), "new");
    EXPECT_EQ(st.st_uid, nobody.pw_uid);
    EXPECT_EQ(st.st_gid, nobody.pw_gid);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SharedFolder, WhatRootMakesInAnotherUsersFolderIsTheirs) {
    // Root with a user's home (sudo -E): what it makes there must stay theirs to write.
    const std::string home = scratch / "home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(chown(home.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    const std::string folder = home + "/.config";
    ASSERT_FALSE(makeFolder(folder, 0755));
    ASSERT_FALSE(writeWholeFile(folder + "/settings.reg", "new"));
    FileWriter recording;
    ASSERT_FALSE(recording.openKeepingPieces(home + "/rec.dem", ".part"));
    // The piece file is already nobody's before the commit, so a recording cut short would not
    // leave them a file of root's.
    EXPECT_EQ(statOf(home + "/rec.dem.part").st_uid, nobody.pw_uid);
    ASSERT_FALSE(recording.commit());
    std::string shot;
    ASSERT_FALSE(createFreeFile(home, "ScreenShot%02d.tga", 100, shot));
    for (const std::string& path : {folder, folder + "/settings.reg", home + "/rec.dem", shot}) {
        SCOPED_TRACE(path);
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_uid, nobody.pw_uid);
        EXPECT_EQ(st.st_gid, nobody.pw_gid);
    }
    // Owning the file is not the whole aim: nobody must be able to replace it as well, which also
    // needs the new folder to be theirs.
    EXPECT_EQ(asNobody([&] { return writeWholeFile(folder + "/settings.reg", "theirs") ? 1 : 0; }), 0);
    EXPECT_EQ(contents(folder + "/settings.reg"), "theirs");
    // In root's own folder it is root's.
    ASSERT_FALSE(writeWholeFile(scratch / "roots.txt", "x"));
    EXPECT_EQ(statOf(scratch / "roots.txt").st_uid, 0u);
}

TEST_F(SharedFolder, AnotherUsersFileInAStickyFolderIsTheirsToReplace) {
    const std::string theirs = shared + "/demo.log";
    // The file's mode is 0666 and the writer is root, so permissions alone would let the write
    // through. The refusal rests on who owns the file and on the sticky folder.
    plant([&] {
        int fd = open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        bool ok = fd >= 0 && write(fd, "theirs", 6) == 6 && fchmod(fd, 0666) == 0;
        close(fd);
        return ok ? 0 : 1;
    });
    // The check made ahead has to give the same verdict as the write, or a caller would learn of
    // the refusal only when it had something to save.
    EXPECT_EQ(checkWritable(theirs).code, FILE_NOT_YOURS);
    const Failure refused = writeWholeFile(theirs, "root's");
    EXPECT_EQ(refused.code, FILE_NOT_YOURS);
    EXPECT_EQ(refused.why, "it is nobody's, in a sticky folder (" + shared + ") where only they may replace it");
    EXPECT_EQ(contents(theirs), "theirs");
    EXPECT_EQ(statOf(theirs).st_uid, nobody.pw_uid);
}

TEST_F(SharedFolder, AFileTheUserMayNotWriteIsSaidToBeAnotherUsers) {
    // Root's file in a folder of nobody's: nobody could rename over it, but it is not theirs.
    const std::string folder = scratch / "nobodys";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    const std::string roots = folder + "/settings.reg";
    put(roots, "root's");
    ASSERT_EQ(chmod(roots.c_str(), 0644), 0);
    // The name of group 0 differs between systems, so it is looked up, with the bare number for a
    // group that has no name.
    const group* rootGroup = getgrgid(0);
    const std::string expected = std::string("it belongs to root:") + (rootGroup ? rootGroup->gr_name : "0") +
        " (mode 0644), and the user nobody may not write it";
    // And a folder where they may make no file says so, with its owner and mode.
    const std::string closed = scratch / "roots";
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    const std::string why = "Permission denied: the folder " + closed +
        " (root:" + (rootGroup ? rootGroup->gr_name : "0") + ", mode 0755) takes no new files from the user nobody";
    // The expected texts are built before the fork, so the child has them to compare with. Each
    // check returns a number of its own, and the status seen by the parent tells which one failed:
    // 3, for example, is a wrong text for root's file.
    int status = asNobody([&] {
        const Failure notYours = writeWholeFile(roots, "nobody's");
        if (notYours.code != FILE_NOT_YOURS) return 1;
        if (checkWritable(roots).code != FILE_NOT_YOURS) return 2;
        if (notYours.why != expected) return 3;
        const Failure closedFolder = writeWholeFile(closed + "/new.txt", "x");
        if (closedFolder.code != FILE_FOLDER_CLOSED) return 4;
        return closedFolder.why == why ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "expected: " << expected << " and " << why;
    EXPECT_EQ(contents(roots), "root's");
}

// Swapped for a link after the writer checked the way (the race a planted link would run), a
// folder cannot send the file elsewhere: the writer works in the folder it checked and holds.
std::string swapped, checkedAway, elsewhere;  // for the hook, which takes no arguments

// The writer calls this once it has checked the path. The folder is only renamed, so a descriptor
// held on it still leads to it, while its old name now leads elsewhere.
void swapFolderForLink() {
    ASSERT_EQ(rename(swapped.c_str(), checkedAway.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), swapped.c_str()), 0);
}

// Each round makes a folder, has it swapped in the middle of a write, and looks for the file in
// both places. No second user is needed, so this runs without root too.
TEST(FileWriter, AFolderSwappedForALinkAfterTheCheckCannotRedirectTheWrite) {
    const ScratchFolder scratch{"file-swap"};
    elsewhere = scratch / "elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string folder, file;  // the folder swapped, the file written under it
        std::function<Failure(const std::string&)> write;
    };
    const auto whole = [](const std::string& path) { return writeWholeFile(path, "new"); };
    // This takes the piecewise way through open, write and commit, and gives back the first
    // failure to open or the result of the commit, so both ways of writing fit the same table.
    const auto pieces = [](const std::string& path) {
        FileWriter writer;
        if (Failure f = writer.openKeepingPieces(path, ".part")) return f;
        writer.write("new", 3);
        return writer.commit();
    };
    const Case cases[] = {
        {"the file's own folder", scratch / "refs", "view0.tga", whole},
        {"a folder higher up", scratch / "state", "terrain/demo.log", whole},
        {"a recording's folder", scratch / "demos", "live.dem", pieces},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swapped = c.folder;
        checkedAway = c.folder + ".checked";
        const std::string file = c.folder + "/" + c.file;
        ASSERT_EQ(mkdir(c.folder.c_str(), 0755), 0);
        // For a file directly in the swapped folder this folder is there already, so EEXIST is
        // accepted. For "terrain/demo.log" it makes the level between.
        ASSERT_EQ(mkdir(folderOf(file).c_str(), 0755) == 0 || errno == EEXIST, true);
        // The link's target gets the same subfolder, so a redirected write would have somewhere to
        // land. Without it such a write would simply fail, and finding no file there would prove
        // nothing.
        ASSERT_EQ(mkdir(folderOf(elsewhere + "/" + c.file).c_str(), 0755) == 0 || errno == EEXIST, true);
        // The hook is global, so it is set for this one write and cleared before any check, or
        // later writes would swap folders too.
        setWriterCheckedHook(swapFolderForLink);
        const Failure failure = c.write(file);
        setWriterCheckedHook(nullptr);
        // The write has to succeed despite the swap; a refusal would leave the file unwritten
        // where it was checked.
        EXPECT_FALSE(failure) << failure.text();
        EXPECT_TRUE(S_ISLNK(statOf(c.folder).st_mode)) << "the swap happened";
        EXPECT_EQ(contents(checkedAway + "/" + c.file), "new") << "written where it was checked";
        EXPECT_EQ(access((elsewhere + "/" + c.file).c_str(), F_OK), -1) << "nothing where the link points";
        EXPECT_EQ(access((elsewhere + "/" + c.file + ".part").c_str(), F_OK), -1);
    }
}

TEST(NewFiles, TakeTheUmask) {
    const ScratchFolder scratch{"file-umask"};
    // The umask belongs to the whole process, so the old one is kept and put back for the tests
    // that follow. Under 077 a file asked for with 0666 gets 0600.
    mode_t old = umask(077);
    const std::string whole = scratch / "whole.txt", pieces = scratch / "rec.dem";
    EXPECT_FALSE(writeWholeFile(whole, "x"));
    FileWriter writer;
    ASSERT_FALSE(writer.openKeepingPieces(pieces, ".part"));
    // The mode has to be right while the recording is still being written, not only after the
    // commit.
    EXPECT_EQ(statOf(pieces + ".part").st_mode & 07777, 0600u);
    ASSERT_FALSE(writer.commit());
    std::string free;
    EXPECT_FALSE(createFreeFile(scratch.path, "shot%02d.tga", 100, free));
    // The umask changes between two writes of the same process, and the next file must follow the
    // new one: 0666 without 022 is 0644. A value remembered from the first write would give 0600.
    umask(022);
    const std::string again = scratch / "again.txt";
    EXPECT_FALSE(writeWholeFile(again, "x"));
    umask(old);
    EXPECT_EQ(statOf(whole).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(pieces).st_mode & 07777, 0600u);
    ASSERT_FALSE(free.empty());
    EXPECT_EQ(statOf(free).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(again).st_mode & 07777, 0644u);
    // A file that is there keeps its mode whatever the umask.
    ASSERT_EQ(chmod(whole.c_str(), 0664), 0);
    umask(077);
    EXPECT_FALSE(writeWholeFile(whole, "y"));
    umask(old);
    EXPECT_EQ(statOf(whole).st_mode & 07777, 0664u);
}

}  // namespace
