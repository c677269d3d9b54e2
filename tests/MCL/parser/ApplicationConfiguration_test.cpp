/*
 * Feeds JSON texts to parseApplicationConfiguration and checks which documents are refused, which
 * items survive filtering, and how names and addresses are derived. A document needs at least one
 * usable layer and one usable style, so the tests of other members carry a minimal valid pair
 * along. Members of the wrong type count as missing instead of spoiling the document.
 * ApplicationParseOptions changes the outcome for the file name identifier, the resource version
 * and the CDN prefixes; the remaining tests use the defaults.
 */
#include "MCL/parser/ApplicationConfiguration.h"

#include <gtest/gtest.h>

#include <string>

#include "support/LogCapture.h"

namespace qel {
namespace {

using test::LogCapture;

// Gives null when the document is refused. The length is passed along with the pointer, so an
// empty text is a valid call.
std::unique_ptr<ApplicationConfiguration> parse(const std::string& text, const ApplicationParseOptions& options = {}) {
  return parseApplicationConfiguration(text.data(), text.size(), options);
}

// The smallest style the tests need to get past the "no styles" check.
const char* const kStyle = R"({"id":"day","code":"MAIN","version":"3","types":["day"]})";

// A document with one layer item written by the caller and a valid style.
std::string withLayer(const std::string& layer) {
  return std::string(R"({"layers":[)") + layer + R"(],"styles":[)" + kStyle + "]}";
}

TEST(ApplicationConfigurationTest, LayerItemsPassTheSdkFilterOnlyWithinBounds) {
  struct Case {
    const char* bounds;
    bool kept;
  } cases[] = {
      {"", true},
      {R"(,"minSdkVer":8)", false},
      {R"(,"maxSdkVer":6)", false},
      {R"(,"minSdkVer":7,"maxSdkVer":7)", true},
      {R"(,"minSdkVer":-1)", true},       // not an unsigned integer: no bound
      {R"(,"maxSdkVer":"6")", true},      // wrong type counts as missing
      {R"(,"minSdkVer":0,"maxSdkVer":0)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounds);
    // Layer 1 has no bounds and always stays, so the document remains valid and the count of 2 or
    // 1 tells what happened to layer 2.
    const std::string doc = std::string(R"({"layers":[{"id":1,"version":"1"},{"id":2,"version":"1")") + c.bounds +
                            R"(}],"styles":[)" + kStyle + "]}";
    auto config = parse(doc);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->getLayerItems().size(), c.kept ? 2u : 1u);
  }
}

TEST(ApplicationConfigurationTest, BadDocumentsGiveNoConfigurationAndSayWhy) {
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {R"({"layers":[{"id":1}], "styles":[)", "JSON parsing failed."},
      {"", "JSON parsing failed."},
      {R"({"layers":[]} trailing)", "JSON parsing failed."},
      {R"({"a":1 /* comment */})", "JSON parsing failed."},
      {"[1,2]", "root MUST be an object"},
      {R"("text")", "root MUST be an object"},
      {std::string(R"({"styles":[)") + kStyle + "]}", "no layers"},
      {std::string(R"({"layers":{"id":1},"styles":[)") + kStyle + "]}", "no layers"},
      {std::string(R"({"layers":[{"id":1,"minSdkVer":9}],"styles":[)") + kStyle + "]}", "no layers"},
      {R"({"layers":[{"id":1}]})", "no styles"},
      {R"({"layers":[{"id":1}],"styles":[1,"x",{"maxSdkVer":2}]})", "no styles"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Created anew for each case, so a message from an earlier one cannot satisfy the check.
    LogCapture cap(true);
    EXPECT_FALSE(parse(c.text));
    EXPECT_TRUE(cap.containsTag("ApplicationConfiguration", c.message));
  }
}

TEST(ApplicationConfigurationTest, DeeplyNestedInputFailsCleanly) {
  // The brackets balance, so this is well-formed JSON nested 100000 deep. A parser that used a
  // stack frame per level could overflow here instead of returning.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto config = parse(std::string(R"({"layers":)") + deep + "}");
  EXPECT_FALSE(config);  // the layers array holds no objects
}

TEST(ApplicationConfigurationTest, ReadsRootMembersItemsAndTheirFileNames) {
  // Mixes good members with ones to be ignored: a second "id", a number among the properties, a
  // bare 7 among the layers, a string as layer id and an unknown member.
  const std::string doc = R"({
    "id":"cfg", "id":"ignored", "uri":"http://c/app", "version":"20240101",
    "properties":{"defaultStyle":"MAIN:day","num":5},
    "layers":[7, {"id":3,"name":"base","version":"20","format":"qel8","uri":"http://c/l3"},
              {"id":"4","version":"1"}],
    "resourcePackages":[{"id":9,"code":"ICONS","type":"Image","version":"2"}],
    "styles":[{"id":"day","code":"MAIN","version":"3","types":["day"]}],
    "settings":[{"name":"lv","code":"MAP_LEVEL_CONFIG","version":"5","id":99}],
    "unknown":{"x":1}})";
  auto config = parse(doc);
  ASSERT_TRUE(config);
  // With a duplicate key the first value wins.
  EXPECT_EQ(config->getId(), "cfg");
  EXPECT_EQ(config->getUri(), "http://c/app");
  EXPECT_EQ(config->getVersion(), "20240101");
  // "num" is not a string and is left out, so one property remains. getProperty returns a found
  // flag with the value, which tells a missing property from an empty one.
  EXPECT_EQ(config->getProperties().size(), 1u);
  EXPECT_EQ(config->getProperty("defaultStyle"), std::make_pair(true, std::string("MAIN:day")));
  EXPECT_EQ(config->getProperty("num"), std::make_pair(false, std::string()));

