// The script directives that drive the browser's clock, sound output and
// capture tracks (see README.md, "Running the host program").
#ifndef HOST_BROWSER_DIRECTIVES_H_
#define HOST_BROWSER_DIRECTIVES_H_

#include <string>

#include <nlohmann/json.hpp>

namespace host {

// Whether `name` is one of them: "clock", "pumpAudio", "endTrack",
// "failConfigure", "failRequest", "pushFrame", "pushBuffer", "tracks".
bool IsBrowserDirective(const std::string& name);

// Runs one, on the main thread. False, with the reason, when the directive
// is unusable (an unknown key, a value of the wrong kind or out of range, a
// track that does not exist, a clock that cannot move); nothing happens
// then. `report` receives the line to print, if the directive prints one.
bool RunBrowserDirective(const std::string& name, const nlohmann::json& directive,
                         nlohmann::json* report, std::string* error);

}  // namespace host

#endif  // HOST_BROWSER_DIRECTIVES_H_
