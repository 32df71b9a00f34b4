// Runs a fuzz target over files (or every file of the folders given) without libFuzzer: for
// replaying a corpus or a crash in any build, sanitized or not.
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replay(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "replay: %s: cannot open\n", path.c_str());
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        int failures = 0;
        DIR* dir = opendir(path.c_str());
        for (dirent* e; dir && (e = readdir(dir));)
            if (e->d_name[0] != '.') failures += replay(path + "/" + e->d_name);
        if (dir) closedir(dir);
        return failures;
    }
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 1;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(f);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv) {
    int failures = 0, files = 0;
    for (int i = 1; i < argc; i++, files++) failures += replay(argv[i]);
    printf("replayed %d paths, %d unreadable\n", files, failures);
    return failures ? 1 : 0;
}
