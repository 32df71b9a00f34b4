#include "app/Validator.h"

// Two frames: the one drawn with the view, and one more, so that nothing of the last view is left.
constexpr int32_t FRAMES_BEFORE_COMPARING = 2;

void Validator::aim(int32_t view, LineSource answer, const BenchmarkSetup& setup) {
    view_ = view;
    framesLeft_ = FRAMES_BEFORE_COMPARING;
    answer_ = answer;
    setup_ = setup;
}

int32_t Validator::frameDrawn() {
    if (view_ < 0 || --framesLeft_ > 0) return -1;
    int32_t due = view_;
    view_ = -1;
    return due;
}

void Validator::answered(int32_t view, const std::string& answer) {
    if (!results_.empty() && results_.back().view == view) results_.back().answer = answer;
}
