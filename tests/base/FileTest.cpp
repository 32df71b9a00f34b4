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

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct stat statOf(const std::string& path) {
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
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(100);
        _exit(work());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SharedFolder : public ::testing::Test {
protected:
    const ScratchFolder scratch{"file-test"};
    const std::string shared = scratch / "shared";  // world-writable and sticky, as /tmp is
    const std::string victim = scratch / "victim.txt";
    passwd nobody = {};

    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "planting files as another user needs root";
        const passwd* found = getpwnam("nobody");
        if (!found) GTEST_SKIP() << "no user nobody";
        nobody = *found;
        chmod(scratch.path.c_str(), 0755);
        ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        put(victim, "keep");
    }
    // `plant` done by nobody; it must succeed.
    void plant(const std::function<int()>& work) { ASSERT_EQ(asNobody(work), 0); }
};

TEST_F(SharedFolder, LinksAreFollowedOnlyWhereTheKernelsRuleForStickyFoldersWould) {
    const std::string ownFolder = scratch / "nobodys";  // nobody's own, only nobody writes it
    ASSERT_EQ(mkdir(ownFolder.c_str(), 0755), 0);
    ASSERT_EQ(chown(ownFolder.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    const std::string mine = scratch / "mine.txt";
    put(mine, "mine");
    struct Case {
        const char* what;
        std::string link, to;
        bool asNobody, followed;
    };
    const Case cases[] = {
        {"another user's link in a shared folder", shared + "/demo.log", victim, true, false},
        {"my own link in a shared folder", shared + "/mine.log", mine, false, true},
        {"the folder owner's link in their own folder", ownFolder + "/notes.txt", mine, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody)
            plant([&] { return symlink(c.to.c_str(), c.link.c_str()); });
        else
            ASSERT_EQ(symlink(c.to.c_str(), c.link.c_str()), 0);
        const std::string before = contents(c.to);
        int checked = checkWritable(c.link);
        int written = writeWholeFile(c.link, "new");
        EXPECT_TRUE(S_ISLNK(statOf(c.link).st_mode)) << "the link stays";
        if (c.followed) {
            EXPECT_EQ(checked, 0);
            EXPECT_EQ(written, 0);
            EXPECT_EQ(contents(c.to), "new");
        } else {
            EXPECT_EQ(checked, FILE_UNTRUSTED_LINK);
            EXPECT_EQ(written, FILE_UNTRUSTED_LINK);
            EXPECT_EQ(contents(c.to), before);
            EXPECT_EQ(fileErrorText(written),
                      "it is a link of nobody's in a folder others can write (" + shared + "), which is not followed");
        }
        put(mine, "mine");
    }
    // Root's link is followed by another user too, even in a shared folder of theirs.
    const std::string lab = scratch / "lab";
    ASSERT_EQ(mkdir(lab.c_str(), 0755), 0);
    ASSERT_EQ(chown(lab.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    ASSERT_EQ(chmod(lab.c_str(), 01777), 0);
    const std::string theirs = ownFolder + "/settings.reg", rootsLink = lab + "/settings.reg";
    put(theirs, "theirs");
    ASSERT_EQ(chown(theirs.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    ASSERT_EQ(symlink(theirs.c_str(), rootsLink.c_str()), 0);
    ASSERT_EQ(lchown(rootsLink.c_str(), 0, 0), 0);
    EXPECT_EQ(asNobody([&] { return writeWholeFile(rootsLink, "new") == 0 ? 0 : 1; }), 0);
    EXPECT_EQ(contents(theirs), "new");
    // Nor is one on the way to the file: a folder of the victim's named through a planted link.
    const std::string folderLink = shared + "/refs", victimFolder = scratch / "victims";
    ASSERT_EQ(mkdir(victimFolder.c_str(), 0755), 0);
    plant([&] { return symlink(victimFolder.c_str(), folderLink.c_str()); });
    EXPECT_EQ(writeWholeFile(folderLink + "/view0.tga", "new"), FILE_UNTRUSTED_LINK);
    EXPECT_EQ(
        fileErrorText(FILE_UNTRUSTED_LINK),
        folderLink + " is a link of nobody's in a folder others can write (" + shared + "), which is not followed");
    EXPECT_EQ(checkWritable(folderLink + "/r.json"), FILE_UNTRUSTED_LINK);
    EXPECT_EQ(rmdir(victimFolder.c_str()), 0) << "nothing was made in it";
    // Nor is anything left beside the link.
    for (const char* name : {"/demo.log", "/mine.log"}) EXPECT_EQ(access((shared + name).c_str(), F_OK), 0);
    EXPECT_EQ(contents(victim), "keep");
}

TEST_F(SharedFolder, ARecordingNeverWritesIntoOrTakesOverAnotherUsersLeftover) {
    const std::string part = shared + "/rec.dem.part", linked = shared + "/link.dem.part";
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
        EXPECT_EQ(writer.openKeepingPieces(target, ".part"), code);
        EXPECT_FALSE(writer.isOpen());
        EXPECT_EQ(statOf(leftover).st_uid, nobody.pw_uid) << "still theirs";
        EXPECT_NE(fileErrorText(code).find(leftover + " is a "), std::string::npos) << fileErrorText(code);
        EXPECT_NE(fileErrorText(code).find("nobody's"), std::string::npos) << fileErrorText(code);
        EXPECT_EQ(access(target.c_str(), F_OK), -1);
    }
    EXPECT_EQ(contents(part), "theirs");
    EXPECT_EQ(contents(victim), "keep");

    // A leftover of one's own that no writer holds is a crashed recording's: made anew.
    const std::string own = shared + "/own.dem";
    put(own + ".part", "stale");
    FileWriter writer;
    ASSERT_EQ(writer.openKeepingPieces(own, ".part"), 0);
    FileWriter second;
    EXPECT_EQ(second.openKeepingPieces(own, ".part"), EBUSY) << "one that is being written stays its writer's";
    ASSERT_TRUE(writer.write("fresh", 5));
    ASSERT_EQ(writer.commit(), 0);
    EXPECT_EQ(contents(own), "fresh");
}

TEST_F(SharedFolder, AReplacedFileKeepsItsModeOwnerAndGroup) {
    // Root writing a user's settings file (sudo -E) leaves it theirs.
    const std::string theirs = scratch / "settings.reg";
    put(theirs, "old");
    ASSERT_EQ(chown(theirs.c_str(), nobody.pw_uid, nobody.pw_gid), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
    ASSERT_EQ(writeWholeFile(theirs, "new"), 0);
    const struct stat st = statOf(theirs);
    EXPECT_EQ(contents(theirs), "new");
    EXPECT_EQ(st.st_uid, nobody.pw_uid);
    EXPECT_EQ(st.st_gid, nobody.pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SharedFolder, AnotherUsersFileInAStickyFolderIsTheirsToReplace) {
    const std::string theirs = shared + "/demo.log";
    plant([&] {
        int fd = open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        bool ok = fd >= 0 && write(fd, "theirs", 6) == 6 && fchmod(fd, 0666) == 0;
        close(fd);
        return ok ? 0 : 1;
    });
    EXPECT_EQ(checkWritable(theirs), FILE_NOT_YOURS);
    EXPECT_EQ(writeWholeFile(theirs, "root's"), FILE_NOT_YOURS);
    EXPECT_EQ(fileErrorText(FILE_NOT_YOURS),
              "it is nobody's, in a sticky folder (" + shared + ") where only they may replace it");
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
    const group* rootGroup = getgrgid(0);
    const std::string expected = std::string("it belongs to root:") + (rootGroup ? rootGroup->gr_name : "0") +
        " (mode 0644), and the user nobody may not write it";
    // And a folder where they may make no file says so, with its owner and mode.
    const std::string closed = scratch / "roots";
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    const std::string why = "Permission denied: the folder " + closed +
        " (root:" + (rootGroup ? rootGroup->gr_name : "0") + ", mode 0755) takes no new files from the user nobody";
    int status = asNobody([&] {
        if (writeWholeFile(roots, "nobody's") != FILE_NOT_YOURS) return 1;
        if (checkWritable(roots) != FILE_NOT_YOURS) return 2;
        if (fileErrorText(FILE_NOT_YOURS) != expected) return 3;
        if (writeWholeFile(closed + "/new.txt", "x") != FILE_FOLDER_CLOSED) return 4;
        return fileErrorText(FILE_FOLDER_CLOSED) == why ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "expected: " << expected << " and " << why;
    EXPECT_EQ(contents(roots), "root's");
}

TEST(NewFiles, TakeTheUmask) {
    const ScratchFolder scratch{"file-umask"};
    mode_t old = umask(077);
    const std::string whole = scratch / "whole.txt", pieces = scratch / "rec.dem";
    EXPECT_EQ(writeWholeFile(whole, "x"), 0);
    FileWriter writer;
    ASSERT_EQ(writer.openKeepingPieces(pieces, ".part"), 0);
    EXPECT_EQ(statOf(pieces + ".part").st_mode & 07777, 0600u);
    ASSERT_EQ(writer.commit(), 0);
    std::string free = createFreeFile(scratch.path, "shot%02d.tga", 100);
    umask(022);
    const std::string again = scratch / "again.txt";
    EXPECT_EQ(writeWholeFile(again, "x"), 0);
    umask(old);
    EXPECT_EQ(statOf(whole).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(pieces).st_mode & 07777, 0600u);
    ASSERT_FALSE(free.empty());
    EXPECT_EQ(statOf(free).st_mode & 07777, 0600u);
    EXPECT_EQ(statOf(again).st_mode & 07777, 0644u);
    // A file that is there keeps its mode whatever the umask.
    ASSERT_EQ(chmod(whole.c_str(), 0664), 0);
    umask(077);
    EXPECT_EQ(writeWholeFile(whole, "y"), 0);
    umask(old);
    EXPECT_EQ(statOf(whole).st_mode & 07777, 0664u);
}

}  // namespace
