/*
 * Covers resource packages from JSON text to path look-ups on disk. The first tests parse one
 * document each and check which kind of package comes out, which items it holds and how file names
 * are formed. One test follows the ready state as items are marked available. The fixture tests
 * then load a whole configuration, where the application document lists the packages and a
 * matching file in the configuration directory describes each one.
 */
#include "MCL/parser/ResourceConfiguration.h"

#include <gtest/gtest.h>

#include <string>

#include "MCL/ConfigTestUtil.h"
#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/JsonReader.h"
#include "MCL/parser/RawImageBundleResourcePackage.h"
#include "MCL/parser/ResourceConfigurationParser.h"
#include "MCL/parser/ResourcePackageFactory.h"
#include "MCL/util/ConfigurationLoaderParams.h"
#include "MCL/util/Environment.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

using test::LogCapture;
using test::ScratchDir;
using test::writeFile;

// The root directory is just a string here, since these tests only compare the paths built from
// it. The text is copied because the parser works on a writable buffer, and that buffer is gone by
// the time the returned package is examined.
std::shared_ptr<ResourcePackage> parsePackage(std::string text, const UriPlaceholderTable* table = nullptr) {
  ResourceParseContext context;
  context.resourceRoot = "/root/resource_root";
  context.placeholders = table;
  return ResourceConfigurationParser::parseInsitu(context, text.data());
}

TEST(ResourcePackageFactoryTest, RawImageBundleHasOneBundleItemAndAnImageIndex) {
  UriPlaceholderTable table;
  table.add("http://res/", "http://cdn/");
  LogCapture cap(true);
  // Of the seven entries only "a" and "c" reach the image index. "b" has a width of 0, "d" has no
  // properties so its numbers read as -1, and the entry with an empty code and the plain string
  // are left out. "c" survives because its string offset reads as 0, which is allowed, whereas a
  // width of 0 is not.
  auto package = parsePackage(R"({"id":4,"code":"ICONS","name":"icons","version":"7","contentType":"Image",
      "bundleType":"RawImageBundle","bundleSize":"1024","bundleUri":"http://res/icons.bin","resources":[
        {"code":"a","properties":{"offset":0,"size":10,"width":2,"height":3}},
        {"code":"b","properties":{"offset":10,"size":5,"width":0,"height":3}},
        {"code":"c","properties":{"offset":"7","size":5,"width":1,"height":1}},
        {"code":"d"},
        {"code":"a","properties":{"offset":20,"size":4,"width":1,"height":1}},
        {"code":"","properties":{"offset":0,"size":1,"width":1,"height":1}},
        "skip"]})",
                              &table);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->getBundleType(), kPackageRawImageBundle);
  EXPECT_EQ(package->getRootDir(), "/root/resource_root/4_000000000");
  // The images share one downloadable file, so the package has a single resource, named from its
  // code and version; the separate images exist only in the index.
  ASSERT_EQ(package->getResources().size(), 1u);
  const auto& bundle = *package->getResources()[0];
  EXPECT_EQ(bundle.getFileName(), "ICONS.7");
  EXPECT_EQ(bundle.getFullPath(), "/root/resource_root/4_000000000/ICONS.7");
  // bundleSize is a string in this document and is still read as a number.
  EXPECT_EQ(bundle.getFileSize(), 1024u);
  EXPECT_EQ(bundle.getUri(), "http://cdn/icons.bin");
  EXPECT_FALSE(bundle.isOptional());

  // The index belongs to the derived class, so the cast also proves that the factory chose that
  // class.
  auto* raw = dynamic_cast<RawImageBundleResourcePackage*>(package.get());
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->getImageItems().size(), 2u);
  ASSERT_NE(raw->findImageItem("a"), nullptr);
  EXPECT_EQ(raw->findImageItem("a")->getOffset(), 20);  // the later entry replaces the earlier
  ASSERT_NE(raw->findImageItem("c"), nullptr);
  EXPECT_EQ(raw->findImageItem("c")->getOffset(), 0);   // a string offset reads as 0
  EXPECT_EQ(raw->findImageItem("b"), nullptr);
  EXPECT_EQ(raw->findImageItem("zzz"), nullptr);
  EXPECT_TRUE(cap.contains("invalid item info! code:b, offset:10, size:5, width:0, height:3"));
  EXPECT_TRUE(cap.contains("invalid item info! code:d, offset:-1, size:-1, width:-1, height:-1"));
}

