/*
 * Runs ResourceLoaderImpl against a scripted PackageServer and checks what it reports and what it
 * leaves on disk. The fixture first performs a real configuration load, because the items handed
 * to the resource loader come out of the resulting ConfigurationData. A test then scripts the
 * server replies, runs a loader over some of these items and compares the event strings gathered
 * by a RecordingListener. Replies have to be set before the run, since the loader fetches during
 * run(). Item and package state lives in the shared data_, so it carries over from one loader to
 * the next within a test.
 */
#include "MCL/ResourceLoaderImpl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "MCL/ConfigTestUtil.h"
#include "MCL/ConfigurationLoader.h"
#include "MCL/ConfigurationRoot.h"
#include "MCL/loader/LoaderTestPackage.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourcePackage.h"
#include "MCL/parser/ResourcePackageListener.h"
#include "MCL/util/SerialTaskExecutor.h"
#include "base/FileSystem.h"

namespace qel {
namespace {

using test::PackageServer;
using test::readFile;
using test::RecordingListener;
using test::ScratchDir;
using test::ScriptedResponse;
using test::writeFile;

class ResourceLoaderTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp keeps the test body from running, so the tests can use data_, font_
  // and bundle_ without checking them again.
  void SetUp() override {
    ConfigurationLoaderParams o;
    o.configUrl = server_.configUrl();
    o.rootDir = dir_.path();
    o.flags = kLoaderStylesByLoader;
    ConfigurationLoader loader(1, o);
    auto listener = std::make_shared<RecordingListener>();
    loader->setListener(listener);
    loader->run();
    data_ = listener->data();
    ASSERT_TRUE(data_);
    auto resources = data_->getResourceConfiguration();
    font_ = resources->findPackage("FONTS")->findItem("VRLFONT");
    bundle_ = resources->findPackage("ICONS")->getResources().front();
    ASSERT_TRUE(font_ && bundle_);
  }

  // Builds a new loader on the same data_ for each call, so a test can run twice and see the
  // second batch start from the package state the first one left. The loader runs on the calling
  // thread and the events are read right after run() returns. Pass a listener when more than the
  // event list is needed, such as progress counts.
  std::vector<std::string> run(uint32_t flags, std::vector<std::shared_ptr<ResourceItem>> items,
                               std::shared_ptr<RecordingListener> listener = nullptr) {
    if (!listener) listener = std::make_shared<RecordingListener>();
    auto loader = ResourceLoaderImpl::create(data_, flags);
    loader->setListener(listener);
    for (const auto& item : items) loader->addItem(item);
    loader->run();
    return listener->events();
  }

  // Members are destroyed in reverse order, so the items and data_ go first, then the server, and
  // the directory last.
  ScratchDir dir_;
  PackageServer server_;
  std::shared_ptr<ConfigurationData> data_;
  std::shared_ptr<ResourceItem> font_, bundle_;
};

TEST_F(ResourceLoaderTest, DownloadsTheBatchIntoThePackages) {
  auto listener = std::make_shared<RecordingListener>();
  // The null between the two items must be skipped without ending the batch: five events are
  // started, one per file, success and finished.
  auto events = run(0, {font_, nullptr, bundle_}, listener);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events.front(), "started");
  // The two files may complete in either order, so just the first event and the last two are
  // compared.
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"success", "finished"}));
  EXPECT_EQ(readFile(font_->getFullPath()), PackageServer::kFontBytes);
  EXPECT_EQ(readFile(bundle_->getFullPath()), server_.iconBytes());
  EXPECT_TRUE(font_->isAvailable());
  EXPECT_TRUE(bundle_->isAvailable());
  EXPECT_TRUE(data_->getResourceConfiguration()->findPackage("FONTS")->isReady());
  EXPECT_TRUE(data_->getResourceConfiguration()->findPackage("ICONS")->isReady());
  EXPECT_GT(listener->progressCalls(), 0);
  const uint64_t total = std::string(PackageServer::kFontBytes).size() + 64;
  // The last report must show both pairs level: 2 of 2 files, and the summed size of both files
  // against itself.
  EXPECT_EQ(listener->lastProgress(), (std::vector<uint64_t>{2, 2, total, total}));
}

