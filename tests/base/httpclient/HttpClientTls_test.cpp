/*
 * Fetches one small body over TLS under different trust settings and checks whether the transfer
 * is let through. Two loopback servers share a handler but present certificates for different
 * names, each from its own test CA. The table then varies the CA file and the two verification
 * switches, so each failure has a single cause. The certificates are declared before the servers
 * that use their contexts and therefore outlive them.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/httpclient/BufferRequest.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/HttpTestUtil.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"

namespace qel {
namespace {

using test::Ref;

// Peer and host verification against a loopback TLS server whose certificate
// comes from a CA made by the test.
TEST(HttpClientTls, VerifiesPeerAndHost) {
  char tmpl[] = "/tmp/qel_http_tls_XXXXXX";
  std::string dir = mkdtemp(tmpl);
  test::TestCertificates rightHost("IP:127.0.0.1", dir + "/ca-right.pem");
  test::TestCertificates wrongHost("DNS:other.example", dir + "/ca-wrong.pem");
  ASSERT_TRUE(rightHost.ok());
  ASSERT_TRUE(wrongHost.ok());
  auto handler = [](const test::ReceivedRequest&) {
    test::ScriptedResponse s;
    s.body = "secret";
    return s;
  };
  test::LocalHttpServer good(handler, rightHost.serverContext());
  test::LocalHttpServer bad(handler, wrongHost.serverContext());

  struct Case {
    const char* name;
    test::LocalHttpServer* server;
    std::string caFile;
    bool verifyPeer;
    bool verifyHost;
    bool succeeds;
    bool warns;
  } cases[] = {
      {"trusted CA, right host", &good, rightHost.caFile(), true, true, true, false},
      {"trusted CA, wrong host", &bad, wrongHost.caFile(), true, true, false, false},
      {"unknown CA", &good, wrongHost.caFile(), true, true, false, false},
      {"system CAs only", &good, "", true, true, false, false},
      {"host check off", &bad, wrongHost.caFile(), true, false, true, true},
  };
  for (const auto& c : cases) {
    test::LogCapture cap(true);
    // A new client for each case keeps a connection opened under looser settings from being
    // reused.
    HttpClient client(1);
    Ref<BufferRequest> r(c.server->url("/tls"));
    r->caFile = c.caFile;
    r->verifyPeer = c.verifyPeer;
    r->verifyHost = c.verifyHost;
    r->retriesLeft = 0;
    client.addRequest(r.get());
    ASSERT_EQ(test::drive(client), 0) << c.name;
    EXPECT_EQ(r->succeeded, c.succeeds) << c.name;
    if (c.succeeds) {
      EXPECT_EQ(std::string(r->body().begin(), r->body().end()), "secret") << c.name;
    } else {
      EXPECT_EQ(r->errorCode, 1000) << c.name;  // certificate failures are not retried
      // Verification fails during the handshake, before a request is sent, so no part of the body
      // may show up.
      EXPECT_TRUE(r->body().empty()) << c.name;
    }
    // Turning off the host check is logged even though the transfer succeeds.
    EXPECT_EQ(cap.containsTag("HttpClient", "verification is off"), c.warns) << c.name;
  }
}

}  // namespace
}  // namespace qel
