// The machine's stable identifier on Linux: the systemd/D-Bus machine id.
//
// Thread safety: free function, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::os {

// The files read in order; the first that can be read wins.
std::vector<std::string> DefaultMachineIDFiles();

// The identifier's text with one trailing line feed (and carriage return)
// trimmed; an error when no file can be read or the text is blank.
base::Result<std::string> ReadMachineID(const std::vector<std::string>& files = DefaultMachineIDFiles());

}  // namespace folivant::platform::os
