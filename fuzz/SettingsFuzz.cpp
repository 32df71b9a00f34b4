// The settings file parser on arbitrary bytes: parse, change, write out, parse again.
#include "platform/Settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SettingsKey key;
    key.parse(std::string(reinterpret_cast<const char*>(data), size));
    int32_t number = 0;
    std::string text;
    key.readDword("LeftKey", number);
    key.readString("Greeting", text);
    size_t before = key.values().size();
    key.writeDword("LeftKey", 65);
    key.writeString("Greeting", std::string(reinterpret_cast<const char*>(data), size < 64 ? size : 64));
    key.remove("MouseSpeed");
    SettingsKey again;
    again.parse(key.serialize());
    // What was written reads back, and nothing else is lost or made up.
    if (!again.readDword("LeftKey", number) || number != 65) abort();
    size_t after = again.values().size();
    if (after + 1 < before || after > before + 2) abort();
    return 0;
}
