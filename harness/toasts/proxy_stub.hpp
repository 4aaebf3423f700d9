#pragma once

// The proxy and stub factory of the activation callback, served as the class the platform
// registers for that interface (proxyStubClass).

#include <objidl.h>
#include <windows.h>

namespace harness::toasts {

// {B1C7F1A4-6E0B-4C39-9F4D-2A51C0D3E7F0}
inline constexpr GUID proxyStubClass = {
    0xb1c7f1a4, 0x6e0b, 0x4c39, {0x9f, 0x4d, 0x2a, 0x51, 0xc0, 0xd3, 0xe7, 0xf0}};

[[nodiscard]] IPSFactoryBuffer* activationProxyStubFactory();

}  // namespace harness::toasts
