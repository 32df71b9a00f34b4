// When "validate" compares its view, and what it keeps of each view compared.
#include "app/Validator.h"

#include <gtest/gtest.h>

namespace {

TEST(Validator, AViewIsComparedOnTheSecondFrameAfterItWasSetAndOnlyOnce) {
    Validator v;
    EXPECT_EQ(v.frameDrawn(), -1) << "nothing asked for";
    BenchmarkSetup setup;
    setup.width = 800;
    v.aim(3, LineSource::CommandLine, setup);
    EXPECT_EQ(v.frameDrawn(), -1);
    EXPECT_EQ(v.frameDrawn(), 3);
    EXPECT_EQ(v.frameDrawn(), -1);
    EXPECT_EQ(v.answer(), LineSource::CommandLine);
    EXPECT_EQ(v.setup().width, 800);

    v.aim(1, LineSource::Console, setup);  // a view set before the last was compared takes its place
    v.frameDrawn();
    v.aim(2, LineSource::Console, setup);
    EXPECT_EQ(v.frameDrawn(), -1);
    EXPECT_EQ(v.frameDrawn(), 2);
}

TEST(Validator, AnAnswerGoesWithTheFiguresOfItsOwnView) {
    Validator v;
    ValidationResult r;
    r.view = 0;
    v.compared(r);
    v.answered(0, "validate: view 0: ... pass");
    v.answered(1, "validate: view 1: no reference picture");  // not compared: no figures to go with
    ASSERT_EQ(v.results().size(), 1u);
    EXPECT_EQ(v.results()[0].answer, "validate: view 0: ... pass");
}

}  // namespace
