/*
 * Checks how a model download reports back, first by calling the request's handlers directly, then
 * over a local HTTP server. In the second test a worker thread runs the dispatcher, which takes
 * closures and downloads from one queue. Promises carry the results back to the test thread, which
 * waits on them before stopping the dispatcher.
 */
#include "MapEngine/Landmark/ModelHttpRequest.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "MapEngine/Landmark/RunInQueue.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/RequestDispatcher.h"
#include "support/LocalHttpServer.h"

namespace qel {
namespace {

TEST(ModelHttpRequest, AnswersAndFailuresReachTheCompletion) {
  auto model = std::make_shared<ModelDataRequest>();
  model->id = "bldg-42";
  std::vector<std::shared_ptr<ModelHttpResponse>> seen;
  ModelHttpRequest request("https://models.example/v2", model,
                           [&seen](std::shared_ptr<ModelHttpResponse> r) { seen.push_back(std::move(r)); });
  EXPECT_EQ(request.getUrl(), "https://models.example/v2/bldg-42");
  EXPECT_TRUE(request.useCache);
  EXPECT_TRUE(request.acceptGzip);
  EXPECT_TRUE(request.shouldRetry());
  EXPECT_FALSE(request.preempt());
  // Set after the request was built: preempt() follows the shared model's flag, so a caller can
  // cancel a request already handed over.
  model->cancelled = true;
  EXPECT_TRUE(request.preempt());

  auto response = std::make_unique<http::Response>();
  response->status = 200;
  response->body = {7};
  request.onResponse(response);
  std::unique_ptr<http::Response> none;
  request.onFailure(1, none);
  ASSERT_EQ(seen.size(), 2u);
  // Compares pointers, so the completion must get the caller's own ModelDataRequest, not a copy.
  EXPECT_EQ(seen[0]->request, model);
  ASSERT_NE(seen[0]->response, nullptr);
  EXPECT_EQ(seen[0]->response->body, std::vector<uint8_t>{7});
  EXPECT_EQ(seen[1]->request, model);
  // A null response is how the completion tells failure from an answer.
  EXPECT_EQ(seen[1]->response, nullptr);

  ModelHttpRequest silent("http://h", model, nullptr);
  silent.onFailure(2, none);  // no completion: nothing happens
}

TEST(ModelHttpRequest, DownloadsAndRunsWorkOnTheDispatcherThread) {
  test::LocalHttpServer server([](const test::ReceivedRequest& r) {
    test::ScriptedResponse s;
    s.body = "model " + r.path;
    s.gzip = true;
    return s;
  });
  HttpClient client(2);
  http::RequestQueue queue;
  http::RequestDispatcher dispatcher(&queue, nullptr, &client);
  std::thread worker([&dispatcher] { dispatcher.run(); });

  std::promise<std::thread::id> ranOn;
  queue.push(std::make_shared<RunInQueue>([&ranOn] { ranOn.set_value(std::this_thread::get_id()); }));
  queue.push(std::make_shared<RunInQueue>(nullptr));  // an empty closure is simply dropped
  auto model = std::make_shared<ModelDataRequest>();
  model->id = "m1";
  std::promise<std::string> body;
  queue.push(std::make_shared<ModelHttpRequest>(server.url("/models"), model,
                                                [&body](std::shared_ptr<ModelHttpResponse> r) {
                                                  // A failure also fulfils the promise, so the wait
                                                  // below ends at once and the text comparison fails.
                                                  body.set_value(r->response ? std::string(r->response->body.begin(),
                                                                                           r->response->body.end())
                                                                             : "failed");
                                                }));
  auto workThread = ranOn.get_future();
  auto text = body.get_future();
  ASSERT_EQ(workThread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Must be read before join(), after which get_id() no longer names the thread.
  EXPECT_EQ(workThread.get(), worker.get_id());
  ASSERT_EQ(text.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Base "/models" plus id "m1" gives the path the server echoes, compared here as unpacked text.
  EXPECT_EQ(text.get(), "model /models/m1");
  dispatcher.stop();
  worker.join();
  // The two closures cause no HTTP traffic, and a retried download would raise the count.
  EXPECT_EQ(server.requestCount(), 1);
}

}  // namespace
}  // namespace qel
