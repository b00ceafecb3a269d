/*
 * Sends warnings and errors to the current instance's browser console, or to stderr when there is
 * no instance.
 */
#include "module/log.h"

#include "module/base_instance.h"

void Log::Warn(const std::string& message) const {
  BaseInstance::LogToCurrentInstance(PP_LOGLEVEL_WARNING, message);
}

void Log::Error(const std::string& message) const {
  BaseInstance::LogToCurrentInstance(PP_LOGLEVEL_ERROR, message);
}
