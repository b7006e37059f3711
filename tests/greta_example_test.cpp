// The German example bot, Greta, started through the classic calls of
// <orven/engine.h>: patterns with umlauts and "SS", a that-condition on a
// question with "ß", substitution entries written with "ß", person swaps and
// capitals beyond ASCII; and the compile tool run inside its folder.
#include <gtest/gtest.h>
#include <orven/engine.h>

#include <string>

#include "tests/support.h"
#include "tests/worked_example.h"

namespace orven::test {
namespace {

class Greta : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    copy_bot(std::string(ORVEN_SOURCE_DIR) + "/examples/greta", dir + "/greta", {"data/spieler.txt"});
  }
  void TearDown() override {
    engine_shutdown();
    ScratchDir::TearDown();
  }
};

TEST_F(Greta, AnswersInGerman) {
  ASSERT_EQ(engine_init("greta/data/orven.ini"), 0);
  EXPECT_TRUE(path_exists("greta/data/patterns.txt")) << "the first start compiles the knowledge base";
  variables_load("greta/data/spieler.txt");
  engine_seed(7);

  struct Turn {
    const char* input;
    const char* reply;
    const char* pattern;
  };
  const Turn turns[] = {
      // "Servus" becomes HALLO through the substitute file.
      {"Servus!", "Hallo! Ich bin Greta. Wie heißt du? \n", "HALLO"},
      // The question's "heißt" meets the that-condition's "HEISST".
      {"mein Name ist Jürgen", "Freut mich, Jürgen. Bereit für die nächste Runde? \n", "ICH HEISSE *"},
      {"Wie heiße ich?", "Du heißt Jürgen, wenn ich mich nicht irre. \n", "WIE HEISSE ICH"},
      {"wie heisst du", "Ich heiße Greta. Und wie heißt du? \n", "WIE HEISST DU"},
      {"Zoë", "Freut mich, Zoë. Bereit für die nächste Runde? \n", "*"},
      {"wie geht’s?", "Prächtig! Zwölf Treffer in der letzten Runde. Und dir? \n", "WIE GEHT ES DIR"},
      {"Mir geht es großartig.", "Schön, dass es dir grossartig geht. \n", "MIR GEHT ES *"},
      {"ich wohne in Düsseldorf", "Düsseldorf? Da war ich noch nie. \n", "ICH WOHNE IN *"},
      {"Ich glaube, du bist müde.", "Du glaubst also, ich bin müde. Interessant. \n", "ICH GLAUBE *"},
      {"Übung macht den Meister!", "Genau. Deshalb übe ich jeden Tag an dir. \n", "ÜBUNG MACHT DEN MEISTER"},
      {"Ciao", "Tschüss, Zoë! Bis zur nächsten Runde. \n", "TSCHÜSS"},
  };
  for (const Turn& turn : turns) {
    EXPECT_EQ(respond(turn.input), std::string(turn.reply)) << turn.input;
    EXPECT_EQ(last_pattern(), std::string(turn.pattern)) << turn.input;
  }

  // The predicates keep every letter, in lower case as <star/> gives them.
  variables_save("greta/data/spieler.txt");
  const std::string saved = read_file("greta/data/spieler.txt");
  EXPECT_NE(saved.find("\nname=*zoë\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nlocation=*düsseldorf\n"), std::string::npos) << saved;
}

TEST_F(Greta, CompileToolRunsInsideItsFolder) {
  RunResult run = run_program(bin_path("orven"), {}, dir + "/greta");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::string(kLoading) + "Adding kb/greta.orv...Added.\n" + kSorting + kCompleted);
  // Patterns that begin with a letter beyond ASCII sort into the other bucket.
  const std::string patterns = read_file("greta/data/patterns.txt");
  const std::size_t umlaut = patterns.find("\nÜBUNG MACHT DEN MEISTER<tpos=");
  ASSERT_NE(umlaut, std::string::npos) << patterns;
  EXPECT_GT(umlaut, patterns.find("\nWO WOHNST DU<tpos="));
}

}  // namespace
}  // namespace orven::test
