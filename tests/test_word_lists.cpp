// Word lists in the CLDR compiler: reading the list file, and "::Id" steps
// that name a word-list transliterator no CLDR file defines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "compiler.h"
#include "word_lists.h"

using namespace cldr_translit;

namespace {

std::string write_list(const std::string& stem, const std::string& content) {
    std::string path = std::string(NORVANE_BINARY_DIR) + "/" + stem + "-" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

TEST(WordLists, FileBecomesAWordBreakStep) {
    std::string path = write_list("words", "ตา\r\n\nกลม\n");
    CompiledTransliterator t;
    std::string err;
    ASSERT_TRUE(word_list_transliterator("any-breakinternal", "thai", path, t, err)) << err;
    std::remove(path.c_str());
    EXPECT_EQ(t.name, "any-breakinternal");
    ASSERT_EQ(t.steps.size(), 1u);
    EXPECT_EQ(t.steps[0].kind, StepKind::WordBreak);
    EXPECT_EQ(t.steps[0].name, "thai");
    ASSERT_EQ(t.steps[0].rules.size(), 2u) << "the empty line is skipped";
    EXPECT_EQ(t.steps[0].rules[0].keys.at(0).first, "ตา") << "the CR is dropped";
    EXPECT_EQ(t.steps[0].rules[1].keys.at(0).first, "กลม");
    EXPECT_EQ(t.steps[0].rules[1].line, 3);
}

TEST(WordLists, BadFilesAreRefused) {
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"invalid UTF-8", "ตา\n\xe0\xb8\n"},
        {"no words", "\n\n"},
    };
    for (const Case& c : cases) {
        std::string path = write_list("bad-words", c.content);
        CompiledTransliterator t;
        std::string err;
        EXPECT_FALSE(word_list_transliterator("w", "s", path, t, err)) << c.what;
        EXPECT_NE(err.find(path), std::string::npos) << err;
        std::remove(path.c_str());
    }
    CompiledTransliterator t;
    std::string err;
    EXPECT_FALSE(word_list_transliterator("w", "s", "/nonexistent/words.txt", t, err));
}

TEST(WordLists, TransformStepsFindTheList) {
    TransformSource src;
    src.file = "test.xml";
    src.stem = "Test-Latin";
    src.direction = "forward";
    src.rules = "::NFD; ::Any-BreakInternal; a > b;";

    CompileResult without = compile_transforms({src});
    ASSERT_EQ(without.transliterators.size(), 1u);
    EXPECT_EQ(without.transliterators[0].steps.size(), 2u) << "the break step is skipped";

    CompileOptions opts;
    CompiledTransliterator words;
    words.name = "any-breakinternal";
    CompiledStep step;
    step.kind = StepKind::WordBreak;
    step.name = "thai";
    CompiledRule word;
    word.keys.emplace_back("ตา", "");
    step.rules.push_back(word);
    words.steps.push_back(step);
    opts.builtins.push_back(words);
    CompileResult with = compile_transforms({src}, opts);
    ASSERT_EQ(with.transliterators.size(), 2u);
    const CompiledTransliterator& t = with.transliterators[0];
    ASSERT_EQ(t.steps.size(), 3u);
    EXPECT_EQ(t.steps[1].kind, StepKind::Transform);
    EXPECT_EQ(t.steps[1].name, "any-breakinternal");
    EXPECT_EQ(with.transliterators[1].name, "any-breakinternal");
}

}  // namespace
