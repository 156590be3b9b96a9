/*
 * Keeps the calling window's name per thread; each scope saves the previous name and puts it back,
 * so nested scopes unwind in order.
 */
#include "platform/shell/shell.h"

namespace folivant::platform::shell {

namespace {
thread_local std::string tlsCallingWindow;
}

std::string CallingWindow() { return tlsCallingWindow; }

CallingWindowScope::CallingWindowScope(std::string window) : previous_(std::move(tlsCallingWindow)) {
  tlsCallingWindow = std::move(window);
}

CallingWindowScope::~CallingWindowScope() { tlsCallingWindow = std::move(previous_); }

}  // namespace folivant::platform::shell
