#include "support/host_run.h"

#include <fstream>
#include <sstream>

#include "support/outside_tools.h"
#include "support/temp_dir.h"

namespace vantle_test {

const char* HostProgram() { return VANTLE_HOST_PROGRAM; }

bool JsonContains(const nlohmann::json& value, const nlohmann::json& match) {
  if (!match.is_object()) return value == match;
  if (!value.is_object()) return false;
  for (auto it = match.begin(); it != match.end(); ++it) {
    auto found = value.find(it.key());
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

std::string HostResult::Dump() const {
  std::ostringstream out;
  out << "exit code " << exit_code << "\n";
  for (const nlohmann::json& line : lines) out << line.dump() << "\n";
  if (!err.empty()) out << "--- stderr:\n" << err;
  return out.str();
}

HostResult RunHost(const std::string& persistent_dir, const std::vector<std::string>& script,
                   const std::vector<std::string>& args, const std::string& program) {
  TempDir scratch("vantle-host-script");
  const std::string script_path = scratch.File("script.jsonl");
  {
    std::ofstream file(script_path);
    for (const std::string& line : script) file << line << "\n";
  }
  std::vector<std::string> argv = {program,    "--persistent-dir", persistent_dir,
                                   "--script", script_path,        "--settle-ms",
                                   "50",       "--timeout",        "120"};
  argv.insert(argv.end(), args.begin(), args.end());
  const CommandResult run = RunCommand(argv);
  HostResult result;
  result.exit_code = run.exit_code;
  result.err = run.err;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) {
    if (line.empty()) continue;
    result.lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return result;
}

HostResult RunHostJson(const std::string& persistent_dir, const std::vector<nlohmann::json>& script,
                       const std::vector<std::string>& args, const std::string& program) {
  std::vector<std::string> lines;
  for (const nlohmann::json& value : script) lines.push_back(value.dump());
  return RunHost(persistent_dir, lines, args, program);
}

}  // namespace vantle_test
