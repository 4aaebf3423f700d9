#pragma once

// One intercepted request of a page to the asset host, made into a request the asset server can
// serve from any task. It is made on the main thread inside the runtime's callback: a default
// answer of 500 is set on the request first and a deferral taken, and everything the server
// reads is copied out at once (the conditional headers "If-Modified-Since" and "If-None-Match"
// left out, so that nothing answers 304, which would leave the page waiting). The server's answer
// is collected whole and handed to the runtime in one step on the main thread by Finish, or at
// the latest by Close; the body is read on the main thread too, when the server first asks.
//
//   Result<std::shared_ptr<Request>> request = NewRequest(environment, args, invokeSync);
//   ... on the serving task:
//   request->Response().Write("hello");
//   (void)request->Close();  // the page gets 200 "hello"

#include <functional>
#include <memory>

#include "framework/internal/assetserver/webview/runtime_objects.hpp"
#include "framework/internal/assetserver/webview_request.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver::webview {

// Runs a closure on the main thread and returns once it has run (at once on the main thread);
// fails without running it when the main thread's loop is gone.
using InvokeSync = std::function<Result<>(std::function<void()>)>;

// Called on the main thread, inside the runtime's callback. Failing to read the address, the
// method, the headers or the body does not fail it: those errors come back from the request's
// getters. A request dropped without Close still lets the page go, with the default answer.
[[nodiscard]] Result<std::shared_ptr<Request>> NewRequest(runtimeEnvironment& environment,
                                                          runtimeEventArgs& args,
                                                          InvokeSync invokeSync);

// What reading a body after Close gives.
[[nodiscard]] const Error& ErrClosedPipe();

}  // namespace fenro::internal::assetserver::webview
