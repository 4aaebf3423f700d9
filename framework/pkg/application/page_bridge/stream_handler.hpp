#pragma once

// What a product registers for a stream name (App::HandleStream): it runs on a task of its own
// once per connection a page opens by that name, and the connection closes when it returns.

#include <functional>
#include <memory>

namespace fenro::application {

class StreamConn;
using StreamHandler = std::function<void(const std::shared_ptr<StreamConn>& conn)>;

}  // namespace fenro::application
