// The command line of jyv2_bench.
#pragma once

#include <string>

struct BenchOptions {
    int width = 0;
    int height = 0;
    int level = 2;
    int keyframeInterval = 150;
    std::string isa = "auto";
    std::string dumpDir;
    std::string decodeTo;
    std::string decodeDir;
    std::string framesFile;
};

// Fills options from argv; false (with a message on stderr) when the command
// line is not one of the two forms.
bool parseBenchOptions(int argc, char** argv, BenchOptions& options);

const char* benchUsage();

// The usage with what the program measures and the meaning and unit of each
// field it prints, for --help.
const char* benchHelp();
