// A named logger. Warnings and errors go to the developer console of the
// current instance, as the bare message (the name is not sent), at once, on
// the calling thread. Debug does nothing. With no live instance, messages go
// to standard error.
#ifndef MODULE_LOG_H_
#define MODULE_LOG_H_

#include <string>

class Log {
 public:
  explicit Log(const std::string& name) : name_(name) {}

  void Debug(const std::string&) const {}
  void Warn(const std::string& message) const;
  void Error(const std::string& message) const;

  const std::string& name() const { return name_; }

 private:
  const std::string name_;
};

#endif  // MODULE_LOG_H_
