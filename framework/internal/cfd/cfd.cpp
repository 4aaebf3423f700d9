/*
 * Supplies the fallback file filter and turns role text into a repeatable identifier.
 */
#include "framework/internal/cfd/cfd.hpp"

#include "framework/internal/uuid/uuid.hpp"

namespace fenro::internal::cfd {

FileFilter builtInFilter() {
  return {"All Files (*.*)", "*.*"};
}

std::string StringToUUID(std::string_view text) {
  return uuid::NewSHA1(uuid::UUID{}, text).String();
}

}  // namespace fenro::internal::cfd
