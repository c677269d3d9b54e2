/*
 * Downloads each offline layer's database into a ".download" file, resuming from what is already
 * on disk, and renames the set to ".db" once every item is complete and has passed an SQLite
 * check. Items are created first, their sizes are queried next, and StartDownload then hands them
 * to one worker thread. That thread drives curl, whose header, write and progress callbacks reach
 * the running request through transfer_ and currentItem_. Progress goes to the host callback and
 * the shared state, and the completion hook runs before the final status is reported.
 */
#include "MapEngine/EmbeddedMap/EmbeddedMapDownloader.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/LayerInfo.h"
#include "MCL/util/Environment.h"
#include "MCL/util/SafePath.h"
#include "MapEngine/EmbeddedMap/EmbeddedMapState.h"
#include "base/FileSystem.h"
#include "base/Log.h"
#include "base/ThreadUtil.h"
#include "base/TimeUtil.h"
#include "base/httpclient/CurlSetup.h"
#include "base/httpclient/EasyRequest.h"

namespace qel {

namespace {

constexpr size_t kMaxNameLength = 519;

// Limits a name or path to kMaxNameLength bytes; shorter text passes unchanged.
std::string cut(std::string text) {
  if (text.size() > kMaxNameLength) text.resize(kMaxNameLength);
  return text;
}

// "/maps//" becomes "/maps", so that joining with "/" gives one separator. A path made only of
// separators becomes empty.
std::string stripTrailingSeparators(std::string dir) {
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// sqlite3_close refuses a connection that still has unfinalized statements, so a statement's owner
// must be destroyed before this one runs.
struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

struct StatementFinalizer {
  void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};

}  // namespace

// The identifier and the dbUri's stem are outside text: sanitised so that a name
// can neither hold a separator nor climb out (a safe name stays as it is).
std::string embeddedMapPrefix(uint32_t layerId, const std::string& identifier) {
  return cut("layer_" + std::to_string(layerId) + "_" + ConfigurationUtil::makeSafeFileName(identifier));
}

// Takes the text after the last "/" and drops its last extension: prefix "layer_3_x" with
// "maps/base_v7.db" gives "layer_3_x_base_v7". A new file name in the dbUri therefore gives a new
// local name, which is how the manager tells an older version from the current one.
std::string embeddedMapBaseName(const std::string& prefix, const std::string& dbUri) {
  std::string stem = dbUri.substr(dbUri.find_last_of('/') == std::string::npos ? 0 : dbUri.find_last_of('/') + 1);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos) stem.resize(dot);
  return cut(prefix + "_" + ConfigurationUtil::makeSafeFileName(stem));
}

// "layer_12_x.db" passes: the digits end at index 8, where "_" must follow. "layer_x.db" fails
// because no digit was read. The manager deletes files on the strength of this test, so loosening
// it widens what can be removed.
bool isEngineMapFileName(const std::string& name) {
  if (name.compare(0, 6, "layer_") != 0) return false;
  size_t i = 6;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
  if (i == 6 || i >= name.size() || name[i] != '_') return false;
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot < i) return false;
  const std::string ext = name.substr(dot + 1);
  return ext == "db" || ext == "download";
}

// State of one HTTP request. It lives on the stack of DownloadCurrentItem, and transfer_ points to
// it only while curl_easy_perform runs.
struct EmbeddedMapDownloader::Transfer {
  std::unique_ptr<FILE, FileCloser> file;
  // Bytes already in the file when the request was made; writeToFile sets it to 0 if the server
  // sends the whole file instead.
  int64_t resumeFrom = 0;
  int64_t written = 0;  // body bytes written in this transfer
  // -1 means no Content-Range was seen. It can never equal resumeFrom, so a 206 without that
  // header is refused.
  int64_t rangeStart = -1;  // from Content-Range of a 206
  // Set on the first body chunk, so the status is judged once per request, before any byte is
  // written.
  bool checked = false;
  bool discard = false;  // a reply that is not the file: its body is not written
};

