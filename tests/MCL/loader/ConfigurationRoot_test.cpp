/*
 * Exercises a root that keeps staged configurations sorted by version beside one active
 * configuration, tells observers about switches and answers resource lookups. Configurations are
 * built in memory from a short JSON text, with ids that differ from the version order, so that a
 * list of ids is enough to show sorting. Observer calls are turned into log lines and compared
 * whole, which fixes their order as well as their content. Except for the check of the
 * process-wide instance, each test creates its own root and shares no state with the others.
 */
#include "MCL/ConfigurationRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MCL/MCLObserver.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"

namespace qel {
namespace {

// A configuration of the given version whose resource configuration holds one
// package "P" with the item "i" under the directory dir.
std::shared_ptr<ConfigurationData> makeData(uint32_t id, const std::string& version, const std::string& dir = "") {
  // The version is pasted into the JSON text unescaped, so callers must pass one without quotes or
  // backslashes.
  const std::string doc = R"({"version":")" + version + R"(","layers":[{"id":1}],"styles":[{"id":"s"}]})";
  std::shared_ptr<ApplicationConfiguration> app(parseApplicationConfiguration(doc.data(), doc.size(), {}));
  std::shared_ptr<ResourceConfiguration> resources;
  // An empty dir leaves resources null. The lookup test relies on this to get a staged
  // configuration that has no packages to offer.
  if (!dir.empty()) {
    auto package = std::make_shared<ResourcePackage>(dir, 1, "P", "p", "1", kPackageData);
    auto record = std::make_unique<ResourceItemRecord>();
    record->package = package;
    record->code = "i";
    record->fileName = "i.1";
    // Lookups are expected to return this path as it stands: dir "/active" gives "/active/i.1". No
    // file is created under it.
    record->fullPath = dir + "/i.1";
    package->addResource(std::make_shared<ResourceItem>(std::move(record)));
    resources = std::make_shared<ResourceConfiguration>(ResourcePackageMap{{"P", package}});
  }
  return std::make_shared<ConfigurationData>(id, ConfigurationLoaderParams{}, app, resources, nullptr, nullptr,
                                             nullptr, nullptr);
}

std::vector<uint32_t> ids(const std::vector<std::shared_ptr<ConfigurationData>>& list) {
  std::vector<uint32_t> out;
  for (const auto& d : list) out.push_back(d->getId());
  return out;
}

TEST(ConfigurationRoot, StagingKeepsDescendingVersions) {
  auto root = ConfigurationRoot::create();
  // Ids follow the order of creation, which is also the staging order below, while the versions
  // are deliberately out of order.
  auto v2 = makeData(1, "2.0"), v1 = makeData(2, "1.0"), v3 = makeData(3, "3.0"), v2b = makeData(4, "2.0");
  auto v10 = makeData(5, "10"), v9 = makeData(6, "9"), prefix = makeData(7, "3");
  for (const auto& d : {v2, v1, v3, v2b, v10, v9, prefix}) EXPECT_TRUE(root->stageConfigurationData(d));
  // Byte order: "9" > "3.0" > "3" > "2.0" > "10" > "1.0"; equal versions keep their staging order.
  EXPECT_EQ(ids(root->getStagedConfigurationData()), (std::vector<uint32_t>{6, 3, 7, 1, 4, 5, 2}));
  // The refusal concerns the same object, not the same version: v2b also has "2.0" and was
  // accepted above.
  EXPECT_FALSE(root->stageConfigurationData(v2));
  EXPECT_FALSE(root->stageConfigurationData(nullptr));
  EXPECT_EQ(root->getStagedConfigurationData().size(), 7u);
  EXPECT_EQ(v2->getConfigurationRoot(), root);

  // Only id 1 may go. Id 4 has the same version and must stay, so removal cannot go by version.
  EXPECT_TRUE(root->unstageConfigurationData(v2));
  EXPECT_FALSE(root->unstageConfigurationData(v2));
  EXPECT_FALSE(root->unstageConfigurationData(nullptr));
  EXPECT_FALSE(v2->getConfigurationRoot());
  EXPECT_EQ(ids(root->getStagedConfigurationData()), (std::vector<uint32_t>{6, 3, 7, 4, 5, 2}));
}

// Appends to a log owned by the test, which must outlive the recorder. Several recorders can share
// one log, so the order across observers becomes visible.
class Recorder : public MCLObserver {
 public:
  explicit Recorder(std::vector<std::string>& log, ConfigurationRoot* root = nullptr) : log_(log), root_(root) {}
  void onConfigurationDataWillChange(const std::shared_ptr<ConfigurationData>& current) override {
    std::string line = "will " + name(current);
    // Asking the root from inside the callback shows that the old configuration is still active at
    // this point, and that the root can be read during a notification.
    if (root_) line += " active " + name(root_->getActiveConfigurationData());
    log_.push_back(line);
  }
  void onConfigurationDataDidChange(const std::shared_ptr<ConfigurationData>& current) override {
    log_.push_back("did " + name(current));
  }
  static std::string name(const std::shared_ptr<ConfigurationData>& d) {
    return d ? std::to_string(d->getId()) : "none";
  }

