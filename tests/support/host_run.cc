/*
 * Runs the host program as a child process on a script file written to a scratch directory, and
 * turns its output into a HostResult. RunHost and RunHostJson read the output through pipes via
 * RunCommand. RunHostToFiles spawns the host itself with standard output and error opened on
 * regular files, then reads those files back. Both paths share HostArguments for the command line
 * and Parsed for splitting the output into JSON lines. The HostResult accessors then filter those
 * lines by their top-level "$page", "$console" or "$host" key. LoadedDuration builds on
 * RunHostJson to check one load and take its duration.
 */
#include "support/host_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/outside_tools.h"
#include "support/page_script.h"
#include "support/temp_dir.h"

// The calling process's environment, passed as is to the spawned host.
extern char** environ;

namespace vantle_test {

// A path fixed at build time by the VANTLE_HOST_PROGRAM macro.
const char* HostProgram() { return VANTLE_HOST_PROGRAM; }

bool JsonContains(const nlohmann::json& value, const nlohmann::json& match) {
  // A pattern that is not an object, arrays included, must equal the value outright. An object
  // pattern matches when each of its keys is present with a matching value, and extra keys in the
  // value are ignored; so an empty object matches any object.
  if (!match.is_object()) return value == match;
  if (!value.is_object()) return false;
  for (auto it = match.begin(); it != match.end(); ++it) {
    auto found = value.find(it.key());
    // Recursion lets {"data": {"duration": 2}} match a nested field without naming its siblings.
    if (found == value.end() || !JsonContains(*found, it.value())) return false;
  }
  return true;
}

std::vector<nlohmann::json> HostResult::Page() const {
  std::vector<nlohmann::json> page;
  for (const nlohmann::json& line : lines)
    if (line.is_object() && line.contains("$page")) page.push_back(line["$page"]);
  return page;
}

std::vector<nlohmann::json> HostResult::PageMatching(const nlohmann::json& match) const {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& message : Page())
    if (JsonContains(message, match)) found.push_back(message);
  return found;
}

std::vector<nlohmann::json> HostResult::Console() const {
  std::vector<nlohmann::json> console;
  for (const nlohmann::json& line : lines)
    if (line.is_object() && line.contains("$console")) console.push_back(line["$console"]);
  return console;
}

std::vector<nlohmann::json> HostResult::HostLines(const std::string& kind) const {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& line : lines)
    if (line.is_object() && line.value("$host", "") == kind) found.push_back(line);
  return found;
}

std::string HostResult::Dump() const {
  std::ostringstream out;
  out << "exit code " << exit_code << "\n";
  // Lines are dumped again from their parsed form, not shown as the raw text the host printed.
  for (const nlohmann::json& line : lines) out << line.dump() << "\n";
  if (!err.empty()) out << "--- stderr:\n" << err;
  return out.str();
}

namespace {

std::string WriteScript(const TempDir& scratch, const std::vector<std::string>& script) {
  const std::string path = scratch.File("script.jsonl");
  std::ofstream file(path);
  // Each script line ends with a newline. The stream is flushed and closed when `file` goes out of
  // scope on return, before the caller starts the host.
  for (const std::string& line : script) file << line << "\n";
  return path;
}

std::vector<std::string> Dumped(const std::vector<nlohmann::json>& script) {
  std::vector<std::string> lines;
  for (const nlohmann::json& value : script) lines.push_back(value.dump());
  return lines;
}

std::vector<std::string> HostArguments(const std::string& program,
                                       const std::string& persistent_dir,
                                       const std::string& script_path,
                                       const std::vector<std::string>& args) {
  // The fixed options come first and `args` after them, in the given order.
  std::vector<std::string> argv = {program,    "--persistent-dir", persistent_dir,
                                   "--script", script_path,        "--settle-ms",
                                   "50",       "--timeout",        "120"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// `mixed`: standard error went to the same file; only its JSON lines are
// parsed.
HostResult Parsed(int exit_code, const std::string& out, const std::string& err,
                  bool mixed = false) {
  HostResult result;
  result.exit_code = exit_code;
  result.err = err;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // With mixed output, stderr text shares the file, so only lines starting with '{' are parsed.
    // Empty lines are skipped in both modes.
    if (line.empty() || (mixed && line[0] != '{')) continue;
    // Parsing without exceptions turns a malformed line into a discarded value instead of ending
    // the run, and keeps it in place in `lines`.
    result.lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return result;
}

}  // namespace

HostResult RunHost(const std::string& persistent_dir, const std::vector<std::string>& script,
                   const std::vector<std::string>& args, const std::string& program) {
  // scratch must outlive RunCommand, because the host reads the script file while it runs.
  TempDir scratch("vantle-host-script");
  const CommandResult run =
      RunCommand(HostArguments(program, persistent_dir, WriteScript(scratch, script), args));
  return Parsed(run.exit_code, run.out, run.err);
}

HostResult RunHostJson(const std::string& persistent_dir, const std::vector<nlohmann::json>& script,
                       const std::vector<std::string>& args, const std::string& program) {
  return RunHost(persistent_dir, Dumped(script), args, program);
}

HostResult RunHostToFiles(const std::string& persistent_dir,
                          const std::vector<nlohmann::json>& script, const std::string& out_path,
                          const std::string& err_path, const std::vector<std::string>& args) {
  TempDir scratch("vantle-host-script");
  const std::vector<std::string> argv =
      HostArguments(HostProgram(), persistent_dir, WriteScript(scratch, Dumped(script)), args);
  std::vector<char*> pointers;
  // posix_spawn takes a null-terminated array of non-const pointers. The strings stay owned by
  // argv, which lives past the spawn.
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is opened on out_path, which is created or truncated.
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // With one path for both, dup2 makes stderr share stdout's open file and offset, so their writes
  // interleave. Two separate opens would each start at offset 0 and overwrite each other.
  if (err_path == out_path) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  pid_t pid = -1;
  // HostProgram() is a path, so posix_spawn is used and no PATH search is done.
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int exit_code = -1, status = 0;
  // exit_code stays -1 when the spawn failed or the host was ended by a signal.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    exit_code = WEXITSTATUS(status);
  // Both files are read only after waitpid, so they hold everything the host wrote.
  return Parsed(exit_code, ReadWholeFile(out_path), ReadWholeFile(err_path), err_path == out_path);
}

double LoadedDuration(const std::string& persistent_dir, const std::string& name) {
  const HostResult run = RunHostJson(
      persistent_dir, {Action("init"), WaitForEvent("initComplete"),
                       Action("load", {{"fileName", name}}), WaitForEvent("loadComplete")});
  const std::vector<nlohmann::json> loads = run.PageMatching({{"event", "loadComplete"}});
  // Exactly one loadComplete must arrive, with errorCode "none". Otherwise the failure is added to
  // the test without stopping it, and -1 is returned.
  if (run.exit_code != 0 || loads.size() != 1 || loads[0]["errorCode"] != "none") {
    ADD_FAILURE() << name << " does not load: " << run.Dump();
    return -1;
  }
  return loads[0]["data"]["duration"].get<double>();
}

}  // namespace vantle_test