TEST_F(ResourceLoaderTest, OneFailingFileFailsTheBatch) {
  ScriptedResponse notFound;
  notFound.status = 404;
  notFound.delayMs = 300;  // the font completes first
  server_.set("/pkg/icons.bin", notFound);
  auto events = run(0, {font_, bundle_});
  const uint64_t fontSize = std::string(PackageServer::kFontBytes).size();
  // A 404 is a completed transfer here, so it appears as a download of 0 bytes rather than a
  // downloadError, and the status becomes the error of the batch. "finished" still follows the
  // error.
  EXPECT_EQ(events, (std::vector<std::string>{"started", "download /pkg/font.ttf " + std::to_string(fontSize),
                                              "download /pkg/icons.bin 0", "error 404", "finished"}));
  // The failed batch does not take back the file that did arrive.
  EXPECT_TRUE(font_->isAvailable());
  EXPECT_FALSE(bundle_->isAvailable());
  EXPECT_FALSE(fileExists(bundle_->getFullPath().c_str()));
}

TEST_F(ResourceLoaderTest, SizeMismatchKeepsTheOldFile) {
  writeFile(bundle_->getFullPath(), "old bundle");
  // The body has 9 bytes, which is not the size the configuration gives for this item. The
  // transfer itself completes and is reported with 9; the error comes afterwards, from the size
  // check.
  server_.setBody("/pkg/icons.bin", "too short");
  auto events = run(0, {bundle_});
  EXPECT_EQ(events, (std::vector<std::string>{"started", "download /pkg/icons.bin 9", "error 18", "finished"}));
  // New bytes must not replace the target before they pass the check, and the ".part" file must be
  // gone after the failure. The item stays unavailable even though an old file lies at its path.
  EXPECT_EQ(readFile(bundle_->getFullPath()), "old bundle");
  EXPECT_FALSE(fileExists((bundle_->getFullPath() + ".part").c_str()));
  EXPECT_FALSE(bundle_->isAvailable());
}

// Calls back into the package from inside the notification, which would hang or fail if the
// package still held a lock that is not recursive. It also adds a fresh listener while the
// listeners are being told: if new ones joined the same round, each would add another and the
// round would not end.
class ReadyListener : public ResourcePackageListener {
 public:
  void onPackageReady(ResourcePackage& package) override {
    // Both package locks must be free here.
    readyWhenTold = package.isReady();
    package.addListener(std::make_shared<ReadyListener>());
    ++calls;
  }
  int calls = 0;
  bool readyWhenTold = false;
};

TEST_F(ResourceLoaderTest, PackageListenersAreToldOnceWhenTheirPackageIsComplete) {
  auto fonts = data_->getResourceConfiguration()->findPackage("FONTS");
  auto icons = data_->getResourceConfiguration()->findPackage("ICONS");
  auto fontListener = std::make_shared<ReadyListener>();
  auto iconListener = std::make_shared<ReadyListener>();
  auto removed = std::make_shared<ReadyListener>();
  // Listeners belong to the package, not to a loader, so they stay registered across both runs
  // below.
  fonts->addListener(fontListener);
  fonts->addListener(fontListener);  // added once only
  fonts->addListener(removed);
  fonts->removeListener(removed);
  icons->addListener(iconListener);

  ScriptedResponse notFound;
  notFound.status = 404;
  notFound.delayMs = 300;  // the font completes first
  server_.set("/pkg/icons.bin", notFound);
  run(0, {font_, bundle_});
  EXPECT_EQ(fontListener->calls, 1);
  EXPECT_TRUE(fontListener->readyWhenTold);
  EXPECT_EQ(removed->calls, 0);
  EXPECT_EQ(iconListener->calls, 0);

  // Replaces the 404 so that the second run, with the bundle alone, completes ICONS. FONTS was
  // already complete and must stay silent.
  server_.setBody("/pkg/icons.bin", server_.iconBytes());
  run(0, {bundle_});
  EXPECT_EQ(fontListener->calls, 1);  // another package completing is not its news
  EXPECT_EQ(iconListener->calls, 1);
}

