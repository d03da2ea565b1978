// A test suite over the shipped transliteration table, loaded once for the
// suite through the C++ layer; its tests are skipped when the table is missing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "data_paths.h"
#include "norvane.hpp"

class ShippedTransliterationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string path = shipped_transliteration_table();
        if (access(path.c_str(), R_OK) != 0) return;
        module_ = new norvane::transliteration_module(path.c_str());
    }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }
    void SetUp() override {
        if (module_ == nullptr) GTEST_SKIP() << "no shipped transliteration table";
    }
    static inline norvane::transliteration_module *module_ = nullptr;
};
