/*
 * Loads the built module as a library and checks it from outside, by symbol name and raw byte
 * offset. One test reads the exports record field by field; the other looks up names that must or
 * must not be visible.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/loader/ModuleLibrary.h"

namespace {

// Copying the bytes reads a field at any offset without a cast that would break alignment or
// aliasing rules.
template <typename T>
T field(const unsigned char* record, std::size_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

TEST(Exports, RecordBytesAsTheHostReadsThem) {
  ModuleLibrary module(TALLOWICK_MODULE);
  const auto* record = static_cast<const unsigned char*>(module.symbol("exports"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % 8, 0u);

  EXPECT_EQ(field<std::int32_t>(record, 0), 95);
  // These four bytes lie between the first number and the pointer at offset 8, which needs 8-byte
  // alignment.
  EXPECT_EQ(field<std::uint32_t>(record, 4), 0u);
  EXPECT_STREQ(field<const char*>(record, 8), "plugin/Tallowick.cpp");
  // The project's name, display name and version.
  EXPECT_STREQ(field<const char*>(record, 16), TALLOWICK_CLASS_TEXT);
  EXPECT_STREQ(field<const char*>(record, 24), TALLOWICK_DISPLAY_NAME);
  EXPECT_STREQ(field<const char*>(record, 32), TALLOWICK_VERSION_TEXT);
  EXPECT_EQ(field<std::uint32_t>(record, 40), 16u);
  EXPECT_EQ(field<std::uint32_t>(record, 44), 0u);
  EXPECT_EQ(field<void*>(record, 48), module.symbol("getPlugin"));
  EXPECT_EQ(field<void*>(record, 56), module.symbol("deleteMe"));
  // The comparisons above would also hold if both sides were null, so the symbols are checked on
  // their own.
  EXPECT_NE(module.symbol("getPlugin"), nullptr);
  EXPECT_NE(module.symbol("deleteMe"), nullptr);
}

TEST(Exports, BaseClassMembersUnderDecoratedNamesAndNothingElse) {
  ModuleLibrary module(TALLOWICK_MODULE);
  // The names are spelled in the Itanium C++ mangling, which encodes scope and parameter types:
  // changing a signature changes the name.
  const char* exported[] = {
      "_ZN9BakkesMod6Plugin15BakkesModPluginC1Ev",       // default constructor
      "_ZN9BakkesMod6Plugin15BakkesModPluginC1ERKS1_",   // copy constructor
      "_ZN9BakkesMod6Plugin15BakkesModPluginC1EOS1_",    // move constructor
      "_ZN9BakkesMod6Plugin15BakkesModPluginD1Ev",       // destructor
      "_ZN9BakkesMod6Plugin15BakkesModPluginaSERKS1_",   // copy assignment
      "_ZN9BakkesMod6Plugin15BakkesModPluginaSEOS1_",    // move assignment
      "_ZN9BakkesMod6Plugin15BakkesModPlugin6onLoadEv",  // onLoad
      "_ZN9BakkesMod6Plugin15BakkesModPlugin8onUnloadEv",
  };
  for (const char* name : exported)
    EXPECT_NE(module.symbol(name), nullptr) << name;

  // Global variables keep their plain names in this mangling, so the first three are looked up
  // undecorated. Only names listed here are checked.
  const char* hidden[] = {"pluginInstance",
                          "boxText",
                          "teamColor",
                          "_Z7fitTextfiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
                          "_ZN9Tallowick6renderE13CanvasWrapper",
                          "_ZN9Tallowick11updateStatsEv",
                          "_ZN9Tallowick6onLoadEv"};
  for (const char* name : hidden)
    EXPECT_EQ(module.symbol(name), nullptr) << name;
}

}  // namespace
