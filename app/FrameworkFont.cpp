// The framework's font texture, held in the library itself: a demo built on an installed
// framework draws its overlay text wherever that framework is, or has moved to, with no path
// of the build or the install compiled in. The assembler finds font2.dds on its include path.
#include "app/FrameworkFont.h"

__asm__(
    ".pushsection .rodata\n"
    ".balign 16\n"
    "quarnFrameworkFontBegin:\n"
    ".incbin \"font2.dds\"\n"
    "quarnFrameworkFontEnd:\n"
    ".popsection\n");

extern "C" const uint8_t quarnFrameworkFontBegin[];
extern "C" const uint8_t quarnFrameworkFontEnd[];

const uint8_t* frameworkFont(size_t& size) {
    size = size_t(quarnFrameworkFontEnd - quarnFrameworkFontBegin);
    return quarnFrameworkFontBegin;
}
