// Holds every "PRAGMA quick_check" that a connection of this process starts
// until open() or a time-out, and notes the threads that ran one: a test sees
// where a cache checks its file and what answers while the check runs.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qel::test {

class SqlCheckGate {
 public:
  explicit SqlCheckGate(std::chrono::milliseconds timeout) : timeout_(timeout) {
    instance() = this;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&SqlCheckGate::onConnection));
  }
  ~SqlCheckGate() {
    open();
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&SqlCheckGate::onConnection));
    // A connection of the gate's time may still call in: it finds the gate open.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return inside_ == 0; });
    instance() = nullptr;
  }
  SqlCheckGate(const SqlCheckGate&) = delete;
  SqlCheckGate& operator=(const SqlCheckGate&) = delete;

  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // True once a check is held at the gate, false after the time-out.
  bool waitForHeldCheck() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout_, [this] { return held_ > 0; });
  }
  // The threads that started a check.
  std::vector<std::thread::id> threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  bool ranOn(std::thread::id thread) const {
    const auto t = threads();
    return std::find(t.begin(), t.end(), thread) != t.end();
  }

 private:
  static SqlCheckGate*& instance() {
    static SqlCheckGate* gate = nullptr;
    return gate;
  }
  static int onConnection(sqlite3* db, char**, const void*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &SqlCheckGate::onStatement, nullptr);
    return SQLITE_OK;
  }
  static int onStatement(unsigned, void*, void*, void* text) {
    SqlCheckGate* gate = instance();
    if (gate && text && std::strstr(static_cast<const char*>(text), "quick_check")) gate->hold();
    return 0;
  }
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    ++held_;
    ++inside_;
    changed_.notify_all();
    changed_.wait_for(lock, timeout_, [this] { return open_; });
    --inside_;
    changed_.notify_all();
  }

  const std::chrono::milliseconds timeout_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int held_ = 0;
  int inside_ = 0;
  std::vector<std::thread::id> threads_;
};

}  // namespace qel::test
