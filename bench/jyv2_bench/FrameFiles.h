// Files jyv2_bench reads and writes: raw RGBA frames back to back, and coded
// frames one per file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads a whole file; false (with a message on stderr) when it cannot.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

bool writeWholeFile(const std::string& path, const uint8_t* bytes, size_t size);

// The regular files of dir, sorted by name; false when dir cannot be read.
bool listFiles(const std::string& dir, std::vector<std::string>& paths);

// DIR/000042.jyv2 for frame 42.
std::string codedFramePath(const std::string& dir, size_t frame);