  // The bare 7 is skipped; the layer with the wrongly typed id is kept, with id 0.
  ASSERT_EQ(config->getLayerItems().size(), 2u);
  const auto& layer = *config->getLayerItems()[0];
  EXPECT_EQ(layer.getId(), 3u);
  EXPECT_EQ(layer.getName(), "base");
  EXPECT_EQ(layer.getFormat(), "qel8");
  EXPECT_EQ(layer.getUri(), "http://c/l3");
  // The name is built from kind, id, identifier and version, with 000000000 standing in when the
  // options give no identifier.
  EXPECT_EQ(layer.getLocalFileName(), "layer_3_000000000_20.conf");
  EXPECT_EQ(config->getLayerItems()[1]->getId(), 0u);  // "id" as a string counts as missing

  ASSERT_EQ(config->getResourceItems().size(), 1u);
  EXPECT_EQ(config->getResourceItems()[0]->getCode(), "ICONS");
  EXPECT_EQ(config->getResourceItems()[0]->getLocalFileName(), "resource_9_000000000_2.conf");
  EXPECT_EQ(config->getStyleItems()[0]->getName(), "day");
  EXPECT_EQ(config->getStyleItems()[0]->getLocalFileName(), "style_day_000000000_3.conf");
  ASSERT_EQ(config->getSettingItems().size(), 1u);
  // A setting does not read "id", so 99 is ignored and the file name uses the code instead.
  EXPECT_EQ(config->getSettingItems()[0]->getId(), 0u);
  EXPECT_EQ(config->getSettingItems()[0]->getLocalFileName(), "setting_MAP_LEVEL_CONFIG_000000000_5.conf");

  ApplicationParseOptions other;
  // Replaces the middle part of the file name and leaves id and version alone.
  other.identifier = "abc";
  auto renamed = parse(doc, other);
  EXPECT_EQ(renamed->getLayerItems()[0]->getLocalFileName(), "layer_3_abc_20.conf");
}

