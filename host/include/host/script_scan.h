// Looks through a page script before it runs, for what the host must set up
// in advance.
#ifndef HOST_SCRIPT_SCAN_H_
#define HOST_SCRIPT_SCAN_H_

#include <istream>
#include <string>

namespace host {

// Whether a script line is the "saveAudio" directive, and whether a script
// holds one: only then does the host keep the sound that was played.
bool IsSaveAudioStep(const std::string& line);
bool HasSaveAudioStep(std::istream& input);

}  // namespace host

#endif  // HOST_SCRIPT_SCAN_H_
