// Ids made by the template package: time stamps, not UUIDs.
//
// generateUUID gives the local time as "YYYYMMDDhhmmss.nnnnnnnnn" (14 digits,
// a dot and nine nanosecond digits: 24 characters). Two calls never give the
// same text within one process: the last value issued is remembered
// atomically, and a call that would repeat it (or go back to it, within one
// clock tick) steps the nanoseconds forward, carrying into the seconds. So a
// Clone never gives two elements of one page the same id, and two imports
// never the same template id.
//
// Thread safety: lock-free and safe from any number of threads.
#pragma once

#include <string>

namespace folivant::tmpl {

// "YYYYMMDDhhmmss.nnnnnnnnn", unique within the process.
std::string generateUUID();
// "page-" + generateUUID().
std::string generatePageID();
// "elem-" + generateUUID().
std::string generateElementID();

}  // namespace folivant::tmpl
