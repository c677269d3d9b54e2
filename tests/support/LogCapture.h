// Captures engine log lines (through the log callback) and Android log lines
// (through the platform stand-in) while alive.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qel::test {

struct CapturedLine {
  int priority;  // Android priority for platform lines, engine level for callback lines
  std::string tag;
  std::string text;
};

class LogCapture {
 public:
  // With viaCallback the engine callback is installed (levels 0..4 reach it as
  // priorities); otherwise lines are captured where the Android log gets them.
  explicit LogCapture(bool viaCallback = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedLine> lines() const;
  bool contains(const std::string& needle) const;
  bool containsTag(const std::string& tag, const std::string& needle) const;
  size_t count() const;
  void clear();

 private:
  static void onAndroid(int prio, const char* tag, const char* text, void* user);
  static void onCallback(int level, const char* tag, const char* text);
  void add(int prio, const char* tag, const char* text);

  bool viaCallback_;
  mutable std::mutex mutex_;
  std::vector<CapturedLine> lines_;
};

}  // namespace qel::test
