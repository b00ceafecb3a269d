// vantle_host: runs the module as a browser would and feeds it a page script.
// See README.md for the command line and the script format.
#include <cstdio>
#include <string>

#include "host/own_output.h"
#include "host/session.h"

int main(int argc, char** argv) {
  int helper_exit_code = 0;
  if (host::RunAsOutputHelper(&helper_exit_code)) return helper_exit_code;
  host::Options options;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(host::Usage(), stdout);
      return host::kExitOk;
    }
  }
  if (!host::ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "vantle_host: %s\n%s", error.c_str(), host::Usage());
    return host::kExitScriptError;
  }
  if (!host::CheckDirectories(options, &error)) {
    std::fprintf(stderr, "vantle_host: %s\n", error.c_str());
    return host::kExitScriptError;
  }
  const int exit_code = host::RunSession(options);
  host::FinishOwnOutput();
  return exit_code;
}
