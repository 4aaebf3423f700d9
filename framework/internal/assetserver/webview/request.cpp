/*
 * Bridges one intercepted page request between the browser runtime, whose objects are used on the
 * main thread, and a server running on another task. NewRequest installs a default response and a
 * deferral, copies address, method and headers, and keeps the body stream for later. Body reads
 * hop to the main thread piece by piece, while the answer gathers in a buffer that Finish hands
 * over in a single hop. Close ends the body and then finishes the answer; the destructor does the
 * releasing when neither happened.
 */
#include "framework/internal/assetserver/webview/request.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/httpmodel/response.hpp"

namespace fenro::internal::assetserver::webview {

namespace {

// The texts of several errors, one per line; one error stays itself.
Result<> combineErrs(std::vector<Error> errors) {
  // No errors means success, so callers can pass their list without checking it.
  if (errors.empty()) return {};
  if (errors.size() == 1) return std::unexpected(std::move(errors.front()));
  std::string joined;
  for (const Error& err : errors) {
    if (!joined.empty()) joined += '\n';
    joined += err.Text();
  }
  return std::unexpected(Error(std::move(joined)));
}

Result<httpmodel::Header> getHeaders(runtimeRequest& request) {
  Result<std::unique_ptr<runtimeRequestHeaders>> headers = request.GetHeaders();
  if (!headers) return std::unexpected(errs::Wrapf(headers.error(), "GetHeaders Error"));
  Result<std::unique_ptr<runtimeHeaderIterator>> iterator = (*headers)->GetIterator();
  if (!iterator) return std::unexpected(errs::Wrapf(iterator.error(), "GetIterator Error"));
  httpmodel::Header header;
  for (;;) {
    Result<bool> has = (*iterator)->HasCurrentHeader();
    if (!has) return std::unexpected(errs::Wrapf(has.error(), "HasCurrentHeader Error"));
    // The loop ends on this answer alone; the value MoveNext returns is not used, only its
    // failure.
    if (!*has) break;
    Result<std::pair<std::string, std::string>> current = (*iterator)->GetCurrentHeader();
    if (!current) return std::unexpected(errs::Wrapf(current.error(), "GetCurrentHeader Error"));
    // Set replaces, so of two "accept" headers the later value is the one kept.
    header.Set(current->first, std::move(current->second));
    if (Result<bool> next = (*iterator)->MoveNext(); !next) {
      return std::unexpected(errs::Wrapf(next.error(), "MoveNext Error"));
    }
  }
  // A 304 would leave the page's request hanging: nothing may answer one.
  header.Del("If-Modified-Since");
  header.Del("If-None-Match");
  return header;
}

// Values "no-store" and "private" become "no-store,private", since each name is appended to the
// response once.
std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& value : values) {
    if (!out.empty()) out += ',';
    out += value;
  }
  return out;
}

// The request's content stream as a body: one piece read per visit to the main thread, where the
// runtime's objects live, so that the windows paint and answer between pieces however long the
// body. The stream is released on the main thread once it ends, or when the request is closed.
class contentSource final : public httpmodel::BodySource {
 public:
  contentSource(std::unique_ptr<runtimeStream> stream, InvokeSync invokeSync)
      : stream_(std::move(stream)), invokeSync_(std::move(invokeSync)) {}
  contentSource(const contentSource&) = delete;
  contentSource& operator=(const contentSource&) = delete;
  ~contentSource() override { close(); }

  Result<std::size_t> Read(std::span<char> buffer) override {
    // A close outranks a remembered read error, and both outrank the end of the body, which is a
    // count of 0 once the stream is gone.
    if (closed_) return std::unexpected(ErrClosedPipe());
    if (err_) return std::unexpected(*err_);
    if (!stream_) return 0;
    // Starts as an error because the result must hold something before the closure assigns it.
    Result<runtimeStream::readResult> read = std::unexpected(ErrClosedPipe());
    const auto bytes =
        std::as_writable_bytes(buffer.first(std::min(buffer.size(), httpmodel::bodyPieceSize)));
    Result<> ran = invokeSync_([&] {
      // Capturing the locals by reference works because invokeSync returns only after the closure
      // has run, or without running it.
      read = stream_->Read(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
      // Released inside this hop, so the end needs no second one. After a failure the stream goes
      // too, and `err_` answers later reads.
      if (!read || read->end || read->count == 0) stream_.reset();
    });
    // The stream was not touched in this case, so nothing is remembered and a later read tries the
    // hop again.
    if (!ran) return std::unexpected(ran.error());
    if (!read) {
      err_ = read.error();
      return std::unexpected(read.error());
    }
    return read->count;
  }

  // Reads from now on fail with the closed-pipe error.
  void close() {
    closed_ = true;
    if (!stream_) return;
    // With the loop gone there is no main thread to go to, so the stream is released on the
    // calling one.
    if (!invokeSync_([this] { stream_.reset(); })) stream_.reset();
  }

 private:
  std::unique_ptr<runtimeStream> stream_;
  InvokeSync invokeSync_;
  std::optional<Error> err_;
  bool closed_ = false;
};

class webviewRequest;

// The answer of one request, kept whole until Finish hands it to the runtime.
class bufferedResponseWriter final : public ResponseWriter {
 public:
  explicit bufferedResponseWriter(webviewRequest& request) : request_(request) {}

