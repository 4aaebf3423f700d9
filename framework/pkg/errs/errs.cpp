/*
 * Builds error values and renders them as text. An Error forwards its calls to a Detail held by
 * shared pointer, which carries a kind, a message and an optional cause; the causes form a chain.
 * Searches walk that chain from the outermost error inwards, while Text builds its result by
 * recursing along it. An empty kind marks a plain error, which is rendered differently from one
 * with a kind.
 */
#include "framework/pkg/errs/errs.hpp"

namespace fenro {

Error::Error(std::string message)
    : detail_(std::make_shared<errs::Detail>("", std::move(message), std::nullopt)) {}

Error::Error(std::string message, Error cause)
    : detail_(std::make_shared<errs::Detail>("", std::move(message), std::move(cause))) {}

Error::Error(std::shared_ptr<const errs::Detail> detail) : detail_(std::move(detail)) {}

std::string Error::Text() const {
  return detail_->Text();
}
const std::string& Error::Msg() const {
  return detail_->Msg();
}
const std::string& Error::ErrorType() const {
  return detail_->Kind();
}
const Error* Error::Cause() const {
  return detail_->Cause();
}

namespace errs {

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test.
    // Unsigned, they are copied as they are, which keeps UTF-8 text intact.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20 || u == 0x7f) {
          // Two hex digits, zero-padded: byte 1 becomes the four characters \x01.
          out += fmt::format("\\x{:02x}", u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

Detail::Detail(std::string kind, std::string message, std::optional<Error> cause)
    : kind_(std::move(kind)), message_(std::move(message)), cause_(std::move(cause)) {}

std::string Detail::Text() const {
  // A framework error reads kind, message and cause joined by ": ", an empty message included.
  if (!kind_.empty()) {
    // With kind "K", no message and cause "c" this gives "K: : c".
    std::string text = kind_ + ": " + message_;
    if (cause_) text += ": " + cause_->Text();
    return text;
  }
  // A plain error leaves out what is empty.
  std::string text = message_;
  // Message "open" with cause "denied" gives "open: denied"; without a message it is "denied"
  // alone.
  if (const std::string cause = cause_ ? cause_->Text() : std::string(); !cause.empty()) {
    if (!text.empty()) text += ": ";
    text += cause;
  }
  return text;
}

bool Is(const Error& err, const Error& target) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    // The target's own causes are not searched.
    if (e->detail().Matches(target.detail())) return true;
  }
  return false;
}

bool HasKind(const Error& err, std::string_view kind) {
  for (const Error* e = &err; e != nullptr; e = e->Cause()) {
    if (e->ErrorType() == kind) return true;
  }
  return false;
}

namespace {
// The text stands for the whole chain: the cause is not appended to it, yet Is and HasKind still
// find it through Cause.
class TextWithCause : public Detail {
 public:
  TextWithCause(std::string text, Error cause) : Detail("", std::move(text), std::move(cause)) {}
  std::string Text() const override { return Msg(); }
};
}  // namespace

Error WithText(std::string text, Error cause) {
  return Error(std::make_shared<TextWithCause>(std::move(text), std::move(cause)));
}

Error NewKind(std::string_view kind, std::string message, std::optional<Error> cause) {
  return Error(std::make_shared<Detail>(std::string(kind), std::move(message), std::move(cause)));
}

}  // namespace errs
}  // namespace fenro
