// UTF-8 letters: validity, case mappings, normalisation and capitals of the
// text module, then the same rules seen through the engine: inputs in several
// scripts with their normalised sentence, the winning pattern, the capture and
// the reply.
#include "text/utf8.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdlib>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/bot_fixture.h"
#include "text/strings.h"

namespace orven {
namespace {

// Every ASCII byte but the zero byte, twice, in order.
std::string all_ascii() {
  std::string s;
  for (int round = 0; round < 2; ++round)
    for (int c = 1; c < 0x80; ++c) s += static_cast<char>(c);
  return s;
}

// --- validity -----------------------------------------------------------------

TEST(Utf8Valid, AcceptsWellFormedSequencesOnly) {
  struct Row {
    const char* name;
    std::string text;
    bool valid;
  };
  // The rows sit at the edges of the encoding: F4 8F BF BF is U+10FFFF and passes, F4 90 80 80
  // would be U+110000 and fails; C0 AF is a slash, 0x2F, spread over two bytes. A literal is split
  // in two where a hex digit follows an escape, since \xBD directly before an "a" would be read as
  // one longer escape.
  const Row rows[] = {
      {"Empty", "", true},
      {"Ascii", all_ascii(), true},
      {"TwoBytes", "Zo\xC3\xAB", true},
      {"ThreeBytes", "\xE4\xBD\xA0\xE5\xA5\xBD", true},
      {"FourBytes", "\xF0\x9F\x98\x80", true},
      {"LastCodePoint", "\xF4\x8F\xBF\xBF", true},
      {"Noncharacter", "\xEF\xBF\xBF", true},
      {"Latin1Byte", "caf\xE9", false},
      {"StrayContinuation", "a\x80z", false},
      {"CutSequence", "Zo\xC3", false},
      {"CutBeforeAscii",
       "\xE4\xBD"
       "a",
       false},
      {"OverlongSlash", "\xC0\xAF", false},
      {"OverlongThreeBytes", "\xE0\x80\xAF", false},
      {"Surrogate", "\xED\xA0\x80", false},
      {"PastLastCodePoint", "\xF4\x90\x80\x80", false},
      {"ByteNeverUsed", "\xFF", false},
  };
  for (const Row& row : rows) EXPECT_EQ(utf8::valid(row.text), row.valid) << row.name;
}

// --- case mappings ------------------------------------------------------------

struct CaseRow {
  const char* name;
  std::string text;
  std::string expected;
};

TEST(Utf8Case, AsciiIsConvertedExactlyAsTheAsciiPrimitives) {
  // Four copies, because the conversions work in place. The unqualified calls give the reference;
  // comparing whole strings also shows that digits, punctuation and control bytes come out the
  // same from both.
  std::string upper = all_ascii(), lower = all_ascii(), ascii_upper = all_ascii(), ascii_lower = all_ascii();
  utf8::to_upper(upper);
  utf8::to_lower(lower);
  to_upper(ascii_upper);
  to_lower(ascii_lower);
  EXPECT_EQ(upper, ascii_upper);
  EXPECT_EQ(lower, ascii_lower);
}

TEST(Utf8Case, UpperCaseIsTheFullMapping) {
  // Upper case can change the number of letters and of bytes: "ß" gives two letters, "ﬁ" gives
  // "FI", and "ȿ" grows from two bytes to three, so a conversion cannot simply overwrite the text
  // byte for byte. In the last row the stray E9, C3 and 80 stay, while the complete sequence C3 AB
  // between them becomes C3 8B.
  const CaseRow rows[] = {
      {"LatinDiacritics", "zoë, ça, müller, łódź", "ZOË, ÇA, MÜLLER, ŁÓDŹ"},
      {"SharpSBecomesTwoLetters", "straße", "STRASSE"},
      {"CapitalSharpSStays", "STRAẞE", "STRAẞE"},
      {"Ligature", "ﬁnd ﬂag", "FIND FLAG"},
      {"DigraphWithTitleCase", "ǆ ǅ", "Ǆ Ǆ"},
      {"GreekWithIotaBelow", "ᾳ", "ΑΙ"},
      {"GreekWithAccents", "ὀδυσσεύς", "ὈΔΥΣΣΕΎΣ"},
      {"Cyrillic", "ёжик", "ЁЖИК"},
      {"Armenian", "բարեւ", "ԲԱՐԵՒ"},
      {"DottedCapitalIStays", "İstanbul", "İSTANBUL"},
      {"DotlessIBecomesAscii", "ı", "I"},
      {"LongerInBytes", "ȿ", "Ȿ"},
      {"UncasedScriptsStay", "你好 こんにちは नमस्ते", "你好 こんにちは नमस्ते"},
      {"SymbolsAndEmojiStay", "€ 😀 ½", "€ 😀 ½"},
      {"InvalidBytesStay", "caf\xE9 \xC3 zo\xC3\xAB \x80", "CAF\xE9 \xC3 ZO\xC3\x8B \x80"},
  };
  for (const CaseRow& row : rows) {
    std::string text = row.text;
    utf8::to_upper(text);
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

TEST(Utf8Case, LowerCaseIsTheOneToOneMappingWithTheFinalSigma) {
  // Each letter gives one letter here: "İ" becomes a plain "i", without the combining dot that
  // Unicode's full mapping would add. A capital sigma becomes "ς" when a letter stands before it
  // and none follows, and marks are looked through: in "ΑΣ" plus U+0301, a blank after the mark
  // gives "ς", a "Β" gives "σ". A sigma with no letter before it gives "σ".
  const CaseRow rows[] = {
      {"LatinDiacritics", "ZOË, ÇA, MÜLLER, ŁÓDŹ", "zoë, ça, müller, łódź"},
      {"CapitalSharpS", "STRAẞE", "straße"},
      {"DigraphWithTitleCase", "Ǆ ǅ", "ǆ ǆ"},
      {"DottedCapitalI", "İSTANBUL", "istanbul"},
      {"Cyrillic", "ЁЖИК", "ёжик"},
      {"FinalSigmaAtWordEnds", "ΟΔΥΣΣΕΥΣ ΣΑΣ", "οδυσσευς σας"},
      {"SigmaAloneIsNoWordEnd", "Σ", "σ"},
      {"SigmaStartingAWord", "ΣΕ", "σε"},
      {"FinalSigmaBeforePunctuation", "ΝΙΚΟΣ, ΝΙΚΟΣ.", "νικος, νικος."},
      {"FinalSigmaBeforeAMark", "ΑΣ\xCC\x81 Β", "ας\xCC\x81 β"},
      {"SigmaBeforeALetterAfterAMark",
       "ΑΣ\xCC\x81"
       "Β",
       "ασ\xCC\x81"
       "β"},
      {"SigmaAfterAsciiLetter", "AΣ", "aς"},
      {"ShorterInBytes", "Ȿ", "ȿ"},
      {"UncasedScriptsStay", "你好 नमस्ते 😀", "你好 नमस्ते 😀"},
      {"InvalidBytesStay", "CAF\xC9 \xC3 ZO\xC3\x8B", "caf\xC9 \xC3 zo\xC3\xAB"},
  };
  for (const CaseRow& row : rows) {
    std::string text = row.text;
    utf8::to_lower(text);
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

// --- normalisation ------------------------------------------------------------

// The rule for ASCII text: letters, digits, blanks and hyphens stay, every
// other byte goes, then the text is trimmed.
std::string ascii_normalized(std::string text) {
  std::erase_if(text, [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return !(is_letter(c) || is_digit(c) || c == ' ' || c == '-');
  });
  trim(text);
  return text;
}

TEST(Utf8Normalize, AsciiTextsGiveWhatTheAsciiRuleGives) {
  // all_ascii() puts each byte to the test; "don't \t stop" has a tab between two blanks, which
  // goes while both blanks stay, giving "dont  stop".
  const std::string texts[] = {all_ascii(), "  Where is it?! ", "x-ray, 3D", "don't \t stop", "", "...", "a  b"};
  for (const std::string& text : texts) {
    std::string ours = text;
    utf8::normalize_input(ours);
    EXPECT_EQ(ours, ascii_normalized(text)) << text;
  }
}

struct NormalizeInputCase {
  std::string input;
  std::string expected;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the input, quoted and
// escaped, as the parameter of a failed case; without it the struct would be printed as raw bytes.
void PrintTo(const NormalizeInputCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class NormalizeAsciiInput : public ::testing::TestWithParam<NormalizeInputCase> {};

TEST_P(NormalizeAsciiInput, KeepsLettersDigitsBlanksAndHyphens) {
  std::string text = GetParam().input;
  utf8::normalize_input(text);
  EXPECT_EQ(text, GetParam().expected);
}

// The results are written out here, so a mistake shared by normalize_input and the helpers behind
// ascii_normalized would still show.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeAsciiInput,
    ::testing::Values(NormalizeInputCase{"  Where is it?! ", "Where is it"},
                      NormalizeInputCase{"x-ray, 3D", "x-ray 3D"}, NormalizeInputCase{"don't", "dont"},
                      // Runs of blanks are not merged; tabs and line feeds are deleted, not trimmed.
                      NormalizeInputCase{"a  b", "a  b"}, NormalizeInputCase{"a\tb\nc", "abc"},
                      // Deleting punctuation can leave blanks at the ends: they are trimmed.
                      NormalizeInputCase{"! hi ?", "hi"}, NormalizeInputCase{"...", ""}, NormalizeInputCase{"", ""},
                      NormalizeInputCase{"-a-", "-a-"}, NormalizeInputCase{"_~@[`{", ""},
                      NormalizeInputCase{"AZaz09", "AZaz09"}));

TEST(Utf8Normalize, KeepsLettersDigitsAndTheirMarks) {
  // What goes leaves its neighbours as they are: the dash in the typographic row disappears and
  // the blanks on both sides stay, hence two blanks before "oui". A mark needs a letter to stay
  // on, so U+0308 goes at the start and after a hyphen, but joins the "e" of "Zoe".
  const CaseRow rows[] = {
      {"LatinDiacritics", "Ça va, Zoë?", "Ça va Zoë"},
      {"Greek", "Γεια σου!", "Γεια σου"},
      {"Cyrillic", "Привет, мир.", "Привет мир"},
      {"CjkPunctuationGoes", "我叫小明。", "我叫小明"},
      {"IdeographicSpaceIsABlank", "こんにちは\xE3\x80\x80世界", "こんにちは 世界"},
      {"NoBreakSpaceIsABlank",
       "\xC2\xA0"
       "bonjour\xC2\xA0Marie \xC2\xA0",
       "bonjour Marie"},
      {"DevanagariKeepsItsVowelSigns", "नमस्ते!", "नमस्ते"},
      {"DigitsOfEveryScript", "١٢٣ １２３ ²", "١٢٣ １２３ ²"},
      {"EmojiAndTheirSelectorsGo", "gg \xF0\x9F\x98\x80\xEF\xB8\x8F \xE2\x9D\xA4", "gg"},
      {"TypographicPunctuationGoes", "«l’été» — oui…", "lété  oui"},
      {"DecomposedAccentIsComposed", "Zoe\xCC\x88", "Zoë"},
      {"MarkWithoutALetterGoes",
       "\xCC\x88"
       "a -\xCC\x88",
       "a -"},
      {"InvalidBytesGo",
       "caf\xE9 na\xC3\xAFve \xC3(x) \x80\xFF"
       "end",
       "caf naïve x end"},
      {"CutSequenceAtTheEnd", "Zo\xC3", "Zo"},
      {"SurrogateGoesWhole",
       "a\xED\xA0\x80"
       "b",
       "ab"},
      {"RunsOfBlanksStay", "a \xC2\xA0 b", "a   b"},
  };
  for (const CaseRow& row : rows) {
    std::string text = row.text;
    utf8::normalize_input(text);
    EXPECT_EQ(text, row.expected) << row.name;
    EXPECT_TRUE(utf8::valid(text)) << row.name;
  }
}

// --- composition ----------------------------------------------------------------

TEST(Utf8Compose, GivesNormalFormC) {
  // Normal form C takes a composed letter apart before it orders the marks: "â" and a dot below
  // count as a, circumflex, dot below; the dot moves ahead of the circumflex, and the three join
  // as U+1EAD. In the row with FF, the acute right after the invalid byte has no letter to join
  // and stays, while the "e" behind it composes as usual.
  const CaseRow rows[] = {
      {"Ascii", all_ascii(), all_ascii()},
      {"DecomposedAcute", "cafe\xCC\x81", "caf\xC3\xA9"},
      {"PrecomposedStays", "caf\xC3\xA9", "caf\xC3\xA9"},
      // U+1EAD is "a" with a dot below (class 220) and a circumflex (class 230).
      {"MarksInCanonicalOrder", "a\xCC\xA3\xCC\x82", "\xE1\xBA\xAD"},
      {"MarksOutOfOrder", "a\xCC\x82\xCC\xA3", "\xE1\xBA\xAD"},
      {"PrecomposedLetterAndAnotherMark", "\xC3\xA2\xCC\xA3", "\xE1\xBA\xAD"},
      {"BlockedMarkStays", "a\xCC\x81\xCC\x81", "\xC3\xA1\xCC\x81"},
      {"HangulJamoJoin", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x81"},
      // U+0958 is excluded from composition: its decomposition stays.
      {"CompositionExclusion", "\xE0\xA5\x98", "\xE0\xA4\x95\xE0\xA4\xBC"},
      {"InvalidBytesStayBetweenComposedPieces",
       "e\xCC\x81\xFF\xCC\x81"
       "e\xCC\x81\xC3",
       "\xC3\xA9\xFF\xCC\x81\xC3\xA9\xC3"},
      {"Empty", "", ""},
  };
  for (const CaseRow& row : rows) {
    std::string text = row.text;
    utf8::compose(text);
    EXPECT_EQ(text, row.expected) << row.name;
  }
}

// utf8proc's own normal form C is the reference for valid texts: random
// mixtures of letters, marks of several classes (some that decompose to two),
// precomposed letters and Hangul jamo.
TEST(Utf8Compose, EqualsTheLibrarysNormalFormOnRandomMixtures) {
  // Each piece is well-formed and holds no zero byte, so any sequence of them is valid UTF-8 that
  // can be passed to utf8proc as a zero-terminated string. U+0344 is among the marks: it
  // decomposes to U+0308 and U+0301, one piece that yields two marks.
  const char* const pieces[] = {"a",
                                "e",
                                "o",
                                " ",
                                "-",
                                "\xCC\x81",
                                "\xCC\x82",
                                "\xCC\x88",
                                "\xCC\x96",
                                "\xCC\xA3",
                                "\xCC\xA7",
                                "\xCD\x84",
                                "\xCD\x85",
                                "\xC3\xA9",
                                "\xE1\xBA\xAD",
                                "\xE1\xB8\x8B",
                                "\xE0\xA5\x98",
                                "\xE0\xA4\xBC",
                                "\xE1\x84\x80",
                                "\xE1\x85\xA1",
                                "\xE1\x86\xA8",
                                "\xEA\xB0\x80",
                                "\xCE\xB1",
                                "\xE1\xBE\xB3"};
  std::mt19937 random(20);
  // Both bounds of the distribution are inclusive, hence the - 1. A length of 0 gives the empty
  // text, and the longest text has 24 pieces.
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1), length(0, 24);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t n = length(random); n > 0; --n) text += pieces[pick(random)];
    utf8proc_uint8_t* reference = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(text.c_str()));
    ASSERT_NE(reference, nullptr);
    // utf8proc allocates the result with malloc and leaves it to the caller, so it is copied first
    // and then given to free.
    std::string expected(reinterpret_cast<const char*>(reference));
    std::free(reference);
    std::string ours = text;
    utf8::compose(ours);
    ASSERT_EQ(ours, expected) << text;
  }
}

TEST(Utf8Compose, LongRunsOfMarksAreSortedByClass) {
  // Acute accents (class 230) then graves below (class 220): canonical order
  // puts the graves first; the first acute then joins the "e".
  const std::string acute = "\xCC\x81", grave_below = "\xCC\x96";
  // One letter with 8000 marks behind it, in the reverse of their canonical order, so that each
  // grave has to move past 4000 acutes.
  std::string text = "e";
  for (int i = 0; i < 4000; ++i) text += acute;
  for (int i = 0; i < 4000; ++i) text += grave_below;
  std::string expected = "\xC3\xA9";
  for (int i = 0; i < 4000; ++i) expected += grave_below;
  // Starts at 1, since one of the 4000 acutes is already inside the "é": 3999 are left. The graves
  // between the letter and that acute do not block it, as their class is lower.
  for (int i = 1; i < 4000; ++i) expected += acute;
  utf8::compose(text);
  EXPECT_EQ(text, expected);
}

// --- capitals -----------------------------------------------------------------

TEST(Utf8Capital, LowerCaseLettersTakeTheirTitleCase) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t pos;
    std::size_t length;   // 0: no lower-case letter there
    std::string capital;  // appended to "<" when length > 0
  };
  // The length is what the letter takes up in the source, not what is appended: "ß" reports 2
  // bytes and appends "Ss", "ﬁ" reports 3 and appends "Fi". The digraph shows title case rather
  // than upper case: "ǆ" gives "ǅ", where to_upper gives "Ǆ". Position 1 of "é" lies on a
  // continuation byte and counts as no letter.
  const Row rows[] = {
      {"Ascii", "abc", 0, 1, "A"},
      {"AsciiInside", "xyz", 2, 1, "Z"},
      {"Accented", "élan", 0, 2, "É"},
      {"Cyrillic", "ёжик", 0, 2, "Ё"},
      {"Greek", "νίκος", 0, 2, "Ν"},
      {"DigraphTakesTitleCase", "ǆemal", 0, 2, "ǅ"},
      {"GreekWithIotaBelow", "ᾳ", 0, 3, "ᾼ"},
      {"SharpS", "ß", 0, 2, "Ss"},
      {"Ligature", "ﬁn", 0, 3, "Fi"},
      {"UpperCaseIsNoLowerCaseLetter", "Élan", 0, 0, ""},
      {"TitleCaseIsNoLowerCaseLetter", "ǅ", 0, 0, ""},
      {"AsciiUpperCase", "A", 0, 0, ""},
      {"Digit", "1", 0, 0, ""},
      {"UncasedLetter", "日本", 0, 0, ""},
      {"Emoji", "\xF0\x9F\x98\x80", 0, 0, ""},
      {"InsideASequence", "é", 1, 0, ""},
      {"InvalidByte", "\xE9t\xE9", 0, 0, ""},
      {"PastTheEnd", "a", 1, 0, ""},
  };
  for (const Row& row : rows) {
    std::string out = "<";
    EXPECT_EQ(utf8::append_capital(row.text, row.pos, out), row.length) << row.name;
    EXPECT_EQ(out, "<" + row.capital) << row.name;
  }
}

TEST(Utf8Capital, CapitaliseAtReplacesTheLetterWhateverItsLength) {
  std::string text = "x ȿa ß é";
  EXPECT_TRUE(utf8::capitalise_at(text, 2));  // two bytes become three
  EXPECT_EQ(text, "x Ȿa ß é");
  // The position is a byte offset into the changed text: "ß" was at 6, and moved to 7 when a
  // letter before it grew by a byte.
  EXPECT_TRUE(utf8::capitalise_at(text, 7));
  EXPECT_EQ(text, "x Ȿa Ss é");
  // Refused with the text unchanged: a capital at 2, a blank at 1, and the position just past the
  // end.
  EXPECT_FALSE(utf8::capitalise_at(text, 2));
  EXPECT_FALSE(utf8::capitalise_at(text, 1));
  EXPECT_FALSE(utf8::capitalise_at(text, text.size()));
  EXPECT_EQ(text, "x Ȿa Ss é");
}

// --- through the engine -------------------------------------------------------

// A bot whose categories answer in several scripts. Every reply that sets the
// name shows the capture, as <star/> gives it, in brackets: the reply's name is
// capitalised, the capture is not.
test::Bot multilingual_bot() {
  test::Bot bot;
  bot.logging = true;
  bot.data = "\nname=*Friend\n";
  // The first entry is in lower case and still has to match "Grüß Gott!", which then reaches the
  // pattern HALLO. "CAFÉ" turns into "COFFEE", so "un café" is answered by UN COFFEE.
  bot.substitute = "' grüß gott' ' HALLO'\n' CAFÉ ' ' COFFEE '\n";
  bot.person = "' ICH ' ' DU '\n' BIN ' ' BIST '\n";
  // ICH HEISSE is spelled with SS because "heiße" is upper-cased to that before matching. The last
  // pattern takes what no other one matches and shows its capture in brackets, which makes an
  // empty capture visible as "[]".
  bot.categories = {
      {"MY NAME IS *", "Nice to meet you, <set_name><star/></set_name>. [<star/>]"},
      {"ICH HEISSE *", "Hallo <set_name><star/></set_name>! [<star/>]"},
      {"ΜΕ ΛΈΝΕ *", "Γεια σου, <set_name><star/></set_name>. [<star/>]"},
      {"МЕНЯ ЗОВУТ *", "Привет, <set_name><star/></set_name>. [<star/>]"},
      {"我叫*", "你好，<set_name><star/></set_name>。[<star/>]"},
      {"ÇA VA", "ça va bien."},
      {"HALLO", "hallo, schön dich zu sehen."},
      {"GG", "good game. à la prochaine."},
      {"UN COFFEE", "voilà."},
      {"SAG *", "<person><star/></person>"},
      {"नमस्ते", "नमस्ते!"},
      {"*", "[<star/>]"},
  };
  return bot;
}

struct ScriptRow {
  // Becomes part of the test's name through the lambda at the end of the instantiation, so it must
  // be unique and hold letters, digits or underscores alone.
  const char* name;
  std::string input;
  std::string sentence;  // as the matcher receives it (the log's "Client" line)
  std::string pattern;   // last_pattern
  std::string reply;
};

void PrintTo(const ScriptRow& row, std::ostream* os) { *os << row.name; }

class Scripts : public test::BotTest, public ::testing::WithParamInterface<ScriptRow> {};

TEST_P(Scripts, SentenceCaptureAndReply) {
  const ScriptRow& row = GetParam();
  // A fatal failure inside a helper leaves just that helper; the macro makes it end the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(start_bot(multilingual_bot()));
  variables_load("kavrel/data/player.txt");
  EXPECT_EQ(say(row.input), row.reply);
  EXPECT_EQ(std::string(last_pattern()), row.pattern);
  const std::string log = test::read_file("kavrel/logs/chat.txt");
  // The last such line belongs to the sentence just said. The line feed in the search text ties
  // the match to the start of a line.
  const std::size_t client = log.rfind("\nClient: ");
  ASSERT_NE(client, std::string::npos) << log;
  const std::size_t start = client + 9;
  EXPECT_EQ(log.substr(start, log.find('\n', start) - start), row.sentence);
}

// For example, "my name is Zoë" reaches the matcher as MY NAME IS ZOË, and the reply shows the
// capture twice, as "Zoë" where the name is set and as "zoë" in brackets. In the last row C3 goes,
// then the parenthesis, then the cut sequence F0 9F 98, and the letters left over join into "Ann".
INSTANTIATE_TEST_SUITE_P(
    Utf8, Scripts,
    ::testing::Values(
        ScriptRow{"LatinPatternInTheOtherBucket", "Ça va?", "ÇA VA", "ÇA VA", "Ça va bien. \n"},
        ScriptRow{"NameWithDiaeresis", "my name is Zoë", "MY NAME IS ZOË", "MY NAME IS *",
                  "Nice to meet you, Zoë. [zoë] \n"},
        ScriptRow{"DecomposedDiaeresis", "my name is Zoe\xCC\x88", "MY NAME IS ZOË", "MY NAME IS *",
                  "Nice to meet you, Zoë. [zoë] \n"},
        ScriptRow{"SubstituteEntryMeetsAPrecomposedAccent", "un café", "UN COFFEE", "UN COFFEE", "Voilà. \n"},
        ScriptRow{"SubstituteEntryMeetsACombiningAccent", "un cafe\xCC\x81", "UN COFFEE", "UN COFFEE", "Voilà. \n"},
        ScriptRow{"SharpSMeetsDoubleS", "Ich heiße Müller.", "ICH HEISSE MÜLLER", "ICH HEISSE *",
                  "Hallo Müller! [müller] \n"},
        ScriptRow{"SubstitutionSearchTextUpperCased", "Grüß Gott!", "HALLO", "HALLO", "Hallo, schön dich zu sehen. \n"},
        ScriptRow{"GreekWithFinalSigma", "με λένε Νίκος", "ΜΕ ΛΈΝΕ ΝΊΚΟΣ", "ΜΕ ΛΈΝΕ *", "Γεια σου, Νίκος. [νίκος] \n"},
        ScriptRow{"Cyrillic", "Меня зовут Ёжик!", "МЕНЯ ЗОВУТ ЁЖИК", "МЕНЯ ЗОВУТ *", "Привет, Ёжик. [ёжик] \n"},
        ScriptRow{"Chinese", "我叫小明。", "我叫小明", "我叫*", "你好，小明。[小明] \n"},
        ScriptRow{"JapaneseWithIdeographicSpace", "こんにちは\xE3\x80\x80世界", "こんにちは 世界", "*",
                  "[こんにちは 世界] \n"},
        ScriptRow{"CapitalAfterAFullStop", "gg \xF0\x9F\x98\x80\xF0\x9F\x94\xA5", "GG", "GG",
                  "Good game. À la prochaine. \n"},
        ScriptRow{"EmojiAlone", "\xF0\x9F\x98\x80", "", "*", "[] \n"},
        ScriptRow{"PersonLowerCasesBeyondAscii", "sag ich bin MÜDE", "SAG ICH BIN MÜDE", "SAG *", "Du bist müde \n"},
        ScriptRow{"DevanagariWithVowelSigns", "नमस्ते", "नमस्ते", "नमस्ते", "नमस्ते! \n"},
        ScriptRow{"DottedCapitalI", "İstanbul", "İSTANBUL", "*", "[istanbul] \n"},
        ScriptRow{"InvalidBytesDropped", "my name is Zo\xEB", "MY NAME IS ZO", "MY NAME IS *",
                  "Nice to meet you, Zo. [zo] \n"},
        ScriptRow{"InvalidSequenceInsideAWord", "my name is \xC3(A\xF0\x9F\x98nn", "MY NAME IS ANN", "MY NAME IS *",
                  "Nice to meet you, Ann. [ann] \n"}),
    [](const ::testing::TestParamInfo<ScriptRow>& param) { return std::string(param.param.name); });

class Utf8Engine : public test::BotTest {};

TEST_F(Utf8Engine, ThatConditionsAndSraiUseTheSameUpperCase) {
  // The order of the inputs matters. The first reply ends with "Magst du Äpfel?", so the next JA
  // meets the that-condition; its answer ends otherwise, so the second JA falls to the category
  // without a condition. The srai text is in lower case and has to be upper-cased to reach MAGST
  // DU *.
  ASSERT_NO_FATAL_FAILURE(start({
      {"MAGST DU *", "Ja, ich mag <star/>. Magst du Äpfel?"},
      {"JA", "Schön, Äpfel für alle.", "* MAGST DU ÄPFEL"},
      {"JA", "Wozu ja?"},
      {"ÄPFEL", "<srai>magst du grüne äpfel</srai>"},
  }));
  EXPECT_EQ(say("magst du Öl?"), "Ja, ich mag öl. Magst du Äpfel? \n");
  EXPECT_EQ(say("ja"), "Schön, Äpfel für alle. \n");
  EXPECT_EQ(say("ja"), "Wozu ja? \n");
  EXPECT_EQ(say("äpfel"), "Ja, ich mag grüne äpfel. Magst du Äpfel? \n");
  EXPECT_EQ(std::string(last_pattern()), "MAGST DU *");
}

TEST_F(Utf8Engine, SubstituteEntryMakesAnotherMarkEndASentence) {
  test::Bot bot;
  // With this entry the input becomes two sentences: the first falls to *, the second to 我叫*, and
  // the two answers are joined by a blank. The mark in the reply's own text stays "。".
  bot.substitute = "'。' '.'\n";
  bot.categories = {{"我叫*", "你好，<star/>。"}, {"*", "[<star/>]"}};
  ASSERT_NO_FATAL_FAILURE(start_bot(bot));
  EXPECT_EQ(say("早上好。我叫小明。"), "[早上好] 你好，小明。 \n");
}

TEST_F(Utf8Engine, UserNameIsCapitalisedBeyondAscii) {
  test::Bot bot;
  // The name is stored in lower case. The expected reply has a capital at its start and in the
  // first "élodie", while the second one stays as the template has it.
  bot.data = "\nname=élodie\n";
  bot.categories = {{"*", "bonjour élodie, élodie."}};
  ASSERT_NO_FATAL_FAILURE(start_bot(bot));
  variables_load("kavrel/data/player.txt");
  EXPECT_EQ(say("salut"), "Bonjour Élodie, élodie. \n");
}

}  // namespace
}  // namespace orven
