/*
 * Forwards each data object call through the object's function table and turns its HRESULT into a
 * Result, so callers never see raw codes. The records are handed to foreign code by address, which
 * is why their sizes and offsets are checked at compile time.
 */
#include "framework/pkg/w32/dataobject_windows.hpp"

#include <cstddef>
#include <utility>

#include "framework/pkg/w32/system_error.hpp"
#include "framework/pkg/w32/utf16.hpp"

namespace fenro::w32 {

// The published layout on 64-bit Windows.
static_assert(sizeof(FORMATETC) == 32 && offsetof(FORMATETC, Ptd) == 8 &&
              offsetof(FORMATETC, DwAspect) == 16 && offsetof(FORMATETC, Lindex) == 20 &&
              offsetof(FORMATETC, Tymed) == 24);
static_assert(sizeof(STGMEDIUM) == 24 && offsetof(STGMEDIUM, Union) == 8 &&
              offsetof(STGMEDIUM, PUnkForRelease) == 16);
// Four bytes of size and three two-byte offsets put the fourth offset at 10 and the data at 12.
static_assert(offsetof(DVTargetDevice, TdExtDevmodeOffset) == 10 &&
              offsetof(DVTargetDevice, TdData) == 12);

namespace {

// Stricter than FAILED: S_FALSE, which is 1, becomes an error too, so a query answered with it
// does not pass for a yes.
Result<> checked(HRESULT result) {
  if (result != S_OK) return std::unexpected(NewSystemError(static_cast<std::uint32_t>(result)));
  return {};
}

}  // namespace

std::string STGMEDIUM::FileName() const {
  if (Tymed != kTymedFile) return {};
  // Only a file medium keeps a string address in Union; for other kinds the same bits are a handle
  // or an interface.
  return UTF16PtrToString(reinterpret_cast<const wchar_t*>(Union));
}

void STGMEDIUM::Release() {
  // Without a releaser nothing happens: Tymed and Union stay as they are, and the storage is not
  // freed here.
  if (PUnkForRelease == nullptr) return;
  // Forgotten first: a second Release must not give back a reference we no longer hold.
  std::exchange(PUnkForRelease, nullptr)->Release();
}

ULONG IDataObject::AddRef() {
  return Vtbl->AddRef(this);
}

Result<> IDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
  return checked(Vtbl->GetData(this, format, medium));
}

Result<> IDataObject::GetDataHere(FORMATETC* format, STGMEDIUM* medium) {
  return checked(Vtbl->GetDataHere(this, format, medium));
}

Result<> IDataObject::QueryGetData(FORMATETC* format) {
  return checked(Vtbl->QueryGetData(this, format));
}

Result<> IDataObject::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
  return checked(Vtbl->GetCanonicalFormatEtc(this, in, out));
}

Result<> IDataObject::SetData(FORMATETC* format, STGMEDIUM* medium, bool release) {
  // By the OLE contract, a non-zero flag passes ownership of the medium to the object when the
  // call succeeds.
  return checked(Vtbl->SetData(this, format, medium, release ? 1 : 0));
}

Result<> IDataObject::EnumFormatEtc(std::uint32_t direction, void** enumerator) {
  return checked(Vtbl->EnumFormatEtc(this, direction, enumerator));
}

Result<> IDataObject::DAdvise(FORMATETC* format, std::uint32_t advf, void* sink,
                              DWORD* connection) {
  return checked(Vtbl->DAdvise(this, format, advf, sink, connection));
}

}  // namespace fenro::w32
