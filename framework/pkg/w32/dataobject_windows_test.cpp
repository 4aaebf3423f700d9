/*
 * Tests the hand-declared data object from two sides. A fake object with its own function table
 * records which slot a wrapper reached and with which arguments, and answers with a code the test
 * picks, so both forwarding and error conversion can be compared. The object that OLE itself
 * supplies for the clipboard then shows that the declared table and records fit the system's real
 * ones. A counting IUnknown checks that a medium gives its reference back just once.
 */
#include "framework/pkg/w32/dataobject_windows.hpp"

#include <gtest/gtest.h>
#include <ole2.h>

#include <functional>
#include <string>

#include "framework/pkg/w32/clipboard_windows.hpp"
#include "framework/pkg/w32/system_error.hpp"

namespace fenro::w32 {
namespace {

// A data object whose every slot records its call and answers `answer`.
struct fakeDataObject : IDataObject {
  // Points the base at the shared table, so a wrapper's call through Vtbl lands in the lambdas
  // below. The table is common to all fakes; what a call leaves behind is stored in the object.
  fakeDataObject() : IDataObject{&vtbl()} {}

  HRESULT answer = S_OK;
  std::string called;
  void* first = nullptr;
  void* second = nullptr;
  std::uintptr_t third = 0;
  ULONG refs = 1;

  // The downcast holds because this table is installed only by this type's constructor.
  static fakeDataObject* of(IDataObject* self) { return static_cast<fakeDataObject*>(self); }
  // Keeps the latest call only. Pointers go to `first` and `second`, a number to `third`; a slot
  // with fewer arguments passes null or 0 for the rest.
  static HRESULT record(IDataObject* self, const char* name, void* a, void* b, std::uintptr_t c) {
    fakeDataObject* object = of(self);
    object->called = name;
    object->first = a, object->second = b, object->third = c;
    return object->answer;
  }

  static const IDataObjectVtbl& vtbl() {
    // The lambdas capture nothing, which lets them convert to the plain function pointers the
    // table holds; the object reaches them as `self`.
    static constexpr IDataObjectVtbl table = {
        .QueryInterface = [](IDataObject*, const GUID*, void**) -> HRESULT { return E_NOTIMPL; },
        .AddRef = [](IDataObject* self) -> ULONG { return ++of(self)->refs; },
        .Release = [](IDataObject* self) -> ULONG { return --of(self)->refs; },
        .GetData = [](IDataObject* self, FORMATETC* f, STGMEDIUM* m) -> HRESULT {
          return record(self, "GetData", f, m, 0);
        },
        .GetDataHere = [](IDataObject* self, FORMATETC* f, STGMEDIUM* m) -> HRESULT {
          return record(self, "GetDataHere", f, m, 0);
        },
        .QueryGetData = [](IDataObject* self, FORMATETC* f) -> HRESULT {
          return record(self, "QueryGetData", f, nullptr, 0);
        },
        .GetCanonicalFormatEtc = [](IDataObject* self, FORMATETC* in, FORMATETC* out) -> HRESULT {
          return record(self, "GetCanonicalFormatEtc", in, out, 0);
        },
        .SetData = [](IDataObject* self, FORMATETC* f, STGMEDIUM* m, BOOL release) -> HRESULT {
          return record(self, "SetData", f, m, static_cast<std::uintptr_t>(release));
        },
        .EnumFormatEtc = [](IDataObject* self, DWORD direction, void** out) -> HRESULT {
          // The out pointer is recorded as `first` and the direction as `third`, so the row for
          // this call expects &cell, null and 2.
          return record(self, "EnumFormatEtc", out, nullptr, direction);
        },
        .DAdvise = [](IDataObject* self, FORMATETC* f, DWORD advf, void* sink,
                      DWORD* connection) -> HRESULT {
          fakeDataObject* object = of(self);
          object->called = "DAdvise";
          object->first = f, object->second = connection, object->third = advf;
          // Four arguments are one more than the record holds, so the sink is checked here: the
          // test passes the fake's own address as the sink, and any other value is answered with
          // E_FAIL.
          return sink == object ? object->answer : E_FAIL;
        },
    };
    return table;
  }
};

TEST(DataObject, CallsGoToTheirSlotsAndNonZeroResultsAreErrors) {
  FORMATETC format{};
  FORMATETC other{};
  STGMEDIUM medium{};
  void* cell = nullptr;
  DWORD connection = 0;
  // One row per call: the slot it must reach, the call itself and the arguments the slot must have
  // received.
  struct call {
    const char* slot;
    std::function<Result<>(fakeDataObject&)> run;
    void* first;
    void* second;
    std::uintptr_t third;
  } calls[] = {
      {"GetData", [&](fakeDataObject& o) { return o.GetData(&format, &medium); }, &format, &medium,
       0},
      {"GetDataHere", [&](fakeDataObject& o) { return o.GetDataHere(&format, &medium); }, &format,
       &medium, 0},
      {"QueryGetData", [&](fakeDataObject& o) { return o.QueryGetData(&format); }, &format, nullptr,
       0},
      {"GetCanonicalFormatEtc",
       [&](fakeDataObject& o) { return o.GetCanonicalFormatEtc(&format, &other); }, &format, &other,
       0},
      {"SetData", [&](fakeDataObject& o) { return o.SetData(&format, &medium, true); }, &format,
       &medium, 1},
      {"SetData", [&](fakeDataObject& o) { return o.SetData(&format, &medium, false); }, &format,
       &medium, 0},
      {"EnumFormatEtc", [&](fakeDataObject& o) { return o.EnumFormatEtc(2, &cell); }, &cell,
       nullptr, 2},
      {"DAdvise", [&](fakeDataObject& o) { return o.DAdvise(&format, 4, &o, &connection); },
       &format, &connection, 4},
  };
  // DV_E_FORMATETC, and S_FALSE: a success code that still is no plain yes.
  const HRESULT failures[] = {static_cast<HRESULT>(0x80040064), S_FALSE};
  for (const call& c : calls) {
    // A fresh object for each row, so values recorded by an earlier row cannot satisfy this one.
    fakeDataObject object;
    Result<> ok = c.run(object);
    EXPECT_TRUE(ok.has_value()) << c.slot;
    EXPECT_EQ(object.called, c.slot);
    EXPECT_EQ(object.first, c.first) << c.slot;
    EXPECT_EQ(object.second, c.second) << c.slot;
    EXPECT_EQ(object.third, c.third) << c.slot;
    for (HRESULT failure : failures) {
      // The same object is called again with another answer. The code must arrive unchanged as 32
      // unsigned bits: 0x80040064, and 1 for S_FALSE.
      object.answer = failure;
      Result<> failed = c.run(object);
      ASSERT_FALSE(failed.has_value()) << c.slot;
      const SystemError* cause = AsSystemError(failed.error());
      ASSERT_NE(cause, nullptr) << c.slot;
      EXPECT_EQ(cause->Code(), static_cast<std::uint32_t>(failure)) << c.slot;
    }
  }
  fakeDataObject object;
  EXPECT_EQ(object.AddRef(), 2u);
}

// Counts the references given back to it.
class releaseCounter : public ::IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Does not delete at zero: the counter lives on the test's stack and is read after the last
  // Release.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(DataObject, MediumNamesItsFileAndGivesItsReleaserBackOnce) {
  const wchar_t name[] = L"C:\\drop\\fichier été.txt";
  STGMEDIUM file{.Tymed = kTymedFile,
                 .Union = reinterpret_cast<std::uintptr_t>(name),
                 .PUnkForRelease = nullptr};
  EXPECT_EQ(file.FileName(), "C:\\drop\\fichier été.txt");
  // The same address under another Tymed: the kind decides whether Union is read as a name.
  STGMEDIUM memory{.Tymed = kTymedHGlobal,
                   .Union = reinterpret_cast<std::uintptr_t>(name),
                   .PUnkForRelease = nullptr};
  EXPECT_EQ(memory.FileName(), "");