 private:
  std::vector<std::string>& log_;
  ConfigurationRoot* root_;
};

TEST(ConfigurationRoot, ActivationTellsObserversBeforeAndAfter) {
  auto root = ConfigurationRoot::create();
  std::vector<std::string> log;
  Recorder reader(log, root.get()), twice(log);
  root->addObserver(&reader);
  root->addObserver(&twice);
  // A second registration is a second entry, so each switch now yields three "will" lines and then
  // three "did" lines.
  root->addObserver(&twice);
  auto a = makeData(1, "1"), b = makeData(2, "2");

  EXPECT_TRUE(root->setActiveConfigurationData(a));
  EXPECT_EQ(root->getActiveConfigurationData(), a);
  EXPECT_EQ(a->getConfigurationRoot(), root);
  EXPECT_FALSE(root->setActiveConfigurationData(a));  // already active: nobody is told
  EXPECT_EQ(log, (std::vector<std::string>{"will none active none", "will none", "will none", "did 1", "did 1",
                                           "did 1"}));
  log.clear();

  root->removeObserver(&twice);  // both entries
  root->stageConfigurationData(a);
  // Configuration a was staged while active, so losing the active place does not cut its link to
  // the root. Unstaging it afterwards does.
  EXPECT_TRUE(root->setActiveConfigurationData(b));
  EXPECT_TRUE(a->getConfigurationRoot());  // still staged
  EXPECT_TRUE(root->unstageConfigurationData(a));
  EXPECT_FALSE(a->getConfigurationRoot());
  EXPECT_TRUE(root->setActiveConfigurationData(nullptr));
  EXPECT_FALSE(b->getConfigurationRoot());  // neither staged nor active
  EXPECT_FALSE(root->setActiveConfigurationData(nullptr));
  // Two switches with one observer left make four lines. "will" carries the outgoing configuration
  // and "did" the incoming one; staging, unstaging and the refused second null add nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"will 1 active 1", "did 2", "will 2 active 2", "did none"}));

  // Unstaging the active configuration keeps it active and rooted.
  root->stageConfigurationData(b);
  root->setActiveConfigurationData(b);
  EXPECT_TRUE(root->unstageConfigurationData(b));
  EXPECT_EQ(root->getActiveConfigurationData(), b);
  EXPECT_EQ(b->getConfigurationRoot(), root);
}

// Observers may add and remove observers while they are told (an engine that
// stops its services on a switch does).
TEST(ConfigurationRoot, ObserversMayChangeTheObserverList) {
  auto root = ConfigurationRoot::create();
  std::vector<std::string> log;
  Recorder late(log);
  struct SelfRemoving : MCLObserver {
    ConfigurationRoot* root;
    MCLObserver* other;
    std::vector<std::string>* log;
    void onConfigurationDataWillChange(const std::shared_ptr<ConfigurationData>&) override {
      log->push_back("self will");
      root->addObserver(other);
    }
    void onConfigurationDataDidChange(const std::shared_ptr<ConfigurationData>&) override {
      log->push_back("self did");
      root->removeObserver(this);
    }
  } self;
  self.root = root.get();
  self.other = &late;
  self.log = &log;
  root->addObserver(&self);
  EXPECT_TRUE(root->setActiveConfigurationData(makeData(1, "1")));
  EXPECT_TRUE(root->setActiveConfigurationData(makeData(2, "2")));
  // In the first switch, late is added during "will" and misses that round, but gets "did 1" even
  // though self removes itself just before. In the second switch only late is left.
  EXPECT_EQ(log, (std::vector<std::string>{"self will", "self did", "did 1", "will 1", "did 2"}));
}

TEST(ConfigurationRoot, ResourceLookupsPreferStagedConfigurations) {
  auto root = ConfigurationRoot::create();
  auto active = makeData(1, "1", "/active");
  auto staged = makeData(2, "2", "/staged");
  auto bare = makeData(3, "3");
  EXPECT_EQ(root->findResourcePath("P", "i"), "");
  EXPECT_FALSE(root->findResourcePackage("P"));
  root->setActiveConfigurationData(active);
  EXPECT_EQ(root->findResourcePath("P", "i"), "/active/i.1");
  root->stageConfigurationData(bare);
  root->stageConfigurationData(staged);
  // Version "3" is staged ahead of "2" but has no resources, so the search must go on to
  // "/staged". That one then wins over the active configuration, which answered before.
  EXPECT_EQ(root->findResourcePath("P", "i"), "/staged/i.1");
  EXPECT_EQ(root->findResourcePackage("P")->getRootDir(), "/staged");
  EXPECT_EQ(root->findResourcePath("P", "j"), "");
  EXPECT_FALSE(root->findResourcePackage("Q"));
}

TEST(ConfigurationRoot, ProcessWideInstance) {
  EXPECT_EQ(ConfigurationRoot::get(), ConfigurationRoot::get());
  // The test sets nothing up itself, so the shared instance has to come with an executor of its
  // own.
  EXPECT_TRUE(ConfigurationRoot::instance().executor);
}

}  // namespace
}  // namespace qel
