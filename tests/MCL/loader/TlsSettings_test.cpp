/*
 * Follows the TLS options from ConfigurationLoaderParams to the requests that use them. The first
 * test checks the copying alone, on a ConfigurationData that holds nothing but options. The second
 * goes over a real TLS connection: a configuration load, then a resource load, then a single
 * hand-made request, the last two taking their settings from the loaded configuration.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "MCL/ConfigTestUtil.h"
#include "MCL/ConfigurationLoader.h"
#include "MCL/ResourceLoaderImpl.h"
#include "MCL/loader/LoaderTestPackage.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "base/httpclient/BufferRequest.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/HttpTestUtil.h"
#include "base/httpclient/HttpUtil.h"
#include "base/httpclient/SslSettings.h"
#include "support/TestCertificates.h"

namespace qel {
namespace {

using test::PackageServer;
using test::RecordingListener;
using test::ScratchDir;

// The parts other than the options are null, so the result suits code that reads just the options.
ConfigurationData dataWith(const ConfigurationLoaderParams& options) {
  return ConfigurationData(1, options, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(TlsSettings, CopiedFromTheLoaderOptions) {
  ConfigurationLoaderParams defaults;
  SslSettings s = HttpUtil::getSslSettings(dataWith(defaults));
  EXPECT_TRUE(s.verifyPeer);
  EXPECT_TRUE(s.verifyHost);
  EXPECT_EQ(s.caFile, "");

  ConfigurationLoaderParams custom;
  // Host checking is switched off alone, to show that the two verify flags are independent:
  // verifyPeer must stay true.
  custom.sslVerifyHost = 0;
  custom.caCertFile = "/etc/ca.pem";
  s = HttpUtil::getSslSettings(dataWith(custom));
  EXPECT_TRUE(s.verifyPeer);
  EXPECT_FALSE(s.verifyHost);
  EXPECT_EQ(s.caFile, "/etc/ca.pem");

  test::Ref<BufferRequest> request("https://example.invalid/");
  // Starts from the opposite of the option, so the check below proves that the value is
  // overwritten with true and not merely left alone. The request is never handed to a client, so
  // nothing is sent.
  request->verifyPeer = false;
  request->timeoutMs = 1234;
  applySslSettings(request.get(), dataWith(custom));
  EXPECT_TRUE(request->verifyPeer);
  EXPECT_FALSE(request->verifyHost);
  EXPECT_EQ(request->caFile, "/etc/ca.pem");
  EXPECT_EQ(request->timeoutMs, 1234);  // other fields stay
  // A null request must be accepted; the test passes if the call returns.
  applySslSettings(nullptr, dataWith(custom));
}

// Loads over TLS from a loopback server whose certificate comes from a CA
// made by the test: the requests verify peer and host against the CA file of
// the options, and without it they fail.
TEST(TlsSettings, LoaderRequestsUseTheConfiguredCaFile) {
  // mkdtemp writes the unique name into its argument, so this has to be a writable array and not a
  // string literal.
  char tmpl[] = "/tmp/qel_loader_tls_XXXXXX";
  const std::string tmp = mkdtemp(tmpl);
  test::TestCertificates certificates("IP:127.0.0.1", tmp + "/ca.pem");
  ASSERT_TRUE(certificates.ok());
  PackageServer server(certificates.serverContext());
  // rfind with position 0 gives 0 only when the string starts with the prefix.
  ASSERT_EQ(server.configUrl().rfind("https://", 0), 0u);

  ScratchDir dir;
  ConfigurationLoaderParams o;
  o.configUrl = server.configUrl();
  o.rootDir = dir.path();
  o.flags = kLoaderStylesByLoader;
  // Uses a new loader and listener per call, so the failed first load leaves no events behind for
  // the second.
  auto load = [&](const ConfigurationLoaderParams& options) {
    ConfigurationLoader loader(1, options);
    auto listener = std::make_shared<RecordingListener>();
    loader->setListener(listener);
    loader->run();
    return listener;
  };
  EXPECT_EQ(load(o)->verdicts(), std::vector<std::string>{"error 109"});  // system CAs only
  // The connection is refused during the handshake, before the server has seen a request.
  EXPECT_EQ(server.requestCount(), 0);

  // Nothing else changes between the two loads, so the CA file alone accounts for the different
  // outcome.
  o.caCertFile = certificates.caFile();
  auto listener = load(o);
  ASSERT_EQ(listener->verdicts(), std::vector<std::string>{"success"});
  auto data = listener->data();

  // The resource loader takes the same settings from the configuration.
  auto font = data->getResourceConfiguration()->findPackage("FONTS")->findItem("VRLFONT");
  auto resourceListener = std::make_shared<RecordingListener>();
  // No TLS options are passed here: they travel inside data, which kept the options of the
  // configuration load.
  auto resources = ResourceLoaderImpl::create(data, 0);
  resources->setListener(resourceListener);
  resources->addItem(font);
  resources->run();
  EXPECT_EQ(resourceListener->verdicts(), (std::vector<std::string>{"started", "success", "finished"}));
  EXPECT_TRUE(font->isAvailable());

  // A request prepared from the configuration reaches the server as well.
  HttpClient client(1);
  test::Ref<BufferRequest> request(server.url("/pkg/font.ttf"));
  // Without this call the request would not know the test's CA.
  applySslSettings(request.get(), *data);
  client.addRequest(request.get());
  ASSERT_EQ(test::drive(client), 0);
  EXPECT_TRUE(request->succeeded);
  std::system(("rm -rf " + tmp).c_str());
}

}  // namespace
}  // namespace qel
