// The normalisation steps' quick check against utf8proc itself: every BMP code
// point (and the composing and decomposing planes beyond it) in the contexts
// where its verdict matters, random texts of the characters the verdicts
// treat differently, and real place names.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "translit_accelerators.h"
#include "translit_normalize.h"
#include "translit_normalize_quick.h"
#include "utf8_encode.h"

namespace {

using norvane::translit::NormalizationQuickCheck;
using norvane::translit::TextBuffer;

struct Form {
    const char *name;
    utf8proc_option_t options;
};

const Form kForms[] = {
    {"NFC", norvane::translit::normalization_options("NFC")},
    {"NFD", norvane::translit::normalization_options("NFD")},
    {"NFKC", norvane::translit::normalization_options("NFKC")},
    {"NFKD", norvane::translit::normalization_options("NFKD")},
};

// utf8proc's own result, or "<failed>".
std::string reference(const std::string &text, utf8proc_option_t options) {
    std::vector<utf8proc_int32_t> work;
    TextBuffer out;
    if (!norvane::translit::normalize_into(text.c_str(), options, work, out)) return "<failed>";
    return std::string(out.a, out.n);
}

std::string quick(const NormalizationQuickCheck &check, const std::string &text) {
    std::vector<utf8proc_int32_t> work;
    TextBuffer out;
    switch (check.map(text.data(), text.size(), work, out)) {
        case NormalizationQuickCheck::Result::unchanged:
            EXPECT_EQ(out.n, 0u);
            return text;
        case NormalizationQuickCheck::Result::mapped:
            return std::string(out.a, out.n);
        case NormalizationQuickCheck::Result::failed:
            break;
    }
    return "<failed>";
}

const NormalizationQuickCheck &check_of(const Form &form) {
    const NormalizationQuickCheck *check = norvane::translit::normalization_quick_check(form.options);
    EXPECT_NE(check, nullptr) << form.name;
    return *check;
}

std::string hex(char32_t cp) {
    char buf[16];
    snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// Each code point X alone and where its neighbours decide: after a starter,
// before and between marks of lower and higher classes (the order and the
// blocking of compositions), after and before conjoining jamo and a syllable.
// A page of code points is joined into one text, each case behind a space (a
// split for every form), and a page that differs is gone through one by one.
TEST(NormalizationQuickCheck, EveryCodePointInItsContexts) {
    const std::vector<std::pair<std::string, std::string>> contexts = {
        {"", ""},
        {"a", ""},
        {"", "\xCC\x81"},                      // X, acute (230)
        {"e", "\xCC\xA3"},                     // e X dot below (220)
        {"o\xCC\x9B", "\xCC\x81"},             // o, horn (216), X, acute
        {"a\xCC\x81", "\xCC\xA8"},             // a, acute, X, ogonek (202)
        {"\xCD\x85", "\xCC\x81"},              // ypogegrammeni (240) with no starter, X, acute
        {"\xE1\x84\x80", "\xE1\x85\xA1"},      // L jamo, X, V jamo
        {"\xEA\xB0\x80", "\xE1\x86\xA8"},      // LV syllable, X, T jamo
        {"\xD8\xA7", "\xD9\x94\xD9\x8E"},      // alef, X, hamza above (230), fatha (30)
    };
    std::vector<char32_t> cps;
    for (char32_t cp = 1; cp < 0x10000; cp++) {
        if (cp < 0xD800 || cp >= 0xE000) cps.push_back(cp);
    }
    // Beyond the BMP: the planes with compositions, decompositions and marks.
    for (char32_t cp = 0x11000; cp < 0x11400; cp++) cps.push_back(cp);
    for (char32_t cp = 0x1D100; cp < 0x1D800; cp++) cps.push_back(cp);
    for (char32_t cp = 0x1F100; cp < 0x1F300; cp++) cps.push_back(cp);
    for (char32_t cp = 0x2F800; cp < 0x2FA20; cp++) cps.push_back(cp);
    for (const Form &form : kForms) {
        const NormalizationQuickCheck &check = check_of(form);
        for (size_t c = 0; c < contexts.size(); c++) {
            const auto &[before, after] = contexts[c];
            for (size_t p = 0; p < cps.size(); p += 64) {
                std::string text;
                const size_t end = std::min(cps.size(), p + 64);
                for (size_t k = p; k < end; k++) text += " " + before + utf8_encode(cps[k]) + after;
                if (quick(check, text) == reference(text, form.options)) continue;
                for (size_t k = p; k < end; k++) {
                    const std::string one = before + utf8_encode(cps[k]) + after;
                    ASSERT_EQ(quick(check, one), reference(one, form.options))
                        << form.name << " " << hex(cps[k]) << " in context " << c;
                }
                FAIL() << form.name << ": the page at " << hex(cps[p]) << " differs only when joined";
            }
        }
    }
}

// Random texts of the pieces whose verdicts differ: inert and composing
// starters, marks of several classes in and out of order, characters that
// decompose (canonical, compatibility, Hangul), composition exclusions,
// characters beyond the BMP and malformed bytes.
TEST(NormalizationQuickCheck, RandomTextsAgreeWithUtf8proc) {
    const std::vector<std::string> pieces = {
        "a", "e", "o", "s", " ", "-", "\xC3\xA9" /* é */, "\xE1\xBB\x87" /* ệ */, "\xC3\x85" /* Å */,
        "\xCC\x81", "\xCC\xA3", "\xCC\x88", "\xCC\x82", "\xCC\x9B" /* horn 216 */, "\xCC\xA8" /* ogonek 202 */,
        "\xCD\x85" /* 240 */, "\xCC\xB1" /* macron below */, "\xE2\x84\xAB" /* U+212B */,
        "\xEF\xAC\x81" /* U+FB01 */, "\xE3\x88\x80" /* U+3200 */, "\xE0\xA5\x98" /* U+0958 excluded */,
        "\xE0\xA4\x95", "\xE0\xA4\xBC" /* ka, nukta */, "\xD8\xA7", "\xD8\xA3", "\xD9\x94", "\xD9\x8E", "\xD9\x90",
        "\xD9\x91" /* shadda 33 */, "\xD7\x91", "\xD6\xBC" /* bet, dagesh */, "\xEA\xB0\x80", "\xEA\xB0\x81",
        "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xE1\xBE\xB3" /* ᾳ */, "\xCE\xB1", "\xCC\x93",
        "\xF0\x9D\x85\x9E" /* U+1D15E */, "\xF0\x91\x82\x99", "\xF0\x91\x82\xBA" /* Kaithi pair */,
        "\xE4\xB8\xAD", "\xFF", "\xC3", "\xCC", "\xCD", "\xEA", "\xE0\x80\xAF" /* overlong */,
        "\xED\xA0\x80" /* surrogate */};
    std::mt19937 rng(2112);
    for (const Form &form : kForms) {
        const NormalizationQuickCheck &check = check_of(form);
        for (int t = 0; t < 6000; t++) {
            std::string text;
            for (size_t k = 0, n = rng() % 12; k < n; k++) text += pieces[rng() % (pieces.size() - (t % 3 ? 8 : 0))];
            ASSERT_EQ(quick(check, text), reference(text, form.options)) << form.name << " on \"" << text << "\"";
        }
    }
}

// Malformed bytes where the usual shapes are read (a letter and a mark's lead
// byte, a syllable's lead bytes, eight ASCII bytes then a bad one) fail as
// utf8proc fails; the text around them is not read as a character.
TEST(NormalizationQuickCheck, MalformedTextFailsAsUtf8procDoes) {
    const std::string cases[] = {
        "aa\xCC\xEA", "a\xCC", "a\xCD\x41", "e\xCC\xA3\xCC", "\xEA\xB0", "\xEA\xB0\x80\xEA\xB0",
        "abcdefgh\xFF", "abcdefghijklmnop\xC3", "\xE0\x80\xAF" "a", "\xED\xA0\x80", "\xF4\x90\x80\x80"};
    for (const Form &form : kForms) {
        const NormalizationQuickCheck &check = check_of(form);
        for (const std::string &text : cases) {
            ASSERT_EQ(reference(text, form.options), "<failed>") << text;
            EXPECT_EQ(quick(check, text), "<failed>") << form.name << " on \"" << text << "\"";
        }
    }
}

// Real names of every script, and the Latin the transliterators write from
// them (letters with marks below and above to compose).
TEST(NormalizationQuickCheck, RealNamesAgreeWithUtf8proc) {
    std::ifstream in(std::string(NORVANE_BINARY_DIR) + "/data/place_names/place_names.tsv");
    if (!in) GTEST_SKIP() << "no place names in this build";
    std::vector<std::string> names;
    std::string line;
    for (size_t n = 0; std::getline(in, line); n++) {
        if (n % 7 == 0) names.push_back(line.substr(line.rfind('\t') + 1));
    }
    ASSERT_GT(names.size(), 10000u);
    const Form &nfd = kForms[1];
    for (const Form &form : kForms) {
        const NormalizationQuickCheck &check = check_of(form);
        for (const std::string &name : names) {
            ASSERT_EQ(quick(check, name), reference(name, form.options)) << form.name << " on \"" << name << "\"";
            const std::string decomposed = reference(name, nfd.options);
            ASSERT_EQ(quick(check, decomposed), reference(decomposed, form.options))
                << form.name << " on NFD of \"" << name << "\"";
        }
    }
}

// Off with its switch and with the normalisation tables, and never for
// STRIP_MARK, which the tables serve alone.
TEST(NormalizationQuickCheck, SwitchedOffWithItsFlagOrTheTables) {
    using norvane::translit::Accelerators;
    using norvane::translit::normalization_quick_check;
    const utf8proc_option_t nfc = kForms[0].options;
    EXPECT_NE(normalization_quick_check(nfc), nullptr);
    EXPECT_EQ(normalization_quick_check(norvane::translit::normalization_options("STRIP_MARK")), nullptr);
    Accelerators a;
    a.normalization_quick_checks = false;
    norvane::translit::set_accelerators(a);
    EXPECT_EQ(normalization_quick_check(nfc), nullptr);
    a = Accelerators{};
    a.normalization_tables = false;
    norvane::translit::set_accelerators(a);
    EXPECT_EQ(normalization_quick_check(nfc), nullptr);
    norvane::translit::set_accelerators({});
}


// Well-formed, without NUL and below U+10000 (as utf8_well_formed reads it).
bool inside_bmp(const std::string &s) {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    for (size_t i = 0; i < s.size();) {
        int32_t cp = 0;
        const size_t n = norvane::utf8_well_formed(p, i, s.size(), cp);
        if (n == 0 || n == 4) return false;
        i += n;
    }
    return true;
}

// The verdict a step gives its result (which lets the transforms after it
// leave out their check of the text): only for a text inside the BMP (not
// after U+FA6C, which decomposes beyond it), and given by the composing forms
// for letters and marks that are themselves.
TEST(NormalizationQuickCheck, InsideTheBmpOnlyWhenTheResultIs) {
    const std::vector<std::string> pieces = {
        "a", "s", " ", "\xCC\xA3", "\xCC\x81", "\xCC\x88", "\xCC\x89", "\xCC\xB1", "\xC3\xA9", "\xE1\xBA\xA1" /* ạ */,
        "\xD8\xA7", "\xD8\xA3", "\xD9\x94", "\xEA\xB0\x80", "\xE1\x84\x80", "\xE1\x85\xA1", "\xEF\xAC\x81",
        "\xEF\xA9\xAC" /* U+FA6C, which decomposes to U+242EE */, "\xF0\x9D\x85\x9E" /* U+1D15E */, "\xF0\x91\x82\x99", "\xF0\x91\x82\xBA" /* Kaithi pair */,
        "\xF3\xB0\x80\x81" /* plane 15 */, "\xFF", "\xCC", "\xED\xA0\x80" /* surrogate */, std::string(1, '\0')};
    std::mt19937 rng(7321);
    for (const Form &form : kForms) {
        const NormalizationQuickCheck &check = check_of(form);
        const bool compose = (form.options & UTF8PROC_COMPOSE) != 0;
        int given = 0;
        for (int t = 0; t < 4000; t++) {
            std::string text;
            // Every other text of letters and marks only, which are themselves.
            const size_t choices = t % 2 == 0 ? pieces.size() : 8;
            for (size_t k = 0, n = rng() % 10; k < n; k++) text += pieces[rng() % choices];
            TextBuffer in, next;
            in.reserve(text.size() + 1);
            memcpy(in.a, text.data(), text.size());
            in.n = text.size();
            in.terminate();
            std::vector<utf8proc_int32_t> work;
            bool bmp = false;
            const bool mapped = check.run_noting_bmp(in, next, work, bmp);
            const std::string result = mapped ? std::string(next.a, next.n) : text;
            if (bmp) {
                given++;
                ASSERT_TRUE(inside_bmp(result)) << form.name << " on \"" << text << "\"";
            } else if (compose && choices == 8) {
                ADD_FAILURE() << form.name << " gave no verdict on \"" << text << "\"";
            }
        }
        // The decomposing forms give it only when nothing was to be done.
        EXPECT_GT(given, compose ? 1000 : 300) << form.name;
    }
}

// What the verdict rests on besides the characters read: no composition joins
// characters of the BMP into one beyond it (every canonical decomposition of
// two or more characters of a character past U+FFFF holds one past U+FFFF
// too; one to a single character is never composed).
TEST(NormalizationQuickCheck, NoCompositionLeavesTheBmp) {
    utf8proc_int32_t d[32];
    for (utf8proc_int32_t cp = 0x10000; cp <= 0x10FFFF; cp++) {
        int last = 0;
        const utf8proc_ssize_t n = utf8proc_decompose_char(cp, d, 32, UTF8PROC_DECOMPOSE, &last);
        ASSERT_GT(n, 0);
        if (n == 1) continue;
        bool beyond = false;
        for (utf8proc_ssize_t k = 0; k < n; k++) beyond |= d[k] >= 0x10000;
        ASSERT_TRUE(beyond) << hex(static_cast<char32_t>(cp));
    }
}

}  // namespace
