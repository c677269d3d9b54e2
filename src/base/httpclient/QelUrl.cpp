/*
 * Splits a URL into scheme, host, port and path, and composes the text again from those parts.
 * Setters only change a part and set mDirty; toString does the composing when that flag is set and
 * otherwise returns the text kept in mText. A new setter must therefore set mDirty, or toString
 * keeps returning the old text.
 */
#include "base/httpclient/QelUrl.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace qel {

namespace {

void dropTrailingSlash(std::string& path) {
  if (!path.empty() && path.back() == '/') path.pop_back();
}

}  // namespace

QelUrl::QelUrl(const std::string& url) { parse(url); }

// The path is kept as given, trailing slash included. mDirty starts out true, so the first
// toString composes the text.
QelUrl::QelUrl(const char* scheme, const char* host, int32_t port, const char* path)
    : mScheme(scheme ? scheme : ""), mHost(host ? host : ""), mPort(port), mPath(path ? path : "") {
  mText.reserve(256);
}

QelUrl::~QelUrl() = default;

void QelUrl::parse(const std::string& url) {
  std::string rest;
  size_t sep = url.find("://");
  if (sep != std::string::npos) {
    mScheme = url.substr(0, sep);
    rest = url.substr(sep + 3);
  } else {
    rest = url;
  }

  std::string authority;
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    authority = rest.substr(0, slash);
    mPath = rest.substr(slash);
    dropTrailingSlash(mPath);
  } else {
    authority = rest;
  }

  size_t colon = authority.rfind(':');
  if (colon != std::string::npos) {
    mPort = std::atoi(authority.c_str() + colon + 1);
    mHost = authority.substr(0, colon);
  } else {
    mPort = -1;
    mHost = authority;
  }
  mDirty = true;
}

void QelUrl::setScheme(const std::string& scheme) {
  mScheme = scheme;
  mDirty = true;
}

void QelUrl::setScheme(std::string&& scheme) {
  mScheme = std::move(scheme);
  mDirty = true;
}

void QelUrl::setHost(const std::string& host) {
  mHost = host;
  mDirty = true;
}

void QelUrl::setHost(std::string&& host) {
  mHost = std::move(host);
  mDirty = true;
}

void QelUrl::setPort(int32_t port) {
  if (port == mPort) return;
  mPort = port;
  mDirty = true;
}

void QelUrl::setPath(const std::string& path) {
  mPath = path;
  dropTrailingSlash(mPath);
  mDirty = true;
}

void QelUrl::setPath(std::string&& path) {
  mPath = std::move(path);
  mDirty = true;
}

void QelUrl::compose() {
  mText = mScheme;
  if (!mHost.empty() || mPort != -1) {
    if (!mScheme.empty()) mText += "://";
    mText += mHost;
    if (mPort != -1) {
      // Room for seven characters and the terminator; the largest valid port, 65535, needs five.
      char digits[8];
      std::snprintf(digits, sizeof digits, "%d", mPort);
      mText += ':';
      mText += digits;
    }
  } else if (!mScheme.empty() && !mPath.empty()) {
    // Without host and port a single colon follows the scheme: "file" and "/x" give "file:/x".
    mText += ':';
  }
  if (!mPath.empty()) {
    if (mPath.front() != '/') mText += '/';
    mText += mPath;
  }
}

std::string QelUrl::toString() {
  if (mDirty) {
    compose();
    mDirty = false;
  }
  return mText;
}

}  // namespace qel
