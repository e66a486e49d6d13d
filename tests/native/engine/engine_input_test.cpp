// The engine reads quordat as the input writer writes it, and refuses anything else before it
// writes a single file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_support.h"

namespace kv::test::engine {
namespace {

const std::vector<std::string> kResultFiles = {"quorcontrol", "quordat", "utPelmin-A.dat",
                                               "utPelmin-C.dat", "utPelmin.txt"};

TEST(EngineInput, ReadsBothWorkedExamples) {
  for (const char* name : {"quordat-defaults", "quordat-separate"}) {
    SCOPED_TRACE(name);
    Folder folder;
    write_text(folder / "quordat", fixture(name));
    Outcome outcome = run_engine(folder);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(folder.names(), kResultFiles);
  }
}

// One line of the default example replaced (or removed, with an empty replacement).
std::string with_line(std::size_t number, const std::string& replacement,
                      std::string text = fixture("quordat-defaults")) {
  std::size_t start = 0;
  for (std::size_t n = 1; n < number; ++n) start = text.find('\n', start) + 1;
  std::size_t end = text.find('\n', start) + 1;
  return text.substr(0, start) + replacement + text.substr(end);
}

struct Malformed {
  const char* name;
  std::string text;
  const char* message;  // a part of what standard error must say
};

TEST(EngineInput, RefusesMalformedInputWithoutWritingAnything) {
  const std::string defaults = fixture("quordat-defaults");
  const std::vector<Malformed> cases = {
      {"empty file", "", "line 1"},
      {"first line", with_line(1, "pelmin\n"), "\"Pelmin\""},
      {"unknown mode", with_line(2, " 2   Mode\n"), "mode"},
      {"text for a number", with_line(4, " 0 , sixty , 2   X Start, X End, X Increment (XS, XE, XI)\n"),
       "\"sixty\" is not a number"},
      {"missing value", with_line(5, " -20 , 20   Y Start, Y End, Y Increment (YS, YE, YI)\n"),
       "line 5: expected 3 values"},
      {"extra value", with_line(6, " 5.9 , 3.23 , 1   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)\n"),
       "line 6: expected 2 values"},
      {"empty field", with_line(4, " 0 ,  , 2\n"), "empty value"},
      {"not finite", with_line(8, " NaN , 1   Frequency & Bandwidth (FREQ, BANDW)\n"), "finite"},
      {"fractional type", with_line(3, " 11.5   UT Technique (LSTY)\n"), "whole number"},
      {"line missing", with_line(12, ""), "line 12: expected 3 values"},
      {"file cut short", defaults.substr(0, defaults.find(" 1 , 30")), "the file ends"},
      {"text after the end", defaults + " 1 , 2\n", "line 19: unexpected text"},
      {"unknown weld", with_line(18, " Some Weld\n"), "unknown weld"},
      {"unknown defect", with_line(13, " 6 , 30   Defect Type and Centre Depth (LDTY, DZ)\n"),
       "unknown defect type LDTY 6"},
      {"unknown time window", with_line(9, " 4   Time Window Type (LTTY)\n"), "LTTY 4"},
      {"no wave type", with_line(10, " 5 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)\n"),
       "names no wave type"},
      {"grazing probe", with_line(11, " 90 , 180   Probe Angle and Skew (PGA, PSI)\n"), "below 90"},
      {"defect above the surface", with_line(13, " 1 , -5   Defect Type and Centre Depth (LDTY, DZ)\n"),
       "defect depth"},
      {"zero increment", with_line(4, " 0 , 60 , 0.5   X Start, X End, X Increment (XS, XE, XI)\n"),
       "at least 1 mm"},
      {"axis without positions", with_line(4, " 60 , 0 , 2   X Start, X End, X Increment (XS, XE, XI)\n"),
       "holds no position"},
      {"no shear speed", with_line(6, " 5.9 , 0   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)\n"),
       "transversal wave speed"},
      {"accuracy out of range", with_line(16, " 12   Accuracy Index (IACC)\n"), "accuracy index"},
      {"huge grid",
       with_line(5, " -1000 , 1000 , 1   Y Start, Y End, Y Increment (YS, YE, YI)\n",
                 with_line(4, " 0 , 3000 , 1   X Start, X End, X Increment (XS, XE, XI)\n")),
       "positions; at most"},
      {"long time window", with_line(4, " 0 , 20000 , 1   X Start, X End, X Increment (XS, XE, XI)\n"),
       "samples; from 2 to"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_text(folder / "quordat", c.text);
    Outcome outcome = run_engine(folder);
    EXPECT_TRUE(outcome.exited);
    EXPECT_NE(outcome.code, 0);
    EXPECT_NE(outcome.error.find(c.message), std::string::npos) << outcome.error;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"quordat"});
  }
}

TEST(EngineInput, MissingInputFileFails) {
  Folder folder;
  Outcome outcome = run_engine(folder);
  EXPECT_NE(outcome.code, 0);
  EXPECT_NE(outcome.error.find("cannot read quordat"), std::string::npos);
  EXPECT_TRUE(folder.names().empty());
}

TEST(EngineInput, AcceptsCarriageReturnsAndAMissingLastLineFeed) {
  std::string text = fixture("quordat-defaults");
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  for (const std::string& variant : {crlf, text.substr(0, text.size() - 1)}) {
    Folder folder;
    write_text(folder / "quordat", variant);
    EXPECT_EQ(run_engine(folder).code, 0);
  }
}

}  // namespace
}  // namespace kv::test::engine
