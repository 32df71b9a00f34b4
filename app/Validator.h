// Validator: what "validate" asked for and what it found. A view is set, two frames are drawn
// so that the picture has settled, and then the application compares it with its reference;
// every view compared is kept, with what it was drawn with, for --results.
//
// ValidationViews is what a demo offers "validate": its fixed views (none by default), and the
// check of a picture against a view's reference, which OpenGLApp supplies.
#pragma once

#include "app/DemoRecord.h"
#include "benchmark/Benchmark.h"
#include "console/ConsoleSession.h"

#include <cstdint>
#include <string>
#include <vector>

class Validator {
public:
    // View `view` is in front of the camera from now on, drawn as `setup` says; its answer is
    // due to `answer`.
    void aim(int32_t view, LineSource answer, const BenchmarkSetup& setup);
    // After each frame: the view to compare now, or -1 when none is due.
    int32_t frameDrawn();
    // A view is being drawn for comparing: the overlay (the counter, the debug text) stays out of it.
    bool aiming() const { return view_ >= 0; }
    LineSource answer() const { return answer_; }

    // The figures of a view compared with its reference, and then the lines it was answered with.
    void compared(const ValidationResult& result) { results_.push_back(result); }
    void answered(int32_t view, const std::string& answer);

    const std::vector<ValidationResult>& results() const { return results_; }
    const BenchmarkSetup& setup() const { return setup_; }

private:
    int32_t view_ = -1;
    int32_t framesLeft_ = 0;
    LineSource answer_ = LineSource::Console;
    std::vector<ValidationResult> results_;
    BenchmarkSetup setup_;
};

class ValidationViews {
public:
    // The fixed views that "validate" compares with reference pictures; none here.
    virtual std::vector<DemoRecord> validationViews() const { return {}; }
    // Compares the picture just drawn with view `view`'s reference (or writes the reference);
    // the answer line, and whether it passed.
    virtual std::string checkView(int32_t view, bool& passed) {
        (void)view;
        passed = false;
        return "validate: nothing to compare with";
    }

protected:
    ~ValidationViews() = default;
};
