#include "base/File.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int readWholeFile(const char* path, std::string& out, uint64_t limit) {
    out.clear();
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer for good.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    int code = 0;
    struct stat st;
    if (fstat(fd, &st) != 0) code = errno;
    else if (!S_ISREG(st.st_mode)) code = EINVAL;
    else if (uint64_t(st.st_size) > limit) code = EFBIG;
    if (code == 0) {
        out.reserve(size_t(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) code = errno;
            if (n <= 0) break;
            if (out.size() + size_t(n) > limit) {  // the file grew while it was read
                code = EFBIG;
                break;
            }
            out.append(buffer, size_t(n));
        }
    }
    close(fd);
    if (code != 0) out.clear();
    return code;
}

std::string fileErrorText(int code) {
    switch (code) {
        case EINVAL: return "not a regular file";
        case EFBIG: return "too large";
        default: return strerror(code);
    }
}