EmbeddedMapDownloader::EmbeddedMapDownloader(std::shared_ptr<ConfigurationData> config,
                                             std::shared_ptr<EmbeddedMapState> state, CompletionHook completionHook,
                                             void* owner)
    : completionHook_(completionHook), owner_(owner), state_(std::move(state)), config_(std::move(config)) {
  // The global curl setup must come before the first handle; the destructor releases it after the
  // handle is gone.
  acquireCurlGlobal();
  curl_.reset(curl_easy_init());
  std::string dir;
  if (config_) {
    auto env = config_->getEnvironment();
    dir = env ? env->getFullMapDir() : config_->getLoaderOptions().fullMapDir;
  }
  directory_ = stripTrailingSeparators(dir);
}

// The stop flag makes the progress callback abort a running request. The join must come before
// curl_ is freed, because the worker uses that handle, and a joinable std::thread may not be
// destroyed.
EmbeddedMapDownloader::~EmbeddedMapDownloader() {
  stopRequested_.store(true);
  reportStop_ = true;
  if (thread_ && thread_->joinable()) thread_->join();
  thread_.reset();
  curl_.reset();
  releaseCurlGlobal();
}

// Creates one item per offline layer, aimed at "<directory>/<base name>.download". A layer whose
// path would leave the directory is skipped and the result is still true; only a missing layer
// configuration gives false.
bool EmbeddedMapDownloader::InitializeDownloadItems() {
  auto layers = config_ ? config_->getLayerConfiguration() : nullptr;
  if (!layers) {
    QEL_LOG_LOCATED("layer config manager is NULL");
    return false;
  }
  const std::string identifier = config_->getLoaderOptions().identifier;
  for (size_t i = 0; i < layers->getLayerCount(); ++i) {
    const LayerInfo& layer = layers->getLayerAt(i);
    if (!(layer.getFlags() & kLayerOffline)) continue;
    auto item = std::make_unique<DownloadItem>();
    item->url = layer.getDbUri();
    item->name = layer.getName();
    const std::string base = embeddedMapBaseName(embeddedMapPrefix(layer.getId(), identifier), item->url);
    item->path = cut(directory_ + "/" + base + ".download");
    if (!ConfigurationUtil::isPathInside(directory_, item->path)) {
      QEL_LOG_LOCATED("%u layer's map file is outside %s", unsigned(layer.getId()), directory_.c_str());
      continue;
    }
    AddDownloadItem(layer.getId(), std::move(item));
  }
  return true;
}

bool EmbeddedMapDownloader::AddDownloadItem(uint32_t layerId, std::unique_ptr<DownloadItem> item) {
  if (!item) {
    QEL_LOG_LOCATED("item is null");
    return false;
  }
  // A second item for the same layer destroys the first, and pointers from findDownloadItem to it
  // dangle. Items may therefore not be replaced while a pass runs.
  items_[layerId] = std::move(item);
  return true;
}

DownloadItem* EmbeddedMapDownloader::findDownloadItem(uint32_t layerId) const {
  auto it = items_.find(layerId);
  return it == items_.end() ? nullptr : it->second.get();
}

// The reset drops the options of the previous request, such as the HEAD mode of a size query, so
// this must run before any option specific to the request is set. curl copies the strings, so the
// local agent may go out of scope.
void EmbeddedMapDownloader::setCommonOptions(CURL* h, const std::string& url, long timeoutMs, int64_t maxBodyBytes) {
  curl_easy_reset(h);
  CurlHandleOptions options;
  options.connectTimeoutMs = kConnectTimeoutMs;
  options.timeoutMs = timeoutMs;
  options.maxBodyBytes = maxBodyBytes;
  // Certificates are always checked; the configuration may name the CA file.
  options.caFile = config_ ? config_->getLoaderOptions().caCertFile : std::string();
  applyCurlHandleOptions(h, options);
  curl_easy_setopt(h, CURLOPT_PRIVATE, this);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  const std::string agent = getUserAgent();
  if (!agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
}

// Succeeds only for status 200 with a positive length. curl gives -1 when the server names no
// length, and that counts as a failure, because resuming, limiting and checking the file all need
// the exact size.
std::pair<bool, int64_t> EmbeddedMapDownloader::GetDownloadFileSize(CURL* h, const std::string& url) {
  if (!h) return {false, 0};
  // A HEAD reply has no body: the announced size is what is asked for, so no limit.
  setCommonOptions(h, url, 10000L, 0);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    QEL_LOG_LOCATED("get size failed, err:%d", static_cast<int>(rc));
    return {false, 0};
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  if (code == 200) {
    curl_off_t length = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0) return {true, static_cast<int64_t>(length)};
    return {false, 0};
  }
  QEL_LOG_LOCATED("%s url get size failed, err:%d, http_code:%d", url.c_str(), 0, static_cast<int>(code));
  return {false, 0};
}

