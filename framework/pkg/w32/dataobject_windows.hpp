#pragma once

// The OLE data object as drag and drop hands it over, with the records its calls take. Declared by
// hand in the system's published layout; only the slots up to DAdvise are declared.

#include <unknwn.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "framework/pkg/errs/errs.hpp"

namespace fenro::w32 {

// The storage kinds a medium can hold.
inline constexpr std::uint32_t kTymedHGlobal = 1;
inline constexpr std::uint32_t kTymedFile = 2;

struct DVTargetDevice {
  std::uint32_t TdSize;
  std::uint16_t TdDriverNameOffset;
  std::uint16_t TdDeviceNameOffset;
  std::uint16_t TdPortNameOffset;
  std::uint16_t TdExtDevmodeOffset;
  std::uint8_t TdData[1];  // TdSize bytes from the start of the record
};

struct FORMATETC {
  std::uint16_t CfFormat;
  DVTargetDevice* Ptd;
  std::uint32_t DwAspect;
  std::int32_t Lindex;
  std::uint32_t Tymed;
};

struct STGMEDIUM {
  std::uint32_t Tymed;
  // The medium: a handle, the address of a file name or an interface, as Tymed says.
  std::uintptr_t Union;
  ::IUnknown* PUnkForRelease;

  // The file name when the medium is a file, otherwise an empty text.
  [[nodiscard]] std::string FileName() const;
  // Gives the medium back to the object that released it to us, when there is one; the medium
  // then no longer refers to it.
  void Release();
};

struct IDataObject;

struct IDataObjectVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(IDataObject*, const GUID*, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(IDataObject*);
  ULONG(STDMETHODCALLTYPE* Release)(IDataObject*);
  HRESULT(STDMETHODCALLTYPE* GetData)(IDataObject*, FORMATETC*, STGMEDIUM*);
  HRESULT(STDMETHODCALLTYPE* GetDataHere)(IDataObject*, FORMATETC*, STGMEDIUM*);
  HRESULT(STDMETHODCALLTYPE* QueryGetData)(IDataObject*, FORMATETC*);
  HRESULT(STDMETHODCALLTYPE* GetCanonicalFormatEtc)(IDataObject*, FORMATETC*, FORMATETC*);
  HRESULT(STDMETHODCALLTYPE* SetData)(IDataObject*, FORMATETC*, STGMEDIUM*, BOOL);
  HRESULT(STDMETHODCALLTYPE* EnumFormatEtc)(IDataObject*, DWORD, void**);
  HRESULT(STDMETHODCALLTYPE* DAdvise)(IDataObject*, FORMATETC*, DWORD, void*, DWORD*);
};

// A data object that the system handed over. Each call goes through the object's own slot; a
// non-zero HRESULT, success codes such as S_FALSE included, is returned as its system error.
struct IDataObject {
  const IDataObjectVtbl* Vtbl;

  // The new reference count.
  ULONG AddRef();
  [[nodiscard]] Result<> GetData(FORMATETC* format, STGMEDIUM* medium);
  [[nodiscard]] Result<> GetDataHere(FORMATETC* format, STGMEDIUM* medium);
  [[nodiscard]] Result<> QueryGetData(FORMATETC* format);
  [[nodiscard]] Result<> GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out);
  [[nodiscard]] Result<> SetData(FORMATETC* format, STGMEDIUM* medium, bool release);
  [[nodiscard]] Result<> EnumFormatEtc(std::uint32_t direction, void** enumerator);
  [[nodiscard]] Result<> DAdvise(FORMATETC* format, std::uint32_t advf, void* sink,
                                 DWORD* connection);
};

}  // namespace fenro::w32
