#pragma once

// What a test asks of the stand-in toast platform, resolved from its DLL with GetProcAddress.
// Plain C types only: the DLL and the test each carry their own C++ runtime.
//
//   ActionCentreCount()                          toasts shown so far
//   ActionCentreText(i, field, buffer, capacity) a text of toast i (toastText); answers the
//                                                length, for an empty buffer too, or -1
//   ActionCentreActivate(i, button, keys, values, count)
//                                                activates toast i as Windows would: the toast
//                                                itself (button -1, its "launch") or its button
//                                                number `button` (its "arguments"), with the user
//                                                inputs; answers the HRESULT
//   ActionCentreClear()                          forgets every toast

#include <cstdint>

namespace harness::toasts {

enum class toastText : std::int32_t {
  appID,  // the application id the notifier was made for
  xml,    // the document as LoadXml received it
};

using actionCentreCount = std::int32_t(__stdcall*)();
using actionCentreText = std::int32_t(__stdcall*)(std::int32_t index, std::int32_t field,
                                                  wchar_t* buffer, std::int32_t capacity);
using actionCentreActivate = std::int32_t(__stdcall*)(std::int32_t index, std::int32_t button,
                                                      const wchar_t* const* keys,
                                                      const wchar_t* const* values,
                                                      std::uint32_t count);
using actionCentreClear = void(__stdcall*)();

}  // namespace harness::toasts
