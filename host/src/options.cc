/*
 * Turns the host's command line into an Options record, checks its directories, and applies
 * browser switches given as JSON values. ParseOptions fills fields in argument order, so a later
 * --view, --clock or --script overrides an earlier one, while --attr and --switch pairs
 * accumulate. It checks only syntax, so CheckDirectories must confirm afterwards that the
 * directories exist. ApplySwitch writes into the record GetSwitches returns. For storeFullAfter it
 * first hands the host's own output to its helper, and only then sets the size limit.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/own_output.h"
#include "host/session.h"
#include "pp_stub/browser.h"

namespace host {

namespace {

// Accepts only a whole decimal text from -2147483647 to 2147483647. strtol allows leading
// whitespace and a sign, so " -12" gives -12, while "12a" fails because end stops at 'a'. On
// failure *value is left untouched.
bool ParseInt(const std::string& text, int* value) {
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The empty check is needed because strtol on "" returns 0 with end already at the terminator,
  // which would otherwise pass as zero.
  if (text.empty() || *end != '\0' || parsed < -2147483647L || parsed > 2147483647L) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// Splits at the first '=', so "a=b=c" gives ("a", "b=c"). The name must be non-empty, but the
// value may be empty, as in "a=".
bool SplitPair(const std::string& text, std::pair<std::string, std::string>* pair) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  *pair = {text.substr(0, equals), text.substr(equals + 1)};
  return true;
}

}  // namespace

const char* Usage() {
  return "usage: vantle_host --persistent-dir DIR [options]\n"
         "  --persistent-dir DIR      the directory behind \"/persistent\" (required; it must\n"
         "                            exist)\n"
         "  --script FILE             the page script (default: standard input)\n"
         "  --view WxH|none           the plug-in area, sides of 1 or more (default: 640x480;\n"
         "                            none: no area until the script's view directive gives\n"
         "                            one)\n"
         "  --ab-dir DIR              writes the array buffers the module posts to files\n"
         "                            there (default: none, printed as base64; it must exist)\n"
         "  --attr NAME=VALUE         an embed attribute, repeatable (default: none)\n"
         "  --switch NAME=VALUE       a browser switch before start-up, repeatable (default:\n"
         "                            none)\n"
         "  --settle-ms N             how long replies may settle after the script's end\n"
         "                            (default: 200)\n"
         "  --timeout SECONDS         the watchdog: stops the run with exit 5 (default: 300;\n"
         "                            0: none)\n"
         "  --clock manual|realtime   the browser clock at the start (default: realtime)\n"
         "  --console-stderr          copies console lines to standard error (default: off)\n"
         "  --trace-flush             prints every flush shown (default: off)\n"
         "  --help                    this text\n";
}

// Returns false with *error set at the first bad argument; fields set before it stay set. Nothing
// here checks that --persistent-dir was given.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // The next argument is read before the flag is known to take one; flags without a value ignore
    // it.
    const bool has_value = i + 1 < argc;
    const std::string value = has_value ? argv[i + 1] : "";
    // Consumes the next argument by advancing i. When there is none, it sets the error and the
    // caller returns false at once, so the advanced i is never used.
    auto needs_value = [&]() {
      if (!has_value) *error = flag + " needs a value";
      ++i;
      return has_value;
    };
    if (flag == "--console-stderr") {
      options->console_stderr = true;
    } else if (flag == "--trace-flush") {
      options->trace_flush = true;
    } else if (flag == "--persistent-dir") {
      if (!needs_value()) return false;
      options->persistent_dir = value;
    } else if (flag == "--script") {
      if (!needs_value()) return false;
      options->script = value;
    } else if (flag == "--ab-dir") {
      if (!needs_value()) return false;
      options->ab_dir = value;
    } else if (flag == "--view") {
      if (!needs_value()) return false;
      if (value == "none") {
        options->has_view = false;
        // The continue skips the size parse, so has_view is false and any earlier width and height
        // stay stored.
        continue;
      }
      // The first 'x' splits the text: "800x600" gives 800 by 600. "800x600x2" fails because
      // "600x2" has trailing text, and "x600" fails on the empty width.
      const size_t x = value.find('x');
      if (x == std::string::npos || !ParseInt(value.substr(0, x), &options->view_width) ||
          !ParseInt(value.substr(x + 1), &options->view_height)) {
        *error = "--view needs WIDTHxHEIGHT or none";
        return false;
      }
      // Sides such as "0x480" parse as numbers but are refused here.
      if (options->view_width < 1 || options->view_height < 1) {
        *error = "--view needs sides of 1 or more (none: no plug-in area)";
        return false;
      }
      options->has_view = true;
    } else if (flag == "--attr" || flag == "--switch") {
      if (!needs_value()) return false;
      std::pair<std::string, std::string> pair;
      if (!SplitPair(value, &pair)) {
        *error = flag + " needs NAME=VALUE";
        return false;
      }
      (flag == "--attr" ? options->attributes : options->switches).push_back(pair);
    } else if (flag == "--clock") {
      if (!needs_value()) return false;
      if (value != "manual" && value != "realtime") {
        *error = "--clock needs manual or realtime";
        return false;
      }
      options->manual_clock = value == "manual";
    } else if (flag == "--settle-ms" || flag == "--timeout") {
      if (!needs_value()) return false;
      int number = 0;
      // Negative numbers are refused. Zero passes, and Usage gives it as no watchdog for
      // --timeout.
      if (!ParseInt(value, &number) || number < 0) {
        *error = flag + " needs a number";
        return false;
      }
      (flag == "--settle-ms" ? options->settle_ms : options->timeout_seconds) = number;
    } else {
      *error = "unknown argument " + flag;
      return false;
    }
  }
  return true;
}

// Requires persistent_dir to be set and to name an existing directory; ab_dir is checked only when
// given. stat follows symbolic links, so a link to a directory passes.
bool CheckDirectories(const Options& options, std::string* error) {
  auto usable = [error](const char* flag, const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
      *error = std::string(flag) + " " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(status.st_mode)) {
      *error = std::string(flag) + " " + path + ": not a directory";
      return false;
    }
    return true;
  };
  if (options.persistent_dir.empty()) {
    *error = "--persistent-dir DIR is required: the existing directory behind \"/persistent\"";
    return false;
  }
  if (!usable("--persistent-dir", options.persistent_dir)) return false;
  return options.ab_dir.empty() || usable("--ab-dir", options.ab_dir);
}

// Sets one switch by its name. It returns false with *error set for an unknown name or a value of
// the wrong type, leaving that switch unchanged.
bool ApplySwitch(const std::string& name, const nlohmann::json& value, std::string* error) {
  pp_stub::Switches& switches = pp_stub::GetSwitches();
  // Only a JSON true or false passes; 1 or "true" is refused.
  auto flag = [&](std::atomic<bool>& target) {
    if (!value.is_boolean()) {
      *error = "switch " + name + " needs true or false";
      return false;
    }
    target = value.get<bool>();
    return true;
  };
  // Accepts JSON integers from 0 to 1000000, so the cast to int always fits; a float such as 2.0
  // is refused.
  auto count = [&](int* number) {
    if (!value.is_number_integer() || value.get<long long>() < 0 ||
        value.get<long long>() > 1000000) {
      *error = "switch " + name + " needs a count";
      return false;
    }
    *number = static_cast<int>(value.get<long long>());
    return true;
  };
  int number = 0;
  if (name == "failMount") return flag(switches.fail_mount);
  if (name == "failBind") return flag(switches.fail_bind);
  if (name == "noAudio") return flag(switches.no_audio);
  if (name == "failThreadStart") {
    if (!count(&number)) return false;
    switches.fail_thread_start = number;
    return true;
  }
  if (name == "failArrayBufferAfter") {
    // A count of array buffers that still succeed, or -1 (or null) for none
    // failing.
    if (value.is_null() || value == -1) {
      switches.fail_array_buffer_after = -1;
      return true;
    }
    if (!count(&number)) return false;
    switches.fail_array_buffer_after = number;
    return true;
  }
  if (name == "storeFullAfter") {
    // A file size in bytes past which every write to the store's files
    // fails, or -1 (or null) for no limit.
    if (value.is_null() || value == -1) return pp_stub::SetStoreFullAfter(-1);
    // A byte count has no upper bound here, unlike count.
    if (!value.is_number_integer() || value.get<long long>() < 0) {
      *error = "switch " + name + " needs a count of bytes";
      return false;
    }
    // The limit holds for the whole process: the host's own output leaves
    // its reach first.
    if (!KeepOwnOutputApart()) {
      *error = "switch " + name + ": the host's own output cannot be kept apart from the store";
      return false;
    }
    // If this fails, the helper already started keeps serving; a later call finds it serving and
    // KeepOwnOutputApart returns true at once.
    if (!pp_stub::SetStoreFullAfter(value.get<long long>())) {
      *error = "switch " + name + ": the file size limit cannot be set";
      return false;
    }
    return true;
  }
  if (name == "framesPerBuffer") {
    if (!count(&number)) return false;
    // count caps the value at 1000000, so it fits uint32_t; 0 also passes.
    switches.frames_per_buffer = static_cast<uint32_t>(number);
    return true;
  }
  if (name == "audioPace") {
    // A non-string value equals neither string, so it takes the error path too.
    if (value != "manual" && value != "clock") {
      *error = "switch audioPace needs \"manual\" or \"clock\"";
      return false;
    }
    switches.manual_audio_pace = value == "manual";
    return true;
  }
  *error = "unknown switch " + name;
  return false;
}

}  // namespace host
