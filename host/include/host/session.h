// The host program: it plays the browser (module, one instance, the main
// thread's loop) and the page (a thread feeding the script's messages and
// directives).
#ifndef HOST_SESSION_H_
#define HOST_SESSION_H_

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace host {

struct Options {
  std::string persistent_dir;
  std::string script;  // empty: standard input
  std::string ab_dir;
  // The plug-in area the page starts with; "--view none" starts without one.
  bool has_view = true;
  int view_width = 640;
  int view_height = 480;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::pair<std::string, std::string>> switches;
  int settle_ms = 200;
  int timeout_seconds = 300;
  bool console_stderr = false;
  bool trace_flush = false;
  bool manual_clock = false;  // --clock manual
};

// Exit codes.
enum ExitCode {
  kExitOk = 0,
  kExitScriptError = 1,  // bad arguments, or a script line that was refused
  kExitModuleLoadFailed = 2,
  kExitInstanceInitFailed = 3,
  kExitWaitTimeout = 4,
  kExitWatchdog = 5,
};

// False, with a message, for arguments it cannot use.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
const char* Usage();
// False, with a message, when --persistent-dir is missing or is not an
// existing directory, or --ab-dir is given and is not one: a run over a
// store or a folder that is not there would write nothing and say nothing.
bool CheckDirectories(const Options& options, std::string* error);

// Applies one browser switch ("failMount", "failBind", "failThreadStart",
// "failArrayBufferAfter", "noAudio", "framesPerBuffer", "audioPace"). False,
// with a message, for an unknown name or a value of the wrong kind.
bool ApplySwitch(const std::string& name, const nlohmann::json& value, std::string* error);

int RunSession(const Options& options);

}  // namespace host

#endif  // HOST_SESSION_H_
