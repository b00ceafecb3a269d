// Runs the host program on a page script, as the end-to-end tests do, and
// hands back what it printed, parsed.
#ifndef TESTS_SUPPORT_HOST_RUN_H_
#define TESTS_SUPPORT_HOST_RUN_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantle_test {

struct HostResult {
  int exit_code = -1;
  std::vector<nlohmann::json> lines;  // every output line, in order
  std::string err;                    // standard error

  // The messages the module posted to the page ("$page" lines), in order.
  std::vector<nlohmann::json> Page() const;
  // The page messages that hold every key and value of `match` (objects
  // compared key by key, recursively; other values by equality).
  std::vector<nlohmann::json> PageMatching(const nlohmann::json& match) const;
  // The "$console" lines' objects.
  std::vector<nlohmann::json> Console() const;
  // The host's own report lines of one kind ({"$host": kind, ...}).
  std::vector<nlohmann::json> HostLines(const std::string& kind) const;
  // Everything, one line each, for failure messages.
  std::string Dump() const;
};

// True when `value` holds every key and value of `match`.
bool JsonContains(const nlohmann::json& value, const nlohmann::json& match);

// The host program's path (vantle_host).
const char* HostProgram();

// Runs the host program (vantle_host unless `program` names another build
// of it) with the script lines (each a JSON text, or a comment) over
// `persistent_dir`, with --settle-ms 50 --timeout 120 and `args` after.
HostResult RunHost(const std::string& persistent_dir, const std::vector<std::string>& script,
                   const std::vector<std::string>& args = {},
                   const std::string& program = HostProgram());

// The same, with script lines given as JSON values.
HostResult RunHostJson(const std::string& persistent_dir, const std::vector<nlohmann::json>& script,
                       const std::vector<std::string>& args = {},
                       const std::string& program = HostProgram());

// As RunHostJson, with the host's standard output and error going to the
// regular files `out_path` and `err_path`, as a shell's redirection sends
// them, rather than to pipes; both are read back into the result. The same
// path for both sends standard error to standard output's open file, as
// "> out 2>&1" does; the result's lines are then the JSON lines only.
HostResult RunHostToFiles(const std::string& persistent_dir,
                          const std::vector<nlohmann::json>& script, const std::string& out_path,
                          const std::string& err_path, const std::vector<std::string>& args = {});

// The duration "load" reports for the recording `name` of the store in a
// new host run (as a page that opens a killed session's file sees it); -1,
// the failure reported, when it does not load.
double LoadedDuration(const std::string& persistent_dir, const std::string& name);

}  // namespace vantle_test

#endif  // TESTS_SUPPORT_HOST_RUN_H_
