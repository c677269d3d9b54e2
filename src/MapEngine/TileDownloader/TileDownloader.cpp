/*
 * Fetches a tile list on its own thread, driven by messages in a queue. start posts the first
 * message; the thread generates the list, sends a batch and lets perform run the client and post
 * one follow-up, so a single chain of messages keeps the loop going until it finishes, fails or
 * stop quits the queue. Replies come back through onRequestComplete to the writer and the
 * notifiers. The owner must call stop even after a normal end, since that joins the thread and
 * allows another start.
 */
#include "MapEngine/TileDownloader/TileDownloader.h"

#include "MapEngine/DiskCache/TileDiskCache.h"
#include "MapEngine/DiskCache/TileDiskCacheManager.h"
#include "MapEngine/TileDownloader/TileDownloaderErrorNotifier.h"
#include "MapEngine/TileDownloader/TileDownloaderNotifier.h"
#include "MapEngine/TileDownloader/TileListGenerator.h"
#include "MapEngine/TileDownloader/TileNetworkNotifier.h"
#include "MapEngine/TileDownloader/TileRequestHandle.h"
#include "MapEngine/TileDownloader/TileWriter.h"
#include "base/DelayedMessageQueue.h"
#include "base/Log.h"
#include "base/ThreadUtil.h"
#include "base/httpclient/HttpClient.h"