// Runs on the caller's thread with a handle of its own, leaving curl_ to the worker. The first
// failure ends the query, though sizes already stored stay in their items.
bool EmbeddedMapDownloader::queryDownloadSizes() {
  std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
  for (auto& entry : items_) {
    DownloadItem& item = *entry.second;
    if (item.url.empty()) continue;
    auto [ok, size] = GetDownloadFileSize(h.get(), item.url);
    if (!ok) return false;
    item.size = size;
  }
  return true;
}

bool EmbeddedMapDownloader::StartDownload(EmbeddedMapStatusCallback statusCallback, NetworkCallback networkCallback,
                                          void* user) {
  if (!statusCallback) {
    QEL_LOG_LOCATED("callbackFunc is NULL");
    return false;
  }
  // A previous worker is waited for, not stopped. Callbacks and flags are replaced only after it
  // has ended, since it reads them without a lock.
  if (thread_ && thread_->joinable()) thread_->join();
  thread_.reset();
  statusCallback_ = statusCallback;
  networkCallback_ = networkCallback;
  user_ = user;
  stopRequested_.store(false);
  reportStop_ = true;
  // Set before the thread exists, so isRunning() is already true when this call returns.
  running_.store(true);
  thread_ = std::make_unique<std::thread>([this] { MapDownloadingThread(); });
  return true;
}

// Blocks until the worker ends, so it must not be called from a callback running on that thread,
// nor with a lock held that the completion hook takes.
void EmbeddedMapDownloader::stop(bool reportStop) {
  // Stored before the stop flag, so a worker that sees the stop also sees whether to report it.
  reportStop_ = reportStop;
  stopRequested_.store(true);
  if (thread_ && thread_->joinable()) thread_->join();
  thread_.reset();
}

int64_t EmbeddedMapDownloader::expectedOrUnknown() const {
  return expectedTotal_ != 0 ? expectedTotal_ : EmbeddedMapState::kUnknownTotalSize;
}

// Copies the worker's counters and flags into the state object shared with other readers. An
// expected total of 0 is published as unknown, not as an empty download.
void EmbeddedMapDownloader::publishState() {
  if (!state_) return;
  state_->updateAvailable.store(updateAvailable_, std::memory_order_release);
  state_->continuousDownloadAvailable.store(continuousDownloadAvailable_, std::memory_order_release);
  state_->totalDownloadSize.store(expectedOrUnknown(), std::memory_order_release);
  state_->downloadedSize.store(totalDownloaded_, std::memory_order_release);
}

void EmbeddedMapDownloader::report(int code, int64_t a, int64_t b) {
  if (statusCallback_)
    statusCallback_(code, static_cast<unsigned long>(a), static_cast<unsigned long>(b), user_);
}

void EmbeddedMapDownloader::reportNetwork(signed char status, const char* url, int64_t bytes) {
  if (networkCallback_) networkCallback_(status, 4, url, static_cast<unsigned long>(bytes), 0, false, user_);
}

