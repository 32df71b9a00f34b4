// Where the program keeps its files when the place it runs in is not the user's own: no home,
// and the folders of the system.
#include "platform/System.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable for the life of the object, and puts the old value back.
class Environment {
public:
    Environment(const char* name, const char* value) : name(name) {
        const char* old = getenv(name);
        had = old != nullptr;
        if (had) before = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        if (had)
            setenv(name, before.c_str(), 1);
        else
            unsetenv(name);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* name;
    std::string before;
    bool had = false;
};

TEST(Home, NoUsableHomeStoresNoSettingsAndMakesNoFolder) {
    const ScratchFolder scratch{"system-home"};
    const std::string gone = scratch / "gone";
    Environment settings("QUARN_SETTINGS", nullptr), config("XDG_CONFIG_HOME", nullptr);
    Environment state("XDG_STATE_HOME", nullptr), desktop("XDG_DESKTOP_DIR", nullptr);
    struct Case {
        const char* home;
        std::string why;
    };
    const Case cases[] = {
        {nullptr, "HOME is not set"},
        {"", "HOME is not set"},
        {"relative", "HOME (relative) is not an absolute path"},
        {gone.c_str(), "the home folder " + gone + " does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Environment home("HOME", c.home);
        EXPECT_EQ(missingHome(), c.why);
        EXPECT_EQ(settingsFilePath("quarn"), "");
        EXPECT_EQ(desktopFolder(), "");
    }
    struct stat st;
    EXPECT_NE(stat(gone.c_str(), &st), 0);
    // A home that is there is the settings' place, and the desktop's when it has none.
    Environment home("HOME", scratch.path.c_str());
    EXPECT_EQ(missingHome(), "");
    EXPECT_EQ(settingsFilePath("quarn"), scratch / ".config/quarn/settings.reg");
    EXPECT_EQ(desktopFolder(), scratch.path);
    // XDG_CONFIG_HOME is taken only as an absolute path; any other is ignored.
    for (const auto& [value, file] :
         {std::pair<const char*, std::string>{"/elsewhere", "/elsewhere/quarn/settings.reg"},
          {"", scratch / ".config/quarn/settings.reg"},
          {"rel/cfg", scratch / ".config/quarn/settings.reg"},
          {"./cfg", scratch / ".config/quarn/settings.reg"}}) {
        Environment configHome("XDG_CONFIG_HOME", value);
        EXPECT_EQ(settingsFilePath("quarn"), file) << value;
    }
    // So is a desktop folder, named or listed in user-dirs.dirs.
    const std::string desktopPath = scratch / "Desk";
    ASSERT_EQ(mkdir(desktopPath.c_str(), 0755), 0);
    char started[4096];
    ASSERT_NE(getcwd(started, sizeof started), nullptr);
    ASSERT_EQ(chdir(scratch.path.c_str()), 0);  // where a relative name would be found
    for (const auto& [value, folder] : {std::pair<const char*, std::string>{desktopPath.c_str(), desktopPath},
                                        {"Desk", scratch.path},
                                        {"./Desk", scratch.path}}) {
        Environment named("XDG_DESKTOP_DIR", value);
        EXPECT_EQ(desktopFolder(), folder) << value;
    }
    const std::string dirs = scratch / "cfg";
    ASSERT_EQ(mkdir(dirs.c_str(), 0755), 0);
    Environment listing("XDG_CONFIG_HOME", dirs.c_str());
    std::ofstream(dirs + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"Desk\"\n";
    EXPECT_EQ(desktopFolder(), scratch.path);
    std::ofstream(dirs + "/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n";
    EXPECT_EQ(desktopFolder(), desktopPath);
    ASSERT_EQ(chdir(started), 0);
}

TEST(SystemFolders, AreTheSystemsButForTheirTemporaryFolders) {
    const struct {
        const char* path;
        bool system;
    } cases[] = {
        {"/", true},         {"/usr", true},        {"/usr/lib/quarn", true}, {"/etc", true},
        {"/var/lib", true},  {"/var", true},        {"/opt/x", true},         {"/proc/1", true},
        {"/tmp", false},     {"/tmp/lab", false},   {"/var/tmp", false},      {"/var/tmp/x", false},
        {"/home/me", false}, {"/usrlocal", false},  {"/work/build", false},   {"/variety", false},
        {"/root", false},    {"/usr/tmp/a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isSystemFolder(c.path), c.system) << c.path;
}

}  // namespace
