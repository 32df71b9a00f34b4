// The preferences registry over a settings key in memory: where each value comes from, what a
// run stores, and the rules of one run (--defaults, the command line's values).
#include "config/Preferences.h"
#include "config/RunOptions.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

namespace {

// A store whose writes can be made to fail, as a full disk or a read-only file does.
struct Store : MemorySettings {
    bool failing = false;
    int writes = 0;
    bool write(const std::function<void(SettingsKey&)>& changes) override {
        writes++;
        if (!failing) return MemorySettings::write(changes);
        error = "No space left on device";
        return false;
    }
};

class PreferencesTest : public ::testing::Test {
protected:
    Store store;
    Preferences preferences{store};
    void SetUp() override { store.exists = true; }
    std::string file() const { return store.key.serialize(); }
};

TEST_F(PreferencesTest, SourcesAndWhatEachGroupStores) {
    store.key.writeDword("VSync", 1);
    store.key.writeString("MouseSpeed", "9");  // of another type: the default stays, and is written
    store.key.writeDword("LeftKey", 65);
    preferences.read(PreferenceLife::Program);
    preferences.read(PreferenceLife::Window);
    EXPECT_EQ(preferences.number(PREF_LEFT_KEY), 65);
    EXPECT_EQ(preferences.source(PREF_LEFT_KEY), PreferenceSource::File);
    EXPECT_TRUE(preferences.flag(PREF_VSYNC));
    EXPECT_EQ(preferences.number(PREF_MOUSE_SPEED), 5);
    EXPECT_EQ(preferences.source(PREF_MOUSE_SPEED), PreferenceSource::Default);
    EXPECT_EQ(preferences.numberOr(PREF_WINDOWED_LEFT, 240), 240) << "a default the window makes";

    // Shut-down: the bindings the file lacks, never the one it holds, nor the demo-mode key.
    store.key.writeDword("LeftKey", 66);  // stored with "set" meanwhile: kept
    ASSERT_TRUE(preferences.store(PreferenceLife::Program));
    int32_t v = 0;
    EXPECT_TRUE(store.key.readDword("LeftKey", v) && v == 66);
    EXPECT_TRUE(store.key.readDword("ConsoleKey", v) && v == 9);
    EXPECT_FALSE(store.key.readDword("DemoModeKey", v));

    // What the user deleted meanwhile (here, or in another instance) stays deleted: only a row
    // the file lacked when it was read is filled in, with its default.
    store.key.remove("LeftKey");
    ASSERT_TRUE(preferences.store(PreferenceLife::Program));
    EXPECT_FALSE(store.key.readDword("LeftKey", v));

    // A close: the lacking and the noted, not the rectangle that was never set.
    ASSERT_TRUE(preferences.store(PreferenceLife::Window));
    EXPECT_TRUE(store.key.readDword("MouseSpeed", v) && v == 5);
    EXPECT_TRUE(store.key.readDword("FullScreen", v) && v == 0);
    EXPECT_FALSE(store.key.readDword("WindowedLeft", v));

    // Choosing the value in effect is no change; another value is stored with its group only.
    std::string before = file();
    preferences.choose(PREF_VSYNC, 1);
    ASSERT_TRUE(preferences.store(PreferenceLife::Chosen));
    EXPECT_EQ(file(), before);
    preferences.choose(PREF_RIGHT_KEY, 68);
    EXPECT_TRUE(preferences.changed(PREF_RIGHT_KEY));
    ASSERT_TRUE(preferences.store(PreferenceLife::Window));
    EXPECT_TRUE(store.key.readDword("RightKey", v) && v == 39) << "a binding waits for the exit";
    ASSERT_TRUE(preferences.store(PreferenceLife::Program));
    EXPECT_TRUE(store.key.readDword("RightKey", v) && v == 68);
}

TEST_F(PreferencesTest, TheCommandLineAndDefaultsAreForTheRunOnly) {
    store.key.writeDword("FSAALevel", 2);
    store.key.writeDword("FullScreen", 1);
    store.key.writeDword("WindowedLeft", 7);
    const std::string before = file();
    RunOptions run;
    run.headless = true;
    run.fsaa = 4;
    applyRunOptions(run, preferences);
    preferences.read(PreferenceLife::Window);
    EXPECT_EQ(preferences.number(PREF_FSAA_LEVEL), 4);
    EXPECT_EQ(preferences.source(PREF_FSAA_LEVEL), PreferenceSource::CommandLine);
    EXPECT_FALSE(preferences.flag(PREF_FULLSCREEN)) << "an offscreen window is never full-screen";
    EXPECT_EQ(preferences.number(PREF_WINDOWED_LEFT), 7) << "read, for the size";
    preferences.note(PREF_WINDOWED_LEFT, 300);
    preferences.note(PREF_FULLSCREEN, 0);
    ASSERT_TRUE(preferences.store(PreferenceLife::Window));
    int32_t v;
    EXPECT_TRUE(store.key.readDword("WindowedLeft", v) && v == 7);
    EXPECT_TRUE(store.key.readDword("FullScreen", v) && v == 1);
    // The user takes a value over from the command line, even the same one.
    preferences.choose(PREF_FSAA_LEVEL, 4);
    ASSERT_TRUE(preferences.store(PreferenceLife::Chosen));
    EXPECT_TRUE(store.key.readDword("FSAALevel", v) && v == 4);

    // --defaults: nothing read, nothing written, the choices kept in memory.
    Store other;
    other.exists = true;
    other.key.writeDword("InvertMouse", 1);
    Preferences fresh(other);
    run = RunOptions();
    run.defaults = true;
    applyRunOptions(run, fresh);
    fresh.read(PreferenceLife::Window);
    EXPECT_FALSE(fresh.flag(PREF_INVERT_MOUSE));
    fresh.choose(PREF_SHOW_DEBUG_INFO, 1);
    EXPECT_TRUE(fresh.store(PreferenceLife::Chosen));
    EXPECT_TRUE(fresh.store(PreferenceLife::Window));
    fresh.read(PreferenceLife::Window);
    EXPECT_TRUE(fresh.flag(PREF_SHOW_DEBUG_INFO));
    EXPECT_EQ(other.writes, 0);
}

TEST_F(PreferencesTest, ADemosOwnFloatRow) {
    Preferences::Id rate = preferences.add({"TurnRate", PreferenceType::Float, PreferenceLife::Program, 1.0});
    EXPECT_EQ(preferences.add({"turnrate", PreferenceType::Float, PreferenceLife::Program, 3.0}), rate);
    struct Case {
        const char* stored;  // as "set" leaves it
        bool number;
        float expected;
    } cases[] = {{"0.25", false, 0.25f}, {"2", true, 2.0f}, {"fast", false, 1.0f}};
    for (const Case& c : cases) {
        Store s;
        s.exists = true;
        if (c.number)
            s.key.writeDword("TurnRate", 2);
        else
            s.key.writeString("TurnRate", c.stored);
        Preferences p(s);
        Preferences::Id id = p.add({"TurnRate", PreferenceType::Float, PreferenceLife::Program, 1.0});
        p.read(PreferenceLife::Program);
        EXPECT_EQ(p.real(id), c.expected) << c.stored;
    }
    preferences.choose(rate, 0.1f);
    ASSERT_TRUE(preferences.store(PreferenceLife::Program));
    std::string text;
    EXPECT_TRUE(store.key.readString("TurnRate", text));
    EXPECT_EQ(text, "0.1") << "the shortest text that reads back the same";
}

TEST_F(PreferencesTest, AFailedStoreKeepsTheChoiceAndSaysWhy) {
    preferences.choose(PREF_MOUSE_SPEED, 8);
    store.failing = true;
    EXPECT_FALSE(preferences.store(PreferenceLife::Window));
    EXPECT_EQ(preferences.error, "No space left on device");
    preferences.read(PreferenceLife::Window);
    EXPECT_EQ(preferences.number(PREF_MOUSE_SPEED), 8) << "a choice not stored yet is not read over";
    store.failing = false;
    ASSERT_TRUE(preferences.store(PreferenceLife::Window));
    int32_t v;
    EXPECT_TRUE(store.key.readDword("MouseSpeed", v) && v == 8);
}

}  // namespace