// One pass is all or nothing: each unfinished item is tried, but if even one stays incomplete
// nothing is renamed. Finished ".download" files stay on disk, and the next pass only has to
// verify them.
void EmbeddedMapDownloader::MapDownloadingThread() {
  setThreadName("EmbeddedMapDownloader");
  setThreadPriority(1);
  if (items_.empty()) {
    QEL_LOG_LOCATED("downloadList is empty");
    report(kStatusFailed, 0, 0);
    running_.store(false);
    return;
  }
  report(kStatusStarted, 0, 0);
  std::vector<std::pair<uint32_t, DownloadItem*>> items;
  for (auto& entry : items_) items.emplace_back(entry.first, entry.second.get());

  for (auto& [layerId, item] : items) {
    if (stopRequested_.load()) break;
    currentItem_ = item;
    // The mark from which this pass's traffic is counted: an item resumed at 300 bytes and ending
    // at 1000 reports 700.
    item->start = item->downloaded;
    // A skipped item keeps its state, so unless it is already installed it makes the whole pass
    // count as incomplete.
    if (item->url.empty() || item->size == 0) {
      QEL_LOG_LOCATED("%d layer's download url is not configured", static_cast<int>(layerId));
      continue;
    }
    if (item->state == DownloadItem::kInstalled) continue;
    // 0 means no report yet for this item: the stall rule based on reports stays off until the
    // first one is made.
    lastReportMs_ = 0;
    // Counts items begun, finished or not; the manager's check sets it back to 0.
    ++itemsDownloaded_;
    DownloadCurrentItem();
  }
  currentItem_ = nullptr;

  DownloadItem* incomplete = nullptr;
  for (auto& entry : items)
    if (entry.second->state != DownloadItem::kDownloaded && entry.second->state != DownloadItem::kInstalled) {
      incomplete = entry.second;
      break;
    }
  if (incomplete) {
    // The hook goes first, so the owner has recounted the files before the host hears of the stop
    // or failure.
    if (completionHook_) completionHook_(false, owner_);
    if (stopRequested_.load()) {
      // A stop without a report skips only this status; the network callback below is still
      // called.
      if (reportStop_) report(kStatusStopped, 0, 0);
    } else {
      report(kStatusFailed, 0, 0);
    }
    reportNetwork(1, incomplete->url.c_str(), incomplete->downloaded - incomplete->start);
    running_.store(false);
    return;
  }
  for (auto& entry : items) {
    DownloadItem& item = *entry.second;
    if (item.state != DownloadItem::kDownloaded) continue;
    const size_t dot = item.path.find_last_of('.');
    // "layer_3_x_base_v7.download" becomes "layer_3_x_base_v7.db", the name the manager opens.
    const std::string target = (dot == std::string::npos ? item.path : item.path.substr(0, dot)) + ".db";
    if (replaceFile(item.path.c_str(), target.c_str()))
      item.state = DownloadItem::kInstalled;
    else
      QEL_LOG_LOCATED("%s rename failed", item.path.c_str());
  }
  // Older versions are removed only after the renames, so they stay on disk while the new files
  // are still being fetched.
  for (const std::string& path : filesToRemove_) removeFile(path.c_str());
  updateAvailable_ = false;
  continuousDownloadAvailable_ = false;
  publishState();
  // Called before the finished status, so the owner has tried to open the new databases by the
  // time the host is told.
  if (completionHook_) completionHook_(true, owner_);
  report(kStatusFinished, 0, 0);
  running_.store(false);
}

// The cheap size comparison comes first. SQLite reads little when opening a file, so quick_check
// does the real test; its first row is "ok" when no damage is found. A file that fails is deleted,
// so the next attempt starts at byte 0 and does not resume from bad data.
bool EmbeddedMapDownloader::verifyDownloadedFile(const DownloadItem& item) {
  const int64_t actual = static_cast<int64_t>(getFileSize(item.path.c_str()));
  bool ok = actual == item.size;
  if (ok) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(item.path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    ok = rc == SQLITE_OK;
    if (ok) {
      sqlite3_stmt* st = nullptr;
      ok = sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK;
      // Declared after db, so the statement is finalized before the connection closes. The text
      // read from it below is valid only until then.
      std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt(st);
      ok = ok && sqlite3_step(st) == SQLITE_ROW;
      const unsigned char* text = ok ? sqlite3_column_text(st, 0) : nullptr;
      ok = text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
    }
  }
  if (!ok) {
    QEL_LOG_LOCATED("%s is not a valid database (size %" PRId64 " of %" PRId64 "), removed", item.path.c_str(),
                    actual, item.size);
    removeFile(item.path.c_str());
  }
  return ok;
}

