// Address-shaped text through the shipped numex table (build/data/numex/numex.dat):
// street names with spelled-out numbers, ordinals and Roman numerals, and words
// that must stay words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "numex.h"

namespace {

// Each row is one call to replace_numeric_expressions: the language picks the number rules, the
// text goes in, and the result must match byte for byte. Rows live in two tables, kCases and
// kWrittenCases, which the first two tests hand to expect_replacements as ranges. A third test
// feeds the same function from a tab-separated file, and the last one checks ordinal_suffix_len on
// its own. All of them run on the NumexAddresses fixture, which loads the numex table before the
// first test and releases it after the last.
struct Case {
    const char *lang;
    // UTF-8 text. Letters that look alike are different input, so the spelling in a row must
    // survive editing.
    const char *text;
    // Text around a number has to come back with its case and punctuation intact. A row where
    // nothing changes needs nullptr here, not a copy of the text, because the check is on the
    // returned pointer.
    const char *expected;  // nullptr: nothing recognised, replacement gives NULL
};

// One text may hold several numbers: "thirty west twenty-sixth street" gives 30 and 26th, each
// replaced where it stands. Some rows seem to be duplicates but differ in code points: the two
// Romanian ones use s with cedilla and s with comma below, and the Ukrainian ones use a modifier
// apostrophe and an ASCII one. Normalising the file would merge them and lose a case. In the mixed
// Japanese row, the value that is too large stays as text while 二十三 later in the same string still
// becomes 23.
const Case kCases[] = {
    // English
    {"en", "thirty west twenty-sixth street", "30 west 26th street"},
    {"en", "One Hundred Twenty-Third Street", "123rd Street"},
    {"en", "fifth avenue", "5th avenue"},
    {"en", "twenty-one jump street", "21 jump street"},
    {"en", "one thousand and one nights", "1001 nights"},
    {"en", "first and second avenue", "1st and 2nd avenue"},
    {"en", "eleventh street", "11th street"},
    {"en", "twenty second street", "22nd street"},
    {"en", "twenty andrews street", "20 andrews street"},
    {"en", "tenement row", nullptr},
    {"en", "someone street", nullptr},
    // German
    {"de", "Zweite Querstraße", "2. Querstraße"},
    {"de", "einundzwanzigste straße", "21. straße"},
    {"de", "Hauptstraße dreiundzwanzig", "Hauptstraße 23"},
    {"de", "Am Zweihundertsten Kilometer", "Am 200. Kilometer"},
    {"de", "Zweibrücker Straße", nullptr},
    {"de", "Einsteinstraße", nullptr},
    // French
    {"fr", "rue du Quatre-Septembre", "rue du 4-Septembre"},
    {"fr", "place du vingt-neuf juillet", "place du 29 juillet"},
    {"fr", "premier arrondissement", "1er arrondissement"},
    {"fr", "première avenue", "1re avenue"},
    {"fr", "vingtième arrondissement", "20e arrondissement"},
    {"fr", "quatre-vingt-dix-neuf rue de rivoli", "99 rue de rivoli"},
    {"fr", "soixante-et-onze boulevard", "71 boulevard"},
    // Spanish
    {"es", "Avenida Cinco de Mayo", "Avenida 5 de Mayo"},
    {"es", "calle veintiuno", "calle 21"},
    {"es", "Primera Avenida", "1.ª Avenida"},
    {"es", "calle cuarenta y dos", "calle 42"},
    {"es", "cinco yardas", "5 yardas"},
    {"es", "mil novecientos setenta y ocho", "1978"},
    {"es", "vigésimo tercer piso", "23.º piso"},
    // Italian
    {"it", "via Venti Settembre", "via 20 Settembre"},
    {"it", "corso ventiquattro maggio", "corso 24 maggio"},
    {"it", "Quarta strada", "4ª strada"},
    {"it", "piazza Cinquecento", "piazza 500"},
    {"it", "via Centotto", "via 108"},
    // Portuguese
    {"pt", "Rua Vinte e Cinco de Março", "Rua 25 de Março"},
    {"pt", "Rua Sete de Setembro", "Rua 7 de Setembro"},
    {"pt", "Avenida Primeiro de Maio", "Avenida 1º de Maio"},
    {"pt", "Segunda Travessa", "2ª Travessa"},
    {"pt", "rua cinco estrada velha", "rua 5 estrada velha"},
    {"pt", "cento e vinte e três", "123"},
    // Dutch
    {"nl", "Eerste Helmersstraat", "1e Helmersstraat"},
    {"nl", "Tweede Kamer", "2e Kamer"},
    {"nl", "vierentwintig oktober", "24 oktober"},
    // Swedish
    {"sv", "Första Långgatan", "1:a Långgatan"},
    {"sv", "Tredje Långgatan", "3:e Långgatan"},
    {"sv", "tjugoett", "21"},
    // Danish
    {"da", "Første Maj Plads", "1. Maj Plads"},
    {"da", "femogtyve", "25"},
    // Norwegian
    {"nb", "Tredje gate", "3. gate"},
    {"nb", "tjuefem", "25"},
    // Polish
    {"pl", "ulica Mickiewicza dwadzieścia pięć", "ulica Mickiewicza 25"},
    {"pl", "Trzecia Aleja", "3. Aleja"},
    {"pl", "tysiąc dziewięćset czterdzieści cztery", "1944"},
    // Russian
    {"ru", "Вторая Тверская-Ямская улица", "2-я Тверская-Ямская улица"},
    {"ru", "Первая улица", "1-я улица"},
    {"ru", "дом двадцать пять", "дом 25"},
    {"ru", "Тридцать первый переулок", "31-й переулок"},
    // Catalan, Turkish, Indonesian, Romanian, Czech, Ukrainian, Afrikaans
    {"ca", "carrer Vint-i-sis de Gener", "carrer 26 de Gener"},
    {"ca", "Primera Avinguda", "1a Avinguda"},
    {"ca", "tercer pis", "3r pis"},
    {"tr", "Yirmi Dokuzuncu Sokak", "29. Sokak"},
    {"tr", "Birinci Cadde", "1. Cadde"},
    {"id", "Jalan Dua Puluh Lima", "Jalan 25"},
    {"id", "Gang Kedua", "Gang 2"},
    {"ro", "Strada Douăzeci şi Unu Decembrie", "Strada 21 Decembrie"},
    {"ro", "Strada Douăzeci și Unu Decembrie", "Strada 21 Decembrie"},
    {"cs", "dvě stě padesát", "250"},
    {"cs", "Pátá ulice", "5. ulice"},
    {"uk", "будинок двадцять пʼять", "будинок 25"},
    {"uk", "будинок двадцять п'ять", "будинок 25"},
    {"uk", "Перша вулиця", "1-а вулиця"},
    {"af", "Een-en-twintigste Laan", "21ste Laan"},
    {"af", "Tweede Laan", "2de Laan"},
    // Greek, Hungarian, Finnish, Slovak
    {"el", "Πρώτη Οδός", "1η Οδός"},
    {"el", "οδός είκοσι οκτώ", "οδός 28"},
    {"hu", "Első utca", "1. utca"},
    {"hu", "Kossuth Lajos utca huszonöt", "Kossuth Lajos utca 25"},
    {"fi", "Mannerheimintie kaksisataa", "Mannerheimintie 200"},
    {"fi", "Toinen linja", "2. linja"},
    {"sk", "Prvá ulica", "1. ulica"},
    {"sk", "dvadsaťpäť", "25"},
    // Korean, Japanese, Chinese
    {"ko", "천구백구십이", "1992"},
    {"ko", "세종대로 이십삼", "세종대로 23"},
    {"ko", "이천시", nullptr},
    {"ja", "三丁目", "3丁目"},
    {"ja", "二十三番地", "23番地"},
    {"zh", "一百〇一号", "101号"},
    {"zh", "一九〇五年", "1905年"},
    {"zh", "〇", "0"},
    {"zh", "零售", nullptr},
    {"ja", "百〇一番地", "101番地"},
    // A value past int64 (10^23) stays text instead of printing a wrapped one.
    {"ja", "千億兆", nullptr},
    {"ja", "千億兆 と 二十三番地", "千億兆 と 23番地"},
    // Roman numerals
    {"la", "via XX Settembre", "via 20 Settembre"},
    {"la", "via xx settembre", "via 20 settembre"},
    {"la", "Louis XIV", "Louis 14"},
    {"la", "MCMXCIX", "1999"},
    {"la", "civic center", nullptr},
};

// Address text as it is really written: any case, any separator, soft hyphens
// inside compounds, and joining words that join nothing.
const Case kWrittenCases[] = {
    // Upper and title case
    {"en", "FIFTH AVENUE", "5th AVENUE"},
    {"en", "TWENTY-THIRD STREET", "23rd STREET"},
    {"en", "Two Hundred And Sixty-Five", "265"},
    {"en", "ONE HUNDRED TWENTY-THIRD STREET", "123rd STREET"},
    {"de", "DREISSIGSTE STRASSE", "30. STRASSE"},
    {"de", "DREIẞIG", "30"},
    {"fr", "VINGT-SIXIÈME ARRONDISSEMENT", "26e ARRONDISSEMENT"},
    {"es", "PRIMERA AVENIDA", "1.ª AVENIDA"},
    {"it", "VIA VENTI SETTEMBRE", "VIA 20 SETTEMBRE"},
    {"pt", "RUA SETE DE SETEMBRO", "RUA 7 DE SETEMBRO"},
    {"nl", "EERSTE HELMERSSTRAAT", "1e HELMERSSTRAAT"},
    {"sv", "FÖRSTA LÅNGGATAN", "1:a LÅNGGATAN"},
    {"pl", "TRZECIA ALEJA", "3. ALEJA"},
    {"ru", "ВТОРАЯ ТВЕРСКАЯ-ЯМСКАЯ УЛИЦА", "2-я ТВЕРСКАЯ-ЯМСКАЯ УЛИЦА"},
    {"uk", "ПЕРША ВУЛИЦЯ", "1-а ВУЛИЦЯ"},
    {"el", "ΠΡΩΤΗ ΟΔΟΣ", "1η ΟΔΟΣ"},
    {"el", "ΟΔΟΣ ΕΙΚΟΣΙ ΟΚΤΩ", "ΟΔΟΣ 28"},
    {"tr", "YİRMİ DOKUZUNCU SOKAK", "29. SOKAK"},
    {"tr", "ALTI", "6"},
    {"hu", "ELSŐ UTCA", "1. UTCA"},
    {"la", "LOUIS XIV", "LOUIS 14"},
    // Tabs, commas and other punctuation before a number word
    {"en", "1\tthirty west", "1\t30 west"},
    {"en", "1,thirty west", "1,30 west"},
    {"en", "PO Box (Twenty-Two)", "PO Box (22)"},
    {"en", "Suite #Twelve", "Suite #12"},
    {"en", "unit/five", "unit/5"},
    {"de", "Haus;dreiundzwanzig", "Haus;23"},
    // Soft hyphens and zero-width characters inside compounds
    {"de", "sechs\u00ADund\u00ADachtzig", "86"},
    {"de", "einund\u200Bzwanzigste Straße", "21. Straße"},
    {"it", "cento\u00ADotto", "108"},
    {"nl", "vier\u00ADen\u00ADtwintig oktober", "24 oktober"},
    {"sv", "tjugo\u00ADtre", "23"},
    {"da", "fem\u00ADog\u00ADtyve", "25"},
    {"nb", "tjue\u00ADfem", "25"},
    {"es", "dieci\u00ADséis", "16"},
    {"en", "twenty\u2060six", "26"},
    // A number before a joining word that joins nothing
    {"en", "fifth and main", "5th and main"},
    {"en", "twelve and elm", "12 and elm"},
    {"en", "Fifth And Main", "5th And Main"},
    {"en", "one hundred and one and elm", "101 and elm"},
    // Years as they are said, and the article as one
    {"en", "nineteen oh-five", "1905"},
    {"en", "Fifteen Oh-Three", "1503"},
    {"en", "nineteen eighty-five", "1985"},
    {"en", "Oh Street", nullptr},
    {"en", "one oh one", "101"},
    {"en", "a hundred and one", "101"},
    {"en", "A Thousand Oaks Drive", "1000 Oaks Drive"},
    {"en", "a street", nullptr},
    {"nl", "negentienvijfentachtig", "1985"},
    {"nl", "twaalfzestig", "1260"},
    {"nl", "elfeen", "1101"},
    {"nl", "Negentien\u00ADvijf\u00ADen\u00ADtachtig", "1985"},
    {"nl", "negentienvijfjes", nullptr},
    {"nl", "elfdertien", "1113"},
    {"af", "negentien honderd nul", "1900"},
    {"af", "elf twintig", "1120"},
    {"af", "negentien nul vyf", "1905"},
    // Russian oblique cases, with the suffix Russian typography writes
    {"ru", "двести пятого", "205-го"},
    {"ru", "пятого", "5-го"},
    {"ru", "улица Двадцать Пятого Октября", "улица 25-го Октября"},
    {"ru", "УЛИЦА ДВАДЦАТЬ ПЯТОГО ОКТЯБРЯ", "УЛИЦА 25-го ОКТЯБРЯ"},
    {"ru", "к сорок второму дому", "к 42-му дому"},
    {"ru", "на третьей улице", "на 3-й улице"},
    {"ru", "с тридцать первым", "с 31-м"},
    {"ru", "в пятом доме", "в 5-м доме"},
    {"ru", "на пятую линию", "на 5-ю линию"},
    {"ru", "пятых домов", "5-х домов"},
    {"ru", "пятыми", "5-ми"},
    {"ru", "тысяча девятьсот восемьдесят пятого года", "1985-го года"},
    {"ru", "двухсот метров", "200 метров"},
    {"ru", "пяти домов", "5 домов"},
    {"ru", "с двумястами сорока пятью", "с 245"},
    {"ru", "Первая улица", "1-я улица"},
    // Polish, Czech and Ukrainian: oblique cases and compound ordinals
    {"pl", "ulica Trzeciego Maja", "ulica 3. Maja"},
    {"pl", "dwudziestego piątego", "25."},
    {"pl", "przy dwudziestej pierwszej", "przy 21."},
    {"pl", "TRZECIEGO MAJA", "3. MAJA"},
    {"pl", "pięciu domów", "5 domów"},
    {"pl", "dwustu", "200"},
    {"cs", "dvacátý pátý", "25."},
    {"cs", "sto dvacátý pátý", "125."},
    {"cs", "Prvního máje", "1. máje"},
    {"cs", "dvacátého pátého", "25."},
    {"cs", "páté ulice", "5. ulice"},
    {"uk", "вулиця Двадцять Пʼятого Травня", "вулиця 25-го Травня"},
    {"uk", "двадцять п'ятої", "25-ї"},
    {"uk", "сорок другому", "42-му"},
    {"uk", "на третій вулиці", "на 3-й вулиці"},
    {"uk", "сто двадцять пʼятий", "125-й"},
    {"uk", "ТРЕТЬОГО", "3-го"},
    {"sk", "dvadsiaty piaty", "25."},
    {"sk", "ulica Dvadsiateho Deviateho Augusta", "ulica 29. Augusta"},
    {"sk", "na piatej ulici", "na 5. ulici"},
    {"ro", "al douăzeci şi cincilea", "25."},
    {"ro", "a douăzeci și cincea stradă", "25. stradă"},
    {"ro", "al unsprezecelea", "11."},
    {"ro", "Strada Noua", nullptr},
};

// Holds no members of its own. What the tests share is the numex module's state, which the calls
// reach without being passed a handle.
class NumexAddresses : public ::testing::Test {
  protected:
    // Runs once for the suite, not once per test, so no test may tear the module down or leave it
    // changed for the next one.
    static void SetUpTestSuite() {
        // The directory macro must expand to a string literal, since it is joined to the path by
        // literal concatenation. ASSERT_TRUE is allowed here because the function returns void.
        // The cast only fits the literal to a char * parameter.
        ASSERT_TRUE(numex_module_setup(const_cast<char *>(NORVANE_BINARY_DIR "/data/numex/numex.dat")));
    }
    static void TearDownTestSuite() { numex_module_teardown(); }
};

// Checks the half-open range from begin to end, so an empty range passes. The return type must
// stay void, as ASSERT_NE leaves the function with a plain return.
void expect_replacements(const Case *begin, const Case *end) {
    for (const Case *it = begin; it != end; ++it) {
        const Case &c = *it;
        // The result is a new heap string or NULL, and this loop owns it until the free below.
        char *out = replace_numeric_expressions(const_cast<char *>(c.text), const_cast<char *>(c.lang));
        if (c.expected == nullptr) {
            // Compares the pointer itself, so even a result identical to the input fails a nullptr
            // row. The message then shows what was returned.
            EXPECT_EQ(out, nullptr) << c.lang << ": " << c.text << " -> " << (out ? out : "");
        } else {
            // A missing result ends the whole helper, so later rows of that table go unreported in
            // that run. Nothing leaks on this exit because out is NULL. The other two checks
            // record a failure and carry on with the next row.
            ASSERT_NE(out, nullptr) << c.lang << ": " << c.text;
            // Compares the characters. EXPECT_EQ on two char pointers would compare addresses and
            // fail even for equal text.
            EXPECT_STREQ(out, c.expected) << c.lang << ": " << c.text;
        }
        // Reached by both branches. For a row that rightly gave NULL, free does nothing.
        free(out);
    }
}

// Kept apart from the written forms, so a missing result that stops this table does not stop the
// other.
TEST_F(NumexAddresses, ReplacesSpelledOutNumbers) {
    // The bounds come from the array type, so a new row is covered without a count to update.
    expect_replacements(std::begin(kCases), std::end(kCases));
}

TEST_F(NumexAddresses, ReadsNumbersAsTheyAreWritten) {
    expect_replacements(std::begin(kWrittenCases), std::end(kWrittenCases));
}

// The English address cases the words-to-numbers comparison runs over
// (bench/bench_numex_words): every one must come out as wanted.
TEST_F(NumexAddresses, EnglishAddressCasesOfTheComparison) {
    // Read from the source tree, unlike the numex table, which comes from the build tree.
    std::ifstream in(NORVANE_SOURCE_DIR "/bench/words_to_numbers/cases.tsv");
    // Stops here if the file cannot be opened, before the loop quietly reads no lines.
    ASSERT_TRUE(in.good());
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines have to go before the split, or the tab check below would fail
        // on them.
        if (line.empty() || line[0] == '#') continue;
        // A line is label, text and expected result, split by tabs. With no tab at all, a is npos
        // and a + 1 wraps to 0, so the second search finds nothing either. Checking b alone
        // therefore catches one missing tab or two.
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        // For "x\tfifth avenue\t5th avenue", a is 1 and b is 14, so the text is the 12 characters
        // from index 2 and the expected part starts at 15. Whatever follows the second tab belongs
        // to the expected result, further tabs included.
        std::string text = line.substr(a + 1, b - a - 1), expected = line.substr(b + 1);
        // text is a std::string of its own, so data() gives a writable, NUL-terminated buffer
        // without a cast.
        char *out = replace_numeric_expressions(text.data(), const_cast<char *>("en"));
        // NULL counts as unchanged text here, so a line where nothing is recognised repeats its
        // text as the expected result, where the tables above use nullptr.
        EXPECT_EQ(out ? std::string(out) : text, expected) << line.substr(0, a) << ": " << text;
        free(out);
        // Counts lines checked, whether they matched or not.
        n++;
    }
    // A file cut short or commented out would otherwise pass with few or no checks.
    EXPECT_GE(n, 50u);
}