TEST(ApplicationConfigurationTest, WrongTypedRootMembersCountAsMissing) {
  auto config = parse(std::string(R"({"id":5,"version":["x"],"properties":"p","resourcePackages":{},)"
                                  R"("settings":3,"layers":[{"id":1}],"styles":[)") +
                      kStyle + "]}");
  // Optional members of the wrong type just end up empty; layers and styles are valid here, so the
  // configuration is still built.
  ASSERT_TRUE(config);
  EXPECT_EQ(config->getId(), "");
  EXPECT_EQ(config->getVersion(), "");
  EXPECT_TRUE(config->getProperties().empty());
  EXPECT_TRUE(config->getResourceItems().empty());
  EXPECT_TRUE(config->getSettingItems().empty());
}

TEST(ApplicationConfigurationTest, HostileNamesNeverLeaveTheirFolder) {
  // Names come from the document and end up in file names, so separators, parent steps and format
  // characters are put into the version, the style id and the setting code.
  const std::string doc = R"({
    "layers":[{"id":1,"version":"../../etc/passwd"}],
    "styles":[{"id":"../x/y","code":"M","version":"%s%n..","types":["t"]}],
    "settings":[{"code":"a/../../b","version":"1"}]})";
  auto config = parse(doc);
  ASSERT_TRUE(config);
  const std::string names[] = {config->getLayerItems()[0]->getLocalFileName(),
                               config->getStyleItems()[0]->getLocalFileName(),
                               config->getSettingItems()[0]->getLocalFileName()};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find(".."), std::string::npos);
    EXPECT_EQ(name.find('%'), std::string::npos);
  }
  // A slash becomes an underscore, and so does a dot that follows another dot: "../" turns into
  // ".__". Single dots may stay.
  EXPECT_EQ(names[0], "layer_1_000000000_.__.__etc_passwd.conf");
  // The item keeps its own text; only the file name is made safe.
  EXPECT_EQ(config->getStyleItems()[0]->getName(), "../x/y");
}