  httpmodel::Header& Headers() override { return header_; }
  void WriteHeader(int status) override {
    // The first status stands; later ones, and any after Finish, are ignored.
    if (wroteHeader_ || finished_) return;
    code_ = status;
    wroteHeader_ = true;
  }
  // Takes nothing once finished.
  std::size_t Write(std::string_view data) override {
    if (finished_) return 0;
    if (!wroteHeader_) WriteHeader(httpmodel::StatusOK);
    body_.append(data);
    return data.size();
  }
  [[nodiscard]] int Code() const override { return code_; }
  Result<> Finish() override;

 private:
  webviewRequest& request_;
  httpmodel::Header header_;
  bool wroteHeader_ = false;
  int code_ = 0;
  std::string body_;
  bool finished_ = false;
};

class webviewRequest final : public Request {
 public:
  explicit webviewRequest(InvokeSync invokeSync) : invokeSync_(std::move(invokeSync)) {}
  webviewRequest(const webviewRequest&) = delete;
  webviewRequest& operator=(const webviewRequest&) = delete;

  // A request dropped unclosed: its references go on the main thread all the same, and the page
  // gets the default answer.
  ~webviewRequest() override {
    // A body handed out earlier may still share this source; closing it makes such reads fail
    // instead of reaching a released stream.
    if (content_) content_->close();
    // Both are null after a Finish that ran on the main thread, so the normal path makes no extra
    // hop.
    if (!response_ && !deferral_) return;
    auto release = [this] { (void)finishResponse(); };
    if (!invokeSync_(release)) release();
  }

  Result<httpmodel::Body> Body() override {
    if (bodyClosed_) return std::unexpected(ErrClosedPipe());
    if (bodyErr_) return std::unexpected(*bodyErr_);
    if (!content_) return httpmodel::Body();
    // Each call shares the one source, so a second body continues where the first stopped.
    return httpmodel::Body(content_);
  }

  Result<> Close() override {
    // The first result is kept and repeated, errors included.
    if (closeResult_) return *closeResult_;
    bodyClosed_ = true;
    if (content_) content_->close();
    // Response() creates the writer if the server never asked for it, so an untouched request is
    // answered with 501.
    closeResult_ = Response().Finish();
    return *closeResult_;
  }

  Result<httpmodel::Header*> Header() override {
    if (!header_) return std::unexpected(header_.error());
    return &*header_;
  }
  Result<std::string> Method() override { return method_; }
  ResponseWriter& Response() override {
    if (!rw_) rw_.emplace(*this);
    return *rw_;
  }
  Result<std::string> URL() override { return url_; }

  // Releases the response and completes the deferral; on the main thread.
  Result<> finishResponse() {
    // The order is fixed: the response is let go, then the page is released by completing the
    // deferral, which is dropped even if completing fails.
    response_.reset();
    if (!deferral_) return {};
    Result<> completed = deferral_->Complete();
    deferral_.reset();
    return completed;
  }

  InvokeSync invokeSync_;
  std::unique_ptr<runtimeResponse> response_;
  std::unique_ptr<runtimeDeferral> deferral_;
  // These hold either the value or the error met while copying, which the getters pass on.
  Result<std::string> url_;
  Result<std::string> method_;
  Result<httpmodel::Header> header_;
  std::shared_ptr<contentSource> content_;
  std::optional<Error> bodyErr_;