// Checks how many bytes at the end of a written number form its ordinal ending, with 0 for a plain
// number such as "26".
TEST_F(NumexAddresses, WrittenOrdinalEndings) {
    struct Ending {
        const char *lang;
        const char *token;
        // In UTF-8 bytes, not characters: "2-я" is 3, one for the hyphen and two for the letter.
        size_t len;
    };
    // The same ordinal sign gives 2 in "1º" but 3 in "1.º", as the dot belongs to the ending. A
    // trailing soft hyphen counts too: "26th" followed by one gives 2 + 2 = 4.
    const Ending endings[] = {
        {"en", "26th", 2}, {"en", "1st", 2}, {"en", "22nd", 2}, {"en", "26", 0},
        {"fr", "1er", 2},  {"fr", "2e", 1},  {"es", "1.º", 3},  {"es", "2.ª", 3},
        {"pt", "1º", 2},   {"it", "4ª", 2},  {"de", "2.", 1},   {"sv", "1:a", 2},
        {"nl", "2e", 1},   {"ru", "2-я", 3},
        // in any case
        {"en", "26TH", 2}, {"en", "1St", 2},  {"ru", "2-Я", 3},  {"en", "26th\u00AD", 4},
    };
    for (const Ending &e : endings) {
        // The copy supplies a writable buffer, and size() gives the byte length that the call
        // takes beside it.
        std::string s = e.token;
        EXPECT_EQ(ordinal_suffix_len(s.data(), s.size(), const_cast<char *>(e.lang)), e.len)
            << e.lang << ": " << e.token;
    }
}

}  // namespace