TEST_F(ResourceLoaderTest, NoItemsSucceeds) {
  // An empty batch has nothing that can fail, so it goes straight to success with no download
  // events.
  EXPECT_EQ(run(0, {}), (std::vector<std::string>{"started", "success", "finished"}));
}

TEST_F(ResourceLoaderTest, CreationFlags) {
  // 0x01: a transfer error is final at once.
  ScriptedResponse dropped;
  dropped.dropWithoutReply = true;
  server_.set("/pkg/font.ttf", dropped);
  // SetUp has already made requests for the configuration, so the count is compared with its value
  // just before the run. One more request proves there was no second attempt.
  const int before = server_.requestCount();
  EXPECT_EQ(run(ResourceLoaderImpl::kNoRetries, {font_}),
            (std::vector<std::string>{"started", "downloadError /pkg/font.ttf 52", "error 52", "finished"}));
  EXPECT_EQ(server_.requestCount(), before + 1);

  // 0x02: no progress reports.
  server_.setBody("/pkg/font.ttf", PackageServer::kFontBytes);
  auto listener = std::make_shared<RecordingListener>();
  // The font failed above and is still to be fetched, so this run does transfer data and the zero
  // progress count means something.
  run(ResourceLoaderImpl::kNoProgress, {font_}, listener);
  EXPECT_EQ(listener->progressCalls(), 0);
  EXPECT_EQ(listener->verdicts(), (std::vector<std::string>{"started", "success", "finished"}));
}

// A server that never sends a byte trips the low-speed limit of large downloads.
TEST_F(ResourceLoaderTest, StalledTransferTimesOut) {
  ScriptedResponse stalled;
  stalled.body = PackageServer::kFontBytes;
  // The delay must stay longer than the low-speed limit, or the body would arrive and the load
  // succeed. Retries are off so that the test sits through a single stall.
  stalled.delayMs = 20000;
  server_.set("/pkg/font.ttf", stalled);
  EXPECT_EQ(run(ResourceLoaderImpl::kNoRetries, {font_}),
            (std::vector<std::string>{"started", "downloadError /pkg/font.ttf 28", "error 28", "finished"}));
}

TEST_F(ResourceLoaderTest, CancelWhileDownloadingThroughTheRoot) {
  ScriptedResponse slow;
  slow.body = server_.iconBytes();
  // One byte every 100 ms makes the 64-byte bundle last about 6.4 seconds, which leaves time to
  // cancel after the first progress report.
  slow.chunkBytes = 1;
  slow.chunkDelayMs = 100;
  server_.set("/pkg/icons.bin", slow);
  auto listener = std::make_shared<RecordingListener>();
  auto loader = ResourceLoaderImpl::create(data_, 0);
  loader->setListener(listener);
  loader->addItem(bundle_);
  EXPECT_EQ(ConfigurationRoot::loadTask(loader), loader->getId());
  // The load now runs on another thread, so the test polls until progress shows that the transfer
  // is under way. The deadline keeps a loader that never reports from hanging the test here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (listener->progressCalls() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ConfigurationRoot::cancelTask(loader);
  // Read without waiting, so "finished" must already be recorded when cancelTask returns. A
  // cancelled load gives neither success nor error.
  EXPECT_EQ(listener->verdicts(), (std::vector<std::string>{"started", "finished"}));
  EXPECT_FALSE(bundle_->isAvailable());
  // A loader cancelled before it started never runs.
  auto idle = ResourceLoaderImpl::create(data_, 0);
  auto idleListener = std::make_shared<RecordingListener>();
  idle->setListener(idleListener);
  // With cancel() first, run() must return without even a "started" event.
  idle->cancel();
  idle->run();
  EXPECT_TRUE(idleListener->events().empty());
}

}  // namespace
}  // namespace qel