TEST(ResourcePackageFactoryTest, PackageKindsByContentAndBundleType) {
  struct Case {
    // Content type is looked at first: Audio ignores its bundleType, and only for Image does the
    // bundle type choose between kinds. An unknown bundle type falls back to a plain image
    // package, but ImageSprites and Zip give none. ImageSprites fails without a message, Zip logs
    // with [4], and an unknown or missing content type logs with [12]. Names are case-sensitive,
    // as "image" shows.
    const char* types;
    int32_t packageType;  // 0: no package
    const char* message;  // the unsupported-resource line, or null
  } cases[] = {
      {R"("contentType":"Audio","bundleType":"Zip")", kPackageAudio, nullptr},
      {R"("contentType":"Image")", kPackageImage, nullptr},
      {R"("contentType":"Image","bundleType":"Other")", kPackageImage, nullptr},
      {R"("contentType":"Image","bundleType":"Concatenated")", kPackageConcatenated, nullptr},
      {R"("contentType":"Image","bundleType":"ImageSprites")", 0, nullptr},
      {R"("contentType":"Image","bundleType":"Zip")", 0, "[4] Resource does not supported!"},
      {R"("contentType":"Text")", kPackageData, nullptr},
      {R"("contentType":"Binary")", kPackageData, nullptr},
      {R"("contentType":"VoiceGuideV2")", kPackageVoiceGuide, nullptr},
      {R"("contentType":"TTS")", kPackageSpeech, nullptr},
      {R"("contentType":"image")", 0, "[12] Resource does not supported!"},
      {R"("other":1)", 0, "[12] Resource does not supported!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.types);
    LogCapture cap(true);
    auto package = parsePackage(std::string(R"({"code":"P","version":"1",)") + c.types +
                                R"(,"resources":[{"code":"x"}]})");
    // Null maps to 0, so a single comparison covers both the kind and the absence of a package.
    EXPECT_EQ(package ? package->getBundleType() : 0, c.packageType);
    if (c.message) {
      EXPECT_TRUE(cap.containsTag("QEL", c.message));
    } else {
      EXPECT_EQ(cap.count(), 0u);
    }
  }
  auto concatenated = parsePackage(R"({"code":"P","version":"2","contentType":"Image","bundleType":"Concatenated",
                                       "bundleSize":77,"resources":[{"code":"x"},{"code":"y"}]})");
  // Two listed resources become one item, because the download is a single file. Here the size is
  // given as a number instead of a string.
  ASSERT_EQ(concatenated->getResources().size(), 1u);
  EXPECT_EQ(concatenated->getResources()[0]->getFileName(), "P.2");
  EXPECT_EQ(concatenated->getResources()[0]->getFileSize(), 77u);
}

TEST(ResourcePackageFactoryTest, PlainPackageEntries) {
  // The first "logo" covers each property type. Its "12abc" is read up to the first character that
  // is not a digit, giving 12. Only a capital "O" makes an item optional; "o" and "OPTIONAL" leave
  // it required.
  auto package = parsePackage(R"({"id":2,"code":"TXT","contentType":"Text","resources":[
      {"code":"logo","properties":{"fileId":"f1","uri":"http://a","required":"O","fileSize":"12abc",
                                   "offlineOnly":"true","n":-5,"u":5,"d":1.5,"b":false,"z":null,"o":{},"l":[],
                                   "u":"dup"}},
      {"code":"logo","properties":{"fileId":"f2","required":"o","fileSize":-5}},
      {"code":"bare"},
      {"code":"big","properties":{"fileSize":8589934592,"required":"OPTIONAL"}},
      3]})");
  ASSERT_TRUE(package);
  ASSERT_EQ(package->getResources().size(), 4u);
  // Four resources but three items: both "logo" entries stay in the list, while the look-up by
  // code holds one. The bare number 3 is skipped.
  EXPECT_EQ(package->getItems().size(), 3u);
  const auto logo = package->findItem("logo");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo, package->getResources()[0]);  // the first of a repeated code
  EXPECT_EQ(package->getItemPath("logo"), "/root/resource_root/2_000000000/logo.f1");
  EXPECT_TRUE(logo->isOptional());
  EXPECT_TRUE(logo->isOfflineOnly());
  EXPECT_EQ(logo->getFileSize(), 12u);
  EXPECT_EQ(logo->getUri(), "http://a");
  const auto& props = logo->getProperties();
  // Ten remain from thirteen members: the object, the array and the second "u" are dropped.
  EXPECT_EQ(props.size(), 10u);  // objects and arrays are not copied
  EXPECT_EQ(props.at("n").kind, 1);
  EXPECT_EQ(std::get<int32_t>(props.at("n").value), -5);
  // The kinds follow the JSON value: -5 is stored as a signed integer, 5 as an unsigned one, and
  // the others are null 0, bool 3, double 4 and string 5.
  EXPECT_EQ(props.at("u").kind, 2);  // the first of a repeated member stays
  EXPECT_EQ(props.at("d").kind, 4);
  EXPECT_EQ(props.at("b").kind, 3);
  EXPECT_EQ(props.at("z").kind, 0);
  EXPECT_EQ(props.at("fileId").kind, 5);
  EXPECT_EQ(props.count("o"), 0u);

  const auto& second = *package->getResources()[1];
  EXPECT_FALSE(second.isOptional());
  // A negative size reads as 0, not as a huge unsigned value.
  EXPECT_EQ(second.getFileSize(), 0u);
  // Without a fileId the dot still follows the code.
  EXPECT_EQ(package->getResources()[2]->getFileName(), "bare.");
  EXPECT_EQ(package->getResources()[3]->getFileSize(), 0u);  // wider than 32 bits: not an unsigned value
  EXPECT_FALSE(package->getResources()[3]->isOptional());
  EXPECT_EQ(package->getItemPath("missing"), "");
}