  file.Release();  // nothing to give back
  releaseCounter releaser;
  // Raises the count from 1 to 2, the second reference being the medium's. The first Release below
  // brings it to 1, and the next one finds a null PUnkForRelease and leaves it there.
  releaser.AddRef();
  file.PUnkForRelease = &releaser;
  file.Release();
  EXPECT_EQ(releaser.refs, 1u);
  file.Release();
  EXPECT_EQ(releaser.refs, 1u) << "a second Release gave back a reference twice";
}

TEST(DataObject, ReadsTheSystemsOwnClipboardObject) {
  // The OLE clipboard calls need OLE initialised on this thread. Only S_OK passes, so a thread
  // where it was already initialised, which answers S_FALSE, fails here.
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  ASSERT_TRUE(SetClipboardText("über OLE").has_value());
  ::IDataObject* system = nullptr;
  ASSERT_EQ(OleGetClipboard(&system), S_OK);
  // Both declarations start with the pointer to the function table, so the system's object can be
  // called through our table as long as the slots are in the same order.
  auto* data = reinterpret_cast<IDataObject*>(system);

  FORMATETC text{.CfFormat = CF_UNICODETEXT,
                 .Ptd = nullptr,
                 .DwAspect = DVASPECT_CONTENT,
                 .Lindex = -1,
                 .Tymed = kTymedHGlobal};
  EXPECT_TRUE(data->QueryGetData(&text).has_value());
  STGMEDIUM medium{};
  Result<> got = data->GetData(&text, &medium);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(medium.Tymed, kTymedHGlobal);
  EXPECT_EQ(medium.FileName(), "");
  auto memory = reinterpret_cast<HGLOBAL>(medium.Union);
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(GlobalLock(memory))), L"über OLE");
  GlobalUnlock(memory);
  // The system's function frees the global memory even when the medium has no releaser, which our
  // own Release does not do. The cast relies on the layout asserted for STGMEDIUM.
  ReleaseStgMedium(reinterpret_cast<::STGMEDIUM*>(&medium));

  // Only text was put on the clipboard, so asking for a bitmap has to be refused.
  FORMATETC bitmap = text;
  bitmap.CfFormat = CF_BITMAP;
  bitmap.Tymed = TYMED_GDI;
  Result<> none = data->QueryGetData(&bitmap);
  ASSERT_FALSE(none.has_value());
  const SystemError* cause = AsSystemError(none.error());
  ASSERT_NE(cause, nullptr);
  EXPECT_NE(cause->Code(), 0u);

  // The object has to be given back while OLE is still initialised.
  system->Release();
  OleUninitialize();
}

}  // namespace
}  // namespace fenro::w32
