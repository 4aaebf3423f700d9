#pragma once

// Answering with a file held in memory, and the content type of a file.

#include <string>
#include <string_view>

#include "framework/internal/httpmodel/response.hpp"
#include "framework/pkg/errs/errs.hpp"

namespace fenro::internal::assetserver {

// Status 200 with the bytes, "Content-Length" set, and "Content-Type" from the name and the bytes
// unless the writer already has one. Fails when the writer took fewer bytes than given.
[[nodiscard]] Result<> ServeFile(httpmodel::ResponseWriter& w, std::string_view name,
                                 std::string_view data);

// The type of the name's extension (exact case) from the table; otherwise the type detected
// from `data` the first time this name was asked for, kept for the life of the process.
[[nodiscard]] std::string GetMimetype(std::string_view name, std::string_view data);

}  // namespace fenro::internal::assetserver