// Brings the current item's file to its full size and verifies it, with at most two requests: one
// that resumes and, if the server refuses the range, one from the start. Partial data is kept
// after a failure.
bool EmbeddedMapDownloader::DownloadCurrentItem() {
  DownloadItem* item = currentItem_;
  if (!item) {
    QEL_LOG_LOCATED("current download item is not exist");
    return false;
  }
  auto fail = [&]() {
    // What lies on disk is what the next pass resumes from.
    const int64_t onDisk = static_cast<int64_t>(getFileSize(item->path.c_str()));
    // Corrects the running total by the difference. If progress had counted 800 bytes and 950 are
    // on disk, the total grows by 150.
    totalDownloaded_ += onDisk - item->downloaded;
    item->downloaded = onDisk;
    return false;
  };
  // An earlier pass may have fetched this file while another item failed. No request is made, as a
  // range starting at the end of the file cannot be satisfied.
  if (item->downloaded == item->size) {
    if (!verifyDownloadedFile(*item)) {
      // The file was deleted, so its bytes leave the total too.
      totalDownloaded_ -= item->downloaded;
      item->downloaded = 0;
      item->state = DownloadItem::kAbsent;
      return false;
    }
    item->state = DownloadItem::kDownloaded;
    return true;
  }
  CURL* h = curl_.get();
  if (!h) return false;
  CURLcode rc = CURLE_OK;
  long code = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Transfer transfer;
    // Append mode keeps the partial file and places each write at its current end, even after a
    // truncation. The second attempt empties the file.
    transfer.file.reset(std::fopen(item->path.c_str(), attempt == 0 ? "ab" : "wb"));
    if (!transfer.file) {
      QEL_LOG_LOCATED("file open failed!, %s", item->path.c_str());
      return false;
    }
    std::fseek(transfer.file.get(), 0, SEEK_END);
    int64_t local = std::ftell(transfer.file.get());
    if (local < 0) local = 0;
    if (local > item->size) {
      // Longer than the remote file: it cannot be a part of it.
      if (ftruncate(fileno(transfer.file.get()), 0) != 0) return fail();
      local = 0;
    }
    // The file on disk decides, not the earlier count: if 400 bytes were counted and the file was
    // just emptied, 400 are taken off the total.
    totalDownloaded_ += local - item->downloaded;
    item->downloaded = local;
    item->lastTransferred = 0;
    transfer.resumeFrom = local;

    // The body can never be longer than the size the server announced for the file.
    // A map database takes far longer than one tile's time limit: the download
    // reports progress, can be stopped, resumes and has a low-speed limit instead.
    setCommonOptions(h, item->url, kNoTransferTimeLimit, item->size);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, DownloadProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(local));
    // A server that connects but never sends must not hold the pass forever.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 30L);
    transfer_ = &transfer;
    transferStartMs_ = getElapsedMilliseconds();
    rc = curl_easy_perform(h);
    // Cleared before transfer goes out of scope, so no callback can reach a dead object.
    transfer_ = nullptr;
    code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    // Closing flushes the buffered bytes; the size read by fail() would otherwise be too small.
    transfer.file.reset();
    // The server ignored the range and offers the whole file: start again from byte 0.
    if (rc == CURLE_RANGE_ERROR && local > 0 && !stopRequested_.load()) {
      QEL_LOG_LOCATED("%s: no resume from %" PRId64 ", downloading from the start", item->url.c_str(), local);
      continue;
    }
    break;
  }
  if (rc != CURLE_OK) return fail();
  // curl reports success for replies such as 404 as well. Their bodies were discarded by
  // writeToFile, so the partial file is unchanged.
  if (code != 200 && code != 206) {
    QEL_LOG_LOCATED("download failed, err:%d, http_code:%d", 0, static_cast<int>(code));
    return fail();
  }
  fail();  // counters from what is on disk now
  if (item->downloaded != item->size) {
    QEL_LOG_LOCATED("%s incomplete: %" PRId64 " of %" PRId64 " bytes", item->path.c_str(), item->downloaded,
                    item->size);
    return false;
  }
  if (!verifyDownloadedFile(*item)) {
    totalDownloaded_ -= item->downloaded;
    item->downloaded = 0;
    return false;
  }
  // Progress reports are throttled and can miss the last bytes, so the full count is sent once
  // more here.
  report(kStatusProgress, totalDownloaded_, expectedOrUnknown());
  item->state = DownloadItem::kDownloaded;
  reportNetwork(0, item->url.c_str(), item->downloaded - item->start);
  return true;
}

// Called once per header line, which is not null-terminated and is therefore copied. Returning
// anything but the full byte count would abort the transfer.
size_t EmbeddedMapDownloader::onHeader(char* line, size_t size, size_t count, void* user) {
  auto* self = static_cast<EmbeddedMapDownloader*>(user);
  const size_t bytes = size * count;
  Transfer* t = self->transfer_;
  if (!t) return bytes;
  std::string text(line, bytes);
  // A status line begins a new reply, for example after a redirect, so a range from the previous
  // one no longer counts.
  if (text.compare(0, 5, "HTTP/") == 0) {
    t->rangeStart = -1;
    return bytes;
  }
  const char* name = "content-range:";
  if (text.size() > std::strlen(name) && strncasecmp(text.c_str(), name, std::strlen(name)) == 0) {
    // "Content-Range: bytes 1000-4999/5000" gives 1000. A line in another form leaves rangeStart
    // as it was.
    long long start = -1;
    if (std::sscanf(text.c_str() + std::strlen(name), " bytes %lld-", &start) == 1) t->rangeStart = start;
  }
  return bytes;
}

