/*
 * Pins down how QelUrl splits text into scheme, host, port and path and puts the parts together
 * again, and how HttpUtil::joinUrl extends a base address. The tables also record the normal form
 * of parsed text, in which a trailing slash is gone and a missing port is -1.
 */
#include "base/httpclient/QelUrl.h"

#include <gtest/gtest.h>

#include "base/httpclient/HttpUtil.h"

namespace {

TEST(QelUrl, ParseAndCompose) {
  // A missing port and an empty one differ: no colon yields -1 and writes none, whereas a colon
  // without digits yields 0 and is written back as :0. The query stays part of the path, so "b=/"
  // at the end turns into "b=".
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* composed;
  } cases[] = {
      {"https://maps.example.org:8443/x/y/", "https", "maps.example.org", 8443, "/x/y",
       "https://maps.example.org:8443/x/y"},
      {"tiles.example.org/p", "", "tiles.example.org", -1, "/p", "tiles.example.org/p"},
      {"http://h:/a", "http", "h", 0, "/a", "http://h:0/a"},
      {"http://h/", "http", "h", -1, "", "http://h"},
      {"http://h/t?a=1&b=/", "http", "h", -1, "/t?a=1&b=", "http://h/t?a=1&b="},
      {"http://h:80", "http", "h", 80, "", "http://h:80"},
      {"", "", "", -1, "", ""},
  };
  for (const auto& c : cases) {
    qel::QelUrl url{std::string(c.text)};
    EXPECT_EQ(url.getScheme(), c.scheme) << c.text;
    EXPECT_EQ(url.getHost(), c.host) << c.text;
    EXPECT_EQ(url.getPort(), c.port) << c.text;
    EXPECT_EQ(url.getPath(), c.path) << c.text;
    EXPECT_EQ(url.toString(), c.composed) << c.text;
  }
}

TEST(QelUrl, ComposeFromParts) {
  // A port of -1 and empty parts leave out their separators, and a path without a leading slash
  // gets one when a host precedes it. Null pointers count as empty.
  EXPECT_EQ(qel::QelUrl("file", "", -1, "/d").toString(), "file:/d");
  EXPECT_EQ(qel::QelUrl("http", "h", -1, "p").toString(), "http://h/p");
  EXPECT_EQ(qel::QelUrl(nullptr, nullptr, 8080, nullptr).toString(), ":8080");
  EXPECT_EQ(qel::QelUrl("", "h", -1, "").toString(), "h");
}

TEST(QelUrl, SettersRecompose) {
  qel::QelUrl url(std::string("http://a.example:81/v1/"));
  EXPECT_EQ(url.toString(), "http://a.example:81/v1");
  url.setPort(81);
  EXPECT_EQ(url.toString(), "http://a.example:81/v1");
  url.setHost("b.example");
  url.setPort(-1);
  url.setScheme("https");
  EXPECT_EQ(url.toString(), "https://b.example/v1");
  const std::string path = "/w/";
  url.setPath(path);  // by copy: trailing '/' dropped
  EXPECT_EQ(url.toString(), "https://b.example/w");
  url.setPath(std::string(path));  // by move: stored unchanged
  EXPECT_EQ(url.toString(), "https://b.example/w/");
}

TEST(HttpUtil, JoinUrl) {
  // A path that starts with a lower-case http or https scheme replaces the base. The check is
  // case-sensitive, so HTTPS is appended like a plain path.
  struct Case {
    const char* base;
    const char* path;
    const char* joined;
  } cases[] = {
      {"http://h:8080/api", "tiles/a", "http://h:8080/api/tiles/a"},
      {"http://h:8080/api", "/tiles/a", "http://h:8080/api/tiles/a"},
      {"http://h:8080/api", "https://other/x", "https://other/x"},
      {"http://h:8080/api", "http://other/y", "http://other/y"},
      {"http://h:8080/api/", "", "http://h:8080/api"},
      {"http://h", "m/1", "http://h/m/1"},
      {"http://h/q?k=v", "x", "http://h/q?k=v/x"},
      {"http://h", "HTTPS://x", "http://h/HTTPS://x"},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpUtil::joinUrl(c.base, c.path), c.joined) << c.base << " + " << c.path;
}

}  // namespace