TEST(ResourcePackageFactoryTest, HostileCodesStayInsideThePackageDirectory) {
  // Codes, versions and file ids here contain slashes, backslashes and dot sequences. The rule
  // under test is that a file name has no slash and no "..", is not a single dot, and is joined
  // directly to the package's root directory.
  auto package = parsePackage(R"({"id":1,"code":"../../x","version":"../y","contentType":"Text","resources":[
      {"code":"../../../etc","properties":{"fileId":"/passwd"}},
      {"code":".","properties":{"fileId":""}},
      {"code":"a%n","properties":{"fileId":"..\\.."}}]})");
  ASSERT_TRUE(package);
  for (const auto& item : package->getResources()) {
    SCOPED_TRACE(item->getFileName());
    EXPECT_EQ(item->getFileName().find('/'), std::string::npos);
    EXPECT_EQ(item->getFileName().find(".."), std::string::npos);
    EXPECT_NE(item->getFileName(), ".");
    EXPECT_EQ(item->getFullPath(), package->getRootDir() + "/" + item->getFileName());
  }
  ResourceParseContext context;
  context.resourceRoot = "/r";
  // The identifier takes the place of 000000000 in the directory name and goes through the same
  // kind of replacement: in "../" the second dot and the slash become underscores, so "../../up"
  // turns into ".__.__up" behind "1_".
  context.identifier = "../../up";
  JsonDocument doc;
  doc.Parse(R"({"id":1,"contentType":"Text"})");
  auto escaped = ResourcePackageFactory::parse(context, doc);
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->getRootDir(), "/r/1_.__.__up");
}

TEST(ResourcePackageTest, ReadyStateFollowsRequiredItems) {
  auto twoRequired = parsePackage(R"({"contentType":"Text","resources":[{"code":"a"},{"code":"b"}]})");
  auto a = twoRequired->findItem("a");
  auto b = twoRequired->findItem("b");
  a->setAvailable(true);
  // Repeating the call must not count twice; otherwise two calls for "a" would make the package
  // ready while "b" is still missing.
  a->setAvailable(true);
  EXPECT_FALSE(twoRequired->isReady());
  b->setAvailable(true);
  EXPECT_TRUE(twoRequired->isReady());
  a->setAvailable(false);
  EXPECT_TRUE(twoRequired->isReady());  // once ready, a package stays ready
  EXPECT_FALSE(a->isAvailable());

  auto optional = parsePackage(R"({"contentType":"Text","resources":[
      {"code":"a","properties":{"required":"O"}},{"code":"b","properties":{"required":"O"}}]})");
  // With optional items only, the package does not start out ready. It becomes ready with the
  // first item that is available, and "a" never has to arrive.
  EXPECT_FALSE(optional->isReady());
  optional->findItem("b")->setAvailable(true);
  EXPECT_TRUE(optional->isReady());

  // An item outliving its package is harmless.
  std::shared_ptr<ResourceItem> orphan = parsePackage(R"({"contentType":"Text","resources":[{"code":"a"}]})")
                                             ->findItem("a");
  // The package was a temporary that ended with the statement above, so the item must cope with an
  // owner that no longer exists when it reports the change.
  orphan->setAvailable(true);
  EXPECT_TRUE(orphan->isAvailable());
}

class ResourceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment is rooted in the scratch directory, so configuration files and the resource
    // paths built from them lie below it.
    env_ = std::make_unique<Environment>(dir_.path() + "/", "", "", "", "");
    confDir_ = env_->getConfigurationDirectory(Environment::kResourceConfigDir);
  }
  // Wraps the package entries in an application document that also lists one layer and one style;
  // callers check for null themselves.
  std::unique_ptr<ApplicationConfiguration> app(const std::string& items) {
    const std::string doc = R"({"layers":[{"id":1}],"styles":[{"id":"s"}],"resourcePackages":[)" + items + "]}";
    return parseApplicationConfiguration(doc.data(), doc.size(), {});
  }

  ScratchDir dir_;
  std::unique_ptr<Environment> env_;
  std::string confDir_;
  ConfigurationLoaderParams options_;
};

TEST_F(ResourceFilesTest, ReadsPackagesAndAnswersPathLookUps) {
  auto application = app(R"({"id":1,"type":"Text","version":"1"},{"id":2,"type":"Text","version":"1"})");
  ASSERT_TRUE(application);
  // The file name takes id and version from the application document, while the code that look-ups
  // use comes from inside the file.
  writeFile(confDir_ + "/resource_1_000000000_1.conf",
            R"({"id":1,"code":"FONTS","contentType":"Binary","resources":[{"code":"VRLFONT","properties":{"fileId":"3"}}]})");
  writeFile(confDir_ + "/resource_2_000000000_1.conf",
            R"({"id":2,"code":"FONTS","contentType":"Text","resources":[{"code":"OTHER"}]})");
  auto config = createResourceConfiguration(*application, options_, *env_, true);
  ASSERT_TRUE(config);
  // Both files parse, but they share the code "FONTS", so only one package is kept. The item
  // "OTHER" of the second is therefore out of reach, as the empty path below shows.
  EXPECT_EQ(config->getPackages().size(), 1u);
  EXPECT_EQ(config->findPackage("FONTS")->getId(), 1u);  // the first package of a code stays
  EXPECT_EQ(config->getResourcePath("FONTS", "VRLFONT"), dir_.path() + "/resource_root/1_000000000/VRLFONT.3");
  EXPECT_EQ(config->getResourcePath("FONTS", "OTHER"), "");
  EXPECT_EQ(config->getResourcePath("NONE", "VRLFONT"), "");
  EXPECT_FALSE(config->findPackage("NONE"));
}

TEST_F(ResourceFilesTest, ADocumentWithoutPackageFailsTheWholeConfiguration) {
  auto application = app(R"({"id":1,"type":"Image","version":"1"},{"id":2,"type":"Text","version":"1"})");
  const std::string sprites = confDir_ + "/resource_1_000000000_1.conf";
  const std::string good = confDir_ + "/resource_2_000000000_1.conf";
  // Both files are rewritten in each pass, since the pass with removal deletes the first. Only the
  // file that gave no package is deleted; the good one stays, though the load fails as a whole.
  for (bool remove : {false, true}) {
    writeFile(sprites, R"({"code":"S","contentType":"Image","bundleType":"ImageSprites"})");
    writeFile(good, R"({"code":"T","contentType":"Text"})");
    EXPECT_FALSE(createResourceConfiguration(*application, options_, *env_, remove));
    EXPECT_EQ(fileExists(sprites.c_str()), !remove);
    EXPECT_TRUE(fileExists(good.c_str()));
  }
  LogCapture cap(true);
  // The last pass removed this file, so it is written again, now with text that is not JSON. The
  // good file is still there, which leaves this one as the only cause of failure.
  writeFile(sprites, "{not json");
  EXPECT_FALSE(createResourceConfiguration(*application, options_, *env_, false));
  EXPECT_TRUE(cap.containsTag("QEL", "JSON parsing failed."));
  // The log line carries the name of the function that wrote it, so renaming parseInsitu would
  // break this check.
  EXPECT_TRUE(cap.contains("[parseInsitu:"));
}

}  // namespace
}  // namespace qel