 private:
  bool bodyClosed_ = false;
  std::optional<bufferedResponseWriter> rw_;
  std::optional<Result<>> closeResult_;
};

Result<> bufferedResponseWriter::Finish() {
  if (!wroteHeader_ && !finished_) WriteHeader(httpmodel::StatusNotImplemented);
  if (finished_) return {};
  // Set before the hop, so a second Finish returns success without touching the released response,
  // even if the first one failed.
  finished_ = true;
  std::vector<Error> errors;
  int code = code_;
  if (code == httpmodel::StatusNotModified) {
    errors.push_back(errs::Errorf(
        "a 304 answer would leave the page's request waiting for ever; it was sent as 500"));
    // Only the status is replaced; headers and content are sent as written.
    code = httpmodel::StatusInternalServerError;
  }
  // Errors are collected rather than returned early, so that finishResponse runs whatever failed
  // before it and the page is let go.
  Result<> ran = request_.invokeSync_([&] {
    runtimeResponse& response = *request_.response_;
    if (Result<std::unique_ptr<runtimeResponseHeaders>> headers = response.GetHeaders(); !headers) {
      errors.push_back(errs::Wrapf(headers.error(), "Resp.GetHeaders failed"));
    } else {
      for (const auto& [name, values] : header_.All()) {
        if (Result<> appended = (*headers)->AppendHeader(name, joined(values)); !appended) {
          errors.push_back(errs::Wrapf(appended.error(), "Resp.AppendHeader failed"));
        }
      }
    }
    if (Result<> put = response.PutStatusCode(code); !put) {
      errors.push_back(errs::Wrapf(put.error(), "Resp.PutStatusCode failed"));
    }
    if (Result<> put = response.PutByteContent(body_); !put) {
      errors.push_back(errs::Wrapf(put.error(), "Resp.PutByteContent failed"));
    }
    if (Result<> finished = request_.finishResponse(); !finished) {
      errors.push_back(errs::Wrapf(finished.error(), "Resp.finishResponse failed"));
    }
  });
  // The response and the deferral are still held in this case; the request's destructor releases
  // them.
  if (!ran) errors.push_back(errs::Wrapf(ran.error(), "the response could not be handed over"));
  body_ = std::string();
  return combineErrs(std::move(errors));
}

}  // namespace

const Error& ErrClosedPipe() {
  static const Error err("io: read/write on closed pipe");
  return err;
}

Result<std::shared_ptr<Request>> NewRequest(runtimeEnvironment& environment, runtimeEventArgs& args,
                                            InvokeSync invokeSync) {
  if (!invokeSync) return std::unexpected(errs::Errorf("no way onto the main thread"));
  Result<std::unique_ptr<runtimeRequest>> native = args.GetRequest();
  if (!native) return std::unexpected(errs::Wrapf(native.error(), "GetRequest failed"));
  auto made = std::make_shared<webviewRequest>(std::move(invokeSync));
  // This answer reaches the page if the request is dropped before Finish.
  Result<std::unique_ptr<runtimeResponse>> response = environment.CreateWebResourceResponse(
      httpmodel::StatusInternalServerError,
      httpmodel::StatusText(httpmodel::StatusInternalServerError));
  if (!response) {
    return std::unexpected(errs::Wrapf(response.error(), "CreateWebResourceResponse failed"));
  }
  made->response_ = std::move(*response);
  if (Result<> put = args.PutResponse(*made->response_); !put) {
    // No deferral is held yet, so dropping the response leaves the destructor nothing to do.
    made->response_.reset();
    return std::unexpected(errs::Wrapf(put.error(), "PutResponse failed"));
  }
  Result<std::unique_ptr<runtimeDeferral>> deferral = args.GetDeferral();
  if (!deferral) {
    made->response_.reset();
    return std::unexpected(errs::Wrapf(deferral.error(), "GetDeferral failed"));
  }
  made->deferral_ = std::move(*deferral);

  made->url_ = (*native)->GetUri();
  made->method_ = (*native)->GetMethod();
  made->header_ = getHeaders(**native);
  // A failure is kept for Body() to report, and a null stream means a request without content.
  if (Result<std::unique_ptr<runtimeStream>> content = (*native)->GetContent(); !content) {
    made->bodyErr_ = content.error();
  } else if (*content) {
    made->content_ = std::make_shared<contentSource>(std::move(*content), made->invokeSync_);
  }
  return made;
}

}  // namespace fenro::internal::assetserver::webview
