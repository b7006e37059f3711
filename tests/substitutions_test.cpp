// Substitution files: the line format, how the text is prepared and given
// back, the order and repetition of replacements, and the entries that would
// never stop.
#include "engine/substitutions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"
#include "text/files.h"
#include "text/strings.h"

namespace orven {
namespace {

using test::write_file;

using ::orven::test::case_name;

// Builds on the scratch folder fixture, so the relative name "subst.txt" used throughout refers to
// a file in the running test's own folder.
class Substitutions : public test::ScratchDir {
 protected:
  // The text after applying a file of `entries`, opened afresh, to `input`.
  static std::string applied(const std::string& entries, std::string input) {
    // Has to come before open(), which expects the file to exist. Writing truncates, so nothing
    // remains of entries written earlier in the same test.
    write_file("subst.txt", entries);
    ::orven::SubstitutionFile file;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(file.open("subst.txt"));
    file.apply(input);
    return input;
  }
};

struct SubstitutionCase {
  const char* name;
  // The full content of the file, line ends included. An empty string means a file that exists but
  // is empty, which still upper-cases the text.
  std::string entries;  // the substitution file
  std::string input;
  // Usually ends in a blank. The text is worked on with a blank on each side, and only the first
  // character is dropped at the end: "hi" becomes " HI " and is given back as "HI ".
  std::string expected;
};

void PrintTo(const SubstitutionCase& c, std::ostream* os) { *os << c.name; }

// Has the same name as the class under test, and inside this unnamed namespace the plain name
// means the fixture. That is why the tests write ::orven::SubstitutionFile for the real class.
class SubstitutionFile : public Substitutions, public ::testing::WithParamInterface<SubstitutionCase> {};

// A long text as its runs of equal bytes ("A*16380 c*1 ' '*1"), short
// enough to read in a failure message.
std::string runs(const std::string& text) {
  std::string shown;
  // Has no increment: each pass handles one run and moves `i` to its end. The byte at `i` always
  // belongs to its own run, so `j` is greater than `i` and the loop ends.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t j = text.find_first_not_of(text[i], i);
    // No different byte follows, so the last run reaches the end of the text.
    if (j == std::string::npos) j = text.size();
    // A blank is shown in quotes so that it stays visible: "AAB " gives "A*2 B*1 ' '*1 ".
    shown += (text[i] == ' ' ? std::string("' '") : std::string(1, text[i])) + "*" + std::to_string(j - i) + " ";
    i = j;
  }
  return shown;
}

// The same file kept parsed gives the same text, on its first use and after.
TEST_P(SubstitutionFile, KeptParsedGivesTheSameText) {
  write_file("subst.txt", GetParam().entries);
  ::orven::SubstitutionFile kept;
  ASSERT_TRUE(kept.open("subst.txt"));
  // The second round uses the same object again with a fresh copy of the input, so a first use
  // that altered the kept entries would show up here.
  for (int use = 0; use < 2; ++use) {
    std::string result = GetParam().input;
    kept.apply(result);
    // Compares inside EXPECT_TRUE so that a failure prints the short form from runs() and not
    // thousands of characters.
    EXPECT_TRUE(result == GetParam().expected) << "use " << use << ": " << runs(result);
  }
}

TEST_P(SubstitutionFile, GivesTheExpectedText) {
  std::string result = applied(GetParam().entries, GetParam().input);
  // The size limit cases expect 16382 characters. For those the runs are compared first, which
  // gives a readable message, and then the text itself is checked exactly.
  if (GetParam().expected.size() > 100) {
    EXPECT_EQ(runs(result), runs(GetParam().expected));
    EXPECT_TRUE(result == GetParam().expected);
  } else {
    EXPECT_EQ(result, GetParam().expected);
  }
}

// The empty text becomes two blanks, and dropping the first leaves one. Apostrophes in the text
// turn into grave accents before matching, so "don't go" is searched as " DON`T GO " and the entry
// has to be spelled with the accent. The file with no valid entry includes a line with just three
// apostrophes.
INSTANTIATE_TEST_SUITE_P(
    TextPreparation, SubstitutionFile,
    ::testing::Values(SubstitutionCase{"EmptyTextBecomesOneBlank", "'A' 'B'\n", "", " "},
                      SubstitutionCase{"EmptyFileUpperCasesAndKeepsTheTrailingBlank", "", "it's done", "IT`S DONE "},
                      SubstitutionCase{"NoValidEntryActsLikeAnEmptyFile", "# only a comment\n\nno quotes\n'one' 'two\n",
                                       "it's", "IT`S "},
                      SubstitutionCase{"OnlyAsciiLettersAreUpperCased", "", "caf\xe9 \xe0 1b", "CAF\xe9 \xe0 1B "},
                      SubstitutionCase{"ApostropheMatchedByAGraveAccent", "'DON`T' 'DO NOT'\n", "don't go",
                                       "DO NOT GO "},
                      SubstitutionCase{"NoApostropheSurvives", "'X' 'Y'\n", "'quoted'", "`QUOTED` "},
                      SubstitutionCase{"CarriageReturnLineFeedFile", "'MOM' 'mother'\r\n'DAD' 'father'\r\n",
                                       "mom and dad", "mother AND father "}),
    case_name<SubstitutionCase>);

// An entry is what stands between the first and second and between the third and fourth apostrophe
// of a line. In 'CAR' 'au#to' the hash comes before the fourth one, so the line is dropped and
// only the BIKE entry applies. Replacements keep their case because the text is upper-cased before
// any entry is applied.
INSTANTIATE_TEST_SUITE_P(
    LineFormat, SubstitutionFile,
    ::testing::Values(
        SubstitutionCase{"LowerCaseSearchMatchesReplacementKeepsItsCase", "'hello' 'Hi'\n", "hello there", "Hi THERE "},
        SubstitutionCase{"TextAroundTheFieldsIsIgnored", "entry: 'CAR' -> 'auto' (vehicle)\n", "my car", "MY auto "},
        SubstitutionCase{"CommentAfterTheEntry", "'CAR' 'auto' # 'CAR' 'bus'\n", "car", "auto "},
        SubstitutionCase{"HashBeforeTheFourthApostropheSkipsTheLine", "'CAR' 'au#to'\n'BIKE' 'cycle'\n", "car bike",
                         "CAR cycle "},
        SubstitutionCase{"FewerThanFourApostrophesSkipped", "'CAR' 'auto\n'CAR 'auto'\n", "car", "CAR "},
        SubstitutionCase{"FifthApostropheAndMoreIgnored", "'CAR' 'auto' 'bus' 'tram'\n", "car", "auto "},
        SubstitutionCase{"EmptyReplacementDeletes", "' PLEASE' ''\n", "do it please", "DO IT "},
        SubstitutionCase{"BlanksInsideFieldsBelongToThem", "' I AM ' ' you are '\n", "i am here. now i am",
                         "you are HERE. NOW you are "}),
    case_name<SubstitutionCase>);

// Entries run in file order, and each one searches again from the start after every replacement.
// "aaaa" goes AAAA, BAA, BB; "abbb" goes ABBB, ABB, AB, A. With "me me" the text " ME ME " becomes
// " you ME ", and the blank that ends the replacement serves as the leading blank of the second
// match. With ' HI' and 'Yo' the leading blank is replaced too, so the dropped first character is
// the Y.
INSTANTIATE_TEST_SUITE_P(
    Replacement, SubstitutionFile,
    ::testing::Values(SubstitutionCase{"WholeWordMatchesFirstAndLastWord", "' I ' ' you '\n", "I think I said I",
                                       "you THINK you SAID you "},
                      SubstitutionCase{"WholeWordInsideAWordUntouched", "' I ' ' you '\n", "it is mine", "IT IS MINE "},
                      SubstitutionCase{"SameWordTwiceInARowSharingABlank", "' ME ' ' you '\n", "me me", "you you "},
                      SubstitutionCase{"LaterEntryRewritesAnEarlierReplacement", "'MOM' 'MOTHER'\n'MOTHER' 'Mum'\n",
                                       "my mom", "MY Mum "},
                      SubstitutionCase{"EarlierEntryDoesNotSeeALaterReplacement", "'MOTHER' 'Mum'\n'MOM' 'MOTHER'\n",
                                       "my mom", "MY MOTHER "},
                      SubstitutionCase{"OverlappingOccurrencesFromTheStartEachTime", "'AA' 'B'\n", "aaaa", "BB "},
                      SubstitutionCase{"ReplacementMatchedAgainBySameEntry", "'AB' 'A'\n", "abbb", "A "},
                      SubstitutionCase{"ReplacedLeadingBlankLosesTheReplacementsFirstCharacter", "' HI' 'Yo'\n",
                                       "hi there", "o THERE "},
                      SubstitutionCase{"EntryCanRemoveTheTrailingBlank", "'END ' 'END'\n", "the end", "THE END"}),
    case_name<SubstitutionCase>);

// Canonically equivalent spellings meet: the entries and the text are
// composed. U+1EAD is "a" with a dot below and a circumflex.
INSTANTIATE_TEST_SUITE_P(
    CanonicalSpellings, SubstitutionFile,
    ::testing::Values(SubstitutionCase{"PrecomposedEntryPrecomposedText", "' CAF\xC3\x89 ' ' coffee '\n",
                                       "un caf\xC3\xA9 noir", "UN coffee NOIR "},
                      SubstitutionCase{"PrecomposedEntryCombiningAccentInTheText", "' CAF\xC3\x89 ' ' coffee '\n",
                                       "un cafe\xCC\x81 noir", "UN coffee NOIR "},
                      SubstitutionCase{"CombiningAccentInTheEntryPrecomposedText", "' cafe\xCC\x81 ' ' coffee '\n",
                                       "un caf\xC3\xA9 noir", "UN coffee NOIR "},
                      SubstitutionCase{"MarksInAnotherOrder", "'\xE1\xBA\xAC' 'x'\n",
                                       "a\xCC\x82\xCC\xA3 A\xCC\xA3\xCC\x82", "x x "},
                      SubstitutionCase{"ReplacementIsComposed", "'X' 'e\xCC\x81'\n", "x", "\xC3\xA9 "},
                      SubstitutionCase{"TextWithoutAnEntryIsComposedToo", "", "cafe\xCC\x81", "CAF\xC3\x89 "},
                      SubstitutionCase{"InvalidBytesStayBesideComposedLetters", "' CAF\xC3\x89 ' ' coffee '\n",
                                       "caf\xE9 cafe\xCC\x81 x", "CAF\xE9 coffee X "}),
    case_name<SubstitutionCase>);

// Entries that would never stop on their own.
INSTANTIATE_TEST_SUITE_P(
    Bounded, SubstitutionFile,
    ::testing::Values(
        SubstitutionCase{"EmptySearchSkipped", "'' 'X'\n'B' 'c'\n", "ab", "Ac "},
        SubstitutionCase{"ReplacementEqualToSearchEnds", "'X' 'X'\n'Y' 'z'\n", "x y x", "X z X "},
        // The working text (a blank, the text, a blank) stops at 16383 characters.
        SubstitutionCase{"GrowingEntryStopsAtTheTextLimit", "'A' 'AA'\n", "a", std::string(16381, 'A') + " "},
        SubstitutionCase{"GrowingWithNeighbourStopsAtTheTextLimit", "'A' 'BA'\n", "a", std::string(16380, 'B') + "A "},
        SubstitutionCase{"LaterEntriesStillApply", "'A' 'AA'\n'B' 'c'\n", "ab", std::string(16380, 'A') + "c "},
        SubstitutionCase{"LongTextCutToLeaveRoomForTheBlanks", "", std::string(20000, 'b'),
                         std::string(16381, 'B') + " "}),
    case_name<SubstitutionCase>);

// An object that was never opened differs from one with an empty file: there is no upper-casing,
// no change of apostrophes and no added blank.
TEST_F(Substitutions, WithoutAFileTheTextStaysExactlyAsItWas) {
  ::orven::SubstitutionFile none;
  for (std::string text : {"hello there", "", "don't", " two  blanks "}) {
    std::string before = text;
    none.apply(text);
    EXPECT_EQ(text, before);
  }
}

// The first entry turns " I LIKE YOU " into " you LIKE YOU " and the second gives " you LIKE me ".
// The lower-case "you" put in by the first entry does not match ' YOU ', so it stays.
TEST_F(Substitutions, EveryCallAppliesTheWholeFile) {
  write_file("subst.txt", "' I ' ' you '\n' YOU ' ' me '\n");
  ::orven::SubstitutionFile kept;
  // Hands over an already open file instead of a path. The test keeps no handle of its own, so
  // `kept` has to hold on to it for the later calls.
  ASSERT_TRUE(kept.adopt(File("subst.txt", "r")));
  std::string first = "i like you";
  kept.apply(first);
  EXPECT_EQ(first, "you LIKE me ");
  // A call that went on from where the previous one had stopped, or that applied only some of the
  // entries, would give a different text here.
  for (int call = 0; call < 2; ++call) {
    std::string again = "i like you";
    kept.apply(again);
    EXPECT_EQ(again, first) << "call " << call;
  }
}

TEST_F(Substitutions, KeptFileWithoutAFileLeavesTheTextAlone) {
  ::orven::SubstitutionFile none;
  // The scratch folder starts empty, so the name cannot exist. After the failed open the object
  // must still be usable and act as if it had no file.
  EXPECT_FALSE(none.open("no-such-file.txt"));
  EXPECT_FALSE(none.is_open());
  std::string text = "don't Change";
  none.apply(text);
  EXPECT_EQ(text, "don't Change");
}

// Sets the file's modification time, so that a change within one tick of the
// clock is still a change, and an edit can be hidden on purpose.
void set_mtime(const std::string& path, long seconds) {
  // Access and modification time, both in whole seconds with no nanoseconds, so two calls with the
  // same value give exactly equal times.
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  // A failed assertion returns from this helper only; the calling test carries on.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each step changes exactly one of the things that can show an edit, size or modification time,
// while the same object stays open throughout.
TEST_F(Substitutions, KeptFileIsParsedAgainWhenItsSizeOrTimeChanges) {
  ::orven::SubstitutionFile kept;
  // Hides the fixture's function of the same name, which opens the file afresh for each call and
  // so could not show what is kept.
  auto applied = [&](std::string text) {
    kept.apply(text);
    return text;
  };
  write_file("subst.txt", "'CAT' 'dog'\n");
  set_mtime("subst.txt", 1000);
  ASSERT_TRUE(kept.open("subst.txt"));
  EXPECT_EQ(applied("cat"), "dog ");

  // Another size.
  write_file("subst.txt", "'CAT' 'mouse'\n");
  // The time is put back to 1000, so the two extra letters of "mouse" are the only sign of the
  // change.
  set_mtime("subst.txt", 1000);
  EXPECT_EQ(applied("cat"), "mouse ");

  // The same size, another modification time.
  write_file("subst.txt", "'CAT' 'horse'\n");
  // "horse" is as long as "mouse", so here only the time differs.
  set_mtime("subst.txt", 2000);
  EXPECT_EQ(applied("cat"), "horse ");

  // The same size and time: the entries parsed before stay in use. (This is
  // what keeping them parsed means; an edit that hides itself so is not seen.)
  write_file("subst.txt", "'CAT' 'zebra'\n");
  set_mtime("subst.txt", 2000);
  EXPECT_EQ(applied("cat"), "horse ");
  // The content was already "zebra"; moving the time by one second is enough to have it read.
  set_mtime("subst.txt", 2001);
  EXPECT_EQ(applied("cat"), "zebra ");

  // Emptied: only the upper-casing is left.
  write_file("subst.txt", "");
  // Needs no set time, since the size drops to 0.
  EXPECT_EQ(applied("cat"), "CAT ");
}

TEST_F(Substitutions, KeptFileMayBeAppliedFromSeveralThreadsWhileItChanges) {
  ::orven::SubstitutionFile kept;
  write_file("subst.txt", "' I ' ' you '\n");
  set_mtime("subst.txt", 1000);
  ASSERT_TRUE(kept.open("subst.txt"));
  std::atomic<bool> stop = false;
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Captures the locals by reference, which holds because the threads are joined before the test
    // returns.
    threads.emplace_back([&] {
      for (int i = 0; i < 300 && !stop; ++i) {
        std::string text = "i said i";
        kept.apply(text);
        // Either file's entries, never a mixture or a torn list.
        if (text != "you SAID you " && text != "I SAID I " && text != "me SAID me ") ++wrong;
      }
    });
  }
  // Nothing in this loop may return from the test: destroying a thread that has not been joined
  // ends the program. The assertion in set_mtime leaves only that helper.
  for (int round = 0; round < 20; ++round) {
    // The two contents differ in length as well as in time. The file is truncated before it is
    // written, so a reader may meet it empty, which is why "I SAID I " counts as a right answer.
    write_file("subst.txt", round % 2 ? "' I ' ' you '\n" : "' I ' ' me '\n# a longer file\n");
    // Gives every round a time of its own, from 1001 to 1020, so no round can be mistaken for an
    // earlier one.
    set_mtime("subst.txt", 1001 + round);
  }
  stop = true;
  // All threads must have ended before `wrong` is read, or late errors would be missed.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace orven
