/*
 * Small stdio and POSIX helpers for the benchmark's files: reading a whole file into a byte
 * vector, writing a buffer out, listing a folder's regular files in sorted order, and building the
 * names of per-frame dump files. A failure to open a file or folder prints a message on stderr, so
 * most callers only need to return an exit code.
 */
#include "FrameFiles.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace {

// Closes the stream on every return from readWholeFile, including the early failures; a null
// stream is skipped.
struct FileCloser {
    FILE* file;
    ~FileCloser()
    {
        if (file)
            std::fclose(file);
    }
};

} // namespace

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes)
{
    FileCloser in{std::fopen(path.c_str(), "rb")};
    struct stat info;
    if (!in.file || fstat(fileno(in.file), &info) != 0) {
        std::fprintf(stderr, "jyv2_bench: cannot read %s\n", path.c_str());
        return false;
    }
    // The size is taken from fstat before reading, so bytes appended to the file after this point
    // are not read.
    bytes.resize(static_cast<size_t>(info.st_size));
    if (std::fread(bytes.data(), 1, bytes.size(), in.file) != bytes.size()) {
        std::fprintf(stderr, "jyv2_bench: short read of %s\n", path.c_str());
        return false;
    }
    return true;
}

bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "jyv2_bench: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(bytes, 1, size, out) == size;
    // fclose is checked as well, because buffered data can fail to reach the file when the stream
    // is flushed at close; the stream is closed even when fwrite came up short.
    return std::fclose(out) == 0 && written;
}

bool listFiles(const std::string& dir, std::vector<std::string>& paths)
{
    DIR* d = opendir(dir.c_str());
    if (!d) {
        std::fprintf(stderr, "jyv2_bench: cannot read the folder %s\n", dir.c_str());
        return false;
    }
    // readdir also yields "." and "..". stat reports those as directories, so the S_ISREG test
    // drops them along with any subfolders; because stat follows symbolic links, a link to a
    // regular file is kept.
    while (const dirent* entry = readdir(d)) {
        const std::string path = dir + "/" + entry->d_name;
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            paths.push_back(path);
    }
    closedir(d);
    // readdir gives no particular order. Every path shares the same dir + "/" prefix, so sorting
    // the full paths sorts them by file name, byte by byte.
    std::sort(paths.begin(), paths.end());
    return true;
}

std::string codedFramePath(const std::string& dir, size_t frame)
{
    char name[32];
    // %06zu zero-pads to six digits, so name order matches frame order up to frame 999999; larger
    // numbers simply grow wider.
    std::snprintf(name, sizeof name, "/%06zu.jyv2", frame);
    return dir + name;
}