namespace qel {

namespace {
constexpr const char* kTag = "TileDownloader";
}

TileDownloader::TileDownloader(std::shared_ptr<ConfigurationData> config,
                               std::shared_ptr<TileDownloaderNotifier> notifier,
                               std::shared_ptr<TileListGenerator> generator, std::shared_ptr<TileWriter> writer)
    : config_(std::move(config)),
      notifier_(std::move(notifier)),
      generator_(std::move(generator)),
      writer_(std::move(writer)) {}

TileDownloader::~TileDownloader() {
  if (thread_) {
    logAssertion("TileDownloader", "~TileDownloader", 97);
    stop();  // the thread must not outlive what it uses
  }
}

// The queue must exist before the thread, whose loop takes from it. The counters are reset
// beforehand too, while no download thread uses them.
void TileDownloader::start() {
  if (thread_) return;
  stopRequested_ = false;
  total_ = 0;
  done_ = 0;
  queue_ = std::make_unique<DelayedMessageQueue>();
  thread_ = std::make_unique<std::thread>([this] { run(); });
  queue_->postDelayed(kMsgStart, 0, 0, 0);
}

// Waits for the thread, so it must not be called from a callback running on it.
void TileDownloader::stop() {
  if (!thread_) return;
  queue_->quit();
  if (thread_->joinable()) thread_->join();
  thread_.reset();
  queue_.reset();
  stopRequested_ = false;
  total_ = 0;
  done_ = 0;
}

void TileDownloader::run() {
  setThreadName("TileDownloader");
  setThreadPriority(1);
  http_ = std::make_unique<HttpClient>(1);
  http_->setGroupLimit(0, kBatchSize);
  cursor_ = 0;
  int32_t outstanding = 0;
  while (DelayedMessage* message = queue_->take()) {
    switch (message->type) {
      case kMsgStart:
        if (notifier_) notifier_->notifyStarted();
        list_ = generator_ ? generator_->generate() : std::vector<TileDownloadItem>();
        // An empty list counts as a failure, whereas a list whose tiles are all fresh finishes
        // normally without a request.
        if (list_.empty()) {
          queue_->postDelayed(kMsgFailed, 0, 0, 0);
          break;
        }
        total_ = list_.size();
        cursor_ = 0;
        sendBatch(outstanding);
        perform(&outstanding);
        break;
      case kMsgSend:
        sendBatch(outstanding);
        perform(&outstanding);
        break;
      case kMsgPerform:
        perform(&outstanding);
        break;
      case kMsgFinished:
        finish(false);
        queue_->quit();
        break;
      case kMsgFailed:
        finish(true);
        queue_->quit();
        break;
      default:
        break;
    }
    queue_->recycle(message);
  }
  // After a stop, this stores the replies still waiting in the writer.
  if (writer_) writer_->flush();
  // Requests still in flight go with the client.
  http_.reset();
  list_.clear();
}

void TileDownloader::sendBatch(int32_t outstanding) {
  // Unthrottled, four open requests leave room for two more. A throttled batch starts only when
  // none are open, so it gets the full six.
  const int32_t a = throttled_ ? kBatchSize : kBatchSize - outstanding;
  TileDiskCacheManager* dc = TileDiskCacheManager::GetInstance();
  int32_t sent = 0;
  while (a > 0 && sent < a && cursor_ < total_) {
    const TileDownloadItem& item = list_[cursor_++];
    int64_t lastModified = 0;
    if (TileDiskCache* cache = dc ? dc->findDatabase(item.layerId) : nullptr) {
      int64_t stored = 0;
      const int state = cache->readTile(item.tile, nullptr, &stored, false);
      // A fresh tile uses up a place in a throttled batch, but unthrottled the search goes on
      // until the free places hold requests or the list ends.
      if (state == TileDiskCache::kFresh) {
        if (throttled_) ++sent;
        continue;
      }
      if (state == TileDiskCache::kStale) lastModified = stored;
    }
    auto* request = new TileRequestHandle(this, item, lastModified);
    ++sent;
    if (throttled_ && sent == a) request->forbidReuse = true;
    http_->addRequest(request);
    request->release();
  }
}

void TileDownloader::perform(int32_t* outstanding) {
  int32_t r = 0;
  if (!http_->perform(&r)) r = 0;
  *outstanding = r;
  // The order decides: a stop request wins over the end of the list, and a throttled download
  // waits for its open requests, then flushes and pauses before the next batch. A flush that fails
  // ends it.
  if (stopRequested_) {
    queue_->postDelayed(kMsgFailed, 0, 0, 0);
  } else if (cursor_ >= total_ && r == 0) {
    queue_->postDelayed(kMsgFinished, 0, 0, 0);
  } else if (!throttled_) {
    queue_->postDelayed(kMsgSend, 0, 0, 0);
  } else if (r > 0) {
    queue_->postDelayed(kMsgPerform, 0, 0, 0);
  } else if (!writer_ || writer_->flush()) {
    queue_->postDelayed(kMsgSend, 0, 0, kPauseMs);
  } else {
    queue_->postDelayed(kMsgFailed, 0, 0, 0);
  }
}

void TileDownloader::onRequestComplete(TileRequestHandle* request, bool ok, int32_t status) {
  // Without continueOnError_, a failed transfer is neither counted nor passed to the error
  // notifier; perform sees the flag and posts kMsgFailed.
  if (!ok && !continueOnError_) {
    stopRequested_ = true;
    return;
  }
  if (ok && status == 304) {
    if (writer_ && !writer_->write(request)) stopRequested_ = true;
  } else if (ok && status == 200) {
    if (!request->body().empty() && writer_ && !writer_->write(request)) stopRequested_ = true;
  } else if (errorNotifier_ && !request->url.empty()) {
    errorNotifier_->notifyError(ok ? status : 0, request->url.c_str());
  }
  ++done_;
  // With 25 tiles all requested and answered, the host hears at 10, 20 and 25.
  if (notifier_ && (done_ % 10 == 0 || done_ == total_)) notifier_->notifyProgress(done_, total_);
}

void TileDownloader::onRequestReport(bool ok, const std::string& url, int64_t contentLength) {
  if (!networkNotifier_ || !networkNotifier_->callback) return;
  networkNotifier_->callback(ok ? 0 : 1, static_cast<short>(networkNotifier_->kind), url.c_str(),
                             static_cast<unsigned long>(contentLength), 0, false, networkNotifier_->user);
}

void TileDownloader::finish(bool failed) {
  // Flushing before the host is told means a reported finish covers the last batch.
  const bool flushed = !writer_ || writer_->flush();
  // A last write that failed means the tiles are not stored: that is a failure too.
  if (failed || !flushed) {
    logError(kTag, "download failed.");
    if (notifier_) notifier_->notifyFailed();
  } else if (notifier_) {
    notifier_->notifyFinished();
  }
}

}  // namespace qel