TEST(ApplicationConfigurationTest, LongFileNamesAreCut) {
  const std::string version(600, 'v');
  auto config = parse(std::string(R"({"layers":[{"id":1,"version":")") + version + R"("}],"styles":[)" + kStyle +
                      "]}");
  ASSERT_TRUE(config);
  // Uncut, the name would have 18 characters of prefix, 600 of version and 5 of ".conf", 623 in
  // total. It must be held to 519.
  EXPECT_EQ(config->getLayerItems()[0]->getLocalFileName().size(), 519u);
}

TEST(ApplicationConfigurationTest, ResourceItemsFollowTheResourceVersionAndType) {
  struct Case {
    uint32_t resourceVersion;
    const char* item;
    bool kept;
  } cases[] = {
      {0, R"({"type":"Image","minSdkVer":99,"maxSdkVer":1})", true},
      {5, R"({"type":"Image","minSdkVer":6})", false},
      {5, R"({"type":"Image","maxSdkVer":5})", true},
      {5, R"({"type":"Image","minSdkVer":5,"maxSdkVer":4})", false},
      {0, R"({"type":"image"})", false},
      {0, R"({})", false},
      {0, R"({"type":"TTS"})", true},
      {0, R"({"type":"VoiceGuideV2"})", true},
      {0, R"({"type":"Binary"})", true},
      {0, R"({"type":"Zip"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ApplicationParseOptions options;
    options.resourceVersion = c.resourceVersion;
    auto config = parse(std::string(R"({"layers":[{"id":1}],"styles":[)") + kStyle + R"(],"resourcePackages":[)" +
                            c.item + "]}",
                        options);
    ASSERT_TRUE(config);
    // Losing the resource item does not refuse the document, unlike losing the last layer or
    // style.
    EXPECT_EQ(config->getResourceItems().size(), c.kept ? 1u : 0u);
  }
}

TEST(ApplicationConfigurationTest, CdnPrefixesRewriteItemUrisOnlyWhenAskedAndComplete) {
  // The three cases are a complete prefix pair, an empty CDN prefix and a missing one. Just the
  // first may rewrite, since an address must not lose its prefix without getting another.
  const std::string props[] = {
      R"("configUrlPrefix":"http://cfg/","cdnConfigUrlPrefix":"http://cdn/")",
      R"("configUrlPrefix":"http://cfg/","cdnConfigUrlPrefix":"")",
      R"("configUrlPrefix":"http://cfg/")",
  };
  for (int p = 0; p < 3; ++p) {
    for (bool cdn : {false, true}) {
      SCOPED_TRACE(props[p] + (cdn ? " cdn" : ""));
      ApplicationParseOptions options;
      options.useCdnPrefixes = cdn;
      auto config = parse(std::string(R"({"uri":"http://cfg/app","properties":{)") + props[p] +
                              R"(,"resourceUrlPrefix":"http://res/","cdnResourceUrlPrefix":"http://rcdn/"},)"
                              R"("layers":[{"id":1,"uri":"http://cfg/l1"},{"id":2,"uri":"http://other/l2"}],)"
                              R"("resourcePackages":[{"type":"Text","uri":"http://res/r"}],)"
                              R"("styles":[{"id":"s","uri":"http://cfg/s"}]})",
                          options);
      ASSERT_TRUE(config);
      const bool rewrite = cdn && p == 0;
      EXPECT_EQ(config->getUri(), rewrite ? "http://cdn/app" : "http://cfg/app");
      EXPECT_EQ(config->getLayerItems()[0]->getUri(), rewrite ? "http://cdn/l1" : "http://cfg/l1");
      // An address that does not start with the configured prefix is left as it is, even when
      // rewriting is on.
      EXPECT_EQ(config->getLayerItems()[1]->getUri(), "http://other/l2");
      EXPECT_EQ(config->getStyleItems()[0]->getUri(), rewrite ? "http://cdn/s" : "http://cfg/s");
      // Resources have their own prefix pair, which is complete in all three cases, so here the
      // option alone decides.
      EXPECT_EQ(config->getResourceItems()[0]->getUri(), cdn ? "http://rcdn/r" : "http://res/r");
    }
  }
}

TEST(ApplicationConfigurationTest, StyleItemsListTypesLayerIdsAndCanonicalNames) {
  // The first style mixes in values to be skipped: 3 is not a type name, and "2", 3.0 and -5 are
  // not unsigned integers, which leaves the layer ids 1 and 4.
  auto config = parse(R"({"layers":[{"id":1}],"styles":[
      {"id":"s1","code":"MAIN","types":["day",3,"night"],"layers":[1,"2",3.0,4,-5]},
      {"id":"s2","code":"ALT","types":["day"]},
      {"id":"s3","code":"MAIN","types":["night"]}]})");
  ASSERT_TRUE(config);
  const auto& style = *config->getStyleItems()[0];
  EXPECT_EQ(style.getTypes(), (std::vector<std::string>{"day", "night"}));
  // These names are made from the code and each type, not from the "layers" member, which supplies
  // the ids.
  EXPECT_EQ(style.getLayers(), (std::vector<std::string>{"MAIN:day", "MAIN:night"}));
  EXPECT_EQ(style.getLayerIds(), (std::vector<uint32_t>{1, 4}));

  // Both s1 and s3 offer MAIN:night, so the result depends on document order.
  auto found = config->findStyleForLayer("MAIN:night");
  EXPECT_EQ(found.item, config->getStyleItems()[0]);  // the first match in document order
  EXPECT_EQ(found.styleId, "s1");
  EXPECT_EQ(found.type, "night");
  EXPECT_EQ(config->findStyleForLayer("ALT:day").styleId, "s2");
  // A code without a type matches nothing; the result then has a null item and an empty style id.
  auto none = config->findStyleForLayer("MAIN");
  EXPECT_FALSE(none.item);
  EXPECT_EQ(none.styleId, "");
}

TEST(ApplicationConfigurationTest, ByteOrderMarkIsSkipped) {
  const std::string doc = withLayer(R"({"id":1})");
  auto plain = parse(doc);
  // The three bytes are the UTF-8 byte order mark, which is not part of JSON and has to be stepped
  // over before parsing.
  auto marked = parse("\xEF\xBB\xBF" + doc);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->getLayerItems().size(), plain->getLayerItems().size());
}

}  // namespace
}  // namespace qel
