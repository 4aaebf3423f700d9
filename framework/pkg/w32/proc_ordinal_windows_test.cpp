/*
 * Checks that a Proc bound by ordinal finds the same address as a direct GetProcAddress call, and
 * that an ordinal without an export gives an error naming the number and the DLL.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/pkg/w32/proc_windows.hpp"

namespace fenro::w32 {
namespace {

using ::testing::HasSubstr;

TEST(ProcedureTable, BindsAnExportByItsOrdinal) {
  Library uxtheme(L"uxtheme.dll");
  // Looked up only, never called: what an ordinal means differs between systems.
  Proc<void WINAPI()> byOrdinal(uxtheme, Ordinal{104});
  auto found = byOrdinal.Find();
  ASSERT_TRUE(found) << found.error().Text();
  // Succeeds only for a DLL already loaded, which the Find above has ensured.
  HMODULE module = ::GetModuleHandleW(L"uxtheme.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(*found),
            reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(104))));

  Library user32(L"user32.dll");
  Proc<void WINAPI()> missing(user32, Ordinal{65000});
  EXPECT_FALSE(missing.Exists());
  // A failed lookup is not stored, so this searches again after Exists.
  auto error = missing.Find();
  ASSERT_FALSE(error);
  EXPECT_THAT(error.error().Text(), HasSubstr("procedure #65000 not found in user32.dll"));
}

}  // namespace
}  // namespace fenro::w32
