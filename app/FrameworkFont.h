// frameworkFont: the DDS bytes of the framework's own font, which a demo's overlay is drawn with
// when neither its scene nor its DemoInfo names one.
#pragma once

#include <cstddef>
#include <cstdint>

const uint8_t* frameworkFont(size_t& size);