// Returning less than the bytes offered makes curl end the transfer with an error, and each
// refusal here works that way. DownloadCurrentItem then recounts from the disk.
size_t EmbeddedMapDownloader::writeToFile(char* data, size_t size, size_t count, void* user) {
  auto* self = static_cast<EmbeddedMapDownloader*>(user);
  Transfer* t = self->transfer_;
  DownloadItem* item = self->currentItem_;
  const size_t bytes = size * count;
  if (!t || !item || !t->file) return 0;
  if (!t->checked) {
    t->checked = true;
    long code = 0;
    curl_easy_getinfo(self->curl_.get(), CURLINFO_RESPONSE_CODE, &code);
    if (code == 200 && t->resumeFrom > 0) {
      // The server sent the whole file: start it again instead of appending it.
      if (std::fflush(t->file.get()) != 0 || ftruncate(fileno(t->file.get()), 0) != 0) return 0;
      self->totalDownloaded_ -= item->downloaded;
      item->downloaded = 0;
      // The whole file is now traffic of this pass, so the count starts from 0.
      item->start = 0;
      t->resumeFrom = 0;
    } else if (code == 206 && t->rangeStart != t->resumeFrom) {
      QEL_LOG_LOCATED("range starts at %lld, not at %" PRId64, static_cast<long long>(t->rangeStart),
                      t->resumeFrom);
      return 0;
    } else if (code != 200 && code != 206) {
      // The body is accepted and dropped, so the request ends normally and DownloadCurrentItem can
      // log the HTTP status.
      t->discard = true;
    }
  }
  if (t->discard) return bytes;
  // The file may not grow past the size announced for it, whatever the reply says.
  if (!fitsBodyLimit(t->resumeFrom + t->written, bytes, item->size)) {
    QEL_LOG_LOCATED("%s: reply longer than the announced %" PRId64 " bytes", item->url.c_str(), item->size);
    return 0;
  }
  // A full disk gives a short count, which curl treats as a write error.
  const size_t written = std::fwrite(data, 1, bytes, t->file.get());
  t->written += static_cast<int64_t>(written);
  return written;
}

// Runs on the worker inside curl_easy_perform; a result other than 0 aborts the request. This is
// how a stop takes effect in the middle of a file.
int EmbeddedMapDownloader::DownloadProgress(void* user, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
  auto* self = static_cast<EmbeddedMapDownloader*>(user);
  if (self->stopRequested_.load()) return 1;
  const int64_t nowMs = getElapsedMilliseconds();
  if (now <= 0) {
    // Nothing has arrived yet: the same stall rule holds from the start.
    return nowMs - self->transferStartMs_ >= kStallMs ? 1 : 0;
  }
  DownloadItem* item = self->currentItem_;
  if (!item) {
    QEL_LOG_LOCATED("current download item is not exist");
    return 1;
  }
  // lastReportMs_ moves only when new bytes are reported, so a gap of kStallMs means the transfer
  // has stalled.
  if (self->lastReportMs_ != 0 && nowMs - self->lastReportMs_ >= kStallMs) return 1;
  if (now == item->lastTransferred || nowMs - self->lastReportMs_ < kReportIntervalMs) return 0;
  // curl counts from the start of this request, so only the growth is added: 2000 at the last
  // report and 5000 now adds 3000 to both counters.
  const int64_t delta = static_cast<int64_t>(now) - item->lastTransferred;
  self->totalDownloaded_ += delta;
  item->downloaded += delta;
  item->lastTransferred = now;
  self->report(kStatusProgress, self->totalDownloaded_, self->expectedOrUnknown());
  self->lastReportMs_ = nowMs;
  if (self->state_) {
    self->state_->continuousDownloadAvailable.store(self->continuousDownloadAvailable_, std::memory_order_release);
    self->state_->downloadedSize.store(self->totalDownloaded_, std::memory_order_release);
  }
  return 0;
}

}  // namespace qel
